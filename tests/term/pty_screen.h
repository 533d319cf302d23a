#pragma once
// What the ncurses terminal tests share: a model to draw, a fence that waits
// until all drawn so far has reached the pty, and the look a terminal gives
// each PC attribute, to compare its screen of cells with the model.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "harness/pty_capture.h"
#include "platform/cp437/cp437.h"
#include "platform/display/screen_model.h"
#include "platform/term/terminal.h"

namespace term {

inline screen::ScreenModel model_with_text(int row, int col, std::string_view text, uint8_t attr) {
  screen::ScreenModel model;
  for (size_t i = 0; i < text.size(); ++i) model.at(row, col + int(i)) = {uint8_t(text[i]), attr};
  return model;
}

// Rings the bell and waits for it to reach the screen: the pty keeps the
// order of bytes, so everything written before it has arrived.
inline bool fence(Terminal& t, PtyCapture& pty) {
  const int bells = pty.screen().bells;
  t.beep();
  return pty.wait_for_screen([&](const TermScreen& s) { return s.bells > bells; });
}

// The colours a terminfo entry offers the PC's sixteen foregrounds.
enum class Palette {
  kSixteen,  // 16 or more colours (xterm-256color): bright colours are colours 8-15
  kEight,    // 8 colours (xterm): a bright foreground is its colour in bold
  kNone,     // no colours (xterm-mono): a background shows as reverse
};

// The ANSI colour number of each PC colour number: the PC counts blue 1 and
// red 4, ANSI red 1 and blue 4.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Look {
  int fg = kDefaultColour;
  int bg = kDefaultColour;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

// The look of a PC attribute (foreground bits 0-3, background 4-6, blink 7).
inline Look look_of(uint8_t attr, Palette palette) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  Look look;
  look.blink = (attr & 0x80) != 0;
  switch (palette) {
    case Palette::kSixteen:
      look.fg = kAnsiOfPc[fg & 7] + (fg & 8);
      look.bg = kAnsiOfPc[bg];
      break;
    case Palette::kEight:
      look.fg = kAnsiOfPc[fg & 7];
      look.bg = kAnsiOfPc[bg];
      look.bold = (fg & 8) != 0;
      break;
    case Palette::kNone:
      look.bold = (fg & 8) != 0;
      look.reverse = bg != 0;
      break;
  }
  return look;
}

inline std::string describe(char32_t ch, int fg, int bg, bool bold, bool blink, bool reverse) {
  char text[96];
  std::snprintf(text, sizeof text, "U+%04X colours %d/%d%s%s%s", unsigned(ch), fg, bg,
                bold ? " bold" : "", blink ? " blink" : "", reverse ? " reverse" : "");
  return text;
}

// Every cell of the terminal's screen shows the model's character in the
// look of its attribute. Blink is not compared without colours: a mono
// terminal may have no blink.
inline ::testing::AssertionResult shows_model(const TermScreen& shown,
                                              const screen::ScreenModel& model, Palette palette) {
  if (shown.rows != screen::ROWS || shown.cols != screen::COLS) {
    return ::testing::AssertionFailure() << "the terminal is " << shown.cols << " x " << shown.rows;
  }
  for (int row = 1; row <= screen::ROWS; ++row) {
    for (int col = 1; col <= screen::COLS; ++col) {
      const screen::Cell& want = model.at(row, col);
      const TermCell& got = shown.cell(row, col);
      const char32_t ch = want.ch == 0 ? U' ' : cp437::to_unicode(want.ch);
      const Look look = look_of(want.attr, palette);
      const bool blink_differs = palette != Palette::kNone && got.blink != look.blink;
      if (got.ch != ch || got.fg != look.fg || got.bg != look.bg || got.bold != look.bold ||
          got.reverse != look.reverse || blink_differs) {
        return ::testing::AssertionFailure()
               << "row " << row << " col " << col << ", attribute " << int(want.attr) << ": "
               << describe(got.ch, got.fg, got.bg, got.bold, got.blink, got.reverse) << "; wanted "
               << describe(ch, look.fg, look.bg, look.bold, look.blink, look.reverse) << "\n"
               << shown.dump();
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace term
