// Two copies of the program on one folder: a PUT or DELETE of a record that
// the other copy changed or deleted since this one read it writes nothing and
// reports RECORD CHANGED BY ANOTHER USER; a record read again is written.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "job_files.h"
#include "support/file_reader.h"

namespace {

using data::COSNDX;
using data::NAMKY;
using files_test::cos;
using files_test::JobFiles;
using files_test::nam;

constexpr int kRecordChanged = 90;

// Runs f in a child process, the other copy, on its own FileSystem of the
// same folder; its exit status is f's.
int other_copy(const std::string& folder, const std::function<int(JobFiles&)>& f) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    JobFiles other(false, false, folder);
    for (files::RecordFile* file : {&other.names, &other.cost, &other.trans}) {
      file->open();
      if (other.fs.error_code() != 0) _exit(90);
    }
    _exit(f(other));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// What the other copy does to job A1 between this copy's read and write.
struct Meddling {
  const char* name;
  std::function<void(JobFiles&)> act;
  bool gone;                      // A1 is no more
  std::vector<std::string> jobs;  // the job numbers the other copy left
};

TEST(SharedFolder, AWriteOverAnotherCopysChangeIsRefusedUntilTheRecordIsReadAgain) {
  const Meddling cases[] = {
      {"a field changed",
       [](JobFiles& o) {
         o.NAM.NAME = "THEIRS";
         o.names.put();
       },
       false,
       {"A1", "B1"}},
      {"the key changed",
       [](JobFiles& o) {
         o.NAM.JOBNO = "A2";
         o.names.put();
       },
       true,
       {"A2", "B1"}},
      {"deleted", [](JobFiles& o) { o.names.del(); }, true, {"B1"}},
  };
  for (const Meddling& m : cases) {
    for (const bool deleting : {false, true}) {
      SCOPED_TRACE(std::string(m.name) + (deleting ? ", then DELETE" : ", then PUT"));
      JobFiles j;
      j.add(nam("A1", "OURS"));
      j.add(nam("B1", "OTHER"));
      j.NAM.JOBNO = "A1";
      j.names.get(NAMKY);
      ASSERT_EQ(j.fs.error_code(), 0);
      ASSERT_EQ(other_copy(j.path,
                           [&](JobFiles& o) {
                             o.NAM.JOBNO = "A1";
                             o.names.get(NAMKY);
                             m.act(o);
                             return o.fs.error_code();
                           }),
                0);
      j.NAM.NAME = "MINE";
      deleting ? j.names.del() : j.names.put();
      EXPECT_EQ(j.fs.error_code(), kRecordChanged);
      EXPECT_EQ(j.fs.error_text(), "RECORD CHANGED BY ANOTHER USER");
      EXPECT_EQ(j.job_numbers(), m.jobs);
      // Read again, the record is written.
      j.NAM.JOBNO = "A1";
      j.names.get(NAMKY);
      if (m.gone) {
        EXPECT_EQ(j.fs.error_code(), 35);
        continue;
      }
      ASSERT_EQ(j.fs.error_code(), 0);
      EXPECT_EQ(j.NAM.NAME.trimmed(), "THEIRS");
      j.NAM.NAME = "MINE";
      deleting ? j.names.del() : j.names.put();
      EXPECT_EQ(j.fs.error_code(), 0);
    }
  }
}

// A write whose wait for the busy file was given up is still checked, when
// the user writes again, against the record as this copy read it: another
// copy's change made before the first try is not written over.
TEST(SharedFolder, AWriteTriedAgainAfterAGivenUpWaitStillSeesTheOtherCopysChange) {
  struct Try {
    const char* name;
    bool in_group;
    bool deleting;
  };
  for (const Try& t :
       {Try{"PUT", false, false}, Try{"DELETE", false, true}, Try{"PUT in a group", true, false}}) {
    SCOPED_TRACE(t.name);
    JobFiles j;
    j.add(nam("A1", "OURS"));
    j.NAM.JOBNO = "A1";
    j.names.get(NAMKY);
    ASSERT_EQ(other_copy(j.path,
                         [](JobFiles& o) {
                           o.NAM.JOBNO = "A1";
                           o.names.get(NAMKY);
                           o.NAM.NAME = "THEIRS";
                           o.names.put();
                           return o.fs.error_code();
                         }),
              0);
    j.fs.set_busy_handler([](const files::BusyWait&) { return false; });
    auto write = [&] {
      if (t.in_group) {
        j.fs.begin_group({&j.names}, {&j.cost});
        if (j.fs.wait_given_up()) {
          j.fs.rollback_group();
          return 5;
        }
      }
      j.NAM.NAME = "MINE";
      t.deleting ? j.names.del() : j.names.put();
      int code = j.fs.error_code();
      if (j.fs.in_group() && code == 0) code = j.fs.commit_group() ? 0 : j.fs.error_code();
      if (j.fs.in_group()) j.fs.rollback_group();
      return code;
    };
    {
      busy_test::OtherProgram holder = busy_test::OtherProgram::writing(j.file("JOBNAMES.DAT"));
      ASSERT_EQ(write(), 5);
    }
    EXPECT_EQ(write(), kRecordChanged);
    j.NAM.JOBNO = "A1";
    j.names.get(NAMKY);
    ASSERT_EQ(j.fs.error_code(), 0);
    EXPECT_EQ(j.NAM.NAME.trimmed(), "THEIRS");
  }
}

// A record written by this copy is written again without a read between;
// figures the file gives back in other bits (a NaN, a negative zero) are the
// same figures; another copy's write of another record refuses nothing.
TEST(SharedFolder, ThisCopysOwnWritesAndOthersWritesElsewhereRefuseNothing) {
  JobFiles j;
  j.add(nam("A1"));
  j.add(cos("A1", 1, 1, "E", 100));
  j.add(cos("A1", 2, 1, "L", 200));
  j.COS.JOBNO = "A1";
  j.COS.ITEM = 1;
  j.COS.SUB = 1;
  j.COS.TYPE = "E";
  j.cost.get(COSNDX);
  ASSERT_EQ(j.fs.error_code(), 0);
  ASSERT_EQ(other_copy(j.path,
                       [](JobFiles& o) {
                         o.COS.JOBNO = "A1";
                         o.COS.ITEM = 2;
                         o.COS.SUB = 1;
                         o.COS.TYPE = "L";
                         o.cost.get(COSNDX);
                         o.COS.ESTAMT = 250;
                         o.cost.put();
                         return o.fs.error_code();
                       }),
            0);
  j.COS.ESTAMT = -0.0;
  j.COS.ACTAMT = std::numeric_limits<double>::quiet_NaN();  // kept as NULL, read back as NaN
  j.cost.put();
  EXPECT_EQ(j.fs.error_code(), 0);
  j.COS.ESTQTY = 3;
  j.cost.put();
  EXPECT_EQ(j.fs.error_code(), 0);
  j.cost.del();
  EXPECT_EQ(j.fs.error_code(), 0);
  EXPECT_EQ(j.cost.records(), 1);
}

}  // namespace

namespace {

// A write that meets another copy's open group waits for it, through the
// busy handler (the waiting window), and then goes on.
TEST(SharedFolder, AWriteWaitsForAnotherCopysGroupAndGoesOn) {
  JobFiles j;
  j.add(nam("A1"));
  j.add(nam("B1"));
  // The other copy holds its group until this one has waited a second.
  int in_group[2];
  int waited[2];
  ASSERT_EQ(pipe(in_group), 0);
  ASSERT_EQ(pipe(waited), 0);
  std::fflush(nullptr);
  const pid_t other = fork();
  if (other == 0) {
    JobFiles o(false, false, j.path);
    for (files::RecordFile* f : {&o.names, &o.cost, &o.trans}) f->open();
    files::Group group(o.fs);
    o.NAM.JOBNO = "A1";
    o.names.get(NAMKY);
    o.NAM.NAME = "THEIRS";
    o.names.put();
    char byte = 0;
    if (write(in_group[1], "!", 1) != 1 || read(waited[0], &byte, 1) != 1) _exit(1);
    _exit(group.commit() ? 0 : 2);
  }
  char byte = 0;
  ASSERT_EQ(read(in_group[0], &byte, 1), 1);
  std::chrono::milliseconds longest{0};
  std::string file;
  bool told = false;
  j.fs.set_busy_handler([&](const files::BusyWait& w) {
    longest = std::max(longest, w.waited);
    file = w.file;
    if (w.waited >= std::chrono::seconds(1) && !told) told = write(waited[1], "!", 1) == 1;
    return true;
  });
  j.NAM.JOBNO = "B1";
  j.names.get(NAMKY);
  j.NAM.NAME = "OURS";
  j.names.put();
  EXPECT_EQ(j.fs.error_code(), 0);
  EXPECT_GE(longest, std::chrono::seconds(1));
  EXPECT_EQ(file, "JOBNAMES.DAT");
  int status = 0;
  waitpid(other, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  j.NAM.JOBNO = "A1";
  j.names.get(NAMKY);
  EXPECT_EQ(j.NAM.NAME.trimmed(), "THEIRS");
  for (int fd : {in_group[0], in_group[1], waited[0], waited[1]}) close(fd);
}

}  // namespace
