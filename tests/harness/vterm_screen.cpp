/*
 * Feeds a program's output to libvterm and copies the result into plain TermScreen values that
 * tests can search. feed() changes the emulator's cells, while callbacks note the cursor's
 * visibility, the alternate screen and the bells; snapshot() joins both with the size and the
 * cursor position. The lookups then work on that copy alone, so later output does not change them.
 * libvterm counts rows and columns from 0, the copies from 1.
 */
#include "harness/vterm_screen.h"

#include <vterm.h>

#include <cassert>
#include <stdexcept>

#include "platform/cp437/cp437.h"

namespace term {
namespace {

using Properties = VtermScreen::Properties;

// Leaving the alternate screen restores the cursor saved on entering it.
// libvterm restores its visibility too; xterm and the terminals that follow
// it do not, so a program that hid the cursor must show it again itself. The
// emulator refuses that one change (returning 0 keeps libvterm's old value).
int on_settermprop(VTermProp prop, VTermValue* value, void* user) {
  auto* properties = static_cast<Properties*>(user);
  if (prop == VTERM_PROP_ALTSCREEN) {
    properties->alternate_screen = value->boolean != 0;
    // Leaving the alternate screen arms the flag for one cursor report; entering clears it, so
    // changes made inside are recorded.
    properties->restoring_cursor = !properties->alternate_screen;
  }
  if (prop == VTERM_PROP_CURSORVISIBLE) {
    if (properties->restoring_cursor) {
      properties->restoring_cursor = false;
      return 0;
    }
    properties->cursor_visible = value->boolean != 0;
  }
  return 1;
}

int on_bell(void* user) {
  ++static_cast<Properties*>(user)->bells;
  return 1;
}

// Answers to the program's queries (device attributes and the like) would go
// back to the program; the pty harness answers those itself.
void drop_output(const char*, size_t, void*) {}

const VTermScreenCallbacks kCallbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = on_settermprop,
    .bell = on_bell,
    .resize = nullptr,
    .sb_pushline = nullptr,
    .sb_popline = nullptr,
};

int colour_index(const VTermColor& colour, bool background) {
  // Tested first, because libvterm marks a default colour with a flag beside its index or RGB
  // type.
  if (background ? VTERM_COLOR_IS_DEFAULT_BG(&colour) : VTERM_COLOR_IS_DEFAULT_FG(&colour)) {
    return kDefaultColour;
  }
  return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : kRgbColour;
}

TermCell cell_of(const VTermScreenCell& c) {
  TermCell cell;
  // libvterm gives 0 for an erased cell. Combining characters after the first are left out.
  cell.ch = c.chars[0] == 0 ? U' ' : char32_t(c.chars[0]);
  cell.fg = colour_index(c.fg, false);
  cell.bg = colour_index(c.bg, true);
  cell.bold = c.attrs.bold;
  cell.blink = c.attrs.blink;
  cell.reverse = c.attrs.reverse;
  cell.underline = c.attrs.underline != VTERM_UNDERLINE_OFF;
  return cell;
}

}  // namespace

int TermCell::cp437() const { return cp437::from_unicode(ch); }

const TermCell& TermScreen::cell(int row, int col) const {
  assert(row >= 1 && row <= rows && col >= 1 && col <= cols);
  // Row 2, column 3 of an 80-column screen is cell 1 * 80 + 2 = 82.
  return cells[size_t((row - 1) * cols + (col - 1))];
}

std::string TermScreen::text(int row, int col, int length) const {
  std::string out;
  // Stops at the right edge: 5 characters from column 78 of 80 give 3.
  for (int c = col; c < col + length && c <= cols; ++c) {
    const int byte = cell(row, c).cp437();
    out.push_back(byte < 0 ? '?' : char(byte));
  }
  return out;
}

std::string TermScreen::text(int row) const { return text(row, 1, cols); }

TermPos TermScreen::find(std::string_view wanted) const {
  for (int row = 1; row <= rows; ++row) {
    // One byte stands for one cell, so offset 0 is column 1. Text that runs over the end of a row
    // is not found.
    const size_t at = text(row).find(wanted);
    if (at != std::string::npos) return {row, int(at) + 1};
  }
  return {};
}

std::string TermScreen::dump() const {
  std::string out;
  for (int row = 1; row <= rows; ++row) out += text(row) + "\n";
  return out;
}

VtermScreen::VtermScreen(int rows, int cols) {
  vt_ = vterm_new(rows, cols);
  if (vt_ == nullptr) throw std::runtime_error("cannot start the terminal emulator");
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, drop_output, nullptr);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &kCallbacks, &properties_);
  // Without this libvterm keeps no second buffer and refuses the switch to the alternate screen.
  // The callbacks are set before the reset, so changes it reports reach properties_.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

// The screen belongs to vt_ and is freed with it.
VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

void VtermScreen::resize(int rows, int cols) { vterm_set_size(vt_, rows, cols); }

TermScreen VtermScreen::snapshot() const {
  TermScreen s;
  vterm_get_size(vt_, &s.rows, &s.cols);
  s.cells.reserve(size_t(s.rows * s.cols));
  for (int row = 0; row < s.rows; ++row) {
    for (int col = 0; col < s.cols; ++col) {
      VTermScreenCell c{};
      // Cells are read row by row, the order TermScreen::cell() counts on.
      vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
      s.cells.push_back(cell_of(c));
    }
  }
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
  s.cursor_row = cursor.row + 1;
  s.cursor_col = cursor.col + 1;
  s.cursor_visible = properties_.cursor_visible;
  s.alternate_screen = properties_.alternate_screen;
  s.bells = properties_.bells;
  return s;
}

}  // namespace term
