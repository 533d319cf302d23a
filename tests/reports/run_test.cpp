// How the reports run: pages and groups, where the job cost reports leave
// the file, a failing printer, Ctrl-Break.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/display/program_exit.h"
#include "platform/display/keys.h"
#include "report_fixture.h"
#include "procedures/procedures.h"

namespace {

using reports_test::ReportTest;
using reports_test::visible;

std::vector<std::string> page_lines(const std::string& bytes) { return visible(bytes); }

long line_feeds(const std::string& s) { return std::count(s.begin(), s.end(), '\n'); }

// The number of the visible line holding `text`, from `from`; -1 when none.
int find_line(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
  for (int i = from; i < static_cast<int>(lines.size()); ++i)
    if (lines[i].find(text) != std::string::npos) return i;
  return -1;
}

TEST_F(ReportTest, FiftyNineJobNamesNeedTwoPages) {
  for (int i = 0; i < 59; ++i) {
    char job[8];
    std::snprintf(job, sizeof job, "N%03d", i);
    add_name(job, "NAME", "OWNER");
  }
  reports::NAMLST(app());
  std::string out = printed();
  EXPECT_EQ(line_feeds(out), 2 * 66);
  std::vector<std::string> lines = page_lines(out);
  int second_header =
      find_line(lines, "JOB NAME LISTING", find_line(lines, "JOB NAME LISTING") + 1);
  ASSERT_GT(second_header, 0);
  // The 58th name fills page 1: no padding, the two footer lines, two blank header lines.
  EXPECT_EQ(find_line(lines, "N057"), second_header - 5);
  EXPECT_EQ(find_line(lines, "N058"), second_header + 3 + 1);
  EXPECT_EQ(lines[static_cast<std::size_t>(second_header + 4)].substr(0, 8), "^M^M N05");
}

TEST_F(ReportTest, AGroupRunsOverAPageBreakWithoutANewGroupLine) {
  // 60 transactions of one job: 57 body lines a page, the group line first.
  for (int i = 0; i < 60; ++i) {
    add_trans({"J1", static_cast<int16_t>(i + 1), 1, "E", i == 0 ? "FIRST NAME" : "LATER NAME",
               "WORK", "HR", "R", 0, 1, 1.005});
  }
  reports::TRNLST(app());
  std::string out = printed();
  EXPECT_EQ(line_feeds(out), 2 * 66);
  std::vector<std::string> lines = page_lines(out);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("J1     ") == 4; }),
            1);
  EXPECT_NE(find_line(lines, "FIRST NAME"), -1);
  EXPECT_EQ(find_line(lines, "LATER NAME"), -1);
  int second_header = find_line(lines, "TRANSACTIONS BY JOB", find_line(lines, "BY JOB") + 1);
  ASSERT_GT(second_header, 0);
  // Page 1: group line and 56 details; page 2 goes on with item 57 at once.
  EXPECT_NE(lines[static_cast<std::size_t>(second_header + 5)].find("  57   1 E"),
            std::string::npos);
  // Each 1.005 adds its printed 1.01 (1.005 is 1.00499999... in binary, 1.0050000000000 in
  // 14 digits): 60.60, both in the group total and in the grand total.
  int total = find_line(lines, "* * *  TOTAL ");
  ASSERT_GT(total, second_header);
  EXPECT_NE(lines[static_cast<std::size_t>(total)].find("60.60 "), std::string::npos);
  EXPECT_NE(lines[static_cast<std::size_t>(find_line(lines, "TOTAL TRANSACTIONS"))].find("60.60 "),
            std::string::npos);
}

// The job cost reports start at the job's first record and stop after its
// last; the file and buffer end as a read through the whole file leaves them.
TEST_F(ReportTest, JobCostReportsLeaveTheFileAsAFullReadWould) {
  struct Case {
    const char* what;
    const char* job;
    bool with_records;
  };
  const Case cases[] = {
      {"a job in the middle", "J1", true},       {"the last job", "Z9", true},
      {"a job before every record", "A0", true}, {"a job after every record", "ZZZ", true},
      {"a job between records", "K", true},      {"an empty file", "J1", false},
  };
  for (const Case& c : cases) {
    TearDown();  // a fresh folder per case
    SetUp();
    if (c.with_records) {
      add_cost({"Z9", 1, 1, "E", "LAST", "EA", 1, 1, 0, 1, 1});
      add_cost({"J1", 2, 1, "L", "B", "EA", 1, 1, 0, 1, 1});
      add_cost({"J1", 1, 1, "E", "A", "EA", 1, 1, 0, 1, 1});
      add_cost({"j1", 1, 2, "E", "LOWER CASE", "EA", 1, 1, 0, 1, 1});
      add_cost({"B2", 1, 1, "E", "OTHER", "EA", 1, 1, 0, 1, 1});
    }
    data::CosRecord before;
    before.DESCR = "IN THE BUFFER";
    app().COS = before;
    // The state a read from the first record to the last leaves.
    app().JOBCOST.set(data::COSNDX);
    while (!app().JOBCOST.eof()) app().JOBCOST.next();
    data::CosRecord want = app().COS;
    long want_pointer = app().JOBCOST.pointer();

    app().COS = before;
    app().SELJOB = c.job;
    reports::AMTPRT(app());
    EXPECT_EQ(app().COS.JOBNO, want.JOBNO) << c.what;
    EXPECT_EQ(app().COS.DESCR, want.DESCR) << c.what;
    EXPECT_EQ(app().JOBCOST.pointer(), want_pointer) << c.what;
    EXPECT_TRUE(app().JOBCOST.eof()) << c.what;
    app().JOBCOST.next();  // nothing follows the end
    EXPECT_EQ(app().fs.error_code(), 33) << c.what;
  }
}

TEST_F(ReportTest, JobCostReportsPrintOnlyTheJobsRecordsOfTheChosenType) {
  add_cost({"J1", 1, 1, "E", "EQUIPMENT", "EA", 1, 1, 0, 1, 1});
  add_cost({"J1", 2, 1, "L", "LABOR ONLY", "EA", 1, 1, 0, 1, 1});
  add_cost({"J1", 3, 1, "E", "MORE EQUIPMENT", "EA", 1, 1, 0, 1, 1});
  add_cost({"j1", 3, 2, "E", "LOWER CASE JOB", "EA", 1, 1, 0, 1, 1});
  add_cost({"J2", 1, 1, "E", "OTHER JOB", "EA", 1, 1, 0, 1, 1});
  app().SELJOB = "J1";
  app().SELTYPE = "E";
  reports::TYQPRT(app());
  std::vector<std::string> lines = visible(printed());
  EXPECT_NE(find_line(lines, "EQUIPMENT"), -1);
  EXPECT_NE(find_line(lines, "MORE EQUIPMENT"), -1);
  EXPECT_EQ(find_line(lines, "LABOR ONLY"), -1);
  EXPECT_EQ(find_line(lines, "   2|"), -1) << "item 2 has no record of type E: no item line";
  EXPECT_EQ(find_line(lines, "LOWER CASE JOB"), -1);
  EXPECT_EQ(find_line(lines, "OTHER JOB"), -1);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("ITEM TOTAL") != l.npos; }),
            2);
}

TEST_F(ReportTest, TheDateInEachPageHeaderIsTheDateAfterTheLastDetailLineBeforeIt) {
  for (int i = 0; i < 60; ++i) {
    char job[8];
    std::snprintf(job, sizeof job, "N%03d", i);
    add_name(job, "NAME", "OWNER");
  }
  // Midnight passes after the 31st name.
  int reads = 0;
  app().clock = [&] { return reports_test::fixed_day(2026, 1, ++reads > 32 ? 6 : 5); };
  reports::NAMLST(app());
  std::vector<std::string> lines = visible(printed());
  int first = find_line(lines, "JOB NAME LISTING");
  int second = find_line(lines, "JOB NAME LISTING", first + 1);
  EXPECT_NE(lines[static_cast<std::size_t>(first)].find(" 1/05/26"), std::string::npos);
  EXPECT_NE(lines[static_cast<std::size_t>(second)].find(" 1/06/26"), std::string::npos);
}

TEST_F(ReportTest, AFailingPrinterIsToldOnceAfterTheReport) {
  add_name("J1", "HARBOR BRIDGE", "CITY");
  std::filesystem::create_directory(dir_ + "/PRINTER.PRN");  // open fails: EISDIR
  term_.push(keys::ENTER);                                   // the key the notice waits for
  reports::NAMLST(app());
  EXPECT_EQ(term_.keys_left(), 0u);
  const screen::ScreenModel& shown = term_.last();
  std::string all;
  for (int r = 1; r <= screen::ROWS; ++r)
    for (int c = 1; c <= screen::COLS; ++c) all += static_cast<char>(shown.at(r, c).ch);
  EXPECT_NE(all.find("PRINTER NOT READY"), std::string::npos);
  EXPECT_NE(all.find("cannot open PRINTER.PRN: Is a directory"), std::string::npos);
  EXPECT_EQ(screen_->window_count(), 0) << "the notice closes after its key";
  // The report went on reading to the end of its file.
  EXPECT_TRUE(app().JOBNAMES.eof());
}

TEST_F(ReportTest, AFullDiskIsToldOnceAndThePrinterIsFineAgainNextTime) {
  add_name("J1", "HARBOR BRIDGE", "CITY");
  std::filesystem::create_symlink("/dev/full", dir_ + "/PRINTER.PRN");
  term_.push(keys::ENTER);
  reports::TRNLST(app());
  EXPECT_EQ(term_.keys_left(), 0u);
  std::filesystem::remove(dir_ + "/PRINTER.PRN");
  reports::TRNLST(app());  // no key queued: a second notice would fail the test
  EXPECT_EQ(line_feeds(printed()), 66);
}

TEST_F(ReportTest, CtrlBreakThenEnterGoesOnPrinting) {
  reports::NAMLST(app());
  std::string whole = printed();
  clear_printer();
  term_.push({keys::CTRL_BREAK, keys::ENTER});
  reports::NAMLST(app());
  EXPECT_EQ(printed(), whole);
  EXPECT_EQ(term_.keys_left(), 0u);
}

TEST_F(ReportTest, CtrlBreakThenEscEndsTheProgramWithThePrinterClosed) {
  for (int i = 0; i < 3; ++i) add_name(std::to_string(i).c_str(), "NAME", "OWNER");
  term_.push({keys::CTRL_BREAK, keys::ESC});
  try {
    reports::NAMLST(app());
    FAIL() << "the program should have ended";
  } catch (const platform::ProgramExit& e) {
    EXPECT_EQ(e.status, 0);
  }
  // What was sent before the break reached the spool: the CR before the report.
  EXPECT_EQ(printed(), "\r");
}

}  // namespace
