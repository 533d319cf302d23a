#pragma once
// A lock of the whole data folder, for work that only one copy of the
// program may do at a time however many share the folder (a posting run and
// its undo): flock(LOCK_EX) on the file .tavro-<name>.lock in the folder,
// let go when the FolderLock ends, or by the system when the process dies.
// Taking it waits through the FileSystem's busy handler, which is told
// `waiting_text` as the BusyWait's message; without a handler it waits 2 s.
// A lock file that cannot be opened, not even for reading, halts ("CANNOT
// OPEN .tavro-<name>.lock"): without it no copy could tell that another
// holds the lock.
#include <string>

#include "platform/files/record_file.h"

namespace files {

class FolderLock {
 public:
  // Exclusive: the work itself; Shared: a reader that must not meet the work
  // half done (LOCK_SH), which makes no lock file: none there means the work
  // never began in this folder (see found()).
  enum class Mode { Exclusive, Shared };
  FolderLock(FileSystem& fs, const std::string& name, const std::string& waiting_text,
             Mode mode = Mode::Exclusive);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // False when the wait for another copy's lock was given up.
  bool held() const { return held_; }
  // Whether the lock file was there to be locked.
  bool found() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace files
