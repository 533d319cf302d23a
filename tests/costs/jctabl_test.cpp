// The job cost table: its window and rows, select mode, the job cost form
// from the table, and the locator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "procedures/procedures.h"
#include "support/app_fixture.h"

namespace {

using namespace keys;
constexpr int PAUSE = term::Headless::PAUSE;

// Jobs in key order, 20 job cost records each (items 1 to 20, sub 1, type E):
// the record at index i in COS:COSNDX order is job kJobs[i / 20], item i % 20 + 1.
const std::vector<std::string> kJobs = {"100", "115", "120", "2"};
constexpr int kPerJob = 20;

std::string job_of(int index) { return kJobs[index / kPerJob]; }
int item_of(int index) { return index % kPerJob + 1; }

class CostTableTest : public app_test::AppTest {
 protected:
  void SetUp() override {
    for (const std::string& job : kJobs) {
      add_job(job, "JOB " + job);
      for (int item = 1; item <= kPerJob; ++item) add_cost(job, item, 1, "E");
    }
  }

  screen::Position pos() const { return screen::place({1, 1, 80}, 23, 66); }
  std::string win_text(int row, int col, int len) const {
    return shown_text(pos().row + row - 1, pos().col + col - 1, len);
  }
  uint8_t win_attr(int row, int col) const {
    return shown_attr(pos().row + row - 1, pos().col + col - 1);
  }

  // Job and item shown in table row r (1 to 18), as "job/item".
  std::string shown_row(int r) const {
    std::string job = win_text(4 + r, 5, 5), item = win_text(4 + r, 11, 3);
    job.erase(job.find_last_not_of(' ') + 1);
    item.erase(0, item.find_first_not_of(' '));
    return job + "/" + item;
  }
  static std::string record(int index) {
    return job_of(index) + "/" + std::to_string(item_of(index));
  }
  // The table row the bar is on; 0 when none.
  int bar_row() const {
    for (int r = 1; r <= 18; ++r)
      if (shown_attrs_are(pos().row + 3 + r, pos().col + 3, 60, 0x07)) return r;
    return 0;
  }
  std::string locator() const { return win_text(2, 14, 5); }
  // Window column of the cursor on the locator row (0 when elsewhere or hidden).
  int cursor_col() const {
    const auto& m = term.last();
    if (!m.cursor_visible || m.cursor_row != pos().row + 1) return 0;
    return m.cursor_col - pos().col + 1;
  }
};

TEST_F(CostTableTest, WindowLayoutAndRows) {
  run_to_wait(JCTABL);
  EXPECT_EQ(win_text(1, 1, 1), "\xC9");
  EXPECT_EQ(win_attr(1, 1), 0x5E);
  EXPECT_EQ(win_text(4, 1, 2), "\xCC\xCD");
  EXPECT_EQ(win_text(23, 66, 1), "\xBC");
  EXPECT_EQ(win_text(2, 5, 8), "Locator:");
  EXPECT_EQ(win_attr(2, 5), 0x70);
  EXPECT_TRUE(shown_attrs_are(pos().row + 1, pos().col + 13, 5, 0x70));  // the locator display
  EXPECT_EQ(win_attr(2, 19), 0x5B);
  EXPECT_EQ(win_text(2, 47, 16), "JOB COST RECORDS");
  EXPECT_EQ(win_attr(2, 47), 0x5B);
  EXPECT_EQ(win_text(3, 5, 20), "JOB   ITM SUB T NAME");
  EXPECT_EQ(win_text(3, 42, 4), "DESC");
  EXPECT_EQ(win_text(3, 61, 2), "UN");
  EXPECT_TRUE(shown_attrs_are(pos().row + 2, pos().col + 3, 61, 0x5E));
  EXPECT_EQ(win_attr(3, 65), 0x5B);
  // Row 1: every column of the row display, under the bar across 60 columns.
  EXPECT_EQ(win_text(5, 4, 60), " 100     1   1 E NAME OF 100          DESCR              EA ");
  EXPECT_EQ(bar_row(), 1);
  EXPECT_EQ(win_attr(5, 64), 0x5B);
  EXPECT_TRUE(shown_attrs_are(pos().row + 5, pos().col + 3, 60, 0x70));
  EXPECT_EQ(shown_row(18), record(17));
  EXPECT_EQ(cursor_col(), 14);
}

TEST_F(CostTableTest, SelectModeOpensAtTheKeyAndReturnsTheChoice) {
  app().JOBCOST.blank();
  app().COS.JOBNO = "120";
  app().COS.ITEM = 5;
  app().COS.SUB = 1;
  app().COS.TYPE = "E";
  app().RECMODE = 4;
  run_to_wait(JCTABL);
  EXPECT_EQ(shown_row(1), "120/5");
  EXPECT_EQ(bar_row(), 1);

  app().JOBCOST.blank();
  app().COS.JOBNO = "120";
  app().COS.ITEM = 5;
  app().COS.SUB = 1;
  app().COS.TYPE = "E";
  app().RECMODE = 4;
  keys({DOWN, ENTER});
  run(JCTABL);
  EXPECT_EQ(app().RECMODE, 0);
  EXPECT_EQ(app().COS.JOBNO.trimmed(), "120");
  EXPECT_EQ(app().COS.ITEM, 6);
  EXPECT_EQ(app().COS.NAME.trimmed(), "NAME OF 120");
}

TEST_F(CostTableTest, InsAndDelWorkThroughTheJobCostForm) {
  keys({INS, PAUSE});  // typing already waiting would go to the locator instead
  for (const std::string_view field : {"115", "30", "1", "", "PIPE", "FT", "", "50", "", "", ""}) {
    keys(std::vector<int>(field.begin(), field.end()));
    keys({ENTER});
  }
  run_to_wait(JCTABL);
  EXPECT_EQ(shown_row(1), "115/30");  // the page starts at the new record, the bar on it
  EXPECT_EQ(bar_row(), 1);
  EXPECT_EQ(win_text(5, 21, 20), "JOB 115             ");
  EXPECT_EQ(app().JOBCOST.records(), 81);

  keys({DOWN, DEL, ENTER, ESC});  // from the first page: deletes 100/2 in row 2
  run(JCTABL);
  EXPECT_EQ(app().JOBCOST.records(), 80);
  app().COS.JOBNO = "100";
  app().COS.ITEM = 2;
  app().COS.SUB = 1;
  app().COS.TYPE = "E";
  app().JOBCOST.get(data::COSNDX);
  EXPECT_EQ(app().fs.error_code(), 35);
}

class CostTableEmptyTest : public app_test::AppTest {};

TEST_F(CostTableEmptyTest, AnEmptyFileOpensTheFormAtOnce) {
  keys({ESC});
  run(JCTABL);
  EXPECT_EQ(app().RECMODE, 1);
  EXPECT_EQ(app().JOBCOST.records(), 0);
}

// The locator: keys typed with PAUSE between them arrive one by one; keys
// without a PAUSE between them are waiting while the one before is handled.
struct LocatorCase {
  const char* name;
  std::vector<int> keys;
  std::string locator;
  int first;  // index of the record in table row 1
  int bar;    // table row of the bar
};

TEST_F(CostTableTest, Locator) {
  const std::vector<LocatorCase> cases = {
      {"1: the first record of job 100", {'1'}, "1    ", 0, 1},
      {"1 then 2: the first record of job 120", {'1', PAUSE, '2'}, "12   ", 40, 1},
      {"typed fast: one search after the last", {'1', '2'}, "12   ", 40, 1},
      {"a sixth character is not added", {'1', '2', '0', '0', '0', PAUSE, '9'}, "12000", 60, 1},
      {"Backspace to one character searches again", {'1', '2', PAUSE, BACKSPACE}, "1    ", 0, 1},
      {"Backspace to empty leaves the page", {'2', PAUSE, BACKSPACE}, "     ", 60, 1},
      {"after every record: the last page, bar on the last", {'9'}, "9    ", 62, 18},
      {"PgDn empties the locator and pages on", {'1', '2', PAUSE, PGDN}, "     ", 58, 1},
      {"typed quickly then PgDn: searched, then paged", {'1', '1', '5', PGDN}, "     ", 38, 1},
      {"PgDn then 3: the page step waits for the 3", {PGDN, '3'}, "3    ", 62, 18},
      {"PgDn then Backspace: no page step, no search", {PGDN, BACKSPACE}, "     ", 0, 1},
      {"leaving the bar backwards starts the locator again",
       {'1', '2', PAUSE, LEFT, PAUSE, '2'},
       "2    ",
       60,
       1},
      {"after a one-row scroll: the job's first record",
       {END, DOWN, PAUSE, '1', '0', '0'},
       "100  ",
       0,
       1},
  };
  for (const LocatorCase& c : cases) {
    SCOPED_TRACE(c.name);
    keys(c.keys);
    run_to_wait(JCTABL);
    EXPECT_EQ(locator(), c.locator);
    EXPECT_EQ(shown_row(1), record(c.first));
    EXPECT_EQ(bar_row(), c.bar);
    EXPECT_EQ(cursor_col(), 14 + static_cast<int>(c.locator.find_last_not_of(' ') + 1));
  }
}

TEST_F(CostTableTest, LeavingTheBarBackwardsKeepsTheTextShown) {
  keys({'1', '2', PAUSE, LEFT});
  run_to_wait(JCTABL);
  EXPECT_EQ(locator(), "12   ");
  EXPECT_EQ(cursor_col(), 14);
  EXPECT_EQ(shown_row(1), record(40));
}

}  // namespace
