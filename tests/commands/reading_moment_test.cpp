// A reading command sees the data folder at one moment: a group that the
// screens commit while it reads lands wholly after what it shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "command_fixture.h"
#include "reports/goldens.h"

namespace {

using commands_test::CommandTest;
using commands_test::read_file;
using reports_test::golden_diff;
using std::chrono::milliseconds;

// True once some process waits for a flock on `path` (a "->" line of /proc/locks).
bool flock_waited_for(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos)
      return true;
  }
  return false;
}

class ReadingMoment : public CommandTest {
 protected:
  // The folder opened again as the screens open it.
  void reopen() {
    app_ = std::make_unique<data::App>(*screen_, dir_);
    app_->fs.set_durable(false);
    for (files::RecordFile* f : app_->job_files()) {
      f->open();
      ASSERT_EQ(app_->fs.error_code(), 0) << f->def().filename;
    }
  }

  // The screens rename job J1 and change the actual cost of its item 3/1/L,
  // in one group.
  bool rename_and_charge_j1() {
    files::Group group(app().fs);
    app().NAM.JOBNO = "J1";
    app().JOBNAMES.get(data::NAMKY);
    app().NAM.NAME = "HARBOR BRIDGE II";
    app().JOBNAMES.put();
    app().COS.JOBNO = "J1";
    app().COS.ITEM = 3;
    app().COS.SUB = 1;
    app().COS.TYPE = "L";
    app().JOBCOST.get(data::COSNDX);
    app().COS.ACTAMT = 400;
    app().JOBCOST.put();
    EXPECT_EQ(app().fs.error_code(), 0);
    return group.commit();
  }
};

// Starts `tavro ARGS...` in `dir` with its standard output into a pipe of
// one page, which the caller reads (or leaves full); returns the pid.
pid_t start_tavro(const std::string& dir, const std::vector<std::string>& args, int& out_fd) {
  int p[2];
  if (pipe(p) != 0) return -1;
  fcntl(p[0], F_SETPIPE_SZ, 4096);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], STDOUT_FILENO);
    const int null = ::open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(TAVRO_BINARY), const_cast<char*>("-C"),
                            const_cast<char*>(dir.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TAVRO_BINARY, argv.data());
    _exit(127);
  }
  ::close(p[1]);
  out_fd = p[0];
  return pid;
}

// Waits until the pipe of one page holds a page: its writer is stopped in a
// write, as it must be since an export writes far more. No deadline: how
// long the export takes to get there is the machine's business; false only
// when the writer ended without filling it.
bool pipe_full(int fd, pid_t writer) {
  for (;;) {
    int held = 0;
    if (ioctl(fd, FIONREAD, &held) == 0 && held >= 4096) return true;
    int status = 0;
    if (waitpid(writer, &status, WNOHANG) == writer) return false;
    std::this_thread::yield();
  }
}

std::string read_to_end(int fd) {
  std::string all;
  char buf[8192];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    all.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return all;
}

// An export whose output is taken slowly (a pipe nobody reads for a while)
// is still of one moment: a group that changes the first and the last
// transaction, committed while the export's output stands still, shows in
// neither or both. The export here shows the folder before the group.
TEST_F(ReadingMoment, AnExportTakenSlowlyShowsNoHalfOfAGroup) {
  {
    files::Group many(app().fs);
    for (int i = 0; i < 2000; ++i)
      add_trans({"M1", static_cast<int16_t>(i), 1, "E", "MANY", "ROWS", "EA", "M", 0, 1, 1});
    ASSERT_TRUE(many.commit());
  }
  const auto before = tavro({"export", "transactions"});
  ASSERT_EQ(before.status, 0) << before.err;

  int out = -1;
  const pid_t pid = start_tavro(dir_, {"export", "transactions"}, out);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(pipe_full(out, pid)) << "the export ended without filling its pipe";
  reopen();
  // Stopped in its write, the export holds no lock of the folder: the group
  // must not meet a busy file at all, so it gives up at the first.
  app().fs.set_busy_handler([](const files::BusyWait&) { return false; });
  {
    files::Group group(app().fs);
    app().JOBTRANS.set(data::TRNDX);
    app().JOBTRANS.next();
    app().TRN.TAMT = 111;
    app().JOBTRANS.put();
    app().JOBTRANS.set(data::TRNDX);
    app().JOBTRANS.previous();
    app().TRN.TAMT = 999;
    app().JOBTRANS.put();
    ASSERT_EQ(app().fs.error_code(), 0);
    EXPECT_TRUE(group.commit());
  }
  const std::string shown = read_to_end(out);
  int status = -1;
  waitpid(pid, &status, 0);
  EXPECT_EQ(status, 0);
  // The first record and the last, as the export shows them.
  auto ends = [](const std::string& csv) {
    const std::size_t first = csv.find('\n') + 1;
    const std::size_t last = csv.rfind('\n', csv.size() - 2) + 1;
    return csv.substr(first, csv.find('\n', first) + 1 - first) + csv.substr(last);
  };
  EXPECT_EQ(ends(shown), ends(before.out));
  EXPECT_TRUE(shown == before.out) << "the export shows a state the folder never held";
}

// The print command reads the job's name, then waits for the printer spool
// that another report holds, then reads the job's cost records. A group
// committed while it waits must not show in half: the report is of the folder
// before the group, and the group's commit waits for the report to end.
TEST_F(ReadingMoment, AReportWaitingForThePrinterShowsNoHalfOfAGroup) {
  close_files();
  const std::string printer = dir_ + "/PRINTER.PRN";
  int spool = ::open(printer.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(spool, 0);
  ASSERT_EQ(flock(spool, LOCK_EX), 0);
  const std::string status = dir_ + "/status";
  const std::string command = "cd " + commands_test::quoted(dir_) + " && (" +
                              commands_test::quoted(TAVRO_BINARY) +
                              " print amounts --job J1 --date 2026-01-05 2>/dev/null;"
                              " echo $? >status.tmp; mv status.tmp status) &";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (int i = 0; i < 500 && !flock_waited_for(printer); ++i)
    std::this_thread::sleep_for(milliseconds(10));
  ASSERT_TRUE(flock_waited_for(printer)) << "the report never waited for the spool";

  reopen();
  // The files are held by the report: the spool is let go so that it ends.
  auto release_spool = [&spool] {
    if (spool >= 0) ::close(spool);
    spool = -1;
  };
  app().fs.set_busy_handler([&](const files::BusyWait& w) {
    release_spool();
    return w.waited < milliseconds(10000);
  });
  EXPECT_TRUE(rename_and_charge_j1());
  release_spool();
  for (int i = 0; i < 1000 && !std::filesystem::exists(status); ++i)
    std::this_thread::sleep_for(milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(status));
  EXPECT_EQ(read_file(status), "0\n");
  EXPECT_EQ(golden_diff(kGoldenAMT, read_file(printer)), "");
}

}  // namespace
