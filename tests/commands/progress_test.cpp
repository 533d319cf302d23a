// A long command's progress: on standard error when it is a terminal (a
// pseudo-terminal here), ended with "done."; nothing with --quiet, nothing
// when standard error is a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "command_fixture.h"
#include "posting/posting.h"

namespace {

using commands_test::CommandTest;
using commands_test::read_file;

struct OnTerminal {
  int status = -1;
  std::string terminal;  // what came to the terminal, its line ends as CR LF
  std::string out;
};

// Runs tavro in `dir` with standard error on a new pseudo-terminal and
// standard output in a file.
OnTerminal with_stderr_on_a_terminal(const std::string& dir, const std::vector<std::string>& args) {
  OnTerminal r;
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return r;
  const std::string out = dir + "/.progress-out";
  std::vector<char*> argv{const_cast<char*>(TAVRO_BINARY)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(file, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    close(master);
    execv(TAVRO_BINARY, argv.data());
    _exit(127);
  }
  close(slave);
  char buf[4096];
  // The read ends with EIO once the child, the last holder of the terminal, has gone.
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) r.terminal.append(buf, size_t(n));
  close(master);
  int raw = 0;
  waitpid(child, &raw, 0);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read_file(out);
  std::remove(out.c_str());
  return r;
}

TEST_F(CommandTest, ProgressShowsOnATerminalOnly) {
  close_files();
  // Three runs import it (on a terminal, plain, quiet): each time new jobs.
  const auto jobs_csv = [this](int run) {
    std::ofstream(dir_ + "/jobs.csv")
        << "JOBNO,NAME,OWNER\r\nN" << run << "A,X,Y\r\nN" << run << "B,X,Y\r\n";
  };
  const struct {
    std::vector<std::string> args;
    std::string start;
    std::string end;
  } cases[] = {
      {{"export", "costs", "-o", "costs.csv"},
       "\rExporting costs:   0% (0/10)",
       "\rExporting costs: 100% (10/10), done.\r\n"},
      {{"import", "jobs", "jobs.csv"},
       "\rImporting jobs:   0% (0/2)",
       "\rImporting jobs: 100% (2/2), done.\r\n"},
      {{"check"}, "\rChecking files:   0% (0/4)", "\rChecking files: 100% (4/4), done.\r\n"},
      {{"backup", "--force", "copy"},
       "\rBacking up files:   0% (0/4)",
       "\rBacking up files: 100% (4/4), done.\r\n"},
  };
  int run = 0;
  for (const auto& c : cases) {
    jobs_csv(++run);
    const OnTerminal shown = with_stderr_on_a_terminal(dir_, c.args);
    EXPECT_EQ(shown.status, 0) << c.args[0] << shown.terminal;
    EXPECT_EQ(shown.terminal.substr(0, c.start.size()), c.start) << c.args[0];
    ASSERT_GE(shown.terminal.size(), c.end.size()) << c.args[0];
    EXPECT_EQ(shown.terminal.substr(shown.terminal.size() - c.end.size()), c.end) << c.args[0];
    // The command's own output is what it is without a terminal.
    std::string command =
        "cd " + commands_test::quoted(dir_) + " && " + commands_test::quoted(TAVRO_BINARY);
    for (const std::string& a : c.args) command += " " + commands_test::quoted(a);
    jobs_csv(++run);
    const int raw = std::system((command + " >plain.out 2>plain.err").c_str());
    EXPECT_EQ(WEXITSTATUS(raw), 0) << c.args[0];
    EXPECT_EQ(read_file(dir_ + "/plain.err"), "") << c.args[0];
    EXPECT_EQ(shown.out, read_file(dir_ + "/plain.out")) << c.args[0];

    std::vector<std::string> quiet = {"--quiet"};
    quiet.insert(quiet.end(), c.args.begin(), c.args.end());
    jobs_csv(++run);
    const OnTerminal hidden = with_stderr_on_a_terminal(dir_, quiet);
    EXPECT_EQ(hidden.status, 0) << c.args[0];
    EXPECT_EQ(hidden.terminal, "") << c.args[0];
  }
}

TEST_F(CommandTest, AnUndoOfAPostingRunShowsItsProgress) {
  ASSERT_EQ(posting::post_transactions(app()).posted, 5);
  close_files();
  const OnTerminal r = with_stderr_on_a_terminal(dir_, {"undo-posting"});
  EXPECT_EQ(r.status, 0) << r.terminal;
  EXPECT_EQ(r.terminal,
            "\rTaking back run 1:   0% (0/5)\rTaking back run 1: 100% (5/5), done.\r\n");
  EXPECT_EQ(r.out,
            "took back run 1: 5 transactions to JOBTRANS.DAT, 4 job cost records restored\n");
}

// A command that fails ends the progress line, so that its message starts
// a line of its own.
TEST_F(CommandTest, AFailureEndsTheProgressLine) {
  close_files();
  ASSERT_EQ(mkdir((dir_ + "/copy").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_ + "/copy/JOBCOST.DAT").c_str(), 0755), 0);  // no file goes there
  const OnTerminal r = with_stderr_on_a_terminal(dir_, {"backup", "--force", "copy"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.terminal.find(", done."), std::string::npos) << r.terminal;
  EXPECT_NE(r.terminal.find("(0/4)\r\ntavro: backup to copy failed"), std::string::npos)
      << r.terminal;
}

// An import that finds a refused row ends its progress line there: the
// refusals follow on lines of their own, and no progress is drawn after.
TEST_F(CommandTest, ARefusedRowEndsTheProgressLine) {
  close_files();
  std::ofstream(dir_ + "/jobs.csv") << "JOBNO,NAME\nR1,X\nR2,\nR3,\n";
  const OnTerminal r = with_stderr_on_a_terminal(dir_, {"import", "jobs", "jobs.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.terminal,
            "\rImporting jobs:   0% (0/3)\rImporting jobs:  33% (1/3)\r\n"
            "jobs.csv:3: NAME: is required\r\n"
            "jobs.csv:4: NAME: is required\r\n"
            "tavro: nothing was imported\r\n");
}

}  // namespace
