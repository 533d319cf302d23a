// The FileSystem: the connection its record files share, the groups of
// writes over several files and the locks a group takes (its error codes and
// halt: file_system_errors.cpp; the journals a crash leaves:
// file_system_journal.cpp).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "platform/files/file_system_impl.h"
#include "platform/files/record_file.h"
#include "platform/files/record_file_impl.h"

namespace files {

namespace detail {

SystemError system_error(const SqlError& e) {
  switch (e.rc & 0xFF) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return {36, e.sys_errno};
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return {5, e.sys_errno};
    case SQLITE_NOMEM:
      return {8, e.sys_errno};
    case SQLITE_FULL:
      return {14, e.sys_errno ? e.sys_errno : ENOSPC};
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
      return {e.sys_errno ? os_code(e.sys_errno) : 14, e.sys_errno};
    default:
      return {14, e.sys_errno};
  }
}

namespace {

struct HeldFiles {
  std::mutex mutex;
  pid_t owner = 0;
  std::set<std::pair<dev_t, ino_t>> files;

  // A child made by fork holds none of its parent's files.
  std::set<std::pair<dev_t, ino_t>>& of_this_process() {
    if (owner != getpid()) {
      owner = getpid();
      files.clear();
    }
    return files;
  }
};

// Never destroyed: a record file that outlives main (a static of a test or
// benchmark) still releases its file on the way out.
HeldFiles& held() {
  static HeldFiles& h = *new HeldFiles;
  return h;
}

}  // namespace

bool claim_file(dev_t dev, ino_t ino) {
  std::lock_guard lock(held().mutex);
  return held().of_this_process().insert({dev, ino}).second;
}

void release_file(dev_t dev, ino_t ino) {
  std::lock_guard lock(held().mutex);
  held().of_this_process().erase({dev, ino});
}

}  // namespace detail

namespace {

// The folder's absolute path, symlinks resolved where it exists, so that the
// names SQLite builds for its journals and the folder's own agree.
std::string absolute(const std::string& dir) {
  std::string path = dir;
  if (path.empty() || path[0] != '/') {
    char buf[4096];
    if (!getcwd(buf, sizeof buf)) return dir;
    path = dir.empty() || dir == "." ? std::string(buf) : std::string(buf) + "/" + dir;
  }
  if (char* real = realpath(path.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  return path;
}

}  // namespace

namespace detail {

std::optional<OpenFailure> unwritable_folder(FileSystem::Impl& fs) {
  try {
    fs.connection();
  } catch (const AnchorError& e) {
    if (e.os_error == EACCES || e.os_error == EPERM || e.os_error == EROFS)
      return OpenFailure{os_code(e.os_error), e.os_error, true, "CANNOT WRITE IN THE DATA FOLDER"};
  }
  return std::nullopt;
}

}  // namespace detail

// --- FileSystem::Impl ---

FileSystem::Impl::Impl(FileSystem& owner) : fs(owner), abs_dir(absolute(owner.directory())) {}

FileSystem::Impl::~Impl() {
  abandon_group();
  if (busy.waiting_fd >= 0) ::close(busy.waiting_fd);
  if (db && sqlite3_close(db) != SQLITE_OK) {
    // A statement still open keeps the connection, and with it the VFS.
    sqlite3_close_v2(db);
    static_cast<void>(folder_vfs.release());
  }
}

detail::FolderVfs& FileSystem::Impl::folder() {
  if (!folder_vfs)
    folder_vfs = std::make_unique<detail::FolderVfs>(abs_dir, vfs.empty() ? nullptr : vfs.c_str());
  return *folder_vfs;
}

sqlite3* FileSystem::Impl::connection() {
  if (db) return db;
  folder();
  if (fs.read_only()) return read_only_connection();
  // Without a named main database SQLite commits the attached files one after
  // the other, and a crash between them leaves a group half done: no anchor,
  // no connection.
  if (::access(abs_dir.c_str(), W_OK | X_OK) != 0) throw detail::AnchorError{errno};
  const std::string anchor = folder_vfs->new_anchor_path();
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  if (sqlite3_open_v2(anchor.c_str(), &db, flags, folder_vfs->name()) != SQLITE_OK) {
    const int e = db ? sqlite3_system_errno(db) : ENOMEM;
    sqlite3_close_v2(db);
    db = nullptr;
    throw detail::AnchorError{e ? e : EEXIST};
  }
  unlink(anchor.c_str());  // only its name is needed, for the super-journal
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_handler(db, detail::on_busy, this);  // a reader may hold a file (busy_wait.h)
  return db;
}

// A reader commits nothing, so it needs no anchor: its main database is in
// memory, and its files are attached by URI with mode=ro.
sqlite3* FileSystem::Impl::read_only_connection() {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                    SQLITE_OPEN_URI | SQLITE_OPEN_MEMORY;
  if (sqlite3_open_v2(":memory:", &db, flags, folder_vfs->name()) != SQLITE_OK) {
    sqlite3_close_v2(db);
    db = nullptr;
    throw detail::AnchorError{ENOMEM};
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_handler(db, detail::on_busy, this);
  return db;
}

std::string FileSystem::Impl::new_schema_name() {
  return "file" + std::to_string(++schema_counter);
}

const char* FileSystem::Impl::synchronous_mode() const {
  // EXTRA also syncs the directory after the journal is deleted, which is
  // what makes a commit in the rollback-journal mode durable against power loss.
  return fs.durable() ? "EXTRA" : "OFF";
}

void FileSystem::Impl::write_kept_back() {
  for (detail::OpenFile* f : open_files) f->write_kept_back();
}

void FileSystem::Impl::abandon_group() noexcept {
  if (group_depth == 0) return;
  for (detail::OpenFile* f : open_files) f->drop_cursor();
  group_depth = 0;
  if (db && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  for (detail::OpenFile* f : open_files) f->after_rollback();
  group_ended();
  detail::end_wait(*this);  // after_rollback reads
}

void FileSystem::Impl::group_ended() noexcept {
  serial = 0;
  for (detail::OpenFile* f : open_files) {
    f->written_in_group = false;
    f->write_locked_in = 0;
  }
}

bool FileSystem::Impl::take_locks(const std::vector<detail::OpenFile*>& writes,
                                  const std::vector<detail::OpenFile*>& reads) {
  for (int tries = 0;; ++tries) {
    detail::exec(db, "BEGIN");
    transaction_begun();
    detail::OpenFile* taking = nullptr;
    try {
      busy.no_wait = true;
      for (detail::OpenFile* f : writes) (taking = f)->lock_for_writing();
      for (detail::OpenFile* f : reads) (taking = f)->lock_for_reading();
      busy.no_wait = false;
      return true;
    } catch (const detail::SqlError& e) {
      busy.no_wait = false;
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      for (detail::OpenFile* f : open_files) f->write_locked_in = 0;
      serial = 0;
      if ((e.rc & 0xFF) != SQLITE_BUSY) throw;
    }
    // Held by another copy: wait a moment with nothing held, then try again.
    busy.file = taking;
    const bool go_on = detail::on_busy(this, tries) != 0;
    busy.file = nullptr;
    if (!go_on) {
      detail::exec(db, "BEGIN");
      transaction_begun();
      return false;
    }
  }
}

// --- FileSystem ---

FileSystem::FileSystem(std::string directory, Access access)
    : directory_(std::move(directory)), access_(access), impl_(std::make_unique<Impl>(*this)) {}

FileSystem::~FileSystem() = default;

void FileSystem::set_busy_handler(BusyHandler handler) { impl_->busy.handler = std::move(handler); }

bool FileSystem::wait_given_up() const { return impl_->busy.gave_up; }

namespace {

bool names(const std::vector<RecordFile*>& files, const detail::OpenFile* file) {
  return std::any_of(files.begin(), files.end(), [file](RecordFile* r) {
    return static_cast<const detail::OpenFile*>(r->impl()) == file;
  });
}

}  // namespace

void FileSystem::begin_group() {
  std::vector<RecordFile*> all;
  begin_group(all, all);
}

void FileSystem::begin_group(const std::vector<RecordFile*>& writes,
                             const std::vector<RecordFile*>& reads) {
  try {
    sqlite3* db = impl_->connection();
    if (impl_->group_depth == 0) {
      const detail::BusyScope busy(*impl_, nullptr);
      impl_->busy.gave_up = false;
      // By default every open file: written, or only read by a reader.
      const bool whole = writes.empty() && reads.empty();
      std::vector<detail::OpenFile*> write_locks, read_locks;
      for (detail::OpenFile* f : impl_->open_files) {
        if (whole ? !read_only() : names(writes, f)) {
          write_locks.push_back(f);
        } else if (whole || names(reads, f)) {
          read_locks.push_back(f);
        }
      }
      ++impl_->group_depth;
      if (!impl_->take_locks(write_locks, read_locks)) impl_->busy.gave_up = true;
      impl_->busy.rethrow_held();
    } else {
      // An inner rollback goes back to here, so what the outer part kept back goes in first.
      impl_->write_kept_back();
      detail::exec(db, "SAVEPOINT group" + std::to_string(impl_->group_depth));
      ++impl_->group_depth;
    }
  } catch (const detail::SqlError& e) {
    const detail::SystemError se = detail::system_error(e);
    halt({"ERROR IN BEGIN", se.code, se.os_error});
  } catch (const detail::AnchorError& e) {
    halt({"CANNOT WRITE IN THE DATA FOLDER", detail::os_code(e.os_error), e.os_error});
  }
}

bool FileSystem::commit_group() {
  if (impl_->group_depth == 0) return true;
  const detail::BusyScope busy(*impl_, nullptr);
  const int depth = --impl_->group_depth;
  try {
    // A wait given up inside the group gave up the whole of it.
    if (impl_->busy.gave_up) throw detail::SqlError{SQLITE_BUSY, 0, "a wait was given up"};
    impl_->write_kept_back();
    if (depth == 0) {
      for (const detail::OpenFile* f : impl_->open_files)
        if (f->written_in_group) detail::wait_for_readers(*impl_, *f);
      detail::exec(impl_->db, "COMMIT");
    } else {
      detail::exec(impl_->db, "RELEASE group" + std::to_string(depth));
    }
  } catch (const detail::SqlError& e) {
    impl_->group_depth = depth + 1;  // still open: halt rolls all of it back
    if (!impl_->busy.given_up(e)) {
      const detail::SystemError se = detail::system_error(e);
      halt({"ERROR IN COMMIT", se.code, se.os_error});
    }
    rollback_group();
    impl_->busy.rethrow_held();
    error_code_ = detail::kBusyFile;
    return false;
  }
  if (depth == 0) impl_->group_ended();
  return true;
}

void FileSystem::rollback_group() {
  if (impl_->group_depth == 0) return;
  if (impl_->group_depth == 1) {
    impl_->abandon_group();
    return;
  }
  for (detail::OpenFile* f : impl_->open_files) f->drop_cursor();
  const int depth = --impl_->group_depth;
  try {
    const std::string name = "group" + std::to_string(depth);
    detail::exec(impl_->db, "ROLLBACK TO " + name);
    detail::exec(impl_->db, "RELEASE " + name);
  } catch (const detail::SqlError& e) {
    const detail::SystemError se = detail::system_error(e);
    halt({"ERROR IN ROLLBACK", se.code, se.os_error});
  }
  for (detail::OpenFile* f : impl_->open_files) f->after_rollback();
  detail::end_wait(*impl_);
}

bool FileSystem::in_group() const { return impl_->group_depth > 0; }

void FileSystem::let_waiting_copies_in() {
  // A waiter tries again every 25 ms at most: this lets it in once, and a
  // copy waiting for something else costs the run no more than this.
  constexpr auto kLongest = std::chrono::milliseconds(60);
  if (read_only()) return;
  const int fd = detail::waiting_file(*impl_);
  if (fd < 0) return;
  const auto until = std::chrono::steady_clock::now() + kLongest;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  flock(fd, LOCK_UN);
}

void FileSystem::set_durable(bool durable) {
  durable_ = durable;
  for (detail::OpenFile* f : impl_->open_files) f->apply_durability();
}

void FileSystem::set_vfs(std::string name) { impl_->vfs = std::move(name); }

}  // namespace files
