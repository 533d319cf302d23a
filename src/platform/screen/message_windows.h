#pragma once
// The windows that end or interrupt the program: "Program Stop" (a stop
// request or Ctrl-Break) and "Program Halt" (an error the program cannot go
// on from). Both are centred framed message windows.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/screen/descriptions.h"
#include "platform/screen/window_stack.h"
#include "platform/term/terminal.h"

namespace screen {

// A framed window of centred lines at the centre of the screen, its title in
// the top frame row, as wide as the longest line or the title needs.
WindowDesc message_window(const std::string& title, const std::vector<std::string>& lines,
                          uint8_t attr, uint8_t frame_attr);

// Opens the stop and halt windows on the stack and reads their keys straight
// from the terminal: keys held for ACCEPT are not theirs, and they never see
// a Ctrl-Break as one (it is what opens the stop window).
class MessageWindows {
 public:
  // clock: the local time the halt window shows.
  // REQUIRES: stack and terminal outlive this object.
  MessageWindows(WindowStack& stack, term::Terminal& terminal, std::function<std::tm()> clock);

  // The "Program Stop" window showing `shown`. Esc, Ctrl-Esc and Ctrl-Q throw
  // platform::ProgramExit{0}; Enter and Ctrl-Enter close it and return; any
  // other key beeps.
  void stop(const std::string& shown);
  // The "Program Halt" window (see Screen::halt); after a key throws
  // platform::ProgramExit{255}.
  [[noreturn]] void halt(const std::string& message, int code, const std::string& code_text,
                         int os_error);

 private:
  WindowStack& stack_;
  term::Terminal& term_;
  std::function<std::tm()> clock_;
};

}  // namespace screen
