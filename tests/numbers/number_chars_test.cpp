// The fast number texts against the library they stand in for: every value
// written as printf("%.*f") and std::to_chars write it, on the values a job
// cost file holds, on the edges of the fast paths and on doubles of every
// exponent.
#include "platform/numbers/number_chars.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace numbers {
namespace {

std::string fixed(double v, int decimals) {
  // The function returns the length and the string takes that many characters, so no terminator is
  // needed.
  char at[kCharsMax];
  return std::string(at, fixed_chars(at, v, decimals));
}

std::string printf_fixed(double v, int decimals) {
  // snprintf returns the full length even when it has to cut the text, so kCharsMax must hold the
  // longest one: the lowest double with 5 decimals takes 316 characters and a terminator.
  char at[kCharsMax];
  return std::string(at,
                     static_cast<std::size_t>(std::snprintf(at, sizeof at, "%.*f", decimals, v)));
}

std::string shortest(double v) {
  char at[kCharsMax];
  return std::string(at, shortest_chars(at, v));
}

// What to_chars writes, but a whole number of magnitude below 2^53 in plain
// digits (to_chars has 100000 as "1e+05").
std::string library_shortest(double v) {
  char at[kCharsMax];
  // Negative zero passes this test and "%.0f" writes it as "-0"; infinities and NaN fail the
  // comparison and go to to_chars.
  if (std::fabs(v) < 0x1p53 && v == std::trunc(v))
    return std::string(at, static_cast<std::size_t>(std::snprintf(at, sizeof at, "%.0f", v)));
  return std::string(at, std::to_chars(at, at + sizeof at, v).ptr);
}

// Counts the values whose texts differ and shows the first few.
void expect_as_library(const std::vector<double>& values) {
  int wrong = 0;
  for (const double v : values) {
    for (const int decimals : {0, 1, 2, 3, 5}) {
      const std::string want = printf_fixed(v, decimals), got = fixed(v, decimals);
      // wrong goes up on a mismatch alone. The fixed and shortest texts share the ten messages,
      // while the count runs on to the end.
      if (got != want && ++wrong <= 10)
        ADD_FAILURE() << "%." << decimals << "f of " << library_shortest(v) << ": " << got
                      << " instead of " << want;
    }
    const std::string want = library_shortest(v), got = shortest(v);
    if (got != want && ++wrong <= 10)
      ADD_FAILURE() << "shortest form " << got << " instead of " << want;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(NumberChars, EdgesOfTheFastPaths) {
  const double inf = std::numeric_limits<double>::infinity();
  // printf rounds exact halves to the even digit: 0.125 and 0.375 with 2 decimals give 0.12 and
  // 0.38, and 2.5 with none gives 2. 1.005 is stored slightly below its decimal value and gives
  // 1.00; -0.004 keeps its sign as -0.00. 999999999999.9995 with 3 decimals carries all the way to
  // 1000000000000.000.
  expect_as_library({0.0,
                     -0.0,
                     0.5,
                     -0.5,
                     1.5,
                     2.5,
                     -2.5,
                     0.125,
                     0.375,
                     -0.125,
                     1.005,
                     0.0005,
                     0.0015,
                     -0.004,
                     0.001,
                     0.0001,
                     1e-7,
                     100000,
                     10000,
                     1e15,
                     1e16,
                     9007199254740991.0,
                     9007199254740992.0,
                     9007199254740993.0,
                     0x1p53 - 0.5,
                     1e12,
                     999999999999.999,
                     999999999999.9995,
                     1e12 + 0.5,
                     123456789012.345,
                     1234.56,
                     0.1,
                     0.3,
                     1e21,
                     1e22,
                     1e23,
                     1e-300,
                     5e-324,
                     std::numeric_limits<double>::min(),
                     std::numeric_limits<double>::max(),
                     -std::numeric_limits<double>::max(),
                     inf,
                     -inf,
                     std::numeric_limits<double>::quiet_NaN(),
                     -std::numeric_limits<double>::quiet_NaN()});
}

// The texts are spelled out, so the rule for plain digits is tested without library_shortest,
// which applies the same rule. 1e22 lies above 2^53 and keeps its exponent.
TEST(NumberChars, WholeNumbersInPlainDigits) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {100000, "100000"},
      {-1000000, "-1000000"},
      {1e11, "100000000000"},
      {1e15, "1000000000000000"},
      {9007199254740991.0, "9007199254740991"},
      {-0.0, "-0"},
      {1e22, "1e+22"},
      {0.00001, "1e-05"},
      {1500000.5, "1500000.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortest(c.value), c.text);
}

TEST(NumberChars, JobCostFiguresAndTheirQuotients) {
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 random(7);
  std::vector<double> values;
  for (int i = 0; i < 30000; ++i) {
    // The remainder is made signed before the subtraction, which would wrap around as unsigned.
    // The amounts run from -10000000.00 to 10000000.00.
    const double cents =
        static_cast<double>(static_cast<long long>(random() % 2000000001) - 1000000000) / 100;
    const double fraction = static_cast<double>(random() % 1201) / 1000;
    // Shifting by 0 to 63 bits spreads the whole numbers over both sides of 2^53.
    const double whole = static_cast<double>(random() >> (random() % 64));
    // fraction can be 0, and the quotient is then replaced by cents. The eighths supply exact
    // halves, such as 0.125 with 2 decimals.
    values.insert(values.end(), {cents, fraction, whole, -whole, cents * fraction,
                                 fraction == 0 ? cents : cents / fraction, cents - cents * fraction,
                                 static_cast<double>(random() % 100000) / 8});
  }
  expect_as_library(values);
}

TEST(NumberChars, DoublesOfEveryExponent) {
  std::mt19937_64 random(11);
  std::vector<double> values;
  for (int i = 0; i < 40000; ++i) {
    // Random bits spread over the whole exponent field; patterns that form an infinity or a NaN
    // are dropped here and stand in the edge list instead.
    double v = std::bit_cast<double>(random());
    if (std::isfinite(v)) values.push_back(v);
    // Near the fast paths' ranges, where most figures lie.
    v = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 140) - 100);
    // v is a whole number below 2^53 scaled by 2^-100 to 2^39; a further random bit picks its
    // sign.
    values.push_back(random() % 2 ? v : -v);
  }
  expect_as_library(values);
}

}  // namespace
}  // namespace numbers
