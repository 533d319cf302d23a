#pragma once
// Screen descriptions: the data a window is opened from (its size, place,
// colours, frame, texts, display areas and fields), the variables fields
// edit in place, and the placement rule that places a window without a fixed
// position next to the area last edited.
//
// Window descriptions use window coordinates (1,1 = the window's top-left
// corner, frame included); positions and areas use screen coordinates. Rows
// and columns count from 1.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/cp437/fixed_string.h"
#include "platform/picture/picture.h"

namespace screen {

// ---------------------------------------------------------------------------
// Variables bound to fields: edited in place (record buffers, work variables).

struct StringRef {
  char* data;
  int width;
};
using Var = std::variant<std::monostate, StringRef, int16_t*, double*>;

template <std::size_t N>
Var bind(cp437::FixedString<N>& s) {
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

// A window description of `rows` by `cols` at the centre of the screen (the
// odd row or column left over goes below / right of it). The centred message
// windows and the placement rule's fallback share it.
WindowDesc centred_window(int rows, int cols);

// The centred notice of something outside the program that is not ready (the
// printer, a file another program holds): white on red, its title above a
// double line, two lines of text and the line of keys to press.
WindowDesc notice_window(const std::string& title, const std::string& first,
                         const std::string& second, const std::string& keys_line);

}  // namespace screen
