#include "platform/picture/picture.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace picture {

Picture Picture::string(int width) {
  Picture p;
  p.kind = Kind::String;
  p.string_width = width;
  return p;
}

Picture Picture::numeric(int integer, int decimals, bool sign) {
  Picture p;
  p.kind = Kind::Numeric;
  p.integer = integer;
  p.decimals = decimals;
  p.sign = sign;
  return p;
}

Picture Picture::date() {
  Picture p;
  p.kind = Kind::Date;
  return p;
}

int Picture::width() const {
  switch (kind) {
    case Kind::String:
      return string_width;
    case Kind::Date:
      return 8;
    case Kind::Numeric:
      return integer + (decimals > 0 ? 1 + decimals : 0) + (sign ? 1 : 0);
  }
  return 0;
}

namespace {

constexpr int kSignificant = 14;

// A number as decimal digits: value = 0.d1d2d3... x 10^exponent, no leading
// zero digit (all digits empty for zero).
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// The value's digits rounded half away from zero to 14 significant digits.
// printf rounds the exact binary value to nearest, ties to even; a tie at the
// fifteenth digit is only possible when the fifteen-digit text ends in 5, and
// then the exact expansion decides, so halves go away from zero here too.
Decimal significant_digits(double value) {
  Decimal d;
  d.negative = std::signbit(value);
  double magnitude = std::fabs(value);
  if (magnitude == 0) return d;

  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*e", kSignificant, magnitude);  // 15 digits
  std::string text = buf;
  std::string exact_digits;
  int exp10 = 0;
  if (text[kSignificant + 1] == '5') {
    // The exact expansion: m * 2^q has at most 17 + 0.7 * -q significant
    // digits when q < 0, and 0.31 * its binary exponent + 1 as an integer.
    int binary_exponent = 0;
    std::frexp(magnitude, &binary_exponent);
    int precision = std::max(20 + (53 - binary_exponent) * 7 / 10, binary_exponent * 31 / 100 + 3);
    precision = std::clamp(precision, 20, 800);
    char exact[1100];
    std::snprintf(exact, sizeof exact, "%.*e", precision, magnitude);
    text = exact;
  }
  std::size_t e = text.find('e');
  exp10 = std::atoi(text.c_str() + e + 1);
  exact_digits.push_back(text[0]);
  exact_digits.append(text, 2, e - 2);

  std::string digits = exact_digits.substr(0, kSignificant);
  if (exact_digits[kSignificant] >= '5') {
    int i = kSignificant - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i < 0) {
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++exp10;
    } else {
      ++digits[i];
    }
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  d.digits = digits;
  d.exponent = exp10 + 1;
  return d;
}

// A fixed-point text of the magnitude: integer digits (without leading zeros,
// possibly empty) and exactly `decimals` decimals, rounded half away from zero.
struct Fixed {
  bool negative = false;
  std::string integer;
  std::string fraction;
  bool is_zero() const {
    return integer.find_first_not_of('0') == std::string::npos &&
           fraction.find_first_not_of('0') == std::string::npos;
  }
};

Fixed to_fixed(double value, int decimals) {
  Decimal d = significant_digits(value);
  // Place the digits: position k (0-based) has weight 10^(exponent-1-k).
  // Keep the integer part and decimals + 1 fraction digits for rounding.
  std::string integer;
  std::string fraction;
  for (int k = 0; k < d.exponent; ++k) {
    integer.push_back(k < static_cast<int>(d.digits.size()) ? d.digits[k] : '0');
  }
  for (int k = 0; k < decimals + 1; ++k) {
    int index = d.exponent + k;  // digit index for 10^-(k+1)
    char c = '0';
    if (index >= 0 && index < static_cast<int>(d.digits.size())) c = d.digits[index];
    fraction.push_back(c);
  }
  bool round_up = fraction.back() >= '5';
  fraction.pop_back();
  if (round_up) {
    std::string all = integer + fraction;
    int i = static_cast<int>(all.size()) - 1;
    while (i >= 0 && all[i] == '9') all[i--] = '0';
    if (i < 0) {
      all.insert(all.begin(), '1');
    } else {
      ++all[i];
    }
    integer = all.substr(0, all.size() - fraction.size());
    fraction = all.substr(all.size() - fraction.size());
  }
  std::size_t first = integer.find_first_not_of('0');
  integer = first == std::string::npos ? std::string() : integer.substr(first);

  Fixed f;
  f.integer = integer;
  f.fraction = fraction;
  // A number that rounds to zero is shown and read back as zero, without sign.
  f.negative = d.negative && !f.is_zero();
  return f;
}

double fixed_value(const Fixed& f) {
  std::string text = f.negative ? "-" : "";
  text += f.integer.empty() ? "0" : f.integer;
  if (!f.fraction.empty()) text += "." + f.fraction;
  return std::strtod(text.c_str(), nullptr);
}

std::string asterisks(int width) { return std::string(static_cast<std::size_t>(width), '*'); }

std::string format_fixed(const Picture& p, const Fixed& f) {
  std::string integer = f.integer;
  if (integer.empty() && p.integer > 0) integer = "0";
  if (static_cast<int>(integer.size()) > p.integer) return asterisks(p.width());
  std::string text(static_cast<std::size_t>(p.integer) - integer.size(), ' ');
  text += integer;
  if (p.decimals > 0) text += "." + f.fraction;
  if (p.sign) text += f.negative ? '-' : ' ';
  return text;
}

// --- the same rounding in integer arithmetic, for the figures of a job file ---

using u128 = unsigned __int128;

constexpr int kFastDecimals = 3;
constexpr std::uint64_t kPow10[] = {1ULL, 10ULL, 100ULL, 1000ULL};

u128 power_of_ten(int n) {
  u128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// The magnitude times 10^scale as a whole part and whether the rest is at
// least a half: magnitude = mantissa x 2^exponent exactly, so the product is
// exact in 128 bits while mantissa x 10^scale stays below 2^127.
// REQUIRES: exponent < 0 (a magnitude below 2^52)
struct Scaled {
  u128 whole;
  bool half_or_more;
};

Scaled scaled(std::uint64_t mantissa, int exponent, int scale) {
  assert(exponent < 0 && exponent > -128 && scale >= 0 && scale <= 22);
  const u128 product = static_cast<u128>(mantissa) * power_of_ten(scale);
  const int shift = -exponent;
  const u128 rest = product & ((static_cast<u128>(1) << shift) - 1);
  return {product >> shift, rest >= (static_cast<u128>(1) << (shift - 1))};
}

// The magnitude rounded as the picture shows it (14 significant digits, then
// `decimals` places, halves up each time), in units of 10^-decimals. Nothing
// for a magnitude outside 1e-8 .. 1e13 (0 aside) or more than 3 decimals:
// there the digits come from the general path above.
std::optional<std::uint64_t> shown_units(double magnitude, int decimals) {
  if (decimals > kFastDecimals) return std::nullopt;  // units of 10^-decimals not in 64 bits
  if (magnitude == 0) return 0;
  if (!(magnitude >= 1e-8 && magnitude < 1e13)) return std::nullopt;
  const auto bits = std::bit_cast<std::uint64_t>(magnitude);
  const std::uint64_t mantissa = (bits & ((1ULL << 52) - 1)) | (1ULL << 52);
  const int exponent = static_cast<int>(bits >> 52) - 1075;  // a normal number here
  // The first digit's power of ten is `first` or one more; scale so that 14
  // digits stand before the point.
  int first = static_cast<int>(std::floor((exponent + 52) * 0.30102999566398120));
  Scaled s = scaled(mantissa, exponent, 13 - first);
  if (s.whole >= static_cast<u128>(100000000000000ULL))
    s = scaled(mantissa, exponent, 13 - ++first);
  assert(s.whole >= 10000000000000ULL && s.whole < 100000000000000ULL);
  const u128 significant = s.whole + (s.half_or_more ? 1 : 0);  // may carry to 15 digits
  const int drop = 13 - first - decimals;  // digits of `significant` past the last decimal
  if (drop <= 0) return static_cast<std::uint64_t>(significant * power_of_ten(-drop));
  const u128 unit = power_of_ten(drop);
  const bool up = significant % unit >= unit / 10 * 5;
  return static_cast<std::uint64_t>(significant / unit + (up ? 1 : 0));
}

// The picture's text of a number shown as `units` of 10^-decimals.
std::string format_units(const Picture& p, bool negative, std::uint64_t units) {
  const std::uint64_t integer = units / kPow10[p.decimals];
  const std::string digits =
      integer == 0 ? std::string(p.integer > 0 ? "0" : "") : std::to_string(integer);
  if (static_cast<int>(digits.size()) > p.integer) return asterisks(p.width());
  std::string text(static_cast<std::size_t>(p.integer) - digits.size(), ' ');
  text += digits;
  if (p.decimals > 0) {
    text += '.';
    const std::string fraction = std::to_string(units % kPow10[p.decimals] + kPow10[p.decimals]);
    text.append(fraction, 1);  // the digits after the leading 1: zeros kept
  }
  // A number that rounds to zero shows no sign.
  if (p.sign) text += negative && units != 0 ? '-' : ' ';
  return text;
}

// A date picture holds a date as the number yyyymmdd. A number that cannot
// be one (negative, or too large for a whole number) fills the field.
std::string format_date_number(double value) {
  constexpr double kTooLarge = 0x1p63;  // lround's range ends below 2^63
  if (!std::isfinite(value) || value < 0 || value >= kTooLarge) return asterisks(8);
  long n = std::lround(value);
  return format_date(static_cast<int>(n / 10000), static_cast<int>(n / 100 % 100),
                     static_cast<int>(n % 100));
}

}  // namespace

std::string format(const Picture& p, double value) {
  switch (p.kind) {
    case Picture::Kind::String: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.*g", kSignificant, value);
      return format_text(p, buf);
    }
    case Picture::Kind::Date:
      return format_date_number(value);
    case Picture::Kind::Numeric:
      break;
  }
  if (!std::isfinite(value)) return asterisks(p.width());
  if (const auto units = shown_units(std::fabs(value), p.decimals))
    return format_units(p, std::signbit(value), *units);
  return detail::format_exactly(p, value);
}

std::string format_text(const Picture& p, std::string_view text) {
  std::string out(text.substr(0, static_cast<std::size_t>(p.width())));
  out.resize(static_cast<std::size_t>(p.width()), ' ');
  return out;
}

std::string format_date(int year, int month, int day) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%2d/%02d/%02d", month % 100, day % 100,
                ((year % 100) + 100) % 100);
  return buf;
}

double parse(const Picture& p, std::string_view text) {
  if (p.kind == Picture::Kind::Date) {
    // The printed date does not carry the century, so it has no number.
    return 0;
  }
  std::string digits;
  bool negative = false;
  for (char c : text) {
    if (c == '-') {
      negative = true;
    } else if ((c >= '0' && c <= '9') || c == '.') {
      digits.push_back(c);
    }
  }
  if (digits.empty()) return 0;  // blanks, or asterisks of a number too wide
  double v = std::strtod(digits.c_str(), nullptr);
  return negative ? -v : v;
}

double round_to(const Picture& p, double value) {
  if (p.kind != Picture::Kind::Numeric || !std::isfinite(value)) return value;
  // What strtod reads from the text: the double nearest units / 10^decimals,
  // which one division of exact numbers gives.
  const auto units = shown_units(std::fabs(value), p.decimals);
  if (units && *units < (1ULL << 53)) {
    const double shown = static_cast<double>(*units) / static_cast<double>(kPow10[p.decimals]);
    return std::signbit(value) && *units != 0 ? -shown : shown;
  }
  return detail::round_exactly(p, value);
}

namespace detail {

std::string format_exactly(const Picture& p, double value) {
  if (p.kind != Picture::Kind::Numeric) return format(p, value);
  if (!std::isfinite(value)) return asterisks(p.width());
  return format_fixed(p, to_fixed(value, p.decimals));
}

double round_exactly(const Picture& p, double value) {
  if (p.kind != Picture::Kind::Numeric || !std::isfinite(value)) return value;
  return fixed_value(to_fixed(value, p.decimals));
}

}  // namespace detail

}  // namespace picture
