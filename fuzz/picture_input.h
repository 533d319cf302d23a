#pragma once
// The input of the picture fuzz targets: a small text, so that the seeds are
// written and read by hand, and libFuzzer's mutations of it stay meaningful.
//
//   line 1   the picture: S<width> (a string), N<integer>.<decimals> with a
//            trailing '-' for a sign position (N7.2-), or D (a date); then
//            option letters for an entry field: U upper case, I insert mode
//   line 2   the value: a number as strtod reads it (-1234.565, 1e300, nan,
//            0x1p-1074), or '=' and the 8 bytes of a double as it is in memory
//            (then the newline is optional)
//   the rest a text (the picture target) or the typed keys (the editor target)
//
// Sizes are kept to what a screen or a report line can hold (a field of at
// most 120 positions); a numeric picture has at least one digit position.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/picture/picture.h"

namespace fuzz {

struct PictureInput {
  picture::Picture pic;
  bool upper = false;
  bool insert = false;
  double value = 0;
  std::string value_text;  // line 2 as given
  std::string_view rest;
};

namespace detail {

inline std::string_view take_line(std::string_view& input) {
  const size_t end = input.find('\n');
  std::string_view line = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return line;
}

// Digits at `at` as a number of at most `limit`; `at` moves past them.
inline int take_number(std::string_view s, size_t& at, int limit) {
  int n = 0;
  while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
    n = std::min(limit, n * 10 + (s[at] - '0'));
    ++at;
  }
  return n;
}

inline picture::Picture parse_picture(std::string_view line, size_t& at) {
  const char kind = line.empty() ? 'S' : line[0];
  at = 1;
  if (kind == 'D') return picture::Picture::date();
  if (kind != 'N') return picture::Picture::string(take_number(line, at, 120));
  const int integer = take_number(line, at, 40);
  int decimals = 0;
  if (at < line.size() && line[at] == '.') {
    ++at;
    decimals = take_number(line, at, 20);
  }
  const bool sign = at < line.size() && line[at] == '-';
  if (sign) ++at;
  return picture::Picture::numeric(integer + decimals == 0 ? 1 : integer, decimals, sign);
}

inline double parse_value(std::string_view line) {
  if (!line.empty() && line[0] == '=') {
    unsigned char bytes[sizeof(double)] = {};
    std::memcpy(bytes, line.data() + 1, std::min(line.size() - 1, sizeof bytes));
    double v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
  }
  const std::string text(line);
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace detail

inline PictureInput parse_input(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  PictureInput in;
  const std::string_view picture_line = detail::take_line(input);
  size_t at = 0;
  in.pic = detail::parse_picture(picture_line, at);
  for (; at < picture_line.size(); ++at) {
    in.upper |= picture_line[at] == 'U';
    in.insert |= picture_line[at] == 'I';
  }
  std::string_view value_line;
  if (!input.empty() && input[0] == '=') {  // raw bytes may hold a newline
    value_line = input.substr(0, 1 + sizeof(double));
    input.remove_prefix(value_line.size());
    if (!input.empty() && input[0] == '\n') input.remove_prefix(1);
  } else {
    value_line = detail::take_line(input);
  }
  in.value_text = std::string(value_line);
  in.value = detail::parse_value(value_line);
  in.rest = input;
  return in;
}

}  // namespace fuzz
