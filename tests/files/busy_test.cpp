// Waiting for a data file that another program holds: a write or a group's
// commit waits while a reader keeps a transaction open, goes on when it ends
// with nothing lost, and when the busy handler gives up fails cleanly (code
// 5, nothing written, the group rolled back) instead of halting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "job_files.h"
#include "support/file_reader.h"

namespace files_test {
namespace {

using busy_test::OtherProgram;
using data::COSNDX;
using data::TRNDX;
using std::chrono::milliseconds;

// What the busy handler was told, and how it answers: go on until `give_up_after`
// (never when zero), ending the other program once `end_after` has passed.
struct Waits {
  std::vector<files::BusyWait> seen{};
  milliseconds give_up_after{0};
  milliseconds end_after{0};
  OtherProgram* other = nullptr;

  files::BusyHandler handler() {
    return [this](const files::BusyWait& w) {
      seen.push_back(w);
      if (w.over) return false;
      if (other && end_after.count() > 0 && w.waited >= end_after) other->end();
      return give_up_after.count() == 0 || w.waited < give_up_after;
    };
  }
  long calls_over() const {
    long n = 0;
    for (const auto& w : seen) n += w.over;
    return n;
  }
};

std::string count_in(const JobFiles& j, const char* file) {
  return query_file(j.file(file), "SELECT count(*) FROM records");
}

bool journal_left(const JobFiles& j, const char* file) {
  return std::filesystem::exists(j.file(std::string(file) + "-journal"));
}

TEST(BusyFile, AddWaitsForAReaderAndIsWrittenWhenItEnds) {
  JobFiles j;
  OtherProgram reader = OtherProgram::reading(j.file("JOBNAMES.DAT"));
  Waits waits{.end_after = milliseconds(40), .other = &reader};
  j.fs.set_busy_handler(waits.handler());
  j.add(nam("J1", "FIRST"));
  EXPECT_FALSE(j.fs.wait_given_up());
  ASSERT_GE(waits.seen.size(), 3u);
  for (std::size_t i = 0; i < waits.seen.size(); ++i) {
    EXPECT_EQ(waits.seen[i].file, "JOBNAMES.DAT");
    if (i > 0) {
      EXPECT_GE(waits.seen[i].waited, waits.seen[i - 1].waited);
    }
  }
  // The last call says the wait is over, and only it.
  EXPECT_TRUE(waits.seen.back().over);
  EXPECT_EQ(waits.calls_over(), 1);
  EXPECT_GE(waits.seen[waits.seen.size() - 2].waited, milliseconds(40));
  EXPECT_EQ(count_in(j, "JOBNAMES.DAT"), "1");
  EXPECT_EQ(j.names.pointer(), 1);
}

TEST(BusyFile, AWriteGivenUpReportsAccessDeniedAndWritesNothing) {
  JobFiles j;
  j.add(nam("A1"));
  OtherProgram reader = OtherProgram::reading(j.file("JOBNAMES.DAT"));
  Waits waits{.give_up_after = milliseconds(20)};
  j.fs.set_busy_handler(waits.handler());

  j.NAM = nam("B2");
  j.names.add();
  EXPECT_EQ(j.fs.error_code(), 5);
  EXPECT_EQ(j.fs.error_text(), "ACCESS DENIED");
  EXPECT_TRUE(j.fs.wait_given_up());
  EXPECT_EQ(waits.calls_over(), 1);
  EXPECT_EQ(j.names.records(), 1);
  // The record given up on stays the current one: a DELETE given up leaves it too.
  j.NAM = nam("A1");
  j.names.get(data::NAMKY);
  j.names.del();
  EXPECT_EQ(j.fs.error_code(), 5);
  EXPECT_EQ(j.names.pointer(), 1);
  reader.end();
  EXPECT_EQ(count_in(j, "JOBNAMES.DAT"), "1");
  EXPECT_FALSE(journal_left(j, "JOBNAMES.DAT"));

  // Once the reader is gone the same writes go through, numbers as before.
  j.names.del();
  EXPECT_EQ(j.fs.error_code(), 0);
  EXPECT_FALSE(j.fs.wait_given_up());
  j.add(nam("B2"));
  EXPECT_EQ(j.names.pointer(), 1);  // the number just freed
  EXPECT_EQ(j.job_numbers(), (std::vector<std::string>{"B2"}));
}

TEST(BusyFile, WithoutAHandlerAWaitEndsAfterTwoSecondsWithAHalt) {
  JobFiles j;
  OtherProgram reader = OtherProgram::reading(j.file("JOBNAMES.DAT"));
  const auto start = std::chrono::steady_clock::now();
  const files::Halt h = expect_halt([&] { j.add(nam("J1")); });
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(1900));
  EXPECT_EQ(h.message, "ERROR IN ADD");
  EXPECT_EQ(h.code, 5);
}

// A posting step in a group over JOBCOST.DAT and JOBTRANS.DAT, with a reader
// on JOBTRANS.DAT: the commit takes JOBCOST.DAT's lock, then waits for the other.
class BusyGroup : public ::testing::Test {
 protected:
  BusyGroup() {
    j.add(cos("J1", 1, 1, "E"));
    j.add(trn("J1", 1, 1, "E", "R1", 5));
    j.add(trn("J1", 1, 1, "E", "R2", 7));
  }
  void post_first() {
    j.fs.begin_group();
    j.trans.set(TRNDX);
    j.trans.next();
    j.COS = cos("J1", 1, 1, "E");
    j.cost.get(COSNDX);
    j.COS.ACTAMT += j.TRN.TAMT;
    j.cost.put();
    j.trans.del();
    ASSERT_EQ(j.fs.error_code(), 0);
  }
  void expect_unposted() {
    EXPECT_FALSE(j.fs.in_group());
    EXPECT_EQ(j.trans.records(), 2);
    EXPECT_EQ(count_in(j, "JOBTRANS.DAT"), "2");
    EXPECT_EQ(query_file(j.file("JOBCOST.DAT"), "SELECT ACTAMT FROM records"), "0.0");
    for (const char* f : {"JOBCOST.DAT", "JOBTRANS.DAT"}) {
      EXPECT_FALSE(journal_left(j, f)) << f;
      EXPECT_EQ(integrity(j.file(f)), "ok") << f;
    }
  }
  // The run goes on afterwards: the same step commits.
  void expect_posting_goes_on() {
    post_first();
    EXPECT_TRUE(j.fs.commit_group());
    EXPECT_EQ(count_in(j, "JOBTRANS.DAT"), "1");
    EXPECT_EQ(query_file(j.file("JOBCOST.DAT"), "SELECT ACTAMT FROM records"), "5.0");
  }
  JobFiles j;
};

TEST_F(BusyGroup, CommitWaitsAndCommitsEverythingWhenTheReaderEnds) {
  OtherProgram reader = OtherProgram::reading(j.file("JOBTRANS.DAT"));
  Waits waits{.end_after = milliseconds(30), .other = &reader};
  j.fs.set_busy_handler(waits.handler());
  post_first();
  EXPECT_TRUE(j.fs.commit_group());
  ASSERT_FALSE(waits.seen.empty());
  // Which of the two files the reader in this process holds cannot be told.
  EXPECT_EQ(waits.seen.front().file, "the data files");
  EXPECT_EQ(count_in(j, "JOBTRANS.DAT"), "1");
  EXPECT_EQ(query_file(j.file("JOBCOST.DAT"), "SELECT ACTAMT FROM records"), "5.0");
}

TEST_F(BusyGroup, CommitGivenUpRollsTheGroupBackAndReportsAccessDenied) {
  {
    OtherProgram reader = OtherProgram::reading(j.file("JOBTRANS.DAT"));
    Waits waits{.give_up_after = milliseconds(20)};
    j.fs.set_busy_handler(waits.handler());
    post_first();
    EXPECT_FALSE(j.fs.commit_group());
    EXPECT_EQ(j.fs.error_code(), 5);
    EXPECT_TRUE(j.fs.wait_given_up());
    EXPECT_EQ(waits.calls_over(), 1);
    expect_unposted();
  }
  expect_posting_goes_on();
}

struct Quit {};

TEST_F(BusyGroup, AHandlerThatThrowsEndsTheWaitAndTheCommitThrowsItAfterTheRollback) {
  {
    OtherProgram reader = OtherProgram::reading(j.file("JOBTRANS.DAT"));
    j.fs.set_busy_handler([](const files::BusyWait& w) {
      if (!w.over) throw Quit{};
      return false;
    });
    post_first();
    EXPECT_THROW(j.fs.commit_group(), Quit);
    expect_unposted();
  }
  j.fs.set_busy_handler({});
  expect_posting_goes_on();
}

// A wait given up that fails no statement (SQLite spilling the pages of a
// large group goes on in memory) still gives up the group: its commit fails
// at once, even with the reader gone.
TEST_F(BusyGroup, AGroupWhoseWaitWasGivenUpNeverCommits) {
  OtherProgram reader = OtherProgram::reading(j.file("JOBCOST.DAT"));
  Waits waits{.give_up_after = milliseconds(1)};
  j.fs.set_busy_handler(waits.handler());
  j.fs.begin_group();
  int added = 0;
  while (!j.fs.wait_given_up() && added < 200000) {
    j.COS = cos("J" + std::to_string(added / 1000), added % 1000, 0, "M");
    j.cost.add();
    ASSERT_EQ(j.fs.error_code(), 0);
    ++added;
  }
  ASSERT_TRUE(j.fs.wait_given_up()) << "no page spill after " << added << " records";
  reader.end();
  const std::size_t calls = waits.seen.size();
  EXPECT_FALSE(j.fs.commit_group());
  EXPECT_EQ(waits.seen.size(), calls);  // no new wait
  EXPECT_EQ(count_in(j, "JOBCOST.DAT"), "1");
  EXPECT_EQ(j.cost.records(), 1);
  EXPECT_EQ(integrity(j.file("JOBCOST.DAT")), "ok");
}

// The sqlite3 shell in a process of its own, holding a read transaction on
// a file while it runs a shell command that waits for a file to go.
class ShellReader {
 public:
  ShellReader(const std::string& dir, const std::string& db) : hold_(dir + "/hold") {
    const std::string ready = dir + "/ready";
    std::ofstream(hold_).put('x');
    const std::string wait =
        ".shell touch '" + ready + "'; while [ -e '" + hold_ + "' ]; do sleep 0.01; done";
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execlp("sqlite3", "sqlite3", db.c_str(), "BEGIN;", "SELECT count(*) FROM records;",
             wait.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500 && !std::filesystem::exists(ready); ++i)
      std::this_thread::sleep_for(milliseconds(10));
    started_ = std::filesystem::exists(ready);
  }
  ~ShellReader() { end(); }
  void end() {
    if (pid_ <= 0) return;
    std::filesystem::remove(hold_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  bool started() const { return started_; }

 private:
  std::string hold_;
  pid_t pid_ = 0;
  bool started_ = false;
};

TEST_F(BusyGroup, TheFileAnotherProgramHoldsIsNamed) {
  ShellReader shell(j.path, j.file("JOBTRANS.DAT"));
  if (!shell.started()) GTEST_SKIP() << "the sqlite3 shell is not installed";
  Waits waits{.give_up_after = milliseconds(20)};
  j.fs.set_busy_handler(waits.handler());
  post_first();
  EXPECT_FALSE(j.fs.commit_group());
  ASSERT_FALSE(waits.seen.empty());
  EXPECT_EQ(waits.seen.front().file, "JOBTRANS.DAT");
  shell.end();
  expect_unposted();
}

// Runs f in a child process, which waits for a byte on its pipe before it
// begins; returns its pid and the pipe's writing end in `go`.
pid_t start_waiting(const std::function<int()>& f, int& go) {
  int p[2];
  if (pipe(p) != 0) return -1;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(p[1]);
    char byte;
    _exit(::read(p[0], &byte, 1) == 1 ? f() : 99);
  }
  ::close(p[0]);
  go = p[1];
  return pid;
}

int exit_status(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// While a copy's write waits for another program's read transaction, a third
// program still reads the file: the waiting copy does not keep SQLite's
// PENDING lock, which would shut every new reader out until it commits. The
// write and the group's commit both go through once the reader ends.
TEST(BusyFile, AWriteWaitingForAReaderLetsOtherReadersIn) {
  for (const bool in_group : {false, true}) {
    TempDir dir;
    { JobFiles made(false, true, dir.path()); }
    // The copies start before this process opens anything they could inherit.
    int waiting[2];
    ASSERT_EQ(pipe(waiting), 0);
    int go_write = -1, go_read = -1;
    const pid_t writer = start_waiting(
        [&] {
          JobFiles w(false, false, dir.path());
          w.names.open();
          bool told = false;
          w.fs.set_busy_handler([&](const files::BusyWait& b) {
            if (!told && !b.over) told = ::write(waiting[1], "w", 1) == 1;
            return b.over || b.waited < std::chrono::seconds(20);
          });
          std::optional<files::Group> group;
          if (in_group) group.emplace(w.fs);
          w.NAM = nam("W1");
          w.names.add();
          if (w.fs.error_code() != 0) return 1;
          return !group || group->commit() ? 0 : 2;
        },
        go_write);
    const pid_t third = start_waiting(
        [&] {
          sqlite3* db = nullptr;
          sqlite3_open_v2(dir.file("JOBNAMES.DAT").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
          sqlite3_busy_timeout(db, 500);
          const int rc =
              sqlite3_exec(db, "SELECT count(*) FROM records", nullptr, nullptr, nullptr);
          sqlite3_close(db);
          return rc == SQLITE_OK ? 0 : 1;
        },
        go_read);
    ::close(waiting[1]);
    OtherProgram reader = OtherProgram::reading(dir.file("JOBNAMES.DAT"));
    ASSERT_EQ(::write(go_write, "g", 1), 1);
    char byte;
    ASSERT_EQ(::read(waiting[0], &byte, 1), 1) << "the write never waited";
    ASSERT_EQ(::write(go_read, "g", 1), 1);
    EXPECT_EQ(exit_status(third), 0)
        << "a reader waited for the waiting write, in group: " << in_group;
    reader.end();
    EXPECT_EQ(exit_status(writer), 0) << "in group: " << in_group;
    for (int fd : {waiting[0], go_write, go_read}) ::close(fd);
    EXPECT_EQ(query_file(dir.file("JOBNAMES.DAT"), "SELECT group_concat(JOBNO) FROM records"),
              "W1");
  }
}

}  // namespace
}  // namespace files_test
