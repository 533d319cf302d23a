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

#include "platform/files/fixed_string.h"
#include "platform/picture/picture.h"
#include "platform/screen/keys.h"
#include "platform/screen/screen_model.h"
#include "platform/term/terminal.h"

namespace screen {

// ---------------------------------------------------------------------------
// Variables bound to fields: edited in place (record buffers, work variables).

struct StringRef {
  char* data;
  int width;
};
using Var = std::variant<std::monostate, StringRef, int16_t*, double*>;

template <std::size_t N>
Var bind(files::FixedString<N>& s) {
  return StringRef{s.data(), static_cast<int>(N)};
}
inline Var bind(int16_t& v) { return &v; }
inline Var bind(double& v) { return &v; }

// ---------------------------------------------------------------------------
// Screen descriptions (data).

struct Rect {
  int row = 1, col = 1, rows = 1, cols = 1;
};

// A divider line across the window on `row`: ╠═╣ (double) or ╟─╢ (single).
struct Divider {
  int row;
  bool double_line = true;
};

// A rectangle filled with blanks in `attr`; drawn in order, before the frame.
struct Paint {
  int row, col, rows, cols;
  uint8_t attr;
};

// A fixed text (CP437 bytes). Without attr it takes the colour beneath it
// (the window colour or the painted area it stands on).
struct Text {
  int row, col;
  std::string text;
  std::optional<uint8_t> attr = {};
};

// A display area: shows what display(i, text) writes; never entered. Drawn
// blank at open; without attr it takes the colour beneath it.
struct Display {
  int row, col, width;
  std::optional<uint8_t> attr = {};
};

// One choice of a choice field (window coordinates). The text is shown
// blank-padded to the width.
struct Choice {
  int row, col, width;
  std::string text;
};

struct EntryOptions {
  bool upper = false;         // letters are stored as capitals
  bool left_justify = false;  // leading blanks removed when the field completes
  bool insert = false;        // editing starts in insert mode (Ins toggles)
};

struct Field {
  enum class Kind { Entry, Choice, Null, Pause };
  Kind kind = Kind::Null;
  int row = 1, col = 1;          // window coordinates
  Var var;                       // Entry: string, int16 or double; Choice: string or none
  picture::Picture pic;          // Entry only
  EntryOptions options;          // Entry only
  uint8_t attr = 0x07;           // normal colour (Entry; the value shown by a Choice field)
  uint8_t selected_attr = 0x70;  // colour while edited
  // Choice only.
  std::vector<Choice> choices;
  bool required = false;                    // Up/Down/Tab wrap around instead of leaving the field
  std::optional<uint8_t> choice_attr = {};  // default: the colour beneath each choice
  std::optional<uint8_t> highlight_attr = {};  // default: choice colour, fg and bg swapped

  // Completes the moment it is reached, forward or back, without a key. A
  // null field may carry a variable; it shows nothing.
  static Field null(int row, int col, Var var = {});
  // Waits for one key and completes with it (every key, Esc and Up included).
  static Field pause(int row, int col);
  // Edits `var` through `pic` at row/col.
  static Field entry(int row, int col, picture::Picture pic, Var var, uint8_t attr,
                     uint8_t selected_attr, EntryOptions options = {});
  // Offers `choices`; `var` (a string, or none) receives the picked text and
  // is shown at row/col in attr (selected_attr while edited).
  static Field choice(int row, int col, std::vector<Choice> choices, Var var, uint8_t attr,
                      uint8_t selected_attr, bool required);
};

struct WindowDesc {
  int rows = 1, cols = 1;
  std::optional<int> row = {}, col = {};  // fixed top-left (screen); else placement rule
  uint8_t attr = 0x07;                    // window colour
  bool frame = true;
  std::optional<uint8_t> frame_attr = {};  // default: the window colour
  std::vector<Divider> dividers;
  std::vector<Paint> paints;
  std::vector<Text> texts;
  std::vector<Display> displays;  // display(i, ...) numbers them from 1
  std::vector<Field> fields;      // field numbers count from 1
};

class Screen;

// An open window. Move-only; its destruction closes it.
// REQUIRES: the Screen that opened it outlives it.
class Window {
 public:
  Window() = default;
  Window(Window&& other) noexcept;
  Window& operator=(Window&& other) noexcept;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  // Screen position and size of the window.
  int top() const { return top_; }
  int left() const { return left_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // Screen coordinates of a window row / column.
  int screen_row(int window_row) const { return top_ + window_row - 1; }
  int screen_col(int window_col) const { return left_ + window_col - 1; }
  // Closes the window now (also every newer window still open).
  void close();

 private:
  friend class Screen;
  Window(Screen* s, int id, int top, int left, int rows, int cols)
      : screen_(s), id_(id), top_(top), left_(left), rows_(rows), cols_(cols) {}
  Screen* screen_ = nullptr;
  int id_ = 0;
  int top_ = 0, left_ = 0, rows_ = 0, cols_ = 0;
};

// The edited-area of the placement rule: first row, first column, width.
struct Area {
  int row = 1, col = 1, width = 80;
  bool operator==(const Area&) const = default;
};

// The top-left corner the placement rule gives a window of h rows by w
// columns opened from `from`.
struct Position {
  int row, col;
  bool operator==(const Position&) const = default;
};
Position place(const Area& from, int h, int w);

// `text` without leading and trailing blanks, centred in `width` (the extra
// blank goes right), cut to the width.
std::string centre(std::string_view text, int width);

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
  int field() const;                // field number the last ACCEPT completed (0: none yet)
  int last_field() const;           // number of fields of the top window
  int key() const { return key_; }  // code of the last key (0 after open())
  int choice() const;               // choice picked by the last ACCEPT; 0 when left without picking
  void select(int field_number);    // the next ACCEPT edits this field
  void show_fields();               // every field shows its variable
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
  Area edited_area() const { return edited_; }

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

  const ScreenModel& model() const { return model_; }
  ScreenModel& model() { return model_; }

 private:
  friend class Window;
  struct WindowState;
  struct FieldState;
  enum class Exit { Forward, Back };

  WindowState& top();
  const WindowState& top() const;
  void close_window(int id);
  void draw_window(WindowState& w);
  uint8_t colour(uint8_t attr) const;
  void put(int row, int col, std::string_view text, uint8_t attr);
  int next_key();  // read_key() for the field editor
  void stop_window(const std::string& shown);

  // Field editor.
  void load_field(WindowState& w, int n);
  void draw_field(WindowState& w, int n, bool selected);
  void store_field(WindowState& w, int n);
  Exit edit_entry(WindowState& w, int n);
  Exit edit_choice(WindowState& w, int n);
  void draw_choice(WindowState& w, int n, int index, bool highlighted);

  term::Terminal& term_;
  std::function<std::tm()> clock_;
  ScreenModel model_;
  std::vector<std::unique_ptr<WindowState>> windows_;
  int next_id_ = 1;
  int key_ = 0;
  Area edited_;
  std::optional<uint8_t> override_;
  std::vector<std::pair<int, int>> hot_keys_;
  std::deque<int> held_;  // keys typed before a Ctrl-Break that check_break() found
};

}  // namespace screen
