#include "shell/busy_window.h"

#include <algorithm>

namespace shell {

screen::WindowDesc busy_window(const std::string& file, const std::string& message) {
  const std::string title = "FILE IN USE";
  const std::string waiting =
      (message.empty() ? "Waiting for " + file + ", in use by another program" : message)
          .substr(0, 74);
  const std::string goes_on = "The program goes on by itself as soon as it can.";
  const std::string esc = "Esc gives up";
  // The look of the printer's notice: another thing outside the program that
  // is not ready.
  return screen::notice_window(title, waiting, goes_on, esc);
}

BusyWindow::BusyWindow(screen::Screen& scr, std::chrono::milliseconds delay)
    : scr_(scr), delay_(delay) {}

bool BusyWindow::operator()(const files::BusyWait& wait) {
  if (wait.over) {
    close();
    return false;
  }
  if (wait.waited < delay_) {
    scr_.check_break();  // keys typed meanwhile stay for the screen that waits for them
    return true;
  }
  if (shown_for_ != wait.file + wait.message) show(wait);
  return keep_waiting();
}

// Ctrl-Break opens the stop window over this one (Enter there waits on);
// Esc gives up; any other key beeps, as in the stop window.
bool BusyWindow::keep_waiting() {
  scr_.check_break();
  scr_.present();
  while (const int key = scr_.peek_key()) {
    scr_.read_key();
    if (key == keys::ESC) {
      close();
      return false;
    }
    scr_.beep();
  }
  return true;
}

void BusyWindow::show(const files::BusyWait& wait) {
  window_.close();  // closing a window closes every newer one: the old one goes first
  window_ = scr_.open(busy_window(wait.file, wait.message));
  scr_.hide_cursor();
  scr_.present();
  shown_for_ = wait.file + wait.message;
}

void BusyWindow::close() {
  if (shown_for_.empty()) return;
  window_.close();
  shown_for_.clear();
  scr_.present();  // a posting run shows nothing else until it ends
}

}  // namespace shell
