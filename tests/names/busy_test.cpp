// The job name form while another program reads JOBNAMES.DAT with a
// transaction open: the write waits with the waiting window over the form,
// goes on by itself when the reader lets go, and Esc gives up as a failed
// write does (the Program Stop window, the form kept open, nothing written).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "names/names_fixture.h"
#include "platform/display/program_exit.h"
#include "support/busy_watch.h"

namespace {

using namespace keys;
using busy_test::BusyWatch;
using busy_test::OtherProgram;

const std::vector<std::string> kJobsBefore = {"AB1", "CD2"};

class BusyFormTest : public names_test::NamesTest {
 protected:
  BusyFormTest() : watch(term, scr, app().fs) {
    add_job("AB1", "FIRST");
    add_job("CD2", "SECOND");
  }
  OtherProgram read(const char* file) { return OtherProgram::reading(dir() + "/" + file); }
  // Adds job ZZ9 through the form: typed and written by Enter in the owner field.
  void type_new_job() {
    app().JOBNAMES.blank();
    app().RECMODE = 1;
    type("ZZ9");
    keys({ENTER});
    type("NEW JOB");
    keys({ENTER, ENTER});
  }
  bool shown_in(const screen::ScreenModel& m, const std::string& text) const {
    for (int r = 1; r <= screen::ROWS; ++r) {
      std::string row;
      for (int c = 1; c <= screen::COLS; ++c) row.push_back(static_cast<char>(m.at(r, c).ch));
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  }
  BusyWatch watch;
};

struct AddCase {
  const char* what;
  std::vector<int> typed_when_shown;
  bool written;
  int beeps = 0;
};

class BusyAddTest : public BusyFormTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(BusyAddTest, TheTypedJobIsWrittenOnceTheReaderLetsGo) {
  const AddCase& c = GetParam();
  OtherProgram reader = read("JOBNAMES.DAT");
  watch.other = &reader;
  watch.typed_when_shown = c.typed_when_shown;
  type_new_job();
  run(UPDNAMES);
  ASSERT_TRUE(watch.shown);
  EXPECT_FALSE(watch.shown_early);
  EXPECT_TRUE(shown_in(*watch.shown, "Waiting for JOBNAMES.DAT, in use by another program"));
  // When the wait ends the window is gone and the form is as it was.
  ASSERT_TRUE(watch.after);
  EXPECT_EQ(watch.after->cells, watch.before->cells);
  EXPECT_EQ(watch.after->cursor_visible, watch.before->cursor_visible);
  EXPECT_EQ(app().RECMODE, c.written ? 0 : 1);
  std::vector<std::string> jobs = kJobsBefore;
  if (c.written) jobs.push_back("ZZ9");
  EXPECT_EQ(jobs_on_file(), jobs);
  EXPECT_EQ(term.beeps(), c.beeps);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BusyAddTest,
    ::testing::Values(AddCase{"NothingTyped", {}, true},
                      // Esc gives up; Enter at the Program Stop window keeps the form, and
                      // Ctrl-Enter writes the typed job, the reader gone by then.
                      AddCase{"EscThenEnterThenCtrlEnter", {ESC, ENTER, CTRL_ENTER}, true},
                      AddCase{"EscThenEnterThenCtrlEsc", {ESC, ENTER, CTRL_ESC}, false},
                      // Ctrl-Break opens the stop window; Enter there waits on.
                      AddCase{"CtrlBreakThenEnter", {CTRL_BREAK, ENTER}, true},
                      AddCase{"OtherKeysBeepAndWaitOn", {'x', DOWN}, true, 2}),
    [](const ::testing::TestParamInfo<AddCase>& info) { return info.param.what; });

TEST_F(BusyFormTest, EscGivesUpAndTheProgramStopWindowTellsTheError) {
  OtherProgram reader = read("JOBNAMES.DAT");
  watch.typed_when_shown = {ESC};
  type_new_job();
  run_to_wait(UPDNAMES);
  EXPECT_TRUE(shown_anywhere("Program Stop"));
  EXPECT_TRUE(shown_anywhere("'ACCESS DENIED'"));
  EXPECT_FALSE(shown_anywhere("Waiting for"));
  EXPECT_FALSE(app().fs.in_group());
  reader.end();
  EXPECT_EQ(jobs_on_file(), kJobsBefore);
}

TEST_F(BusyFormTest, GoingOnAfterGivingUpLeavesTheFormOpenWithTheTypedJob) {
  OtherProgram reader = read("JOBNAMES.DAT");
  watch.typed_when_shown = {ESC, ENTER};
  type_new_job();
  run_to_wait(UPDNAMES);
  EXPECT_FALSE(shown_anywhere("Program Stop"));
  EXPECT_TRUE(shown_anywhere("JOB NAMES"));
  EXPECT_TRUE(shown_anywhere("ZZ9"));
  EXPECT_TRUE(shown_anywhere("NEW JOB"));
  EXPECT_EQ(app().RECMODE, 1);
  reader.end();
  EXPECT_EQ(jobs_on_file(), kJobsBefore);
}

TEST_F(BusyFormTest, EscInTheStopWindowOverTheWaitEndsTheProgramWithNothingWritten) {
  OtherProgram reader = read("JOBNAMES.DAT");
  watch.typed_when_shown = {CTRL_BREAK, ESC};
  type_new_job();
  int status = -1;
  try {
    UPDNAMES(app());
  } catch (const platform::ProgramExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(watch.waits, 1);
  EXPECT_EQ(scr.window_count(), 0);
  reader.end();
  EXPECT_EQ(jobs_on_file(), kJobsBefore);
}

// --- the job names table: a read that waits ---------------------------------------

// Another program that has begun a write and holds the file to itself (BEGIN
// EXCLUSIVE in the sqlite3 shell): every read of the file waits until it ends.
class HoldingProgram {
 public:
  explicit HoldingProgram(const std::string& path) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ~HoldingProgram() { end(); }
  HoldingProgram(const HoldingProgram&) = delete;
  HoldingProgram& operator=(const HoldingProgram&) = delete;
  void end() {
    if (!db_) return;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Esc in the waiting window of a table's read gives up as a failed write
// does: the Program Stop window tells 'ACCESS DENIED'.
TEST_F(BusyFormTest, EscInATablesWaitShowsTheProgramStopWindow) {
  HoldingProgram holder(dir() + "/JOBNAMES.DAT");
  watch.typed_when_shown = {ESC};
  run_to_wait(NAMTABL);
  ASSERT_TRUE(watch.shown);
  EXPECT_TRUE(shown_in(*watch.shown, "Waiting for JOBNAMES.DAT, in use by another program"));
  EXPECT_TRUE(shown_anywhere("Program Stop"));
  EXPECT_TRUE(shown_anywhere("'ACCESS DENIED'"));
  EXPECT_FALSE(shown_anywhere("Waiting for"));
}

// Enter at that window goes back to where the table was called from, and
// the program goes on: the file free again, the table opens on its jobs.
TEST_F(BusyFormTest, GoingOnAfterATablesWaitGivenUpReturnsFromTheTable) {
  HoldingProgram holder(dir() + "/JOBNAMES.DAT");
  watch.typed_when_shown = {ESC, ENTER};
  app().RECMODE = 4;
  run(NAMTABL);
  EXPECT_EQ(app().RECMODE, 4);  // no selection
  EXPECT_EQ(scr.window_count(), 0);
  EXPECT_EQ(app().fs.error_code(), 5);
  holder.end();
  run_to_wait(NAMTABL);
  EXPECT_TRUE(shown_anywhere("AB1"));
  EXPECT_TRUE(shown_anywhere("CD2"));
}

// --- the cascade delete: the job and its cost records go together or not at all ---

class BusyCascadeTest : public BusyFormTest {
 protected:
  BusyCascadeTest() {
    add_cost("AB1", 1, 1, "E");
    add_cost("CD2", 1, 1, "E");
    add_cost("CD2", 2, 1, "M");
    load_job("CD2");
    app().RECMODE = 3;
    keys({ENTER});  // the delete confirmation
  }
  const std::vector<std::string> costs_before = {"AB1 1/1 E", "CD2 1/1 E", "CD2 2/1 M"};
};

TEST_F(BusyCascadeTest, GivenUpTheWholeCascadeIsRolledBack) {
  OtherProgram reader = read("JOBNAMES.DAT");
  watch.typed_when_shown = {ESC, ENTER};
  run_to_wait(UPDNAMES);
  ASSERT_TRUE(watch.shown);
  // The commit spans JOBNAMES.DAT and JOBCOST.DAT; a reader in this process
  // does not show which of them it holds.
  EXPECT_TRUE(shown_in(*watch.shown, "Waiting for the data files"));
  EXPECT_EQ(app().RECMODE, 3);  // the confirmation waits again
  EXPECT_FALSE(app().fs.in_group());
  reader.end();
  EXPECT_EQ(jobs_on_file(), kJobsBefore);
  EXPECT_EQ(costs_on_file(), costs_before);
}

TEST_F(BusyCascadeTest, EnterAgainAfterGivingUpDeletesTheJobAndItsCostRecords) {
  OtherProgram reader = read("JOBNAMES.DAT");
  watch.other = &reader;
  watch.typed_when_shown = {ESC, ENTER, ENTER};
  run(UPDNAMES);
  EXPECT_EQ(app().RECMODE, 0);
  EXPECT_EQ(jobs_on_file(), (std::vector<std::string>{"AB1"}));
  EXPECT_EQ(costs_on_file(), (std::vector<std::string>{"AB1 1/1 E"}));
}

}  // namespace
