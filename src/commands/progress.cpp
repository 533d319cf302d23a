#include "commands/progress.h"

#include <unistd.h>

#include <cstdio>
#include <exception>

namespace commands {

namespace {

void write_to_terminal(const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
    if (n <= 0) return;  // progress is a courtesy: a failed write is let go
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace

Progress::Progress(const Context& context, std::string title, long total, bool wanted)
    : title_(std::move(title)),
      total_(total < 0 ? 0 : total),
      shown_(wanted && !context.quiet && ::isatty(STDERR_FILENO) == 1),
      exceptions_at_start_(std::uncaught_exceptions()) {
  if (shown_) draw("");
}

Progress::~Progress() {
  if (!shown_) return;
  const bool failed = std::uncaught_exceptions() > exceptions_at_start_;
  draw(failed ? "\n" : ", done.\n");
}

void Progress::advance(long n) {
  done_ += n;
  if (shown_) tick();
}

void Progress::stop() {
  if (shown_) draw("\n");
  shown_ = false;
}

void Progress::tick() {
  const auto now = std::chrono::steady_clock::now();
  if (now - drawn_at_ < kRedrawEvery) return;
  draw("");
}

// "\rTITLE:  45% (450000/1000000)" and the ending; the count never passes
// the total, so a line redrawn shorter leaves no digits behind.
void Progress::draw(const char* ending) {
  const long done = done_ < total_ ? done_ : total_;
  const long percent = total_ == 0 ? 100 : done * 100 / total_;
  char figures[64];
  std::snprintf(figures, sizeof figures, ": %3ld%% (%ld/%ld)", percent, done, total_);
  write_to_terminal("\r" + title_ + figures + ending);
  drawn_at_ = std::chrono::steady_clock::now();
}

}  // namespace commands
