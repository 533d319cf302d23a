// Fuzz target: the picture formatter and reader (picture.h) with arbitrary
// pictures, values and texts. The input is described in picture_input.h.
//
// Checked on every input:
// - every text is exactly the picture's width (a date 8 positions), and the
//   same call twice gives the same text;
// - a numeric text has the picture's shape: blanks, then at least one integer
//   digit with no leading zero, the point, all the decimals, the sign
//   position ('-' exactly when the rounded number is negative); or '*' in
//   every position, exactly when the integer digits do not fit;
// - reading the text back (parse) gives the number rounded to the picture
//   (round_to), which is the number within half a unit of the last decimal
//   (and of the fourteenth digit), and rounding is idempotent and symmetric
//   about zero (halves away from zero);
// - a string text is the text cut or blank-padded; any text reads as a
//   number without failing, never as NaN.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "picture_input.h"
#include "platform/picture/picture.h"

namespace {

using picture::Picture;

bool all_asterisks(const std::string& text) {
  return !text.empty() && text.find_first_not_of('*') == std::string::npos;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 10^n exactly, for the fit test; n <= 22 is exact in a double.
double power_of_ten(int n) {
  double p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

void check_numeric_shape(const Picture& p, const std::string& text, double rounded) {
  const char* t = text.c_str();
  int at = 0;
  while (at < p.integer && text[at] == ' ') ++at;
  const int first_digit = at;
  for (; at < p.integer; ++at) FUZZ_CHECK(is_digit(text[at]), "'%s': integer position %d", t, at);
  if (p.integer > 0) {
    FUZZ_CHECK(first_digit < p.integer, "'%s': no integer digit", t);
    FUZZ_CHECK(text[first_digit] != '0' || first_digit == p.integer - 1, "'%s': a leading zero", t);
  }
  if (p.decimals > 0) {
    FUZZ_CHECK(text[at] == '.', "'%s': no point at %d", t, at);
    for (++at; at <= p.integer + p.decimals; ++at) {
      FUZZ_CHECK(is_digit(text[at]), "'%s': decimal position %d", t, at);
    }
  }
  if (p.sign) {
    FUZZ_CHECK(text[at] == (rounded < 0 ? '-' : ' '), "'%s': sign position for %.17g", t, rounded);
    ++at;
  }
  FUZZ_CHECK(at == p.width(), "'%s': %d positions read of %d", t, at, p.width());
}

// The signed picture's text for -v is the text for v with the sign turned.
std::string turned_sign(const Picture& p, std::string text) {
  if (!p.sign || all_asterisks(text)) return text;
  char& sign = text.back();
  const bool zero = text.find_first_of("123456789") == std::string::npos;
  sign = zero ? ' ' : sign == '-' ? ' ' : '-';
  return text;
}

void check_numeric(const Picture& p, double v) {
  const std::string text = picture::format(p, v);
  const char* t = text.c_str();
  if (!std::isfinite(v)) {
    FUZZ_CHECK(all_asterisks(text), "'%s' for %g", t, v);
    return;
  }
  const double rounded = picture::round_to(p, v);
  FUZZ_CHECK(std::isfinite(rounded), "%.17g rounds to %g", v, rounded);
  FUZZ_CHECK(picture::round_to(p, rounded) == rounded, "rounding %.17g twice", v);
  FUZZ_CHECK(picture::format(p, rounded) == text, "'%s' for %.17g but '%s' rounded", t, v,
             picture::format(p, rounded).c_str());
  const double unit = 0.5 / power_of_ten(p.decimals);
  FUZZ_CHECK(std::fabs(rounded - v) <= unit * (1 + 1e-12) + std::fabs(v) * 1e-13 + 1e-300,
             "%.17g rounds to %.17g", v, rounded);
  FUZZ_CHECK(picture::round_to(p, -v) == -rounded, "%.17g and its negative round apart", v);
  FUZZ_CHECK(picture::format(p, -v) == turned_sign(p, text), "'%s' for %.17g but '%s' for -v", t, v,
             picture::format(p, -v).c_str());

  if (p.integer <= 22) {
    const bool fits = std::fabs(rounded) < power_of_ten(p.integer);
    FUZZ_CHECK(all_asterisks(text) != fits, "'%s' for %.17g", t, v);
  }
  if (all_asterisks(text)) return;
  check_numeric_shape(p, text, rounded);
  const double read = picture::parse(p, text);
  FUZZ_CHECK(read == (p.sign ? rounded : std::fabs(rounded)), "'%s' reads as %.17g, not %.17g", t,
             read, rounded);
}

void check_date(double v) {
  const std::string text = picture::format(Picture::date(), v);
  FUZZ_CHECK(text.size() == 8, "date '%s' for %.17g", text.c_str(), v);
  // A whole number yyyymmdd with a real month and day shows that date.
  if (v >= 0 && v < 1e9 && v == std::floor(v)) {
    const long n = long(v);
    const int month = int(n / 100 % 100), day = int(n % 100);
    if (month >= 1 && month <= 12 && day >= 1 && day <= 31) {
      FUZZ_CHECK(text == picture::format_date(int(n / 10000), month, day), "date '%s' for %ld",
                 text.c_str(), n);
    }
  }
}

void check_format_date(uint64_t bits) {
  const int year = int(int32_t(bits));
  const int month = 1 + int((bits >> 32) % 12);
  const int day = 1 + int((bits >> 40) % 31);
  const std::string text = picture::format_date(year, month, day);
  FUZZ_CHECK(text.size() == 8 && text[2] == '/' && text[5] == '/', "'%s' for %d-%d-%d",
             text.c_str(), year, month, day);
}

void check_text(const Picture& p, std::string_view text) {
  const std::string out = picture::format_text(p, text);
  FUZZ_CHECK(int(out.size()) == p.width(), "%zu positions of %d", out.size(), p.width());
  const size_t kept = std::min(out.size(), text.size());
  FUZZ_CHECK(out.compare(0, kept, text.substr(0, kept)) == 0, "text not kept");
  FUZZ_CHECK(out.find_first_not_of(' ', kept) == std::string::npos, "not padded with blanks");
}

void check_parse(const Picture& p, std::string_view text) {
  const double read = picture::parse(p, text);
  FUZZ_CHECK(!std::isnan(read), "'%.*s' reads as NaN", int(text.size()), text.data());
  FUZZ_CHECK(picture::parse(p, text) == read, "reading twice differs");
  if (p.kind == Picture::Kind::Date) FUZZ_CHECK(read == 0, "a date text reads as %g", read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::PictureInput in = fuzz::parse_input(data, size);
  const Picture& p = in.pic;

  const std::string text = picture::format(p, in.value);
  FUZZ_CHECK(int(text.size()) == p.width(), "'%s' for %.17g: %zu positions of %d", text.c_str(),
             in.value, text.size(), p.width());
  FUZZ_CHECK(picture::format(p, in.value) == text, "formatting %.17g twice differs", in.value);

  switch (p.kind) {
    case Picture::Kind::Numeric:
      check_numeric(p, in.value);
      break;
    case Picture::Kind::Date:
      check_date(in.value);
      break;
    case Picture::Kind::String:
      check_text(p, in.rest);
      break;
  }
  uint64_t bits;
  std::memcpy(&bits, &in.value, sizeof bits);
  check_format_date(bits);
  check_parse(p, in.rest);
  check_parse(p, text);
  return 0;
}
