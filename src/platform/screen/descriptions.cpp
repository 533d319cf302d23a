/*
 * Builds the descriptions of fields and windows that the screen layer works from, and does the
 * arithmetic of placing them. Each Field factory sets the members its kind takes and leaves the
 * others at their defaults. Rows and columns count from 1, which is where the added ones in the
 * centring come from.
 */
#include "platform/screen/descriptions.h"

#include <algorithm>
#include <utility>

#include "platform/display/screen_model.h"
#include "platform/screen/window_state.h"

namespace screen {

Field Field::null(int row, int col, Var var) {
  Field f;
  f.kind = Kind::Null;
  f.row = row;
  f.col = col;
  f.var = var;
  return f;
}

Field Field::pause(int row, int col) {
  Field f;
  f.kind = Kind::Pause;
  f.row = row;
  f.col = col;
  return f;
}

Field Field::entry(int row, int col, picture::Picture pic, Var var, uint8_t attr,
                   uint8_t selected_attr, EntryOptions options) {
  Field f;
  f.kind = Kind::Entry;
  f.row = row;
  f.col = col;
  f.pic = pic;
  f.var = var;
  f.attr = attr;
  f.selected_attr = selected_attr;
  f.options = options;
  return f;
}

Field Field::choice(int row, int col, std::vector<Choice> choices, Var var, uint8_t attr,
                    uint8_t selected_attr, bool required) {
  Field f;
  f.kind = Kind::Choice;
  f.row = row;
  f.col = col;
  f.choices = std::move(choices);
  f.var = var;
  f.attr = attr;
  f.selected_attr = selected_attr;
  f.required = required;
  return f;
}

WindowDesc centred_window(int rows, int cols) {
  WindowDesc d;
  d.rows = rows;
  d.cols = cols;
  // An odd spare row goes below: with 5 rows to spare the window starts at row 3, leaving 2 above
  // and 3 below.
  d.row = (ROWS - rows) / 2 + 1;
  d.col = (COLS - cols) / 2 + 1;
  return d;
}

WindowDesc notice_window(const std::string& title, const std::string& first,
                         const std::string& second, const std::string& keys_line) {
  // The 6 extra columns leave 3 on each side of the longest line, matching the texts placed at
  // column 4.
  const int width =
      static_cast<int>(std::max({title.size(), first.size(), second.size(), keys_line.size()})) + 6;
  WindowDesc d = centred_window(8, width);
  d.attr = 0x4F;
  d.frame_attr = 0x4E;
  d.dividers = {{3, true}};
  d.texts = {{2, 1 + (width - static_cast<int>(title.size())) / 2, title},
             {4, 4, first},
             {5, 4, second},
             {7, 1 + (width - static_cast<int>(keys_line.size())) / 2, keys_line}};
  return d;
}

// Tries below the area, then above it, then the centre; across, it tries the right side first. For
// an area on row 10 and a height of 4, that is rows 11 to 14, else rows 6 to 9. When the right
// side is too narrow, the window ends at column x, or is centred if it is wider than x.
Position place(const Area& from, int h, int w) {
  const int r = from.row;
  const int x = std::clamp(from.col, 1, COLS);
  Position p{};
  if (r + h <= ROWS)
    p.row = r + 1;
  else if (h <= r - 1)
    p.row = r - h;
  else
    p.row = *centred_window(h, w).row;
  if (x + from.width + w - 1 <= COLS)
    p.col = x + from.width;
  else if (w > x)
    p.col = *centred_window(h, w).col;
  else
    p.col = x - w + 1;
  return p;
}

// Blanks around the text are dropped before centring. In width 7, "ab" gets 2 blanks before and 3
// after; a text wider than the width gets no lead.
std::string centre(std::string_view text, int width) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string(std::max(width, 0), ' ');
  std::string_view core = text.substr(first, text.find_last_not_of(' ') - first + 1);
  int lead = std::max(0, (width - static_cast<int>(core.size())) / 2);
  return detail::pad(std::string(lead, ' ') + std::string(core), width);
}

}  // namespace screen
