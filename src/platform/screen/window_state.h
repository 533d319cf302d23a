#pragma once
// Inside the screen layer: what an open window holds beyond its description
// (where it is, the cells it covers, the state of its fields), and the small
// text and colour helpers its parts share. Not for the program's procedures.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/descriptions.h"
#include "platform/display/screen_model.h"

namespace screen {

class Window;

namespace detail {

// `text` cut or blank-padded to `width`.
inline std::string pad(std::string_view text, int width) {
  std::string s(text.substr(0, std::max(width, 0)));
  s.resize(std::max(width, 0), ' ');
  return s;
}

// The attribute with foreground and background exchanged (blink kept).
inline uint8_t swapped(uint8_t a) {
  return static_cast<uint8_t>((a & 0x80) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
}

// The text a field shows while its window is open.
//
// A field whose text the user left as it was loaded stores back what its
// variable held then, bit for bit: a figure with more decimals than its
// picture shows, or a text the field would have justified, is not rewritten
// by a form written for a change elsewhere.
struct FieldState {
  std::string text;        // what the field shows
  bool negative = false;   // numeric fields: the sign, also where the picture shows none
  double value = 0;        // numeric fields: the value the text was made from (as shown)
  std::string value_text;  // the text `value` gives (string fields: as loaded); edits differ
  double held = 0;         // numeric and date fields: the variable's value as loaded
  std::string held_text;   // string fields: the variable's bytes as loaded
};

// One window on the stack.
struct WindowState {
  int id = 0;
  Window* handle = nullptr;  // the open handle of this window; null once it is detached
  int top = 1, left = 1;
  WindowDesc desc;
  std::vector<Cell> saved;  // the covered cells, row by row (clipped to the screen)
  int saved_cursor_row = 25, saved_cursor_col = 1;
  bool saved_cursor_visible = false;
  std::vector<FieldState> fields;                  // one per field of desc
  std::vector<uint8_t> display_attrs;              // one per display area of desc
  std::vector<std::vector<uint8_t>> choice_attrs;  // per field, per choice
  int next = 1;                                    // the field the next ACCEPT starts at
  int completed = 0;                               // the field the last ACCEPT completed
  int choice = 0;                                  // the choice the last ACCEPT picked

  int row_of(int r) const { return top + r - 1; }
  int col_of(int c) const { return left + c - 1; }
  int field_count() const { return static_cast<int>(desc.fields.size()); }
  const Field& field(int n) const { return desc.fields[n - 1]; }
  uint8_t highlight_attr(const Field& f, int i) const {
    return f.highlight_attr.value_or(swapped(choice_attrs[&f - desc.fields.data()][i]));
  }
};

}  // namespace detail
}  // namespace screen
