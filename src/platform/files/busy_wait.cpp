#include "platform/files/busy_wait.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

#include "platform/files/file_system_impl.h"

namespace files::detail {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Without a handler a wait ends after this, as SQLite's busy timeout did.
constexpr milliseconds kDefaultTimeout{2000};

// The pauses between tries: short at first, since a reader's short query ends
// within milliseconds; then short enough that Esc and Ctrl-Break answer at once.
constexpr int kPausesMs[] = {1, 2, 5, 10, 15, 20, 25};

milliseconds pause_after(int tries) {
  const int last = static_cast<int>(std::size(kPausesMs)) - 1;
  return milliseconds(kPausesMs[std::clamp(tries, 0, last)]);
}

// SQLite's lock bytes of a database file: the pending byte, the reserved byte
// and the 510 bytes of the shared range after them.
constexpr off_t kLockBytes = 0x40000000;
constexpr off_t kLockBytesLength = 512;

// The name shown for the wait: the running operation's file; in a group's
// commit, the first file written in the group that another program holds,
// else the only one written, else all of them.
std::string waited_file(const FileSystem::Impl& fs) {
  if (fs.busy.file) return fs.busy.file->filename();
  const OpenFile* written = nullptr;
  int count = 0;
  for (const OpenFile* f : fs.open_files) {
    if (!f->written_in_group) continue;
    if (f->held_elsewhere()) return f->filename();
    written = f;
    ++count;
  }
  return count == 1 ? written->filename() : "the data files";
}

// Asks the handler; what it throws gives up the wait and is kept, since it
// cannot pass through SQLite.
bool ask(FileSystem::Impl& fs, milliseconds waited, bool over) noexcept {
  try {
    return fs.busy.handler(BusyWait{waited_file(fs), waited, over, fs.busy.message});
  } catch (...) {
    if (!fs.busy.held) fs.busy.held = std::current_exception();
    return false;
  }
}

}  // namespace

void BusyState::rethrow_held() {
  if (held) std::rethrow_exception(std::exchange(held, nullptr));
}

int on_busy(void* arg, int tries) {
  FileSystem::Impl& fs = *static_cast<FileSystem::Impl*>(arg);
  BusyState& busy = fs.busy;
  if (busy.gave_up || busy.no_wait) return 0;
  const Clock::time_point now = Clock::now();
  if (!busy.waiting) {
    busy.waiting = true;
    busy.since = now;
    // A run between its groups lets a copy that waits for the files in; one
    // that waits for the posting lock would only slow the run down.
    const int fd = busy.for_folder_lock ? -1 : waiting_file(fs);
    if (fd >= 0) flock(fd, LOCK_SH | LOCK_NB);
  }
  const auto waited = std::chrono::duration_cast<milliseconds>(now - busy.since);
  bool go_on = waited < kDefaultTimeout;
  if (busy.handler) {
    go_on = ask(fs, waited, false);
    busy.gave_up = !go_on;
  }
  if (go_on) std::this_thread::sleep_for(pause_after(tries));
  return go_on ? 1 : 0;
}

int waiting_file(FileSystem::Impl& fs) noexcept {
  BusyState& busy = fs.busy;
  if (busy.waiting_fd == -1) {
    const std::string path = fs.abs_dir + "/.tavro-waiting";
    busy.waiting_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    // Another user's file: flock needs no more than reading it.
    if (busy.waiting_fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
      busy.waiting_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (busy.waiting_fd < 0) busy.waiting_fd = -2;
  }
  return busy.waiting_fd >= 0 ? busy.waiting_fd : -1;
}

void end_wait(FileSystem::Impl& fs) noexcept {
  BusyState& busy = fs.busy;
  if (!busy.waiting) return;
  busy.waiting = false;
  if (busy.waiting_fd >= 0) flock(busy.waiting_fd, LOCK_UN);
  if (!busy.handler) return;
  ask(fs, std::chrono::duration_cast<milliseconds>(Clock::now() - busy.since), true);
}

void wait_for_readers(FileSystem::Impl& fs, const OpenFile& file) {
  for (int tries = 0; file.held_elsewhere(); ++tries) {
    if (on_busy(&fs, tries) == 0)
      throw SqlError{SQLITE_BUSY, 0, "a wait for a reader was given up"};
  }
}

bool held_by_another_process(int fd) {
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockBytes;
  lock.l_len = kLockBytesLength;
  return fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

BusyScope::BusyScope(FileSystem::Impl& fs, const OpenFile* file) : fs_(fs), outer_(fs.busy.file) {
  BusyState& busy = fs.busy;
  if (busy.scopes == 0) {
    busy.rethrow_held();
    if (fs.group_depth == 0) busy.gave_up = false;  // a new piece of work
  }
  ++busy.scopes;
  busy.file = file;
}

BusyScope::~BusyScope() {
  BusyState& busy = fs_.busy;
  assert(busy.scopes > 0);
  end_wait(fs_);
  busy.file = outer_;
  --busy.scopes;
}

}  // namespace files::detail
