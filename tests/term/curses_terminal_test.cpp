// The ncurses terminal on a pseudo-terminal: what reaches the terminal, the
// keys read from it, and the terminal put back on every way out.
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

#include "platform/display/program_exit.h"
#include "platform/display/keys.h"
#include "harness/pty_capture.h"

// ncurses keeps some memory for the whole run by design.
extern "C" const char* __lsan_default_suppressions() { return "leak:libncursesw\nleak:libtinfo\n"; }

namespace term {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Bytes of the xterm-256color entry and of the key reporting.
constexpr std::string_view kModifyOtherKeysOn = "\x1b[>4;2m";
constexpr std::string_view kModifyOtherKeysOff = "\x1b[>4m";
constexpr std::string_view kKittyPush = "\x1b[>1u";
constexpr std::string_view kKittyPop = "\x1b[<u";
constexpr std::string_view kKeypadOn = "\x1b[?1h\x1b=";
constexpr std::string_view kKeypadOff = "\x1b[?1l\x1b>";
constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";

screen::ScreenModel model_with_text(int row, int col, std::string_view text, uint8_t attr) {
  screen::ScreenModel model;
  for (size_t i = 0; i < text.size(); ++i) model.at(row, col + int(i)) = {uint8_t(text[i]), attr};
  return model;
}

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag;
}

termios settings_of(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  return t;
}

// Rings the bell and waits for it: the pty keeps the order of bytes, so
// everything written before it has arrived.
bool fence(Terminal& t, PtyCapture& pty) {
  t.beep();
  return pty.wait_for("\a");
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
    const std::string out = pty.output();
    EXPECT_NE(out.find("HELLO"), std::string::npos);
    EXPECT_NE(out.find("\xe2\x95\x94"), std::string::npos) << "CP437 0xC9 drawn as U+2554";
    EXPECT_NE(out.find("\x1b[93m"), std::string::npos) << "bright yellow foreground";
    EXPECT_NE(out.find("\x1b[44m"), std::string::npos) << "blue background";
    EXPECT_NE(out.find(kModifyOtherKeysOn), std::string::npos);
    EXPECT_NE(out.find(kKeypadOn), std::string::npos);
  }
  ASSERT_TRUE(pty.wait_for(kLeaveAlternateScreen));
  const std::string out = pty.output();
  const size_t off = out.find(kModifyOtherKeysOff);
  ASSERT_NE(off, std::string::npos);
  EXPECT_NE(out.find(kKeypadOff, off), std::string::npos);
  EXPECT_GT(out.find(kLeaveAlternateScreen), off) << "key reporting off before the screen goes";
  EXPECT_TRUE(same_settings(before, settings_of(pty.terminal_fd())));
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
  const std::string out = pty.take_output();
  EXPECT_NE(PtyCapture::visible_text(out).find("Transactions"), std::string::npos);
  EXPECT_LT(out.size(), 100u);
}

TEST(CursesTerminal, UsesTheKittyProtocolWhenTheTerminalAnswers) {
  PtyCapture pty(25, 80, PtyCapture::Answers::kKitty);
  {
    auto t = make_curses_terminal(pty.options());
    pty.type("\x1b[27;5u");
    EXPECT_EQ(t->read_key(), keys::CTRL_ESC);
  }
  ASSERT_TRUE(pty.wait_for(kLeaveAlternateScreen));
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
  const std::string out = pty.take_output();
  std::string shown = PtyCapture::visible_text(out);
  EXPECT_NE(shown.find("TAVROneedsaterminalofatleast80x25;thisoneis60x20"), std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("HELLO"), std::string::npos);
  // Each half whole on its own line.
  EXPECT_NE(out.find("TAVRO needs a terminal of at least 80 x 25;"), std::string::npos);
  EXPECT_NE(out.find("this one is 60 x 20"), std::string::npos);

  pty.type("q");  // not taken while the screen cannot be seen
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_EQ(t->peek_key(), 0);

  // The resize is noticed at the next look at the terminal, and redrawn.
  pty.resize(25, 80);
  EXPECT_TRUE(eventually([&] {
    t->peek_key();
    return pty.output().find("HELLO") != std::string::npos;
  }));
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
    pty.wait_for(kLeaveAlternateScreen);
    const std::string out = pty.output();
    const size_t on = out.find("RUNNING");
    EXPECT_NE(on, std::string::npos) << path.name;
    EXPECT_NE(out.find(kModifyOtherKeysOff, on), std::string::npos) << path.name;
    EXPECT_NE(out.find(kKeypadOff, on), std::string::npos) << path.name;
    EXPECT_NE(out.find(kLeaveAlternateScreen, on), std::string::npos) << path.name;
    EXPECT_TRUE(same_settings(before, settings_of(pty.terminal_fd()))) << path.name;
  }
}

}  // namespace
}  // namespace term
