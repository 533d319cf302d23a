// tavro print: the screens' bytes for each of the nine reports, appended to
// the printer spool, several jobs' reports in one run, and the command
// line's refusals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "command_fixture.h"
#include "reports/goldens.h"

namespace {

using commands_test::CommandTest;
using commands_test::read_file;
using commands_test::run_tavro;
using reports_test::golden_diff;

// Runs the print command for the nine reports and compares the bytes it produces with the stored
// golden texts. By default a report is added to the end of PRINTER.PRN in the data folder, and -o
// sends it to a file or to standard output instead. The runs that are compared with goldens fix
// the date, so the bytes do not depend on the day of the test. Further tests check that two
// reports follow each other in the spool, that a held spool makes the command wait, and that
// refused command lines leave no spool behind.
struct PrintCase {
  std::vector<std::string> args;
  const char* golden;
};

TEST_F(CommandTest, EachReportPrintsTheScreensBytes) {
  // The cases below start the binary through the shell and not through tavro(), so the files have
  // to be closed here.
  close_files();
  // Both kinds of report name are covered, such as type-quantities and PRCNTPRT, as well as a job
  // and a type typed in small letters.
  const PrintCase cases[] = {
      {{"quantities", "--job", "J1"}, kGoldenQTY},
      {{"PRCNTPRT", "--job", "j1"}, kGoldenPRC},
      {{"type-quantities", "--job", "J1", "--type", "E"}, kGoldenTYQ},
      {{"type-percentages", "--job", "J1", "--type", "e"}, kGoldenTPC},
      {{"amounts", "--job", "J1"}, kGoldenAMT},
      {{"cost-listing", "--job", "J1"}, kGoldenJCL},
      {{"names"}, kGoldenNAM},
      {{"transactions-by-job"}, kGoldenTRN},
      {{"TRANREFLST"}, kGoldenREF},
  };
  const std::string printer = dir_ + "/PRINTER.PRN";
  for (const PrintCase& c : cases) {
    // Reports append, so without this the second case would be compared with two reports in one
    // file.
    std::remove(printer.c_str());
    std::string command = "print";
    for (const std::string& a : c.args) command += " " + a;
    // run_tavro takes a fixed list; the case's arguments go through the shell.
    const int raw = std::system(("cd " + commands_test::quoted(dir_) + " && " +
                                 commands_test::quoted(TAVRO_BINARY) + " " + command +
                                 " --date 2026-01-05 >/dev/null 2>&1")
                                    .c_str());
    EXPECT_EQ(WEXITSTATUS(raw), 0) << command;
    EXPECT_EQ(golden_diff(c.golden, read_file(printer)), "") << command;
  }
}

TEST_F(CommandTest, ReportsAppendToTheSpoolOrGoToTheFileGiven) {
  auto first = tavro({"print", "names", "--date", "2026-01-05"});
  auto second = tavro({"print", "quantities", "--job", "J1", "--date", "2026-01-05"});
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(second.status, 0) << second.err;
  const std::string both = read_file(dir_ + "/PRINTER.PRN");
  const auto to_stdout = tavro({"print", "names", "--date", "2026-01-05", "-o", "-"});
  EXPECT_EQ(golden_diff(kGoldenNAM, to_stdout.out), "");
  const auto to_file = tavro({"print", "names", "--date", "2026-01-05", "-o", "names.prn"});
  EXPECT_EQ(golden_diff(kGoldenNAM, read_file(dir_ + "/names.prn")), "");
  // The standard output copy gives the length of the first report: the spool must start with
  // exactly those bytes, and what follows must be the second report alone.
  EXPECT_EQ(both.substr(0, to_stdout.out.size()), to_stdout.out);
  EXPECT_EQ(golden_diff(kGoldenQTY, both.substr(to_stdout.out.size())), "");
  // The spool is left as the two reports made it.
  EXPECT_EQ(read_file(dir_ + "/PRINTER.PRN"), both);
}

// Runs `tavro ARGS...` in `dir`: its exit status, its standard output in `out`.
int run_with(const std::string& dir, const std::vector<std::string>& args, std::string& out) {
  std::string command =
      "cd " + commands_test::quoted(dir) + " && " + commands_test::quoted(TAVRO_BINARY);
  for (const std::string& a : args) command += " " + commands_test::quoted(a);
  const int raw = std::system((command + " </dev/null >.out 2>.err").c_str());
  out = read_file(dir + "/.out");
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Several --job, or --all-jobs, print each job's report once, one after the
// other in the jobs' key order (a-z folded: "a1" before "A2"), with the
// bytes the job's report has when printed alone; -o FILE holds them all.
TEST_F(CommandTest, SeveralJobsPrintOneRunOfEachJobsReportInKeyOrder) {
  add_name("a1", "DOCK REPAIR", "HARBOR AUTHORITY");
  add_name("A2", "TOWN HALL ROOF", "TOWN OF ESTON");
  add_cost({"A2", 1, 1, "E", "SHINGLES", "SQ", 40, 6000, 0.25, 12, 1900});
  close_files();
  const std::vector<std::string> all = {"a1", "A2", "A7", "J1", "Z10"};
  const struct {
    std::vector<std::string> args;    // after "print"
    std::vector<std::string> report;  // the report as each job prints alone
    std::vector<std::string> alone;   // the jobs in the order expected
  } cases[] = {
      {{"quantities", "--job", "Z10", "--job", "a1", "--job", "J1"},
       {"quantities"},
       {"a1", "J1", "Z10"}},
      {{"--job", "j1", "amounts", "--job", "A7", "--job", "J1"}, {"amounts"}, {"A7", "J1"}},
      {{"quantities", "--all-jobs"}, {"quantities"}, all},
      {{"type-percentages", "--type", "e", "--all-jobs"}, {"type-percentages", "--type", "E"}, all},
      {{"cost-listing", "--all-jobs"}, {"cost-listing"}, all},
  };
  const std::vector<std::string> dated = {"--date", "2026-01-05", "-o"};
  for (const auto& c : cases) {
    const std::string& name = c.report[0];
    std::string expected;
    for (const std::string& job : c.alone) {
      std::vector<std::string> alone = {"print", "--job", job};
      alone.insert(alone.end(), c.report.begin(), c.report.end());
      alone.insert(alone.end(), dated.begin(), dated.end());
      alone.push_back("-");
      std::string bytes;
      ASSERT_EQ(run_with(dir_, alone, bytes), 0) << name << " " << job;
      expected += bytes;
    }
    std::vector<std::string> together = {"print"};
    together.insert(together.end(), c.args.begin(), c.args.end());
    together.insert(together.end(), dated.begin(), dated.end());
    together.push_back("-");
    std::string out;
    EXPECT_EQ(run_with(dir_, together, out), 0) << name;
    EXPECT_EQ(out, expected) << name;
    // A file given with -o is begun afresh once, then holds every report.
    together.back() = "all.prn";
    std::ofstream(dir_ + "/all.prn") << "AN EARLIER REPORT\r\n";
    EXPECT_EQ(run_with(dir_, together, out), 0) << name;
    EXPECT_EQ(read_file(dir_ + "/all.prn"), expected) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/PRINTER.PRN"));
}

// Runs tavro in `dir` with its standard output one end of a socket pair, as
// a service that hands a client's socket to the program would; returns what
// came through the socket and sets `status`.
std::string through_a_socket(const std::string& dir, const std::vector<std::string>& args,
                             int& status) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return "socketpair failed";
  const pid_t child = fork();
  if (child == 0) {
    dup2(pair[1], STDOUT_FILENO);
    close(pair[0]);
    close(pair[1]);
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char*> argv{const_cast<char*>(TAVRO_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TAVRO_BINARY, argv.data());
    _exit(127);
  }
  close(pair[1]);
  std::string bytes;
  char buf[4096];
  for (ssize_t n; (n = read(pair[0], buf, sizeof buf)) > 0;) bytes.append(buf, n);
  close(pair[0]);
  int raw = 0;
  waitpid(child, &raw, 0);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return bytes;
}

// -o - writes to the standard output the program was given, where it
// stands: inside a shared redirect the next command's output follows the
// report, and a socket takes it as a pipe does.
TEST_F(CommandTest, AReportToStandardOutputGoesWhereItStands) {
  close_files();
  // What each report is, as written to a file of its own.
  ASSERT_EQ(run_tavro(dir_, {"print", "names", "--date", "2026-01-05", "-o", "names.prn"}).status,
            0);
  ASSERT_EQ(run_tavro(dir_, {"forecast", "--format", "print", "-o", "forecast.prn"}).status, 0);
  const std::string names = read_file(dir_ + "/names.prn");
  const std::string forecast = read_file(dir_ + "/forecast.prn");
  ASSERT_EQ(golden_diff(kGoldenNAM, names), "");
  ASSERT_NE(forecast.find("COST FORECAST"), std::string::npos);
  const struct {
    std::vector<std::string> args;
    std::string report;
  } cases[] = {
      {{"print", "names", "--date", "2026-01-05", "-o", "-"}, names},
      {{"forecast", "--format", "print", "-o", "-"}, forecast},
      {{"forecast", "--format", "print", "--output", "-"}, forecast},
  };
  for (const auto& c : cases) {
    std::string command = commands_test::quoted(TAVRO_BINARY);
    for (const std::string& a : c.args) command += " " + commands_test::quoted(a);
    const int raw = std::system(("cd " + commands_test::quoted(dir_) + " && { printf before; " +
                                 command + "; echo next; } >shared 2>err")
                                    .c_str());
    EXPECT_EQ(WEXITSTATUS(raw), 0) << command << read_file(dir_ + "/err");
    const std::string shared = read_file(dir_ + "/shared");
    EXPECT_EQ(shared, "before" + c.report + "next\n") << command;
    int status = -1;
    const std::string socket = through_a_socket(dir_, c.args, status);
    EXPECT_EQ(status, 0) << command;
    EXPECT_EQ(socket, c.report) << command;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/PRINTER.PRN"));
  // A standard output that takes nothing is named as such.
  const int full =
      std::system(("cd " + commands_test::quoted(dir_) + " && " +
                   commands_test::quoted(TAVRO_BINARY) + " print names -o - >/dev/full 2>err")
                      .c_str());
  EXPECT_EQ(WEXITSTATUS(full), 4);
  EXPECT_EQ(read_file(dir_ + "/err"), "tavro: cannot write the report to standard output\n");
}

// A report is appended under the spool's lock: while another report holds
// PRINTER.PRN, the command waits, and its pages follow the other's whole.
TEST_F(CommandTest, AReportWaitsForTheSpoolAnotherHolds) {
  close_files();
  const std::string printer = dir_ + "/PRINTER.PRN";
  // O_CLOEXEC matters for the lock: flock belongs to the open file, so a copy of the descriptor
  // inherited by the background shell would keep the lock after the close below, and the command
  // would wait for itself.
  const int fd = ::open(printer.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const std::string done = dir_ + "/done";
  // The & lets std::system() return while the command still waits. The marker file is touched once
  // the binary has ended, whatever its status.
  const std::string command = "cd " + commands_test::quoted(dir_) + " && (" +
                              commands_test::quoted(TAVRO_BINARY) +
                              " print names --date 2026-01-05; touch done) >/dev/null 2>&1 &";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Gives a command that ignored the lock time to print and be caught by the next two checks.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(std::filesystem::exists(done));
  EXPECT_EQ(read_file(printer), "");
  const std::string other = "THE OTHER REPORT\r\n";
  ASSERT_EQ(::write(fd, other.data(), other.size()), static_cast<ssize_t>(other.size()));
  ::close(fd);  // releases the lock
  // Polls for up to 500 * 10 ms, about 5 s, and stops as soon as the marker appears.
  for (int i = 0; i < 500 && !std::filesystem::exists(done); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(done));
  const std::string bytes = read_file(printer);
  // This has to be an ASSERT: with fewer bytes than the other report, the substr below would
  // throw.
  ASSERT_EQ(bytes.substr(0, other.size()), other);
  EXPECT_EQ(golden_diff(kGoldenNAM, bytes.substr(other.size())), "");
}

TEST_F(CommandTest, RefusalsPrintNothing) {
  const struct {
    std::initializer_list<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"print", "quantities"}, 2, "needs --job"},
      {{"print", "type-quantities", "--job", "J1"}, 2, "needs --type"},
      {{"print", "names", "--job", "J1"}, 2, "takes no --job"},
      {{"print", "amounts", "--job", "J1", "--type", "E"}, 2, "takes no --type"},
      {{"print", "balance-sheet"}, 2, "no report is named balance-sheet"},
      {{"print", "names", "--date", "2026-02-30"}, 2, "is no date"},
      {{"print", "quantities", "--job", "NOPE"}, 1, "job NOPE is not on file"},
      {{"print", "quantities", "--job", "TOOLONG"}, 1, "not on file"},
      {{"print", "type-quantities", "--job", "J1", "--type", "X"}, 1, "not one of E L M S"},
      {{"print", "quantities", "--all-jobs", "--job", "J1"}, 2, "give it without --job"},
      {{"print", "names", "--all-jobs"}, 2, "takes no --all-jobs"},
      {{"print", "transactions-by-job", "--job", "J1", "--job", "A7"}, 2, "takes no --job"},
      {{"print", "quantities", "--job", "J1", "--job", "NOPE"}, 1, "job NOPE is not on file"},
      {{"print", "type-quantities", "--all-jobs", "--type", "X"}, 1, "not one of E L M S"},
  };
  for (const auto& c : cases) {
    const auto r = tavro(c.args);
    EXPECT_EQ(r.status, c.status) << *(c.args.begin() + 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/PRINTER.PRN"));
}

}  // namespace
