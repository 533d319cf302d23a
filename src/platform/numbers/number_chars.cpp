#include "platform/numbers/number_chars.h"

#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace numbers {

namespace {

constexpr unsigned long long kPow10[] = {1ULL, 10ULL, 100ULL, 1000ULL};
constexpr int kFastDecimals = 3;  // 2^53 x 10^3 still fits 63 bits

// A finite double as sign x mantissa x 2^exponent, the mantissa an integer.
struct Binary {
  bool negative = false;
  std::uint64_t mantissa = 0;
  int exponent = 0;
};

Binary binary_of(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  Binary b;
  b.negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  b.mantissa = bits & ((1ULL << 52) - 1);
  if (biased == 0) {
    b.exponent = -1074;  // zero and the subnormals
  } else {
    b.mantissa |= 1ULL << 52;
    b.exponent = biased - 1075;
  }
  return b;
}

// |v| x 10^decimals rounded to a whole number, halves to even, from the exact
// binary value: what printf rounds. REQUIRES: |v| < 2^53, decimals <= 3.
std::uint64_t scaled_to_even(const Binary& b, int decimals) {
  const std::uint64_t scaled = b.mantissa * kPow10[decimals];
  if (b.exponent >= 0) return scaled << b.exponent;  // |v| < 2^53: the exponent is 0
  const int shift = -b.exponent;
  if (shift >= 64) return 0;  // scaled < 2^63: under half of 2^64
  const std::uint64_t whole = scaled >> shift;
  const std::uint64_t rest = scaled & ((1ULL << shift) - 1);
  const std::uint64_t half = 1ULL << (shift - 1);
  return whole + (rest > half || (rest == half && (whole & 1) != 0) ? 1 : 0);
}

char* library_fixed(char* at, double v, int decimals) {
  const int n = std::snprintf(at, kCharsMax, "%.*f", decimals, v);
  assert(n >= 0 && static_cast<std::size_t>(n) < kCharsMax);
  return at + n;
}

// The significant digits of a decimal and the power of ten of its first one.
struct Digits {
  char text[20];
  int count = 0;     // no trailing zeros; at least 1
  int exponent = 0;  // value = 0.text x 10^(exponent + 1)
};

// n x 10^-scale as its significant digits. REQUIRES: n > 0
Digits digits_of(std::uint64_t n, int scale) {
  Digits d;
  const int length = static_cast<int>(integer_chars(d.text, n) - d.text);
  d.count = length;
  while (d.text[d.count - 1] == '0') --d.count;
  d.exponent = length - 1 - scale;
  return d;
}

// The plain form: "1225000", "0.05", "1234.5".
char* plain_chars(char* at, const Digits& d) {
  if (d.exponent < 0) {
    *at++ = '0';
    *at++ = '.';
    std::memset(at, '0', static_cast<std::size_t>(-d.exponent - 1));
    at += -d.exponent - 1;
    std::memcpy(at, d.text, static_cast<std::size_t>(d.count));
    return at + d.count;
  }
  const int whole = d.exponent + 1;
  for (int i = 0; i < whole; ++i) *at++ = i < d.count ? d.text[i] : '0';
  if (d.count <= whole) return at;
  *at++ = '.';
  std::memcpy(at, d.text + whole, static_cast<std::size_t>(d.count - whole));
  return at + (d.count - whole);
}

int exponent_digits(int exponent) { return std::abs(exponent) >= 100 ? 3 : 2; }

// The scientific form: "1e+05", "1.5e-07".
char* scientific_chars(char* at, const Digits& d) {
  *at++ = d.text[0];
  if (d.count > 1) {
    *at++ = '.';
    std::memcpy(at, d.text + 1, static_cast<std::size_t>(d.count - 1));
    at += d.count - 1;
  }
  *at++ = 'e';
  *at++ = d.exponent < 0 ? '-' : '+';
  int e = std::abs(d.exponent);
  const int width = exponent_digits(d.exponent);
  for (int i = width - 1; i >= 0; --i, e /= 10) at[i] = static_cast<char>('0' + e % 10);
  return at + width;
}

// n x 10^-scale, known to be the shortest decimal of its double: a whole
// number in plain digits, any other plain unless scientific is shorter.
char* decimal_chars(char* at, bool negative, std::uint64_t n, int scale) {
  if (negative) *at++ = '-';
  if (n == 0) {
    *at++ = '0';
    return at;
  }
  const Digits d = digits_of(n, scale);
  const int plain =
      d.exponent < 0
          ? 2 + (-d.exponent - 1) + d.count
          : d.exponent + 1 + (d.count > d.exponent + 1 ? 1 + d.count - (d.exponent + 1) : 0);
  const int scientific = 1 + (d.count > 1 ? d.count : 0) + 2 + exponent_digits(d.exponent);
  const bool whole = d.count <= d.exponent + 1;
  return whole || plain <= scientific ? plain_chars(at, d) : scientific_chars(at, d);
}

}  // namespace

char* integer_chars(char* at, unsigned long long n) {
  char reversed[20];
  int length = 0;
  do {
    reversed[length++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  for (int i = length - 1; i >= 0; --i) *at++ = reversed[i];
  return at;
}

char* fixed_chars(char* at, double v, int decimals) {
  assert(decimals >= 0 && decimals <= kMaxDecimals);
  if (decimals > kFastDecimals || !(std::fabs(v) < 0x1p53)) return library_fixed(at, v, decimals);
  const Binary b = binary_of(v);
  std::uint64_t units = scaled_to_even(b, decimals);
  if (b.negative) *at++ = '-';
  at = integer_chars(at, units / kPow10[decimals]);
  if (decimals == 0) return at;
  *at++ = '.';
  units %= kPow10[decimals];
  for (int i = decimals - 1; i >= 0; --i, units /= 10) at[i] = static_cast<char>('0' + units % 10);
  return at + decimals;
}

// A double that is the nearest to a decimal of at most 15 significant
// digits has that decimal as its one shortest form: two such decimals never
// meet in one double. Whole numbers below 2^53 are shortest as they are.
char* shortest_chars(char* at, double v) {
  const double magnitude = std::fabs(v);
  if (magnitude < 1e12) {
    const long long thousandths = std::llround(v * 1000);
    if (static_cast<double>(thousandths) / 1000 == v) {
      return decimal_chars(at, std::signbit(v), static_cast<std::uint64_t>(std::llabs(thousandths)),
                           3);
    }
  } else if (magnitude < 0x1p53 && v == std::trunc(v)) {
    return decimal_chars(at, v < 0, static_cast<std::uint64_t>(magnitude), 0);
  }
  const auto result = std::to_chars(at, at + kCharsMax, v);
  assert(result.ec == std::errc());
  return result.ptr;
}

}  // namespace numbers
