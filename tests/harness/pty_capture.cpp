/*
 * Runs a pseudo-terminal with a background thread that plays the terminal's side of it. The
 * program under test uses the slave descriptor from options(); what it writes comes out at the
 * master, where read_loop() keeps the bytes, feeds them to the emulated screen, answers start-up
 * queries and wakes waiting calls. The test's thread and the reader share the bytes, their count
 * and the screen under one mutex.
 */
#include "harness/pty_capture.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace term {
namespace {

// A write may take fewer bytes than offered, so the loop goes on with what is left. An interrupted
// write is tried again; other failures drop the rest without telling the caller.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(size_t(n));
  }
}

}  // namespace

PtyCapture::PtyCapture(int rows, int cols, Answers answers)
    : answers_(answers), screen_(rows, cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("cannot open a pseudo-terminal");
  }
  // Started last: the loop uses master_ at once, and a throw above leaves no thread to join.
  reader_ = std::thread([this] { read_loop(); });
}

PtyCapture::~PtyCapture() {
  hang_up();
  close(slave_);
}

void PtyCapture::hang_up() {
  stop_.store(true);
  // The reader must be gone before the close, or it could poll a closed or reused descriptor. A
  // second call, such as the destructor's, finds no thread and master_ at -1.
  if (reader_.joinable()) reader_.join();
  if (master_ >= 0) close(master_);
  master_ = -1;
}

CursesOptions PtyCapture::options() const {
  CursesOptions options;
  options.input_fd = slave_;
  options.output_fd = slave_;
  options.term_type = "xterm-256color";
  options.esc_delay_ms = 50;
  options.probe_timeout_ms = answers_ == Answers::kNone ? 50 : 1000;
  return options;
}

void PtyCapture::type(std::string_view bytes) { write_all(master_, bytes); }

void PtyCapture::resize(int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  {
    std::lock_guard lock(mutex_);
    // Done before the signal goes out, so the redraw it causes lands on cells of the new size.
    screen_.resize(rows, cols);
  }
  ioctl(master_, TIOCSWINSZ, &size);
  kill(getpid(), SIGWINCH);
}

TermScreen PtyCapture::screen() const {
  std::lock_guard lock(mutex_);
  return screen_.snapshot();
}

// The predicate runs with mutex_ held, so it must not call screen() or output(), which lock it
// again.
bool PtyCapture::wait_for_screen(const std::function<bool(const TermScreen&)>& shown,
                                 int limit_ms) {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, std::chrono::milliseconds(limit_ms),
                           [&] { return shown(screen_.snapshot()); });
}

bool PtyCapture::wait_for_text(std::string_view text, int limit_ms) {
  return wait_for_screen([&](const TermScreen& s) { return s.shows(text); }, limit_ms);
}

std::string PtyCapture::output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

std::string PtyCapture::take_output() {
  std::lock_guard lock(mutex_);
  std::string out;
  out.swap(output_);
  return out;
}

uint64_t PtyCapture::total_bytes() const {
  std::lock_guard lock(mutex_);
  return total_;
}

void PtyCapture::wait_quiet(int quiet_ms, int limit_ms) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  std::unique_lock lock(mutex_);
  for (;;) {
    // The count is compared because it only grows, while take_output() empties output_.
    const uint64_t before = total_;
    arrived_.wait_for(lock, std::chrono::milliseconds(quiet_ms));
    if (total_ == before || std::chrono::steady_clock::now() >= limit) return;
  }
}

bool PtyCapture::wait_for(std::string_view bytes, int limit_ms) {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, std::chrono::milliseconds(limit_ms),
                           [&] { return output_.find(bytes) != std::string::npos; });
}

void PtyCapture::read_loop() {
  char buffer[8192];
  while (!stop_.load()) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, 10) <= 0) continue;
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // no terminal side open
      continue;
    }
    const std::string_view chunk(buffer, size_t(n));
    {
      std::lock_guard lock(mutex_);
      output_.append(chunk);
      screen_.feed(chunk);
      total_ += uint64_t(n);
    }
    answer_queries(chunk);
    arrived_.notify_all();
  }
}

void PtyCapture::answer_queries(std::string_view chunk) {
  tail_.append(chunk);
  if (answers_ != Answers::kNone) {
    for (;;) {
      // The query that stands first is answered first, then erased with all before it, so it is
      // not answered twice.
      const size_t kitty = tail_.find("\x1b[?u");
      const size_t attributes = tail_.find("\x1b[c");
      if (kitty != std::string::npos && (attributes == std::string::npos || kitty < attributes)) {
        if (answers_ == Answers::kKitty) write_all(master_, "\x1b[?0u");
        tail_.erase(0, kitty + 4);
      } else if (attributes != std::string::npos) {
        write_all(master_, "\x1b[?62;22c");
        tail_.erase(0, attributes + 3);
      } else {
        break;
      }
    }
  }
  // Eight bytes outlast the longest query, which has four: ESC [ ending one read and c starting
  // the next still match.
  if (tail_.size() > 8) tail_.erase(0, tail_.size() - 8);
}

}  // namespace term
