// tavro forecast as a user runs it: the same cases in CSV and JSON as the
// figures' own tests, a blank figure empty in CSV and null in JSON, the
// printed report appended to the spool, the page, and a job not on file.
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "command_fixture.h"
#include "forecast/html_page.h"
#include "forecast/text_table.h"

namespace {

using commands_test::FolderTest;

// Runs the forecast command over two small jobs and compares its CSV, JSON, text, spool and page
// output with figures that can be worked out by hand. The records are chosen for their gaps: one
// has no estimated quantity and one has NaN as its actual amount, and these must show as blanks in
// CSV and nulls in JSON. The last test uses the plain folder fixture instead. It feeds the same
// records to a forecast builder in memory and to the command, and expects the same bytes from
// both.
class ForecastCommand : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    add_name("100", "HOUSE", "SMITH");
    add_name("200", "GARAGE", "");
    add_cost({"100", 1, 1, "E", "EXCAVATION", "CY", 10, 1000, 0.25, 4, 300});
    add_cost({"100", 2, 1, "L", "CREW", "HR", 0, 2000, 1, 20, 1900});
    add_cost({"200", 1, 1, "M", "GRAVEL, FINE", "TN", 5, 500, 0.5, 1,
              std::numeric_limits<double>::quiet_NaN()});
  }
};

TEST_F(ForecastCommand, CsvRowsPerItemAndTotalBlankWithoutAValue) {
  const auto r = tavro({"forecast", "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  // First row: EV is 0.25 * 1000 = 250, EAC 300 / 0.25 = 1200, VAC 1000 - 1200 = -200, CPI 250 /
  // 300, and QEAC 4 / 0.25 = 16. The job's EAC is the sum of its items, 1200 + 1900 = 3100, not
  // 2200 divided by the job's own progress. An estimated quantity of 0 leaves ESTUNIT blank. The
  // NaN amount blanks AC and what is derived from it, up to the job total, while EV and the
  // quantities stay.
  EXPECT_EQ(r.out,
            "LINE,JOB,ITEM,SUB,TYPE,DESCR,UNIT,BAC,AC,PC,EV,EAC,ETC,VAC,CPI,ESTQTY,ACTQTY,QEAC,"
            "QVAC,ESTUNIT,ACTUNIT,OVER\r\n"
            "item,100,1,1,E,EXCAVATION,CY,1000,300,0.25,250,1200,900,-200,0.8333333333333334,10,4,"
            "16,-6,100,75,yes\r\n"
            "item,100,2,1,L,CREW,HR,2000,1900,1,2000,1900,0,100,1.0526315789473684,0,20,20,-20,,"
            "95,no\r\n"
            "type total,100,,,E,,,1000,300,,250,1200,900,-200,0.8333333333333334,,,,,,,yes\r\n"
            "type total,100,,,L,,,2000,1900,,2000,1900,0,100,1.0526315789473684,,,,,,,no\r\n"
            "job total,100,,,,,,3000,2200,,2250,3100,900,-100,1.0227272727272727,,,,,,,yes\r\n"
            "item,200,1,1,M,\"GRAVEL, FINE\",TN,500,,0.5,250,,,,,5,1,2,3,100,,no\r\n"
            "type total,200,,,M,,,500,,,250,,,,,,,,,,,no\r\n"
            "job total,200,,,,,,500,,,250,,,,,,,,,,,no\r\n");
}

TEST_F(ForecastCommand, JsonOfOneJobWithNullsWhereNoValue) {
  const auto r = tavro({"forecast", "--format", "json", "--job", "200"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json rows = nlohmann::json::parse(r.out);
  // One item gives three rows: the item, its type total and the job total. That is why rows[2]
  // below is the job total, whose ITEM is null.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["DESCR"], "GRAVEL, FINE");
  EXPECT_EQ(rows[0]["EV"], 250);
  EXPECT_TRUE(rows[0]["AC"].is_null());
  EXPECT_TRUE(rows[0]["EAC"].is_null());
  EXPECT_EQ(rows[0]["QEAC"], 2);
  EXPECT_TRUE(rows[2]["ITEM"].is_null());
  EXPECT_EQ(rows[2]["LINE"], "job total");
  EXPECT_EQ(rows[2]["BAC"], 500);
}

TEST_F(ForecastCommand, TextPrintAndHtmlAndAJobNotOnFile) {
  const auto text = tavro({"forecast", "--job", "100"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("100       1     1 E EXCAVATION"), std::string::npos);
  EXPECT_NE(text.out.find("OVER"), std::string::npos);

  const auto printed = tavro({"forecast", "--format", "print"});
  ASSERT_EQ(printed.status, 0) << printed.err;
  const std::string spool = commands_test::read_file(dir_ + "/PRINTER.PRN");
  EXPECT_NE(spool.find("COST FORECAST"), std::string::npos);
  EXPECT_NE(spool.find("Total of job 100"), std::string::npos);
  // The count is exact, so a stray line or a report printed twice fails as well.
  EXPECT_EQ(std::count(spool.begin(), spool.end(), '\n'), 66);

  const auto page = tavro({"forecast", "--format", "html", "-o", "forecast.html"});
  ASSERT_EQ(page.status, 0) << page.err;
  const std::string html = commands_test::read_file(dir_ + "/forecast.html");
  EXPECT_NE(html.find("<svg"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);

  const auto missing = tavro({"forecast", "--job", "999"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "tavro: job 999 is not on file\n");
  EXPECT_TRUE(missing.out.empty());
}

// The command writes each line as its record is read, in chunks: a forecast
// of several chunks comes out as the whole forecast made at once.
TEST_F(FolderTest, AForecastOfManyChunksAsTheWholeForecastMadeAtOnce) {
  forecast::Builder whole;
  for (const char* job : {"A1", "B2", "C3"}) {
    add_name(job, "JOB", "");
    // Items rise within each job and jobs rise too, so the builder is fed in key order. That makes
    // 3 * 250 = 750 records.
    for (int16_t item = 1; item <= 250; ++item) {
      // "ELMS" + item % 4 moves a pointer into the literal and joins nothing: item 5 gives "LMS",
      // item 8 "ELMS". The descriptions bring in a comma and the markup characters < and ". The
      // progress runs from 0 (item 11) to 1.0 (item 10), so items without progress are included.
      const Cost c{job,
                   item,
                   1,
                   "ELMS" + item % 4,
                   item % 5 ? "FORMS, TIES" : "PIPE <8\">",
                   "LF",
                   item * 1.5,
                   item * 100.25,
                   item % 11 / 10.0,
                   item * 0.5,
                   item * 90.5};
      add_cost(c);
      whole.add(app().COS);
    }
  }
  const std::vector<forecast::Line> lines = whole.finish();
  const auto text = tavro({"forecast"});
  ASSERT_EQ(text.status, 0) << text.err;
  // With output no longer than one chunk, the comparison below would say nothing about how chunks
  // are joined.
  EXPECT_GT(text.out.size(), forecast::Chunked::kChunk);
  // EXPECT_TRUE on the comparison keeps a failure from printing both long texts.
  EXPECT_TRUE(text.out == forecast::text_table(lines));
  const auto page = tavro({"forecast", "--format", "html"});
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_TRUE(page.out == forecast::html_page(lines, "Cost forecast"));
}

}  // namespace
