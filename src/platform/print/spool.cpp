#include "platform/print/spool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <thread>

namespace print {

namespace {

// A printer FIFO whose reader went away raises SIGPIPE, which would end the
// program. The signal is held back for this thread while writing, and one
// raised by the write is taken out again, so the write just fails with EPIPE.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeGuard() {
    if (raised_ && !was_pending_) {
      timespec zero{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &zero) == -1 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void note_epipe() { raised_ = true; }

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool was_pending_ = false;
  bool raised_ = false;
};

std::string file_name(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// How long the printer has taken nothing during one write: the time since the
// first wait after it last took bytes, less the time spent in the hooks (the
// user reading a window is not the printer's idle time).
class Spool::Idle {
 public:
  using Clock = std::chrono::steady_clock;

  void took_bytes() { waiting_ = false; }
  void start_waiting() {
    if (waiting_) return;
    waiting_ = true;
    since_ = Clock::now();
  }
  void restart() { since_ = Clock::now(); }
  // Leaves the time since `hook_start` out of the idle time.
  void exclude_since(Clock::time_point hook_start) { since_ += Clock::now() - hook_start; }
  Clock::duration elapsed() const { return Clock::now() - since_; }

 private:
  bool waiting_ = false;
  Clock::time_point since_;
};

Spool::Spool(std::string path, WriteCall write_call, Waiting waiting)
    : path_(std::move(path)), write_(std::move(write_call)), waiting_(std::move(waiting)) {
  assert(waiting_.poll_interval.count() > 0);
  if (!write_)
    write_ = [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); };
  if (path_ == kStandardOutput) {
    fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) fail("cannot write to", errno);
    if (fd_ >= 0) buffer_ = std::make_unique<char[]>(kChunk);
    return;
  }
  do {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    fail("cannot open", errno);  // ENXIO: a FIFO that nothing reads
    return;
  }
  // Two reports appended at once (the screens and the command line's print)
  // would interleave their pages: a spool that is a regular file is held
  // under an exclusive lock until the report closes it.
  struct stat st {};
  if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) take_lock();
  // O_NONBLOCK stays: a printer that takes nothing makes a write fail with
  // EAGAIN instead of holding the program (wait_for_printer).
  buffer_ = std::make_unique<char[]>(kChunk);
}

Spool::~Spool() {
  leaving_ = true;
  close();
}

void Spool::fail(const char* what, int error) {
  if (error_ != 0) return;
  error_ = error == 0 ? EIO : error;
  what_ = what;
}

std::string Spool::failure() const {
  if (error_ == 0) return std::string();
  return what_ + " " + name() + ": " + std::strerror(error_);
}

std::string Spool::name() const {
  return path_ == kStandardOutput ? "standard output" : file_name(path_);
}

// One wait for a printer that took nothing: a poll of at most the poll
// interval, then the hooks. False when the rest of the write is dropped (the
// report stopped, a poll error, or the destructor's printer idle).
bool Spool::wait_for_printer(Idle& idle) {
  idle.start_waiting();
  pollfd printer{fd_, POLLOUT, 0};
  const int ready = ::poll(&printer, 1, static_cast<int>(waiting_.poll_interval.count()));
  if (ready < 0 && errno != EINTR) {
    fail("cannot write to", errno);
    return false;
  }
  if (leaving_) return ready > 0 && idle.elapsed() < waiting_.stall_timeout;
  const Idle::Clock::time_point hook_start = Idle::Clock::now();
  if (waiting_.on_wait) waiting_.on_wait();
  idle.exclude_since(hook_start);
  if (idle.elapsed() < waiting_.stall_timeout) return true;
  if (waiting_.on_stall && !waiting_.on_stall()) {
    stopped_ = true;
    return false;
  }
  idle.restart();
  return true;
}

// Another report (another copy's) holds the spool. Polled, the wait looks
// for Ctrl-Break after every poll and asks at the stall timeout, as for a
// printer that takes nothing; Esc there stops this report before it sends a byte.
void Spool::take_lock() {
  if (!waiting_.poll_lock) {
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
    return;
  }
  Idle idle;
  for (;;) {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return;  // a file system without flock: appended as it is
    idle.start_waiting();
    std::this_thread::sleep_for(waiting_.poll_interval);
    const Idle::Clock::time_point hook_start = Idle::Clock::now();
    if (waiting_.on_wait) waiting_.on_wait();
    idle.exclude_since(hook_start);
    if (idle.elapsed() < waiting_.stall_timeout) continue;
    if (waiting_.on_stall && !waiting_.on_stall()) {
      stopped_ = true;
      return;
    }
    idle.restart();
  }
}

// A partial write (a pipe that took part of the chunk) goes on from where it
// stopped; a printer that takes nothing is waited for.
bool Spool::write_all(const char* data, std::size_t size) {
  SigpipeGuard guard;
  Idle idle;
  while (size > 0) {
    ssize_t n = write_(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!wait_for_printer(idle)) return false;
        continue;
      }
      if (errno == EPIPE) guard.note_epipe();
      fail("cannot write to", errno);
      return false;
    }
    if (n == 0) {  // a device that takes nothing: treat as gone rather than spin
      fail("cannot write to", EIO);
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    idle.took_bytes();
  }
  return true;
}

bool Spool::flush() {
  const std::size_t size = used_;
  // Emptied first: a hook that throws mid-write (the program ending) leaves
  // nothing that the destructor's flush would send a second time.
  used_ = 0;
  if (!sending()) return false;
  return size == 0 || write_all(buffer_.get(), size);
}

bool Spool::send(std::string_view bytes) {
  if (!sending()) return false;
  if (used_ + bytes.size() > kChunk && !flush()) return false;
  if (bytes.size() >= kChunk) return write_all(bytes.data(), bytes.size());
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return true;
}

bool Spool::send_section(const Section& s, std::string& scratch) {
  if (!sending()) return false;
  // A section that would pass the chunk goes the long way: the chunk is written first.
  if (used_ + s.size() > kChunk) return Output::send_section(s, scratch);
  s.render_at(buffer_.get() + used_);
  used_ += s.size();
  return true;
}

void Spool::close() {
  if (closed_) return;
  flush();
  closed_ = true;
  if (fd_ >= 0) {
    if (::close(fd_) != 0 && errno != EINTR) fail("cannot write to", errno);
    fd_ = -1;
  }
}

}  // namespace print
