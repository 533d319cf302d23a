#pragma once
// A Screen on the headless terminal, with helpers to read the screen model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display/keys.h"
#include "platform/screen/screen.h"
#include "platform/term/headless.h"

namespace screen::testing {

class ScreenTest : public ::testing::Test {
 protected:
  term::Headless term;
  Screen scr{term, [] {
               std::tm t{};
               t.tm_year = 126;
               t.tm_mon = 0;
               t.tm_mday = 5;
               t.tm_hour = 9;
               t.tm_min = 7;
               t.tm_sec = 3;
               return t;
             }};

  void keys(const std::vector<int>& k) { term.push(k); }
  void type(std::string_view text) { term.push_text(text); }

  // `len` characters of the model from row/col.
  std::string text_at(int row, int col, int len) const {
    std::string s;
    for (int c = col; c < col + len; ++c) s.push_back(static_cast<char>(scr.model().at(row, c).ch));
    return s;
  }
  uint8_t attr_at(int row, int col) const { return scr.model().at(row, col).attr; }
  // True when `len` cells from row/col all have `attr`.
  bool attrs_are(int row, int col, int len, uint8_t attr) const {
    for (int c = col; c < col + len; ++c)
      if (attr_at(row, c) != attr) return false;
    return true;
  }
  // The whole screen as text, one line per row.
  std::string screen_text() const {
    std::string s;
    for (int r = 1; r <= ROWS; ++r) s += text_at(r, 1, COLS) + "\n";
    return s;
  }
};

// A blue window at a fixed place with one field list; rows/cols in window terms.
inline WindowDesc form_window(std::vector<Field> fields, int rows = 10, int cols = 40) {
  WindowDesc d;
  d.rows = rows;
  d.cols = cols;
  d.row = 5;
  d.col = 10;
  d.attr = 0x1B;
  d.frame_attr = 0x13;
  d.fields = std::move(fields);
  return d;
}

}  // namespace screen::testing
