// format and round_to take integer arithmetic for the figures of a job file
// and the exact decimal expansion for the rest: the two must agree on every
// value, on the halves of each rounding step above all.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/picture/picture.h"

namespace {

using picture::Picture;

// Counts the values either function gets wrong, and shows the first few.
void expect_exact(const std::vector<double>& values) {
  const Picture pictures[] = {Picture::numeric(7, 2, true), Picture::numeric(3, 0),
                              Picture::numeric(3, 0, true), Picture::numeric(9, 3, true),
                              Picture::numeric(1, 1),       Picture::numeric(0, 2, true),
                              Picture::numeric(13, 2, true), Picture::numeric(3, 5, true),
                              Picture::numeric(1, 20)};  // more decimals than the fast path takes
  int wrong = 0;
  for (const double v : values) {
    for (const Picture& p : pictures) {
      const std::string text = picture::format(p, v), want = picture::detail::format_exactly(p, v);
      const double rounded = picture::round_to(p, v),
                   want_rounded = picture::detail::round_exactly(p, v);
      const bool same_rounding =
          rounded == want_rounded && std::signbit(rounded) == std::signbit(want_rounded);
      if ((text != want || !same_rounding) && ++wrong <= 10) {
        char shown[64];
        std::snprintf(shown, sizeof shown, "%.17g", v);
        ADD_FAILURE() << p.integer << "." << p.decimals << (p.sign ? " signed" : "") << " of "
                      << shown << ": \"" << text << "\" instead of \"" << want << "\", rounded "
                      << rounded << " instead of " << want_rounded;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(PictureFastRounding, HalvesAtEachStepAndTheEdgesOfItsRange) {
  std::vector<double> values = {0.0,
                                -0.0,
                                0.5,
                                2.5,
                                -2.5,
                                0.125,
                                1.005,
                                2.675,
                                1234.565,
                                0.0005,
                                0.0049999,
                                0.004999999999999999,
                                0.00499999999999995,
                                9999999.995,
                                -9999999.994,
                                9999999.99499999,
                                999.9995,
                                99999999999999.5,
                                1e13,
                                9.999999999999e12,
                                1e-8,
                                9.99999999e-9,
                                1.0000000000000002e-8,
                                0.1,
                                0.3,
                                123456789.123456789};
  // x.xx5 and x.xxx5 for whole parts of every size: halves at the decimals,
  // and at the fourteenth digit once the whole part is long enough.
  for (double whole = 1; whole < 1e13; whole *= 7.3) {
    const double w = std::floor(whole);
    for (const double tail : {0.005, 0.0005, 0.015, 0.125, 0.5, 0.995, 0.9995})
      values.insert(values.end(), {w + tail, -(w + tail), std::nextafter(w + tail, 0.0),
                                   std::nextafter(w + tail, 1e300)});
  }
  expect_exact(values);
}

TEST(PictureFastRounding, FiguresOfAJobFileAndDoublesOfEveryExponent) {
  std::mt19937_64 random(3);
  std::vector<double> values;
  for (int i = 0; i < 40000; ++i) {
    const double cents =
        static_cast<double>(static_cast<long long>(random() % 2000000001) - 1000000000) / 100;
    const double fraction = static_cast<double>(random() % 1201) / 1000;
    values.insert(values.end(), {cents, cents * fraction, fraction == 0 ? cents : cents / fraction,
                                 std::ldexp(static_cast<double>(random() >> 11),
                                            static_cast<int>(random() % 110) - 110)});
  }
  expect_exact(values);
}

}  // namespace
