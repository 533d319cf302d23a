#pragma once
// The text screen and keyboard layer: windows opened from screen descriptions,
// the field loop (ACCEPT) with its field editor, hot keys, and the screen
// operations the tables use (selection bar, scrolling, clearing, cursor).
//
// Everything is drawn into the 80x25 ScreenModel; the terminal only shows it
// (present() before every wait for a key). Rows and columns count from 1.
// Window descriptions use window coordinates (1,1 = the window's top-left
// corner, frame included); Screen operations use screen coordinates.
//
// Windows form a stack. open() returns an RAII handle; destroying it closes
// the window (and any newer one still open), restoring the cells it covered
// and the cursor. The field operations act on the top window.
//
// Screen is the facade the procedures use; the parts behind it each do one
// job: WindowStack (the model, the windows, drawing, placement), Accept (the
// field loop and field editing), HotKeys, KeyQueue (keys and Ctrl-Break) and
// MessageWindows (the stop and halt windows). The screen descriptions that
// windows are opened from are in descriptions.h.
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/cp437/fixed_string.h"
#include "platform/picture/picture.h"
#include "platform/screen/accept.h"
#include "platform/screen/descriptions.h"
#include "platform/screen/hot_keys.h"
#include "platform/screen/key_queue.h"
#include "platform/display/keys.h"
#include "platform/screen/message_windows.h"
#include "platform/display/screen_model.h"
#include "platform/screen/window_stack.h"
#include "platform/term/terminal.h"

namespace screen {

class Screen {
 public:
  // clock: the local time shown by the halt window (default: now).
  explicit Screen(term::Terminal& terminal, std::function<std::tm()> clock = {});
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // --- windows ---------------------------------------------------------------
  // Saves what the window covers and draws it: window colour, paints, frame,
  // dividers, texts, display areas (blank), choices. Field 1 becomes the next
  // field to edit and the key code becomes 0. Field texts start from their
  // variables but are drawn only by show_fields()/editing.
  Window open(const WindowDesc& desc);
  int window_count() const;

  // --- field loop on the top window ------------------------------------------
  // ACCEPT: edits fields from the selected one until a field completes going
  // forward (or a null field is reached either way), a pause field takes a
  // key, or a hot key is pressed (it completes the field being edited, text
  // kept). Afterwards field() is the field completed, key() the last key, and
  // the next ACCEPT starts after that field (at the last field again when it
  // was the last; at the one select() names when select() is called).
  // Moving back from field 1 edits field 1 again.
  // REQUIRES: a window is open.
  void accept();
  int field() const;                        // field number the last ACCEPT completed (0: none yet)
  int last_field() const;                   // number of fields of the top window
  int key() const { return keys_.last(); }  // code of the last key (0 after open())
  int choice() const;             // choice picked by the last ACCEPT; 0 when left without picking
  void select(int field_number);  // the next ACCEPT edits this field
  void show_fields();             // every field shows its variable
  void show_field(int field_number);
  void copy_fields();  // every field's contents into its variable
  // Writes `text` (cut / blank-padded) into display area i (from 1).
  void display(int i, std::string_view text);

  // --- hot keys ---------------------------------------------------------------
  void clear_hot_keys();
  // At most 16 keys or ranges; returns false (and sets nothing) when full.
  bool set_hot_key(int code);
  bool set_hot_keys(int first, int last);  // the range first..last
  bool is_hot_key(int code) const;

  // --- keys -------------------------------------------------------------------
  // Presents, waits for a key and returns it (also key()). Ctrl-Break opens
  // the stop window and waiting goes on after Enter. Hot keys are not applied.
  int read_key();
  // The key waiting without taking it; 0 when none.
  int peek_key();
  // Long runs call this between steps: a waiting Ctrl-Break opens the stop
  // window; every other waiting key stays queued.
  void check_break();
  // For a window that asks what the user has not seen yet: the keys typed
  // before it are kept for later reads, and the first key typed since that is
  // one of `answers` is returned (also key()); any other beeps. Ctrl-Break
  // opens the stop window.
  int read_answer(std::initializer_list<int> answers);
  void beep();
  void present();

  // --- screen operations (screen coordinates) ----------------------------------
  // Display colour override (foreground 0-15, +16 blink; background 0-7). An
  // omitted part keeps its current value. While set, it colours everything
  // drawn; reset_colour() drops it and each screen's own colours apply again.
  void set_colour(std::optional<int> foreground, std::optional<int> background);
  void reset_colour();
  // Blanks the area in the current colour (override, else 0x07); it becomes
  // the area the next window without a fixed position is placed from.
  void clear_area(int row = 1, int col = 1, int rows = 25, int cols = 80);
  // A table line placed for editing: becomes the area last edited.
  void mark_edited(int row, int col, int width);
  Area edited_area() const { return stack_.edited_area(); }

  // Writes CP437 text at row/col in attr (clipped to the screen).
  void write(int row, int col, std::string_view text, uint8_t attr);
  // Sets the attribute of `width` cells; swap_attr exchanges their
  // foreground and background (the selection bar).
  void set_attr(int row, int col, int width, uint8_t attr);
  void swap_attr(int row, int col, int width);
  // Scrolls the rectangle one row up / down, characters and attributes; the
  // row that enters is blanks in fill_attr.
  void scroll_up(const Rect& r, uint8_t fill_attr);
  void scroll_down(const Rect& r, uint8_t fill_attr);
  void clear_rect(const Rect& r, uint8_t attr);
  void place_cursor(int row, int col);  // and shows it
  void hide_cursor();

  // --- ending the program --------------------------------------------------------
  // The "Program Halt" window: message or file name, "ERROR CODE:%d %s",
  // "DOS ERROR :%d %s" (os_error and its strerror text), "Press any key to
  // continue"; after a key throws platform::ProgramExit{255}.
  [[noreturn]] void halt(const std::string& message, int code, const std::string& code_text,
                         int os_error);
  // The "Program Stop" window with 'message' (in single quotes). Esc, Ctrl-Esc
  // and Ctrl-Q throw platform::ProgramExit{0}; Enter and Ctrl-Enter return;
  // any other key beeps.
  void stop(const std::string& message);

  const ScreenModel& model() const { return stack_.model(); }
  ScreenModel& model() { return stack_.model(); }

 private:
  WindowStack stack_;
  MessageWindows messages_;
  KeyQueue keys_;
  HotKeys hot_keys_;
  Accept accept_;
};

}  // namespace screen
