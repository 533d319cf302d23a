// The built program started as a user starts it, on a pseudo-terminal in a
// folder of its own: terminals it refuses, the colours of the terminal TERM
// names, the file size limit, and Ctrl-C in a terminal too small for the
// screen. What it shows is read back as cells through a terminal emulator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "harness/pty_capture.h"

namespace {

namespace fs = std::filesystem;
using term::PtyCapture;

// A terminal mode, which leaves nothing on the screen to look at.
constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";

struct Start {
  std::string term = "xterm-256color";
  rlim_t file_size_limit = RLIM_INFINITY;  // RLIMIT_FSIZE, as `ulimit -f` sets it
  std::vector<std::string> args = {};      // after the program's name
};

// One run of the program: its folder, its terminal, its exit status and what
// it wrote to stderr.
class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    std::string templ = (fs::temp_directory_path() / "tavro-program-XXXXXX").string();
    folder_ = mkdtemp(templ.data());
  }
  ~ProgramTest() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (error_fd_ >= 0) close(error_fd_);
    fs::remove_all(folder_);
  }

  // Runs the program on a new pseudo-terminal of the given size.
  void start(const Start& how, int rows = 25, int cols = 80) {
    pty_ = std::make_unique<PtyCapture>(rows, cols);
    // Everything the child needs is made before the fork: between fork and
    // exec it may only make system calls (the pty reader is a thread).
    const std::string term_variable = "TERM=" + how.term;
    const std::string home = "HOME=" + folder_.string();
    std::vector<char*> env = {const_cast<char*>(term_variable.c_str()),
                              const_cast<char*>(home.c_str()), const_cast<char*>("LANG=C.UTF-8"),
                              nullptr};
    std::vector<char*> argv = {const_cast<char*>(TAVRO_BINARY)};
    for (const std::string& a : how.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string folder = folder_.string();
    const rlimit limit{how.file_size_limit, how.file_size_limit};
    int error_pipe[2];
    ASSERT_EQ(pipe2(error_pipe, O_CLOEXEC), 0);
    const int tty = pty_->terminal_fd();
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      setsid();
      ioctl(tty, TIOCSCTTY, 0);
      dup2(tty, 0);
      dup2(tty, 1);
      dup2(error_pipe[1], 2);
      if (chdir(folder.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(98);
      execve(argv[0], argv.data(), env.data());
      _exit(97);
    }
    close(error_pipe[1]);
    error_fd_ = error_pipe[0];
  }

  void type(std::string_view keys) { pty_->type(keys); }
  // Waits for text on a row of the terminal's screen (5 s at most).
  bool shows(std::string_view text) { return pty_->wait_for_text(text, 5000); }

  // The child's wait status; a child that does not end within 10 s is killed.
  int wait_for_exit() {
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
      if (waitpid(child_, &status, WNOHANG) == child_) {
        child_ = -1;
        return status;
      }
      usleep(10'000);
    }
    ADD_FAILURE() << "the program did not end";
    kill(child_, SIGKILL);
    waitpid(child_, &status, 0);
    child_ = -1;
    return status;
  }

  // What the program wrote to stderr; call after it has ended.
  std::string error_output() {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(error_fd_, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    return text;
  }

  // The run ended with exit(status), and the terminal was put back.
  void expect_exit_with_terminal_restored(int status, int expected) {
    ASSERT_TRUE(WIFEXITED(status)) << (WIFSIGNALED(status) ? "ended by signal " : "status ")
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : status);
    EXPECT_EQ(WEXITSTATUS(status), expected);
    EXPECT_TRUE(pty_->wait_for_screen(
        [](const term::TermScreen& s) { return !s.alternate_screen && s.cursor_visible; }, 2000))
        << "the alternate screen is left and the cursor shown";
    termios now{};
    tcgetattr(pty_->terminal_fd(), &now);
    EXPECT_TRUE(now.c_lflag & ICANON) << "the terminal is out of raw mode";
  }

  fs::path folder_;
  std::unique_ptr<PtyCapture> pty_;
  pid_t child_ = -1;
  int error_fd_ = -1;
};

TEST_F(ProgramTest, RefusesATerminalItCannotDrawOn) {
  struct Refused {
    const char* term;
    const char* message;
  };
  const Refused cases[] = {
      {"dumb", "tavro: terminal type 'dumb' cannot place the cursor"},
      {"no-such-terminal", "tavro: unknown terminal type"},
  };
  for (const Refused& c : cases) {
    start({.term = c.term});
    const int status = wait_for_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.term << " status " << status;
    EXPECT_NE(error_output().find(c.message), std::string::npos) << c.term;
    EXPECT_EQ(pty_->output().find(kEnterAlternateScreen), std::string::npos) << c.term;
    EXPECT_FALSE(fs::exists(folder_ / "JOBNAMES.DAT")) << c.term;
    close(error_fd_);
    error_fd_ = -1;
  }
}

// The title over the main menu in a terminal of 256 colours and in one of 8,
// each named by TERM: the same characters in the same places, and a bright
// foreground of the one is its colour in bold in the other.
TEST_F(ProgramTest, ShowsTheTitleInTheColoursOfEachTerminal) {
  const char* terms[] = {"xterm-256color", "xterm"};
  term::TermScreen shown[2];
  for (int i = 0; i < 2; ++i) {
    start({.term = terms[i]});
    ASSERT_TRUE(shows("Press ENTER to continue...")) << terms[i];
    pty_->wait_quiet();
    shown[i] = pty_->screen();
    type("\x03");  // Ctrl-Break; Esc in the stop window ends the program
    ASSERT_TRUE(shows("Program Stop")) << terms[i];
    type("\x1b");
    expect_exit_with_terminal_restored(wait_for_exit(), 0);
    close(error_fd_);
    error_fd_ = -1;
  }
  const term::TermScreen& sixteen = shown[0];
  const term::TermScreen& eight = shown[1];
  const term::TermPos press = sixteen.find("Press ENTER");
  ASSERT_NE(press.row, 0) << sixteen.dump();
  EXPECT_EQ(sixteen.cell(press.row, press.col).fg, 11) << "yellow";
  EXPECT_EQ(sixteen.cell(press.row, press.col).bg, 4) << "on blue";
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(eight.text(row), sixteen.text(row)) << row;
    for (int col = 1; col <= 80; ++col) {
      const term::TermCell& a = sixteen.cell(row, col);
      const term::TermCell& b = eight.cell(row, col);
      ASSERT_TRUE(a.fg >= 0 && a.fg < 16 && !a.bold) << row << "," << col;
      EXPECT_EQ(b.fg, a.fg % 8) << row << "," << col;
      EXPECT_EQ(b.bold, a.fg >= 8) << row << "," << col;
      EXPECT_EQ(b.bg, a.bg) << row << "," << col;
      EXPECT_EQ(b.blink, a.blink) << row << "," << col;
    }
  }
}

// A printer spool at the file size limit: the report's write fails with
// EFBIG and the printer notice gives the reason; the program goes on.
TEST_F(ProgramTest, APrinterAtTheFileSizeLimitGivesTheNotice) {
  constexpr rlim_t kLimit = 256 * 1024;
  std::ofstream(folder_ / "PRINTER.PRN") << std::string(kLimit, 'x');
  start({.file_size_limit = kLimit});
  ASSERT_TRUE(shows("Press ENTER to continue..."));
  type("\r");
  ASSERT_TRUE(shows("5. Quit"));
  type("2\r");  // Job Names
  ASSERT_TRUE(shows("2. Listing"));
  type("2\r");  // the job name listing goes to the printer
  EXPECT_TRUE(shows("PRINTER NOT READY"));
  EXPECT_TRUE(shows("cannot write to PRINTER.PRN: File too large"));
  type("x\x03");  // the notice goes; Ctrl-Break
  ASSERT_TRUE(shows("Program Stop"));
  type("\x1b");
  expect_exit_with_terminal_restored(wait_for_exit(), 0);
  EXPECT_EQ(fs::file_size(folder_ / "PRINTER.PRN"), kLimit);
}

// A data file that cannot grow: the file layer's halt with the errno text.
TEST_F(ProgramTest, ADataFileAtTheFileSizeLimitHaltsWithTheReason) {
  start({.file_size_limit = 0});  // the first run creates the data files
  EXPECT_TRUE(shows("Program Halt"));
  EXPECT_TRUE(shows("ERROR IN CREATE"));
  EXPECT_TRUE(shows("DOS ERROR :27 File too large"));
  type("x");
  expect_exit_with_terminal_restored(wait_for_exit(), 255);
}

// tavro -C DIR alone is the screen program in DIR: its start-up makes the
// data files there, none in the folder it was started from.
TEST_F(ProgramTest, TheDataFolderAloneStartsTheScreensThere) {
  const fs::path books = folder_ / "books";
  fs::create_directory(books);
  start({.args = {"-C", books.string()}});
  ASSERT_TRUE(shows("Press ENTER to continue..."));
  type("\x03");
  ASSERT_TRUE(shows("Program Stop"));
  type("\x1b");
  expect_exit_with_terminal_restored(wait_for_exit(), 0);
  EXPECT_TRUE(fs::exists(books / "JOBNAMES.DAT"));
  EXPECT_FALSE(fs::exists(folder_ / "JOBNAMES.DAT"));
}

// tavro --version names the version the title shows.
TEST_F(ProgramTest, TheCommandsVersionIsTheTitles) {
  std::FILE* version = popen((std::string(TAVRO_BINARY) + " --version").c_str(), "r");
  ASSERT_NE(version, nullptr);
  char line[64] = {};
  const bool read = std::fgets(line, sizeof line, version) != nullptr;
  pclose(version);
  ASSERT_TRUE(read);
  std::string text = line;
  ASSERT_EQ(text.rfind("tavro ", 0), 0u) << text;
  text = text.substr(6, text.find('\n') - 6);
  start({});
  EXPECT_TRUE(shows("Version " + text + " ")) << text;
  type("\x03");
  ASSERT_TRUE(shows("Program Stop"));
  type("\x1b");
  expect_exit_with_terminal_restored(wait_for_exit(), 0);
}

// The stop window cannot be seen in a terminal smaller than the screen:
// Ctrl-C there ends the program as Esc in the stop window does.
TEST_F(ProgramTest, CtrlCEndsTheProgramInATerminalTooSmall) {
  start({}, 20, 60);
  ASSERT_TRUE(shows("this one is 60 x 20"));
  type("\r");  // other keys wait for a terminal large enough
  type("\x03");
  expect_exit_with_terminal_restored(wait_for_exit(), 0);
  for (const char* f : {"JOBNAMES.DAT", "JOBCOST.DAT", "JOBTRANS.DAT"}) {
    EXPECT_TRUE(fs::exists(folder_ / f)) << f;
    EXPECT_FALSE(fs::exists(folder_ / (std::string(f) + "-journal"))) << f << " closed";
  }
}

}  // namespace
