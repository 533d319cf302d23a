#pragma once
// A terminal emulator (libvterm) that reads back what a program wrote to its
// terminal as a screen of cells: the character, colours and attributes of
// each cell, the cursor and the alternate screen. Tests assert on these
// instead of on escape sequences, which differ from one terminfo entry to the
// next. Rows and columns are counted from 1, as in the screen model.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace term {

// A colour that is no palette index: the terminal's default foreground or
// background (SGR 39/49), or a direct RGB colour.
constexpr int kDefaultColour = -1;
constexpr int kRgbColour = -2;

struct TermCell {
  char32_t ch = U' ';       // an erased cell holds a blank
  int fg = kDefaultColour;  // palette index 0-255, or one of the two above
  int bg = kDefaultColour;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;

  // The code page 437 byte shown, or -1 when the character has none.
  int cp437() const;
};

struct TermPos {
  int row = 0;  // 0: nowhere
  int col = 0;
};

// What the terminal shows at one moment; a plain value, safe to keep.
struct TermScreen {
  int rows = 0;
  int cols = 0;
  std::vector<TermCell> cells;  // row by row
  int cursor_row = 1;
  int cursor_col = 1;
  bool cursor_visible = true;
  bool alternate_screen = false;
  int bells = 0;  // bells rung since the start

  // REQUIRES: 1 <= row <= rows, 1 <= col <= cols.
  const TermCell& cell(int row, int col) const;
  // The characters of a row, or `length` of them from `col`, as CP437 bytes
  // ('?' for a character code page 437 has not).
  std::string text(int row) const;
  std::string text(int row, int col, int length) const;
  // Where `text` (CP437 bytes) first stands on a row; row 0 when nowhere.
  TermPos find(std::string_view text) const;
  bool shows(std::string_view text) const { return find(text).row != 0; }
  // Every row, one a line, for failure messages.
  std::string dump() const;
};

class VtermScreen {
 public:
  VtermScreen(int rows, int cols);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  // Interprets bytes written to the terminal (UTF-8 and escape sequences);
  // a sequence split across calls is taken whole.
  void feed(std::string_view bytes);
  // The terminal window got a new size.
  void resize(int rows, int cols);
  TermScreen snapshot() const;

  // What libvterm reports through its callbacks rather than in its cells.
  struct Properties {
    bool cursor_visible = true;
    bool alternate_screen = false;
    int bells = 0;
    bool restoring_cursor = false;  // the alternate screen was just left
  };

 private:
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  Properties properties_;
};

}  // namespace term
