// The waiting window over a busy data file: shown after a second, in the
// look of the printer's notice, renamed when the wait moves to another file,
// gone with the screen as before when the wait is over; and the program's
// wiring, a whole run in which Esc gives up a write that a reader holds up.
#include "shell/busy_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "files/test_support.h"
#include "platform/display/keys.h"
#include "platform/screen/screen.h"
#include "platform/term/headless.h"
#include "shell/run_program.h"
#include "support/file_reader.h"

namespace {

using namespace keys;
using std::chrono::milliseconds;

std::string row_text(const screen::ScreenModel& m, int row) {
  std::string s;
  for (int c = 1; c <= screen::COLS; ++c) s.push_back(static_cast<char>(m.at(row, c).ch));
  return s;
}

class BusyWindowTest : public ::testing::Test {
 protected:
  BusyWindowTest() {
    scr.write(12, 1, std::string(80, 'x'), 0x1B);  // something for the window to cover
    scr.place_cursor(12, 7);
    before = scr.model();
  }
  bool wait(const char* file, int ms, bool over = false) {
    return window({file, milliseconds(ms), over});
  }
  term::Headless term;
  screen::Screen scr{term};
  shell::BusyWindow window{scr};
  screen::ScreenModel before;
};

TEST_F(BusyWindowTest, ShowsAfterASecondAndLeavesTheScreenAsItWas) {
  EXPECT_TRUE(wait("JOBTRANS.DAT", 0));
  EXPECT_TRUE(wait("JOBTRANS.DAT", 990));
  EXPECT_EQ(scr.model().cells, before.cells);
  EXPECT_EQ(scr.window_count(), 0);

  EXPECT_TRUE(wait("JOBTRANS.DAT", 1000));
  const screen::ScreenModel& shown = term.last();
  // 8 rows by 57 columns, centred: rows 9 to 16, columns 12 to 68.
  EXPECT_EQ(row_text(shown, 9).substr(11, 57), "\xC9" + std::string(55, '\xCD') + "\xBB");
  EXPECT_EQ(row_text(shown, 10).substr(11, 57),
            "\xBA" + std::string(22, ' ') + "FILE IN USE" + std::string(22, ' ') + "\xBA");
  EXPECT_EQ(row_text(shown, 11).substr(11, 57), "\xCC" + std::string(55, '\xCD') + "\xB9");
  EXPECT_EQ(row_text(shown, 12).substr(14, 51),
            "Waiting for JOBTRANS.DAT, in use by another program");
  EXPECT_NE(row_text(shown, 13).find("The program goes on by itself as soon as it can."),
            std::string::npos);
  EXPECT_EQ(row_text(shown, 15).substr(33, 12), "Esc gives up");
  EXPECT_EQ(shown.at(12, 15).attr, 0x4F);
  EXPECT_EQ(shown.at(9, 12).attr, 0x4E);
  EXPECT_FALSE(shown.cursor_visible);
  EXPECT_EQ(shown.at(12, 11).ch, 'x');  // outside the window

  // A group's commit moves on to a file that another reader holds.
  EXPECT_TRUE(wait("JOBCOST.DAT", 1400));
  EXPECT_NE(row_text(term.last(), 12).find("Waiting for JOBCOST.DAT,"), std::string::npos);
  EXPECT_EQ(scr.window_count(), 1);

  // Another copy's posting run waited for: the window says so instead.
  EXPECT_TRUE(window({"", milliseconds(1600), false, "Another copy of TAVRO is posting"}));
  EXPECT_EQ(row_text(term.last(), 12).find("Waiting for"), std::string::npos);
  EXPECT_NE(row_text(term.last(), 12).find("Another copy of TAVRO is posting"), std::string::npos);

  EXPECT_FALSE(wait("JOBCOST.DAT", 1700, true));
  EXPECT_EQ(scr.model().cells, before.cells);
  EXPECT_EQ(term.last().cells, before.cells);  // shown at once, also in a posting run
  EXPECT_TRUE(term.last().cursor_visible);
  EXPECT_EQ(scr.window_count(), 0);
}

TEST_F(BusyWindowTest, EscGivesUpOnceTheWindowShowsAndOtherKeysBeep) {
  term.push({'a', ESC});
  EXPECT_TRUE(wait("JOBNAMES.DAT", 500));  // before the window: the keys stay typed ahead
  EXPECT_EQ(term.keys_left(), 2u);
  EXPECT_FALSE(wait("JOBNAMES.DAT", 1000));
  EXPECT_EQ(term.beeps(), 1);
  EXPECT_EQ(scr.model().cells, before.cells);
  EXPECT_EQ(scr.window_count(), 0);
}

// The program itself: a reader holds JOBNAMES.DAT while a job is added
// through the job names table; Esc in the waiting window gives up, Enter
// at the Program Stop window goes on, and the program ends normally.
TEST(BusyProgram, AReaderHoldingAFileNeitherHaltsTheProgramNorLetsItWrite) {
  namespace fs = std::filesystem;
  std::string templ = (fs::temp_directory_path() / "tavro-busy-XXXXXX").string();
  const std::string dir = mkdtemp(templ.data());
  term::Headless term;
  term.push({ESC});
  ASSERT_EQ(run_program(term, dir), 0);  // makes the files

  auto reader = busy_test::OtherProgram::reading(dir + "/JOBNAMES.DAT");
  term.push({ENTER, '2', ENTER, '1', ENTER});  // the job names table, empty: the form to add
  term.push_text("ZZ9");
  term.push(ENTER);
  term.push_text("NEW JOB");
  term.push({ENTER, ENTER});  // written by Enter in the owner field: the wait
  term.push({ESC, ENTER});    // Esc in the waiting window, Enter at Program Stop
  term.push({CTRL_ESC, '3', ENTER, '5', ENTER});  // out of the form, the menus, the program
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run_program(term, dir), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, milliseconds(1000));  // the window showed after a second
  EXPECT_LT(took, milliseconds(1900));  // and Esc gave up before any timeout
  EXPECT_EQ(term.keys_left(), 0u);
  reader.end();
  EXPECT_EQ(files_test::query_file(dir + "/JOBNAMES.DAT", "SELECT count(*) FROM records"), "0");
  fs::remove_all(dir);
}

}  // namespace
