// The "Program Halt" and "Program Stop" windows: their texts, their keys and
// the exit status they end the program with.
#include <cerrno>

#include "platform/display/program_exit.h"
#include "screen_fixture.h"

namespace screen::testing {
namespace {

using namespace keys;

// True when some row of the model holds `text`.
bool shows(const ScreenModel& m, const std::string& text) {
  for (int r = 1; r <= ROWS; ++r) {
    std::string row;
    for (int c = 1; c <= COLS; ++c) row.push_back(static_cast<char>(m.at(r, c).ch));
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(ScreenTest, HaltShowsTheErrorAndEndsWithStatus255AfterAKey) {
  const ScreenModel before = scr.model();
  keys({'x'});
  try {
    scr.halt("ERROR IN OPEN", 2, "FILE NOT FOUND", ENOENT);
    FAIL() << "halt returned";
  } catch (const platform::ProgramExit& e) {
    EXPECT_EQ(e.status, 255);
  }
  const ScreenModel& shown = term.last();
  EXPECT_TRUE(shows(shown, "Program Halt"));
  EXPECT_TRUE(shows(shown, " 1/05/26  09:07:03"));
  EXPECT_TRUE(shows(shown, "ERROR IN OPEN"));
  EXPECT_TRUE(shows(shown, "ERROR CODE:2 FILE NOT FOUND"));
  EXPECT_TRUE(shows(shown, "DOS ERROR :2 No such file or directory"));
  EXPECT_TRUE(shows(shown, "Press any key to continue"));
  EXPECT_EQ(term.keys_left(), 0u);
  EXPECT_EQ(scr.model().cells, before.cells) << "unwinding closed the window";
}

// A terminal too small for the screen ends the program at Ctrl-Break while
// the halt window waits for its key: the program still ends as a halt.
TEST(HaltInASmallTerminal, CtrlBreakStillEndsWithStatus255) {
  struct EndingTerminal : term::Headless {
    int read_key() override { throw platform::ProgramExit{0}; }
  } small;
  Screen screen(small);
  try {
    screen.halt("ERROR IN OPEN", 2, "FILE NOT FOUND", ENOENT);
    FAIL() << "halt returned";
  } catch (const platform::ProgramExit& e) {
    EXPECT_EQ(e.status, 255);
  }
}

struct StopCase {
  const char* name;
  std::vector<int> keys;
  int exit_status;  // -1: the window returns
  int beeps = 0;
};
// How GoogleTest shows the case, instead of its raw bytes.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopKeys : public ScreenTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopKeys, QuitOrGoOn) {
  const StopCase& c = GetParam();
  keys(c.keys);
  scr.write(12, 30, "beneath", 0x07);
  const ScreenModel before = scr.model();
  int status = -1;
  try {
    scr.stop("DISK FULL");
  } catch (const platform::ProgramExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, c.exit_status);
  EXPECT_EQ(term.beeps(), c.beeps);
  EXPECT_EQ(term.keys_left(), 0u);
  EXPECT_TRUE(shows(term.last(), "Program Stop"));
  EXPECT_TRUE(shows(term.last(), "'DISK FULL'"));
  EXPECT_TRUE(shows(term.last(), "Press Esc to quit program, Enter to continue"));
  EXPECT_EQ(scr.model().cells, before.cells);
}

INSTANTIATE_TEST_SUITE_P(Keys, StopKeys,
                         ::testing::Values(StopCase{"Esc", {ESC}, 0},
                                           StopCase{"CtrlEsc", {CTRL_ESC}, 0},
                                           StopCase{"CtrlQ", {CTRL_Q}, 0},
                                           StopCase{"Enter", {ENTER}, -1},
                                           StopCase{"CtrlEnter", {CTRL_ENTER}, -1},
                                           StopCase{"OthersBeep", {'y', UP, ENTER}, -1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenTest, CtrlBreakStopWindowSaysCtrlBreak) {
  keys({CTRL_BREAK, ESC});
  EXPECT_THROW(scr.read_key(), platform::ProgramExit);
  EXPECT_TRUE(shows(term.last(), "Ctrl-Break"));
  EXPECT_FALSE(shows(term.last(), "'Ctrl-Break'"));
}

TEST_F(ScreenTest, StopKeepsTheKeyCode) {
  keys({PGUP, CTRL_BREAK, ENTER, DOWN, ENTER});
  EXPECT_EQ(scr.read_key(), PGUP);
  EXPECT_EQ(scr.read_key(), DOWN) << "the break is answered and waiting goes on";
  scr.stop("X");
  EXPECT_EQ(scr.key(), DOWN);
}

}  // namespace
}  // namespace screen::testing
