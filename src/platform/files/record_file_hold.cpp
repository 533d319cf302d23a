// Holding a data file while it is open: the descriptor that keeps it, the
// flock that shares it with other copies of the program (LOCK_EX while a
// CREATE makes it), and its device and inode claimed in this process.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/files/record_file_impl.h"

namespace files {

using detail::kInvalidDataFile;
using detail::kInvalidFilename;
using detail::OpenFailure;

namespace {

bool is_sqlite_header(int fd, off_t size) {
  static const char kMagic[16] = "SQLite format 3";  // with its closing zero byte
  char head[16];
  // A file shorter than one smallest page is not a database we wrote.
  return size >= 512 && pread(fd, head, sizeof head, 0) == sizeof head &&
         std::memcmp(head, kMagic, sizeof head) == 0;
}

// How long an OPEN waits for a copy that is making the file.
constexpr auto kWaitForCreate = std::chrono::seconds(2);

bool take_shared_flock(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitForCreate;
  while (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void sync_directory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

}  // namespace

void RecordFile::Impl::claim(const struct stat& st) {
  held.claimed = true;
  held.dev = st.st_dev;
  held.ino = st.st_ino;
}

// Opens the descriptor that holds the file with flock while it is open (see
// take_file_lock; create becomes false when the file to make is there by
// then). Before any descriptor is opened, the file must not be held by
// another FileSystem of this process.
std::optional<OpenFailure> RecordFile::Impl::hold(bool& create) {
  const std::string file = path();
  struct stat st {};
  if (lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return symlink_refused();
  const bool exists = ::stat(file.c_str(), &st) == 0;
  if (!exists && (!create || errno != ENOENT)) {
    return OpenFailure{detail::os_code(errno), errno, false};
  }
  if (exists && S_ISDIR(st.st_mode)) return OpenFailure{5, EISDIR, false};
  if (exists) {
    if (!detail::claim_file(st.st_dev, st.st_ino)) return OpenFailure{5, EWOULDBLOCK, false};
    claim(st);
  }
  const int access = fs.read_only() ? O_RDONLY : O_RDWR;
  held.lock_fd =
      ::open(file.c_str(), access | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0666);
  if (held.lock_fd < 0) {
    const int e = errno;
    if (e == ELOOP) return symlink_refused();  // made a link since the lstat
    const bool bad_name = create && (e == EINVAL || e == ENAMETOOLONG || e == EILSEQ);
    return OpenFailure{bad_name ? kInvalidFilename : detail::os_code(e), e, false};
  }
  if (fstat(held.lock_fd, &st) != 0) return OpenFailure{detail::os_code(errno), errno, false};
  if (st.st_nlink > 1) {
    // A crash's rollback journal sits beside one of the names only: opened
    // by another, the file would keep a half-written commit.
    return OpenFailure{5, EMLINK, true, def.filename + " HAS OTHER HARD LINKS"};
  }
  if (!held.claimed) {
    if (!detail::claim_file(st.st_dev, st.st_ino)) {
      // Made by another FileSystem of ours since the stat: leave its descriptor alone.
      held.lock_fd = -1;
      return OpenFailure{5, EWOULDBLOCK, false};
    }
    claim(st);
  }
  if (!fs.read_only() && !take_file_lock(create)) return OpenFailure{5, errno, false};
  if (create) {
    // Nothing of an old file survives, not even a journal that would roll
    // its pages back into the new one.
    unlink((file + "-journal").c_str());
    if (fs.durable()) sync_directory(fs.impl().abs_dir);
    return std::nullopt;
  }
  // What the file holds now that no copy is making it.
  if (fstat(held.lock_fd, &st) != 0) return OpenFailure{detail::os_code(errno), errno, false};
  // An empty file is one whose CREATE never finished: not made yet.
  if (st.st_size == 0) return OpenFailure{2, ENOENT, false};
  if (!is_sqlite_header(held.lock_fd, st.st_size)) return OpenFailure{kInvalidDataFile, 0, true};
  return std::nullopt;
}

// A data file that is a symbolic link is refused, by OPEN and CREATE alike:
// SQLite would keep its journal beside the link's target, where a crash's
// recovery through the data folder does not look, and a CREATE through it
// would make or empty a file elsewhere.
OpenFailure RecordFile::Impl::symlink_refused() const {
  return OpenFailure{5, ELOOP, true, def.filename + " IS A SYMBOLIC LINK"};
}

// Copies of the program share the file (flock LOCK_SH). CREATE makes it
// holding it alone (LOCK_EX), and only where none was made: between the OPEN
// that found no file and this CREATE another copy may have made and filled
// it, and emptying it would lose that copy's records. A file with something
// in it, or one another copy holds, is opened instead, as OPEN opens it:
// create becomes false. An OPEN meanwhile waits a moment for a CREATE. A
// reader takes no flock.
bool RecordFile::Impl::take_file_lock(bool& create) {
  if (create) {
    if (flock(held.lock_fd, LOCK_EX | LOCK_NB) == 0) {
      struct stat st {};
      if (fstat(held.lock_fd, &st) != 0) return false;
      if (st.st_size == 0) return true;
      if (flock(held.lock_fd, LOCK_SH) != 0) return false;
      create = false;
      return true;
    }
    if (errno != EWOULDBLOCK) return false;
    create = false;
  }
  return take_shared_flock(held.lock_fd);
}

}  // namespace files
