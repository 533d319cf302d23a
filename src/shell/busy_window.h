#pragma once
// The window shown while the program waits for a data file that another
// program holds (a reader in the sqlite3 shell with a read transaction open):
// the record files' busy handler. It shows after a moment, reads the
// keyboard so that Esc gives the wait up and Ctrl-Break opens the stop
// window, and closes by itself when the file comes free.
#include <chrono>
#include <string>

#include "platform/files/record_file.h"
#include "platform/screen/screen.h"

namespace shell {

// The window for a wait for `file`, centred on the screen.
// The message, when given, says what is waited for instead of the file.
screen::WindowDesc busy_window(const std::string& file, const std::string& message = "");

class BusyWindow {
 public:
  // delay: how long a wait goes on before the window shows.
  explicit BusyWindow(screen::Screen& scr,
                      std::chrono::milliseconds delay = std::chrono::seconds(1));
  BusyWindow(const BusyWindow&) = delete;
  BusyWindow& operator=(const BusyWindow&) = delete;

  // The busy handler (FileSystem::set_busy_handler): true waits on, false
  // (Esc) gives up. Esc in the stop window throws ProgramExit out of it.
  bool operator()(const files::BusyWait& wait);

 private:
  bool keep_waiting();
  void show(const files::BusyWait& wait);
  void close();

  screen::Screen& scr_;
  std::chrono::milliseconds delay_;
  screen::Window window_;
  std::string shown_for_;  // what the open window names; empty while none is open
};

}  // namespace shell
