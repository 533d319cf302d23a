#pragma once
// The program's busy window installed on an App's files with a short delay,
// and what a test sees of it: the screen as a wait began, as the window
// showed, and as the wait ended. Keys the user types once the window shows
// go into the headless terminal then; the other program holding the file
// lets go once those keys are read, or when the wait is over.
#include <chrono>
#include <optional>
#include <vector>

#include "platform/files/record_file.h"
#include "platform/screen/screen.h"
#include "platform/term/headless.h"
#include "shell/busy_window.h"
#include "support/file_reader.h"

namespace busy_test {

class BusyWatch {
 public:
  static constexpr std::chrono::milliseconds kDelay{20};

  BusyWatch(term::Headless& term, screen::Screen& scr, files::FileSystem& fs)
      : term_(term), scr_(scr), window_(scr, kDelay) {
    fs.set_busy_handler([this](const files::BusyWait& w) { return wait(w); });
  }
  BusyWatch(const BusyWatch&) = delete;
  BusyWatch& operator=(const BusyWatch&) = delete;

  std::vector<int> typed_when_shown;
  OtherProgram* other = nullptr;

  std::optional<screen::ScreenModel> before, shown, after;
  bool shown_early = false;  // something was drawn before the delay had passed
  int waits = 0;             // waits that ended

 private:
  bool wait(const files::BusyWait& w) {
    if (!before) before = scr_.model();
    if (w.over) {
      ++waits;
      window_(w);
      after = scr_.model();
      if (other) other->end();
      return false;
    }
    const bool early = w.waited < kDelay;
    if (early && !shown && scr_.model().cells != before->cells) shown_early = true;
    if (!early && !shown) {
      window_(w);  // draws the window
      shown = term_.last();
      term_.push(typed_when_shown);
    }
    const bool go_on = window_(w);
    if (other && shown && term_.keys_left() == 0) other->end();
    return go_on;
  }

  term::Headless& term_;
  screen::Screen& scr_;
  shell::BusyWindow window_;
};

}  // namespace busy_test
