// The ncurses terminal on a pseudo-terminal: what the terminal shows, read
// back as cells through a terminal emulator, the keys read from it, and the
// terminal put back on every way out.
#include "platform/term/curses_terminal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "harness/pty_capture.h"
#include "harness/vterm_screen.h"
#include "platform/display/keys.h"
#include "platform/display/program_exit.h"
#include "term/pty_screen.h"

// ncurses keeps some memory for the whole run by design.
extern "C" const char* __lsan_default_suppressions() { return "leak:libncursesw\nleak:libtinfo\n"; }

namespace term {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Bytes of the xterm-256color entry and of the key reporting: terminal modes
// that leave nothing on the screen to look at.
constexpr std::string_view kModifyOtherKeysOn = "\x1b[>4;2m";
constexpr std::string_view kModifyOtherKeysOff = "\x1b[>4m";
constexpr std::string_view kKittyPush = "\x1b[>1u";
constexpr std::string_view kKittyPop = "\x1b[<u";
constexpr std::string_view kKeypadOn = "\x1b[?1h\x1b=";
constexpr std::string_view kKeypadOff = "\x1b[?1l\x1b>";

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag;
}

termios settings_of(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  return t;
}

// Calls f until it returns true or a second has passed.
bool eventually(const std::function<bool()>& f) {
  const auto limit = steady_clock::now() + milliseconds(1000);
  while (steady_clock::now() < limit) {
    if (f()) return true;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return false;
}

// The terminal is back as it was found: the normal screen, the cursor shown.
bool terminal_restored(const TermScreen& s) { return !s.alternate_screen && s.cursor_visible; }

TEST(CursesTerminal, DrawsCellsInColourAndRestoresTheTerminal) {
  PtyCapture pty;
  const termios before = settings_of(pty.terminal_fd());
  {
    auto t = make_curses_terminal(pty.options());
    EXPECT_FALSE(same_settings(before, settings_of(pty.terminal_fd())));  // raw mode
    screen::ScreenModel model = model_with_text(3, 5, "HELLO", 0x1E);     // yellow on blue
    model.at(1, 1) = {0xC9, 0x07};  // the frame's top left corner
    t->present(model);
    ASSERT_TRUE(fence(*t, pty));
    const TermScreen s = pty.screen();
    EXPECT_TRUE(s.alternate_screen);
    EXPECT_FALSE(s.cursor_visible);
    EXPECT_EQ(s.text(3, 5, 5), "HELLO");
    const TermCell& h = s.cell(3, 5);
    EXPECT_EQ(h.fg, 11) << "bright yellow";
    EXPECT_EQ(h.bg, 4) << "blue";
    EXPECT_EQ(s.cell(1, 1).ch, U'\u2554') << "CP437 0xC9 drawn as a double frame corner";
    EXPECT_EQ(s.cell(1, 1).cp437(), 0xC9);
    EXPECT_EQ(s.cell(1, 1).fg, 7) << "light grey";
    EXPECT_EQ(s.cell(1, 1).bg, 0) << "on black";
    EXPECT_TRUE(shows_model(s, model, Palette::kSixteen));
    const std::string out = pty.output();
    EXPECT_NE(out.find(kModifyOtherKeysOn), std::string::npos);
    EXPECT_NE(out.find(kKeypadOn), std::string::npos);
  }
  ASSERT_TRUE(pty.wait_for_screen(terminal_restored));
  const std::string out = pty.output();
  const size_t off = out.find(kModifyOtherKeysOff);
  ASSERT_NE(off, std::string::npos);
  EXPECT_NE(out.find(kKeypadOff, off), std::string::npos);
  VtermScreen at_keys_off(screen::ROWS, screen::COLS);
  at_keys_off.feed(std::string_view(out).substr(0, off));
  EXPECT_TRUE(at_keys_off.snapshot().alternate_screen)
      << "key reporting off before the screen goes";
  EXPECT_TRUE(same_settings(before, settings_of(pty.terminal_fd())));
}

// Every PC attribute, on terminals of 256, 8 and no colours: the character
// and its blank neighbour in the colours the attribute stands for.
TEST(CursesTerminal, ShowsEveryPcAttributeInTheTerminalsColours) {
  struct Entry {
    const char* term;
    Palette palette;
  };
  const Entry entries[] = {
      {"xterm-256color", Palette::kSixteen},
      {"xterm", Palette::kEight},
      {"xterm-mono", Palette::kNone},
  };
  screen::ScreenModel model;
  for (int attr = 0; attr < 256; ++attr) {
    const int row = 1 + (attr >> 4);
    const int col = 1 + (attr & 0x0F) * 4;
    model.at(row, col) = {uint8_t('A' + (attr & 0x0F)), uint8_t(attr)};
    model.at(row, col + 1) = {' ', uint8_t(attr)};
  }
  for (const Entry& e : entries) {
    PtyCapture pty;
    CursesOptions options = pty.options();
    options.term_type = e.term;
    auto t = make_curses_terminal(options);
    t->present(model);
    ASSERT_TRUE(fence(*t, pty)) << e.term;
    EXPECT_TRUE(shows_model(pty.screen(), model, e.palette)) << e.term;
  }
}

// A run of screens that paint, overwrite and clear: after each, the terminal
// shows exactly the model, the last cell of the screen included.
TEST(CursesTerminal, ShowsEachScreenExactlyAsTheModelHasIt) {
  PtyCapture pty;
  auto t = make_curses_terminal(pty.options());
  std::vector<screen::ScreenModel> screens;
  screen::ScreenModel painted;  // a framed window on blue over the whole screen
  for (auto& row : painted.cells) row.fill({' ', 0x1E});
  painted.at(1, 1) = {0xC9, 0x1B};
  for (int col = 2; col < screen::COLS; ++col) painted.at(1, col) = {0xCD, 0x1B};
  painted.at(1, screen::COLS) = {0xBB, 0x1B};
  for (int i = 0; i < 12; ++i) painted.at(12, 30 + i) = {uint8_t(" Job Names  "[i]), 0x70};
  painted.at(screen::ROWS, screen::COLS) = {0xDB, 0x4F};  // the last cell
  screens.push_back(painted);
  screen::ScreenModel half = painted;  // the lower half back to the usual colour
  for (int row = 13; row <= screen::ROWS; ++row) half.cells[size_t(row - 1)].fill({' ', 0x07});
  half.at(20, 10) = {0x01, 0x8C};  // a blinking smiley, bright red on black
  screens.push_back(half);
  screens.push_back(screen::ScreenModel{});  // cleared
  screens.push_back(model_with_text(25, 70, "0123456789", 0x0A));
  for (size_t i = 0; i < screens.size(); ++i) {
    t->present(screens[i]);
    ASSERT_TRUE(fence(*t, pty));
    EXPECT_TRUE(shows_model(pty.screen(), screens[i], Palette::kSixteen)) << "screen " << i;
  }
}

TEST(CursesTerminal, ShowsTheCursorWhereTheModelPutsItOnlyWhileItIsShown) {
  PtyCapture pty;
  auto t = make_curses_terminal(pty.options());
  screen::ScreenModel model = model_with_text(7, 10, "NAME", 0x1E);
  t->present(model);
  ASSERT_TRUE(fence(*t, pty));
  EXPECT_FALSE(pty.screen().cursor_visible);
  struct Place {
    int row, col;
  };
  for (const Place p : {Place{7, 12}, Place{7, 13}, Place{1, 1}, Place{25, 80}}) {
    model.cursor_visible = true;
    model.cursor_row = p.row;
    model.cursor_col = p.col;
    t->present(model);
    ASSERT_TRUE(fence(*t, pty));
    const TermScreen s = pty.screen();
    EXPECT_TRUE(s.cursor_visible) << p.row << "," << p.col;
    EXPECT_EQ(s.cursor_row, p.row);
    EXPECT_EQ(s.cursor_col, p.col);
  }
  model.cursor_visible = false;
  t->present(model);
  ASSERT_TRUE(fence(*t, pty));
  EXPECT_FALSE(pty.screen().cursor_visible);
}

TEST(CursesTerminal, DrawsOnlyTheCellsThatChanged) {
  PtyCapture pty;
  auto t = make_curses_terminal(pty.options());
  screen::ScreenModel model = model_with_text(5, 10, " Transactions ", 0x1B);
  t->present(model);
  ASSERT_TRUE(fence(*t, pty));
  pty.take_output();
  t->present(model);  // nothing changed
  ASSERT_TRUE(fence(*t, pty));
  EXPECT_EQ(pty.take_output(), "\a");
  for (int col = 10; col < 24; ++col) model.at(5, col).attr = 0x70;  // the highlight moves
  t->present(model);
  ASSERT_TRUE(fence(*t, pty));
  EXPECT_LT(pty.take_output().size(), 100u);
  const TermScreen s = pty.screen();
  EXPECT_EQ(s.text(5, 10, 14), " Transactions ");
  EXPECT_EQ(s.cell(5, 11).fg, 0) << "black";
  EXPECT_EQ(s.cell(5, 11).bg, 7) << "on light grey";
  EXPECT_TRUE(shows_model(s, model, Palette::kSixteen));
}

TEST(CursesTerminal, UsesTheKittyProtocolWhenTheTerminalAnswers) {
  PtyCapture pty(25, 80, PtyCapture::Answers::kKitty);
  {
    auto t = make_curses_terminal(pty.options());
    pty.type("\x1b[27;5u");
    EXPECT_EQ(t->read_key(), keys::CTRL_ESC);
  }
  ASSERT_TRUE(pty.wait_for_screen(terminal_restored));
  const std::string out = pty.output();
  EXPECT_NE(out.find(kKittyPush), std::string::npos);
  EXPECT_NE(out.find(kKittyPop), std::string::npos);
  EXPECT_EQ(out.find(kModifyOtherKeysOn), std::string::npos);
}

TEST(CursesTerminal, StartsWhenTheTerminalAnswersNothing) {
  PtyCapture pty(25, 80, PtyCapture::Answers::kNone);
  auto t = make_curses_terminal(pty.options());
  pty.type("a");
  EXPECT_EQ(t->read_key(), 'a');
}

TEST(CursesTerminal, ReadsKeysPeeksAndFindsBreak) {
  PtyCapture pty;
  auto t = make_curses_terminal(pty.options());
  pty.type("\x1b[13;5u\xc3\xa9\x1b[1;5D");
  EXPECT_EQ(t->read_key(), keys::CTRL_ENTER);
  EXPECT_EQ(t->read_key(), 0x82);
  EXPECT_EQ(t->read_key(), keys::CTRL_LEFT);

  // A lone Esc comes after the Esc delay.
  pty.type("\x1b");
  const auto start = steady_clock::now();
  EXPECT_EQ(t->read_key(), keys::ESC);
  EXPECT_GE(steady_clock::now() - start, milliseconds(40));

  // peek_key sees keys not read yet and leaves them.
  EXPECT_EQ(t->peek_key(), 0);
  pty.type("x");
  EXPECT_TRUE(eventually([&] { return t->peek_key() == 'x'; }));
  EXPECT_EQ(t->peek_key(), 'x');
  EXPECT_EQ(t->read_key(), 'x');

  // break_pending takes the Ctrl-C out, hands back the keys typed before it
  // and leaves the keys typed after it.
  std::vector<int> earlier;
  EXPECT_FALSE(t->break_pending(earlier));
  pty.type(
      "a\x03"
      "b");
  EXPECT_TRUE(eventually([&] { return t->break_pending(earlier); }));
  EXPECT_EQ(earlier, std::vector<int>{'a'});
  EXPECT_EQ(t->read_key(), 'b');
}

TEST(CursesTerminal, ShowsAMessageWhileTooSmallAndRedrawsWhenLargeEnough) {
  PtyCapture pty(20, 60);
  auto t = make_curses_terminal(pty.options());
  t->present(model_with_text(2, 2, "HELLO", 0x07));
  ASSERT_TRUE(fence(*t, pty));
  TermScreen s = pty.screen();
  // Each half whole on its own line, the rest of the terminal blank.
  EXPECT_EQ(s.text(1), "TAVRO needs a terminal of at least 80 x 25;" + std::string(17, ' '))
      << s.dump();
  EXPECT_EQ(s.text(2), "this one is 60 x 20" + std::string(41, ' '));
  for (int row = 3; row <= 20; ++row) EXPECT_EQ(s.text(row), std::string(60, ' ')) << row;
  EXPECT_FALSE(s.cursor_visible);

  pty.type("q");  // not taken while the screen cannot be seen
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_EQ(t->peek_key(), 0);

  // The resize is noticed at the next look at the terminal, and redrawn.
  pty.resize(25, 80);
  EXPECT_TRUE(eventually([&] {
    t->peek_key();
    return pty.screen().text(2, 2, 5) == "HELLO";
  })) << pty.screen().dump();
  s = pty.screen();
  EXPECT_FALSE(s.shows("TAVRO needs")) << s.dump();
  EXPECT_TRUE(shows_model(s, model_with_text(2, 2, "HELLO", 0x07), Palette::kSixteen));
}

// The stop window cannot be seen there: Ctrl-C ends the program at the next
// look at the input, be it for the keys waiting or, during a long run, for
// Ctrl-Break. (read_key() is seen to do it with the built program.)
TEST(CursesTerminal, CtrlBreakEndsTheProgramWhileTooSmall) {
  PtyCapture pty(20, 60);
  for (const bool long_run : {false, true}) {
    auto t = make_curses_terminal(pty.options());
    pty.type("q\x03");
    try {
      std::vector<int> earlier;
      eventually([&] { return long_run ? t->break_pending(earlier) : t->peek_key() != 0; });
      ADD_FAILURE() << "Ctrl-C did not end the program, long run " << long_run;
    } catch (const platform::ProgramExit& e) {
      EXPECT_EQ(e.status, 0) << "long run " << long_run;
    }
  }
}

TEST(CursesTerminal, BsIsBackspaceWhereItIsTheEraseCharacter) {
  for (const cc_t erase : {cc_t(0x7F), cc_t(0x08)}) {
    PtyCapture pty;
    termios settings = settings_of(pty.terminal_fd());
    settings.c_cc[VERASE] = erase;
    tcsetattr(pty.terminal_fd(), TCSANOW, &settings);
    auto t = make_curses_terminal(pty.options());
    pty.type("\x08\x7f");
    EXPECT_EQ(t->read_key(), erase == 0x08 ? keys::BACKSPACE : keys::CTRL_BACKSPACE);
    EXPECT_EQ(t->read_key(), keys::BACKSPACE);
  }
}

TEST(CursesTerminal, EndsTheProgramWhenTheTerminalHangsUp) {
  PtyCapture pty;
  auto t = make_curses_terminal(pty.options());
  pty.hang_up();
  try {
    t->read_key();
    FAIL() << "read_key returned";
  } catch (const platform::ProgramExit& e) {
    EXPECT_EQ(e.status, 1);
  }
}

TEST(CursesTerminal, TooSmallMessage) {
  EXPECT_EQ(too_small_message(60, 20),
            "TAVRO needs a terminal of at least 80 x 25; this one is 60 x 20");
  using Lines = std::vector<std::string>;
  struct Size {
    int cols, rows;
    Lines lines;
  };
  const Size sizes[] = {
      {79, 24, {"TAVRO needs a terminal of at least 80 x 25; this one is 79 x 24"}},
      {60, 20, {"TAVRO needs a terminal of at least 80 x 25;", "this one is 60 x 20"}},
      {43, 30, {"TAVRO needs a terminal of at least 80 x 25;", "this one is 43 x 30"}},
      {30, 10, {"TAVRO needs a terminal of at", "least 80 x 25;", "this one is 30 x 10"}},
      {4,
       3,
       {"TAVR", "O", "need", "s a", "term", "inal", "of", "at", "leas", "t 80", "x", "25;", "this",
        "one", "is 4", "x 3"}},
  };
  for (const Size& s : sizes) {
    EXPECT_EQ(too_small_lines(s.cols, s.rows), s.lines) << s.cols << " x " << s.rows;
  }
}

// Each way the program can end without destroying the terminal, run in a
// child process on the pty; the terminal must be restored every time.
struct ExitPath {
  const char* name;
  std::function<void()> end;
  int signal;                            // the signal that ends the child, 0 when it exits
  std::function<void()> before = [] {};  // in the child, before the terminal starts
};

// Waits for the child at most 20 s; a child that hangs is killed and the
// test fails instead of hanging the suite.
int wait_for_child(pid_t child) {
  int status = 0;
  for (int i = 0; i < 2000; ++i) {
    if (waitpid(child, &status, WNOHANG) == child) return status;
    usleep(10'000);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  ADD_FAILURE() << "the child did not end";
  return status;
}

TEST(CursesTerminal, RestoresTheTerminalOnEveryWayOut) {
#if defined(__SANITIZE_ADDRESS__)
  // The pty reader runs on a thread, and a child forked from a process with
  // threads can block for ever in the sanitizer's allocator (its lock may be
  // held by the other thread at the fork). The plain build runs this test.
  GTEST_SKIP() << "fork with threads under AddressSanitizer";
#endif
  const ExitPath paths[] = {
      {"SIGTERM", [] { raise(SIGTERM); }, SIGTERM},
      {"SIGHUP", [] { raise(SIGHUP); }, SIGHUP},
      {"SIGSEGV", [] { raise(SIGSEGV); }, SIGSEGV},
      {"SIGABRT", [] { std::abort(); }, SIGABRT},
      {"uncaught exception", [] { std::terminate(); }, SIGABRT},
      {"exit()", [] { std::exit(3); }, 0},
      {"SIGUSR1", [] { raise(SIGUSR1); }, SIGUSR1},
      {"SIGXCPU", [] { raise(SIGXCPU); }, SIGXCPU},
      {"SIGALRM", [] { raise(SIGALRM); }, SIGALRM},
      {"real-time signal", [] { raise(SIGRTMIN + 1); }, SIGRTMIN + 1},
      // A signal ignored at start stays ignored.
      {"ignored SIGUSR2",
       [] {
         raise(SIGUSR2);
         std::exit(3);
       },
       0, [] { signal(SIGUSR2, SIG_IGN); }},
  };
  for (const ExitPath& path : paths) {
    PtyCapture pty;
    const termios before = settings_of(pty.terminal_fd());
    const CursesOptions options = pty.options();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      path.before();
      auto t = make_curses_terminal(options).release();  // never destroyed
      t->present(model_with_text(1, 1, "RUNNING", 0x07));
      path.end();
      _exit(99);
    }
    const int status = wait_for_child(child);
    if (path.signal != 0) {
      // Under AddressSanitizer a SIGSEGV is reported and ends with a status.
      EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == path.signal) ||
                  (WIFEXITED(status) && WEXITSTATUS(status) != 99))
          << path.name;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 99) << path.name;
    }
    EXPECT_TRUE(pty.wait_for_screen(terminal_restored)) << path.name;
    const std::string out = pty.output();
    const size_t off = out.find(kModifyOtherKeysOff);
    ASSERT_NE(off, std::string::npos) << path.name;
    EXPECT_NE(out.find(kKeypadOff, off), std::string::npos) << path.name;
    // The program's screen was still up when the way out began.
    VtermScreen at_keys_off(screen::ROWS, screen::COLS);
    at_keys_off.feed(std::string_view(out).substr(0, off));
    EXPECT_EQ(at_keys_off.snapshot().text(1, 1, 7), "RUNNING") << path.name;
    EXPECT_TRUE(same_settings(before, settings_of(pty.terminal_fd()))) << path.name;
  }
}

}  // namespace
}  // namespace term
