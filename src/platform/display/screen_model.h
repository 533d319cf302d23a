#pragma once
// The 80x25 screen model: the truth of what is shown. Each cell is a code
// page 437 byte and a PC attribute byte (low 4 bits foreground 0-15, bits 4-6
// background 0-7, bit 7 blink). Rows and columns are counted from 1.
#include <array>
#include <cstdint>

namespace screen {

constexpr int ROWS = 25;
constexpr int COLS = 80;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

struct ScreenModel {
  std::array<std::array<Cell, COLS>, ROWS> cells{};
  int cursor_row = 25;  // 1-based
  int cursor_col = 1;
  bool cursor_visible = false;

  Cell& at(int row, int col) { return cells[row - 1][col - 1]; }
  const Cell& at(int row, int col) const { return cells[row - 1][col - 1]; }
};

}  // namespace screen
