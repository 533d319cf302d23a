// The message shown instead of the screen while the terminal is smaller than
// 80 x 25, and its lines.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/term/curses_terminal.h"

namespace term {
namespace {

constexpr std::string_view kNeeds = "TAVRO needs a terminal of at least 80 x 25;";

std::string this_one(int cols, int rows) {
  return "this one is " + std::to_string(cols) + " x " + std::to_string(rows);
}

// Appends text in lines of at most width characters, each broken at the last
// blank that fits, or at the width when no blank does.
void wrap(std::string_view text, size_t width, std::vector<std::string>& lines) {
  while (text.size() > width) {
    const size_t blank = text.rfind(' ', width);
    const size_t end = blank != std::string_view::npos && blank > 0 ? blank : width;
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  if (!text.empty()) lines.emplace_back(text);
}

}  // namespace

std::string too_small_message(int cols, int rows) {
  return std::string(kNeeds) + " " + this_one(cols, rows);
}

std::vector<std::string> too_small_lines(int cols, int rows) {
  const size_t width = size_t(std::max(cols, 1));
  const std::string whole = too_small_message(cols, rows);
  if (whole.size() <= width) return {whole};
  // Two lines, one for what is needed and one for what there is, so the
  // sizes stay whole.
  std::vector<std::string> lines;
  wrap(kNeeds, width, lines);
  wrap(this_one(cols, rows), width, lines);
  return lines;
}

}  // namespace term
