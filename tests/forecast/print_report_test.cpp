// The printed forecast: the page frame of the nine reports (66 line feeds a
// page, CR/LF lines) and its lines byte for byte for a small job.
#include "forecast/print_report.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace forecast {
namespace {

// Keeps the raw bytes in the order sent and reports success each time, so the test can compare the
// whole printout.
struct Collect : print::Output {
  bool send(std::string_view bytes) override {
    out.append(bytes);
    return true;
  }
  std::string out;
};

data::CosRecord cos(int item, const char* type, const char* descr, double est, double act,
                    double pc) {
  data::CosRecord c;
  c.JOBNO = "100";
  c.ITEM = static_cast<int16_t>(item);
  c.SUB = 1;
  c.TYPE = type;
  c.DESCR = descr;
  c.ESTAMT = est;
  c.ACTAMT = act;
  c.PRCENT = pc;
  return c;
}

// The lines as printed, CRs taken out, trailing blanks kept.
std::vector<std::string> lines_of(const std::string& bytes) {
  // A line counts only once its line feed arrives; anything after the last one is dropped. The
  // number of lines is therefore the number of line feeds, which is what the page length check
  // relies on.
  std::vector<std::string> lines;
  std::string line;
  for (char c : bytes) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

TEST(PrintedForecast, OnePageInTheFrameOfTheNine) {
  Builder b;
  b.add(cos(1, "E", "EXCAVATION", 1000, 300, 0.25));  // EAC 1200, VAC -200
  b.add(cos(1, "L", "LABOUR", 500.005, 100, 0.5));    // printed 500.01; EAC 200
  b.add(cos(2, "E", "BACKFILL", 200, std::numeric_limits<double>::quiet_NaN(), 0.5));
  Collect c;
  print_report(b.finish(), c, print::Date{2026, 12, 20});
  const std::vector<std::string> lines = lines_of(c.out);
  ASSERT_EQ(lines.size(), 66u);
  const std::string rule = " " + std::string(77, '=');
  const std::vector<std::string> want = {
      "",
      "",
      "                                COST FORECAST                         12/20/26",
      "",
      " ITEM SUB T DESCRIPTION         ESTIMATE      ACTUAL    FORECAST    VARIANCE  ",
      rule,
      " Job No. 100                                                                  ",
      "   1   1 E EXCAVATION            1000.00      300.00     1200.00      200.00-*",
      "   1   1 L LABOUR                 500.01      100.00      200.00      300.01  ",
      "   2   1 E BACKFILL               200.00                                      ",
      "   Total of type E               1200.00                                      ",
      "   Total of type L                500.01      100.00      200.00      300.01  ",
      "   Total of job 100              1700.01                                      ",
      "",
  };
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i], want[i]) << "line " << i + 1;
  for (std::size_t i = want.size(); i < lines.size(); ++i) EXPECT_EQ(lines[i], "") << i + 1;
  EXPECT_EQ(c.out.substr(0, 4), "\r\n\n\r");              // as the nine reports begin
  EXPECT_EQ(c.out.substr(c.out.size() - 4), "\n\n\r\r");  // the footer's two blank lines
}

}  // namespace
}  // namespace forecast
