#include "platform/picture/picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using picture::Picture;

struct FormatCase {
  int integer;
  int decimals;
  bool sign;
  double value;
  const char* text;
};

std::string describe(const FormatCase& c) {
  return std::to_string(c.integer) + "." + std::to_string(c.decimals) + (c.sign ? " signed" : "") +
         " of " + std::to_string(c.value);
}

TEST(PictureFormat, NumbersInNumericPictures) {
  const double inf = std::numeric_limits<double>::infinity();
  const FormatCase cases[] = {
      // halves go away from zero, decided on the 14-digit decimal text
      {3, 2, false, 0.125, "  0.13"},
      {3, 2, true, -0.125, "  0.13-"},
      {3, 0, true, -2.5, "  3-"},
      {3, 0, true, 2.5, "  3 "},
      {3, 0, false, 0.5, "  1"},
      {3, 2, false, 1.005, "  1.01"},  // binary 1.00499999999999989...
      {3, 2, false, 2.675, "  2.68"},  // binary 2.67499999999999982...
      {5, 2, false, 1234.565, " 1234.57"},
      {3, 3, false, 0.0005, "  0.001"},
      {3, 2, false, 0.0049999, "  0.00"},
      // 14 significant digits come first, then the decimals
      {13, 2, false, 1234567890123.45, "1234567890123.40"},  // binary ...123.44995
      {1, 14, false, 0.123456789012346, "0.12345678901235"},
      {15, 0, false, 100000000000005.0, "100000000000010"},  // an exact half at digit 15
      // a carry grows the integer part
      {2, 2, false, 9.995, "10.00"},
      {1, 2, false, 9.995, "****"},
      // at least one integer digit, blanks before, all decimals after
      {7, 3, true, 0, "      0.000 "},
      {1, 3, false, 0.75, "0.750"},
      {1, 3, false, 1, "1.000"},
      {1, 3, false, 10, "*****"},
      {9, 2, false, 123.4, "      123.40"},
      // I.0 has no decimal point
      {3, 0, false, 42, " 42"},
      {3, 0, false, 999, "999"},
      {3, 0, false, 1000, "***"},
      {3, 0, false, -7, "  7"},
      // signs: signed shows '-' last or a blank; unsigned shows none
      {9, 2, true, -1234.5, "     1234.50-"},
      {9, 2, false, -1234.5, "     1234.50"},
      {9, 2, true, 1234.5, "     1234.50 "},
      // zero and negative zero; a negative number that rounds to zero
      {3, 2, true, -0.0, "  0.00 "},
      {3, 2, true, -0.004, "  0.00 "},
      {3, 0, true, -0.4, "  0 "},
      // too wide: the whole field, sign position included, is asterisks
      {9, 2, true, 1e9, "*************"},
      {9, 2, true, -999999999.995, "*************"},
      {9, 2, true, -999999999.99, "999999999.99-"},
      {3, 2, false, 1e300, "******"},
      {3, 2, true, inf, "*******"},
      {3, 2, false, 1e-300, "  0.00"},
  };
  for (const FormatCase& c : cases) {
    Picture p = Picture::numeric(c.integer, c.decimals, c.sign);
    EXPECT_EQ(picture::format(p, c.value), c.text) << describe(c);
    EXPECT_EQ(static_cast<int>(picture::format(p, c.value).size()), p.width()) << describe(c);
  }
}

TEST(PictureFormat, Widths) {
  EXPECT_EQ(Picture::numeric(7, 3, true).width(), 12);
  EXPECT_EQ(Picture::numeric(9, 2).width(), 12);
  EXPECT_EQ(Picture::numeric(3, 0).width(), 3);
  EXPECT_EQ(Picture::numeric(3, 0, true).width(), 4);
  EXPECT_EQ(Picture::date().width(), 8);
  EXPECT_EQ(Picture::string(18).width(), 18);
}

TEST(PictureFormat, StringsAndDates) {
  EXPECT_EQ(picture::format_text(Picture::string(5), "AB"), "AB   ");
  EXPECT_EQ(picture::format_text(Picture::string(3), "ABCDE"), "ABC");
  EXPECT_EQ(picture::format_date(2026, 1, 5), " 1/05/26");
  EXPECT_EQ(picture::format_date(1989, 12, 31), "12/31/89");
  EXPECT_EQ(picture::format_date(2000, 10, 1), "10/01/00");
  EXPECT_EQ(picture::format(Picture::date(), 19890105), " 1/05/89");
}

TEST(PictureFormat, DateNumbersThatAreNoDateFillTheField) {
  // Too large for a whole number (the fuzzer found 3.8e257 shown as
  // "-58/-8/31", nine positions), negative, or not a number at all.
  const double inf = std::numeric_limits<double>::infinity();
  for (double v : {3.8155846819425368e257, 1e19, 9.3e18, -1.0, inf, -inf, std::nan("")}) {
    EXPECT_EQ(picture::format(Picture::date(), v), "********") << v;
  }
  EXPECT_EQ(picture::format(Picture::date(), 99991231), "12/31/99");
}

TEST(PictureReadBack, RoundedNumberComesBack) {
  struct Case {
    Picture p;
    double value;
    double rounded;
  };
  const Case cases[] = {
      {Picture::numeric(3, 2), 0.125, 0.13},
      {Picture::numeric(3, 2), 1.005, 1.01},
      {Picture::numeric(3, 0, true), -2.5, -3},
      {Picture::numeric(9, 2, true), -1234.567, -1234.57},
      {Picture::numeric(11, 2), 1.0 / 3.0, 0.33},
      {Picture::numeric(3, 2, true), -0.001, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(picture::round_to(c.p, c.value), c.rounded) << c.value;
    EXPECT_EQ(picture::parse(c.p, picture::format(c.p, c.value)), c.rounded) << c.value;
  }
}

TEST(PictureReadBack, RoundToKeepsWhatThePictureHides) {
  // The sign an unsigned picture does not show, and a size shown as asterisks.
  EXPECT_EQ(picture::round_to(Picture::numeric(9, 2), -12.345), -12.35);
  EXPECT_EQ(picture::round_to(Picture::numeric(3, 0), 12345.6), 12346);
  EXPECT_FALSE(std::signbit(picture::round_to(Picture::numeric(3, 2), -0.001)));
}

TEST(PictureReadBack, ParseOfBlanksAndAsterisks) {
  Picture p = Picture::numeric(5, 2, true);
  EXPECT_EQ(picture::parse(p, "         "), 0);
  EXPECT_EQ(picture::parse(p, "*********"), 0);
  EXPECT_EQ(picture::parse(p, "   12.50-"), -12.5);
  EXPECT_EQ(picture::parse(p, "   12.50 "), 12.5);
}

}  // namespace
