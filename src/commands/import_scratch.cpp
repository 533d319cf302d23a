/*
 * Provides temporary storage that cleans up after itself: an unnamed file, and a keyed record file
 * in a private folder for finding repeated keys. ScratchKeys builds folder, file system, buffer,
 * record file and group in that order and takes them down in reverse. Lookups and additions share
 * one record buffer, and failures surface as Failure exceptions.
 */
#include "commands/import_scratch.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "commands/import_check.h"
#include "commands/status.h"

namespace commands {

namespace {

// An empty TMPDIR counts as unset.
std::string temporary_place() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

std::string temporary_folder() {
  std::string name = temporary_place() + "/tavro-dry-run-XXXXXX";
  if (!mkdtemp(name.data())) {
    throw Failure(kDamaged, "cannot make a temporary folder for the dry run in " +
                                temporary_place() + ": " + std::strerror(errno));
  }
  return name;
}

}  // namespace

// The caller owns the returned stream and must close it.
std::FILE* temporary_file() {
  std::string name = temporary_place() + "/tavro-import-XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    throw Failure(kDamaged, "cannot make a temporary file in " + temporary_place() + ": " +
                                std::strerror(errno));
  }
  ::unlink(name.c_str());  // gone with the last descriptor, even after a kill
  std::FILE* file = ::fdopen(fd, "w+b");
  if (!file) {
    ::close(fd);
    throw Failure(kDamaged, "cannot make a temporary file: " + std::string(std::strerror(errno)));
  }
  return file;
}

// A constructor that throws gets no destructor call, so the catch block does the cleaning up. The
// folder is made before the try: if that fails, there is nothing to remove.
ScratchKeys::ScratchKeys(const files::FileDef& def) : folder_(temporary_folder()) {
  try {
    fs_ = std::make_unique<files::FileSystem>(folder_);
    fs_->set_halt_handler([](const files::Halt& h) {
      throw Failure(kDamaged, "the dry run's temporary file: " + h.message);
    });
    fs_->set_durable(false);  // thrown away at the end
    // The record file keeps a pointer to these bytes, so the buffer must not be resized
    // afterwards.
    buffer_.assign(std::max(record_size(def), def.record_length), '\0');
    file_ = std::make_unique<files::RecordFile>(*fs_, def, buffer_.data());
    file_->create();
    require_done("cannot be made");
    group_.emplace(*fs_);
  } catch (...) {
    file_.reset();
    fs_.reset();
    std::filesystem::remove_all(folder_);
    throw;
  }
}

ScratchKeys::~ScratchKeys() {
  group_.reset();  // rolled back: nothing of it is kept
  if (file_) file_->close();
  file_.reset();
  fs_.reset();
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

// Reads the file system's current error code, so call it right after the operation it is to check.
void ScratchKeys::require_done(const char* what) {
  if (fs_->error_code() != 0) {
    throw Failure(kDamaged,
                  "the dry run's temporary file " + std::string(what) + ": " + fs_->error_text());
  }
}

// Looks up by the file's first key, number 0, after overwriting the shared buffer with `record`.
bool ScratchKeys::holds(const std::vector<char>& record) {
  std::memcpy(buffer_.data(), record.data(), std::min(record.size(), buffer_.size()));
  file_->get(0);
  return fs_->error_code() == 0;
}

// Copies the record in again, so it does not depend on a holds call before it.
void ScratchKeys::add(const std::vector<char>& record) {
  std::memcpy(buffer_.data(), record.data(), std::min(record.size(), buffer_.size()));
  file_->add();
  require_done("cannot be written");
}

}  // namespace commands
