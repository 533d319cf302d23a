// A reading command sees the data folder at one moment: a group that the
// screens commit while it reads lands wholly after what it shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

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
