/*
 * Pins the exact bytes a section renders to and the rounding of computed fields. A section is
 * built from line widths and takes text, source and computed fields at 1-based lines and columns.
 * Source fields follow the caller's variables until rendering, while a computed field holds the
 * number its picture printed.
 */
#include "platform/print/section.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using picture::Picture;
using print::Computed;
using print::Section;

std::string bytes_of(const Section& s) {
  std::string out;
  s.render(out);
  return out;
}

TEST(SectionBytes, LineFeedsAndCarriageReturns) {
  struct Case {
    const char* what;
    std::vector<int> widths;
    std::string bytes;
  };
  // A CR comes before each line that has a width, unless it is the first line, and a blank line is
  // a bare LF. The end adds two CRs, or one when there are no lines.
  const Case cases[] = {
      {"no lines", {}, "\r"},
      {"one line", {3}, "   \n\r\r"},
      {"two blank lines (the page footer)", {0, 0}, "\n\n\r\r"},
      {"a line and a blank line", {2, 0}, "  \n\n\r\r"},
      {"two blank lines, then lines", {0, 0, 1, 2}, "\n\n\r \n\r  \n\r\r"},
      {"blank, line, blank", {0, 2, 0}, "\n\r  \n\n\r\r"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bytes_of(Section(c.widths)), c.bytes) << c.what;
  }
}

TEST(SectionBytes, FieldsAtTheirColumns) {
  std::string job = "AB1  ";
  int16_t sub = -12;
  double qty = 1234.5678;
  Section s({12, 0, 20});
  s.text(1, 1, "No.").source(1, 5, job);
  s.source(3, 1, Picture::numeric(3, 0, true), sub);
  s.source(3, 6, Picture::numeric(5, 2), qty);
  Computed& total = s.computed(3, 15, Picture::numeric(3, 1, true));
  total.store(-7.25);
  EXPECT_EQ(bytes_of(s), "No. AB1     \n\n\r 12-  1234.57   7.3-\n\r\r");

  // Source fields are read when the section is printed, not when it is built.
  job = "ZZ9  ";
  sub = 5;
  EXPECT_EQ(bytes_of(s).substr(0, 12), "No. ZZ9     ");
  EXPECT_EQ(bytes_of(s).substr(15, 4), "  5 ");
}

TEST(SectionBytes, FieldsThatDoNotFitAreALayoutError) {
  Section s({10, 0});
  // Columns 8 to 11 overrun the width of 10, while columns 7 to 10 below just fit.
  EXPECT_THROW(s.text(1, 8, "ABCD"), std::logic_error);
  EXPECT_THROW(s.text(2, 1, "A"), std::logic_error);
  EXPECT_THROW(s.text(3, 1, "A"), std::logic_error);
  EXPECT_THROW(s.computed(1, 1, Picture::numeric(9, 2)), std::logic_error);
  EXPECT_NO_THROW(s.text(1, 7, "ABCD"));
}

TEST(ComputedField, KeepsOnlyThePrintedNumber) {
  Computed c(Picture::numeric(5, 2));
  c.store(0.125);
  EXPECT_EQ(c.text(), "    0.13");
  EXPECT_EQ(c.value(), 0.13);

  // A total is the sum of printed values, rounded again after every addition.
  Computed total(Picture::numeric(5, 2));
  for (int i = 0; i < 3; ++i) total.add(0.005);
  EXPECT_EQ(total.value(), 0.03);  // 0.01, 0.02, 0.03; the exact sum would print 0.02

  // An unsigned picture hides the sign, but the number read back keeps it.
  Computed earned(Picture::numeric(9, 2));
  earned.store(-12.345);
  EXPECT_EQ(earned.text(), "       12.35");
  EXPECT_EQ(earned.value(), -12.35);
}

TEST(ComputedField, Dates) {
  Computed d(Picture::date());
  // The month is padded with a blank, the day with a zero.
  d.store_date({1989, 1, 5});
  EXPECT_EQ(d.text(), " 1/05/89");
  d.store_date({2026, 11, 30});
  EXPECT_EQ(d.text(), "11/30/26");
}

}  // namespace
