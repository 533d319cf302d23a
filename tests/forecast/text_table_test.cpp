// The forecast as a terminal table: blank for a figure without a value,
// asterisks for one too wide, the over-running lines marked.
#include "forecast/text_table.h"

#include <gtest/gtest.h>

#include <limits>

namespace forecast {
namespace {

// A blank still fills the full width, so later columns stay aligned. Halves round away from zero
// for negatives too, and 123456789.00 needs 12 characters where 8 are allowed, so it shows as
// asterisks rather than cut digits.
TEST(TextTable, ColumnsBlankTooWideAndRounded) {
  EXPECT_EQ(column(std::nullopt, 8, 2), "        ");
  EXPECT_EQ(column(1234.567, 8, 2), " 1234.57");
  EXPECT_EQ(column(-0.005, 8, 2), "   -0.01");
  EXPECT_EQ(column(123456789.0, 8, 2), "********");
}

// The CPI of the first item is 250 / 300, shown as 0.83.
TEST(TextTable, ItemsTotalsAndOverrunsMarked) {
  Builder b;
  data::CosRecord c;
  c.JOBNO = "100";
  c.ITEM = 1;
  c.SUB = 1;
  c.TYPE = "E";
  c.DESCR = "EXCAVATION";
  c.ESTAMT = 1000;
  c.ACTAMT = 300;
  c.PRCENT = 0.25;
  b.add(c);
  // The record is reused, so item 2 keeps the estimate of 1000 and the fraction 0.25. Its earned
  // 250 needs no actual, which is why the totals still show 500 earned while the columns that
  // depend on the actual are blank.
  c.ITEM = 2;
  c.DESCR = "BACKFILL";
  c.ACTAMT = std::numeric_limits<double>::quiet_NaN();
  b.add(c);
  const std::string table = text_table(b.finish());
  EXPECT_EQ(table,
            "JOB    ITEM   SUB T DESCRIPTION             ESTIMATE        ACTUAL   DONE        "
            "EARNED   AT COMPLETION   TO COMPLETE      VARIANCE   CPI\n"
            "100       1     1 E EXCAVATION               1000.00        300.00  0.250        "
            "250.00         1200.00        900.00       -200.00  0.83  OVER\n"
            "100       2     1 E BACKFILL                 1000.00                0.250        "
            "250.00\n"
            "100     total of type E                      2000.00                             "
            "500.00\n"
            "100     total of the job                     2000.00                             "
            "500.00\n\n");
}

// Text of the files' code page comes out as UTF-8, each character in the
// one column its byte takes, so the figures stay under their headings.
TEST(TextTable, CodePageTextAsUtf8InItsColumns) {
  Builder b;
  data::CosRecord c;
  c.JOBNO = "\x90-1";  // É-1
  c.ITEM = 1;
  c.SUB = 1;
  c.TYPE = "E";
  c.DESCR = "CAF\x82 FIT-OUT";  // CAFé
  c.ESTAMT = 1000;
  b.add(c);
  const std::string table = text_table(b.finish());
  EXPECT_EQ(table.substr(table.find('\n') + 1, 54),
            "\xC3\x89-1       1     1 E CAF\xC3\xA9 FIT-OUT             1000.00");
  EXPECT_NE(table.find("\xC3\x89-1     total of the job"), std::string::npos) << table;
}

}  // namespace
}  // namespace forecast
