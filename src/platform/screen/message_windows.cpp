/*
 * Builds centred, framed message windows and runs the two dialogs that can end the program. Both
 * dialogs open their window on the shared stack, hide the cursor, present the model and read the
 * terminal directly. Leaving the program is done by throwing ProgramExit, so the local window
 * handles are destroyed as the exception unwinds.
 */
#include "platform/screen/message_windows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/display/halt_text.h"
#include "platform/display/keys.h"
#include "platform/display/program_exit.h"

namespace screen {

// The width is the larger of title + 8 and longest line + 6, cut to COLS. For the stop window with
// a short `shown`, the title gives 12 + 8 = 20 and the 44-character key line gives 50, so the
// window is 50 wide and 5 + 2 = 7 rows high.
WindowDesc message_window(const std::string& title, const std::vector<std::string>& lines,
                          uint8_t attr, uint8_t frame_attr) {
  int width = static_cast<int>(title.size()) + 8;
  for (const auto& l : lines) width = std::max(width, static_cast<int>(l.size()) + 6);
  width = std::min(width, COLS);
  WindowDesc d = centred_window(static_cast<int>(lines.size()) + 2, width);
  d.attr = attr;
  d.frame_attr = frame_attr;
  std::string heading = " " + title + " ";
  // The heading is centred over the frame: 14 characters in a width of 50 start at column (50 -
  // 14) / 2 + 1 = 19.
  d.texts.push_back(
      Text{1, (width - static_cast<int>(heading.size())) / 2 + 1, heading, frame_attr});
  for (std::size_t i = 0; i < lines.size(); ++i)
    d.texts.push_back(Text{static_cast<int>(i) + 2, 2, centre(lines[i], width - 2), attr});
  return d;
}

MessageWindows::MessageWindows(WindowStack& stack, term::Terminal& terminal,
                               std::function<std::tm()> clock)
    : stack_(stack), term_(terminal), clock_(std::move(clock)) {}

void MessageWindows::stop(const std::string& shown) {
  WindowDesc d = message_window("Program Stop",
                                {"", shown, "", "Press Esc to quit program, Enter to continue", ""},
                                0x1F, 0x1E);
  Window w = stack_.open(d);
  stack_.hide_cursor();
  for (;;) {
    term_.present(stack_.model());
    int k = term_.read_key();
    if (k == keys::ESC || k == keys::CTRL_ESC || k == keys::CTRL_Q) throw platform::ProgramExit{0};
    if (k == keys::ENTER || k == keys::CTRL_ENTER) return;
    term_.beep();
  }
}

void MessageWindows::halt(const std::string& message, int code, const std::string& code_text,
                          int os_error) {
  std::vector<std::string> lines =
      platform::halt_lines(clock_(), message, code, code_text, os_error);
  lines.insert(lines.end(), {"", "Press any key to continue"});
  WindowDesc d = message_window("Program Halt", lines, 0x4F, 0x4E);
  Window w = stack_.open(d);
  stack_.hide_cursor();
  term_.present(stack_.model());
  try {
    term_.read_key();
  } catch (const platform::ProgramExit&) {
    // Ctrl-Break in a terminal too small to show the window ends the program
    // there and then; it still ends as a halt.
  }
  throw platform::ProgramExit{255};
}

}  // namespace screen
