// Another copy's commit that lands in the middle of an operation, between
// its look at the file's change counter and its read: what the operation
// reads is that commit's state, and the rows the cursor read before it are
// not taken for it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "job_files.h"
#include "support/io_hook_vfs.h"

namespace files_test {
namespace {

using data::NAMKY;

// --- a VFS that runs a hook once, as SQLite is about to take a read lock ---

std::function<void()> before_read_lock;

int at_lock(test_support::Io io, const char*, int level) {
  if (io == test_support::Io::Lock && level == SQLITE_LOCK_SHARED && before_read_lock) {
    const std::function<void()> hook = std::move(before_read_lock);
    before_read_lock = nullptr;
    hook();
  }
  return SQLITE_OK;
}

const char* hook_vfs_name() { return test_support::io_hook_vfs(at_lock); }

// Another copy, started at once, that does its work when told to and says
// when it is done; its status is the work's.
class WaitingCopy {
 public:
  WaitingCopy(const std::string& folder, std::function<int(JobFiles&)> work) {
    if (pipe(go_) != 0 || pipe(done_) != 0) ADD_FAILURE() << "no pipe";
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      char byte = 0;
      if (read(go_[0], &byte, 1) != 1) _exit(80);
      JobFiles other(false, false, folder);
      for (files::RecordFile* file : {&other.names, &other.cost, &other.trans}) file->open();
      const int status = other.fs.error_code() == 0 ? work(other) : 90;
      if (write(done_[1], "!", 1) != 1) _exit(81);
      _exit(status);
    }
  }
  ~WaitingCopy() {
    for (int fd : {go_[0], go_[1], done_[0], done_[1]}) close(fd);
  }
  // Lets it work and waits until it is done.
  void run() {
    char byte = 0;
    if (write(go_[1], "!", 1) != 1 || read(done_[0], &byte, 1) != 1) ADD_FAILURE() << "no answer";
  }
  int status() {
    close(go_[1]);  // a copy never told to work ends now
    go_[1] = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
  }

 private:
  int go_[2] = {-1, -1};
  int done_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// The cursor reads on from A1 (its look-ahead is B1) when GET by number
// reads A1 again, and another copy has just renumbered it Z1: GET reads Z1,
// and the next NEXT reads on from where the position was, at B1.
TEST(LandingCommit, AGetThatReadsAnotherCopysNewKeyLeavesTheCursorsOldRowsBehind) {
  JobFiles j(false, false);
  j.fs.set_vfs(hook_vfs_name());
  for (files::RecordFile* f : {&j.names, &j.cost, &j.trans}) f->create();
  for (const char* job : {"A1", "B1"}) j.add(nam(job));
  j.names.set(NAMKY);
  j.names.next();
  ASSERT_EQ(j.NAM.JOBNO.trimmed(), "A1");
  WaitingCopy other(j.path, [](JobFiles& o) {
    o.NAM.JOBNO = "A1";
    o.names.get(NAMKY);
    o.NAM.JOBNO = "Z1";
    o.names.put();
    return o.fs.error_code();
  });
  before_read_lock = [&] { other.run(); };
  j.names.get_record(1);
  EXPECT_EQ(before_read_lock, nullptr) << "the hook did not run";
  ASSERT_EQ(j.fs.error_code(), 0);
  EXPECT_EQ(j.NAM.JOBNO.trimmed(), "Z1");
  EXPECT_EQ(other.status(), 0);
  j.names.next();
  EXPECT_EQ(j.fs.error_code(), 0);
  EXPECT_EQ(j.NAM.JOBNO.trimmed(), "B1");
}

// NEXT takes B1 from the rows read ahead and reads on after it just as
// another copy deletes B1: the rows read on are of the state without B1,
// and the scan goes on from B1's place.
TEST(LandingCommit, ARecordDeletedAsTheScanReadsOnAfterItLeavesTheScanWhole) {
  JobFiles j(false, false);
  j.fs.set_vfs(hook_vfs_name());
  for (files::RecordFile* f : {&j.names, &j.cost, &j.trans}) f->create();
  for (const char* job : {"A1", "B1", "C1", "D1"}) j.add(nam(job));
  j.names.set(NAMKY);
  j.names.next();
  ASSERT_EQ(j.NAM.JOBNO.trimmed(), "A1");
  WaitingCopy other(j.path, [](JobFiles& o) {
    o.NAM.JOBNO = "B1";
    o.names.get(NAMKY);
    o.names.del();
    return o.fs.error_code();
  });
  before_read_lock = [&] { other.run(); };
  std::vector<std::string> read;
  for (j.names.next(); j.fs.error_code() == 0; j.names.next())
    read.push_back(j.NAM.JOBNO.trimmed());
  EXPECT_EQ(before_read_lock, nullptr) << "the hook did not run";
  EXPECT_EQ(other.status(), 0);
  EXPECT_EQ(read, (std::vector<std::string>{"B1", "C1", "D1"}));
  EXPECT_EQ(j.names.records(), 3);
}

}  // namespace
}  // namespace files_test
