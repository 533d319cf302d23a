#include "platform/files/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/busy_wait.h"
#include "platform/files/file_system_impl.h"

namespace files {

FolderLock::FolderLock(FileSystem& fs, const std::string& name, const std::string& waiting_text,
                       Mode mode) {
  FileSystem::Impl& shared = fs.impl();
  const std::string path = shared.abs_dir + "/.tavro-" + name + ".lock";
  const bool exclusive = mode == Mode::Exclusive;
  fd_ = exclusive ? ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666)
                  : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // Another user's lock file (mode 644) cannot be opened for writing; flock
  // needs no more than reading it.
  if (fd_ < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd_ < 0 && !exclusive && errno == ENOENT) {
    held_ = true;  // no lock file: the work never began in this folder
    return;
  }
  if (fd_ < 0) {
    const int e = errno;
    fs.halt({"CANNOT OPEN .tavro-" + name + ".lock", detail::os_code(e), e});
  }
  detail::BusyState& busy = shared.busy;
  const detail::BusyScope scope(shared, nullptr);
  busy.message = waiting_text;
  busy.for_folder_lock = true;
  for (int tries = 0;; ++tries) {
    if (flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
      held_ = true;
      break;
    }
    if (errno != EWOULDBLOCK || detail::on_busy(&shared, tries) == 0) break;
  }
  detail::end_wait(shared);
  busy.message.clear();
  busy.for_folder_lock = false;
  if (busy.held) {  // the stop window was asked for in the wait
    ::close(fd_);
    fd_ = -1;
    busy.rethrow_held();
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing it lets the lock go
}

}  // namespace files
