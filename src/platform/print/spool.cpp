#include "platform/print/spool.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

Spool::Spool(std::string path, WriteCall write_call)
    : path_(std::move(path)), write_(std::move(write_call)) {
  if (!write_)
    write_ = [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); };
  do {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    fail("cannot open", errno);  // ENXIO: a FIFO that nothing reads
    return;
  }
  // O_NONBLOCK only kept the open from waiting for a FIFO's reader; the
  // writes wait for the printer like any printer.
  int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  buffer_ = std::make_unique<char[]>(kChunk);
}

Spool::~Spool() { close(); }

void Spool::fail(const char* what, int error) {
  if (error_ != 0) return;
  error_ = error == 0 ? EIO : error;
  what_ = what;
}

std::string Spool::failure() const {
  if (error_ == 0) return std::string();
  return what_ + " " + file_name(path_) + ": " + std::strerror(error_);
}

bool Spool::write_all(const char* data, std::size_t size) {
  SigpipeGuard guard;
  while (size > 0) {
    ssize_t n = write_(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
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
  }
  return true;
}

bool Spool::flush() {
  if (failed() || closed_) {
    used_ = 0;
    return false;
  }
  bool ok = used_ == 0 || write_all(buffer_.get(), used_);
  used_ = 0;
  return ok;
}

bool Spool::send(std::string_view bytes) {
  if (failed() || closed_) return false;
  if (used_ + bytes.size() > kChunk && !flush()) return false;
  if (bytes.size() >= kChunk) return write_all(bytes.data(), bytes.size());
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return true;
}

bool Spool::send_section(const Section& s, std::string& scratch) {
  if (failed() || closed_) return false;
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
