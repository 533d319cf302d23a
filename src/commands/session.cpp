#include "commands/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "commands/status.h"
#include "data/records.h"

namespace commands {

namespace {

// A command waits this long for files another copy holds.
constexpr std::chrono::milliseconds kWaitForFiles{2000};

// The folder as the user knows it: "." is the current folder's full name.
std::string folder_name(const std::string& folder) {
  std::string name = std::filesystem::absolute(folder).lexically_normal().string();
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

bool refused_by_permissions(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

// Whether the user may use `path` as `mode` (R_OK, W_OK ...) asks, with the
// effective user's rights; the errno of a refusal by permissions, else 0.
int permission_error(const std::string& path, int mode) {
  if (::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0) return 0;
  return refused_by_permissions(errno) ? errno : 0;
}

}  // namespace

std::string file_error(const std::string& file, int code, int os_error) {
  std::string text =
      file + ": " + files::FileSystem::text_of(code) + " (error " + std::to_string(code) + ")";
  if (os_error != 0) text += ": " + std::string(std::strerror(os_error));
  return text;
}

namespace {

// A halt in the layer's own words, which say more than where it happened
// ("JOBNAMES.DAT IS A SYMBOLIC LINK", "JOBCOST.DAT WAS REPLACED BY ANOTHER
// FILE"), rather than "ERROR IN GET" or the bare file name.
bool tells_what_happened(const files::Halt& h, const std::string& file) {
  return !h.message.empty() && h.message != file && h.message != h.file &&
         h.message.rfind("ERROR ", 0) != 0;
}

std::string halt_error(const files::Halt& h) {
  std::string text = h.message + " (error " + std::to_string(h.code) + ")";
  if (h.os_error != 0) text += ": " + std::string(std::strerror(h.os_error));
  return text;
}

}  // namespace

Session::Session(const std::string& folder, files::Access access)
    : folder_(folder),
      screen_(std::make_unique<screen::Screen>(terminal_)),
      app_(std::make_unique<data::App>(*screen_, folder, access)) {
  // A halt handler must not return: the halt becomes the command's failure,
  // after the layer has rolled back whatever group was open.
  // Nobody answers a printer notice here: a report waits for another's.
  app_->printer_wait.poll_spool_lock = false;
  // A reader waits as a writer does, 2 s, for a commit of another copy; a
  // wait given up means the folder is in use, not that a file is damaged.
  app_->fs.set_busy_handler([](const files::BusyWait& w) { return w.waited < kWaitForFiles; });
  app_->fs.set_halt_handler([this](const files::Halt& h) {
    const std::string file = !opening_.empty() ? opening_ : !h.file.empty() ? h.file : h.message;
    if (app_->fs.wait_given_up()) {
      throw Failure(kInUse, "the data folder is in use: " + file_error(file, h.code, h.os_error));
    }
    if (tells_what_happened(h, file)) throw Failure(kDamaged, halt_error(h));
    throw Failure(kDamaged, file_error(file, h.code, h.os_error));
  });
}

Session::~Session() = default;

namespace {

// A rollback journal beside the file: a copy of TAVRO stopped in the middle of
// a change to it, which a reader that may not write cannot roll back.
bool left_half_changed(const std::string& folder, const std::string& file) {
  struct stat st {};
  return ::stat((folder + "/" + file + "-journal").c_str(), &st) == 0 && st.st_size > 0;
}

}  // namespace

void Session::open(files::RecordFile& file) {
  const std::string& name = file.def().filename;
  opening_ = name;
  try {
    file.open();
  } catch (const Failure&) {
    opening_.clear();
    refuse_half_changed(name);
    throw;
  }
  // A writer makes a missing file empty, as the program's start-up does.
  if (app_->fs.error_code() == 2 && !app_->fs.read_only()) file.create();
  opening_.clear();
  const int code = app_->fs.error_code();
  if (code == 0) return;
  refuse_half_changed(name);
  refuse_without_permission(name);
  const std::string error = file_error(name, code, 0);
  if (code == 5 && app_->fs.read_only() && app_->fs.wait_given_up())
    throw Failure(kInUse, "the data folder is in use: " + error);
  throw Failure(code == 5 && !app_->fs.read_only() ? kInUse : kDamaged, error);
}

// A reader that could not open a file a copy of TAVRO left half changed
// (the layer rolls it back when this process may write the folder).
void Session::refuse_half_changed(const std::string& file) const {
  if (!app_->fs.read_only() || !left_half_changed(app_->fs.directory(), file)) return;
  throw Failure(kDamaged, file +
                              ": a copy of TAVRO stopped in the middle of a change to it, which "
                              "only a user who may write in the data folder can roll back: run "
                              "TAVRO or any tavro command in the folder as such a user once, "
                              "then try again");
}

// A file the layer could not open may be one the user has no right to:
// that is said as such (status 4), not taken for another copy's hold.
void Session::refuse_without_permission(const std::string& file) const {
  const bool writer = !app_->fs.read_only();
  if (writer) refuse_unwritable_folder();
  if (const int e = permission_error(folder_ + "/" + file, writer ? R_OK | W_OK : R_OK)) {
    throw Failure(kDamaged, std::string("cannot ") + (writer ? "write " : "read ") +
                                folder_name(folder_) + "/" + file + ": " + std::strerror(e));
  }
}

void Session::refuse_unwritable_folder() const {
  if (const int e = permission_error(folder_, W_OK | X_OK)) {
    throw Failure(kDamaged, "cannot write in the data folder " + folder_name(folder_) + ": " +
                                std::strerror(e));
  }
}

void Session::open_all() {
  for (files::RecordFile* f : app_->job_files()) open(*f);
}

void Session::begin_moment() {
  assert(app_->fs.read_only() && !moment_);
  moment_.emplace(app_->fs);
}

// A reader's group wrote nothing: its end lets go of the files' shared locks.
void Session::end_moment() {
  if (moment_) moment_->commit();
  moment_.reset();
}

}  // namespace commands

namespace commands {

void Session::open_all_for_writing() {
  refuse_unwritable_folder();
  const auto deadline = std::chrono::steady_clock::now() + kWaitForFiles;
  for (;;) {
    try {
      open_all();
      return;
    } catch (const Failure& f) {
      if (f.status() != kInUse) throw;
      if (std::chrono::steady_clock::now() >= deadline) {
        throw Failure(kInUse, "the data folder is in use by another copy of TAVRO (" +
                                  std::string(f.what()) + ")");
      }
      for (files::RecordFile* file : app_->job_files()) file->close();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

void Session::begin_writing() {
  writing_.emplace(app_->fs);
  if (app_->fs.wait_given_up()) {
    throw Failure(kInUse, "the data folder is in use by another copy of TAVRO");
  }
}

bool Session::commit_writing() { return writing_ && writing_->commit(); }

void refuse_a_folder_without_books(const std::string& folder, const std::string& what_then) {
  std::string names;
  for (const files::FileDef* def :
       {&data::jobnames_def(), &data::jobcost_def(), &data::jobtrans_def(), &data::jobpost_def()}) {
    std::error_code ignored;
    if (std::filesystem::symlink_status(std::filesystem::path(folder) / def->filename, ignored)
            .type() != std::filesystem::file_type::not_found)
      return;
    names += (names.empty() ? "" : ", ") + def->filename;
  }
  std::filesystem::path where = std::filesystem::absolute(folder).lexically_normal();
  if (where.filename().empty()) where = where.parent_path();  // "DIR/." is DIR
  throw Failure(kRefused, where.string() + " holds no data files (" + names + "): " + what_then);
}

}  // namespace commands
