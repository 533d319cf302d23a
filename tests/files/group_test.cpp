// The atomic group across files: commit, rollback, nesting, and a group
// that is still open when the program ends.
#include <gtest/gtest.h>

#include "job_files.h"

namespace files_test {
namespace {

using data::COSNDX;
using data::NAMKY;
using data::TRNDX;

std::string count_in(const JobFiles& j, const char* file) {
  return query_file(j.file(file), "SELECT count(*) FROM records");
}

// A small posting step: the transaction's amount goes into its job cost
// record and the transaction is deleted; a job name is added on the way.
void post_first_transaction(JobFiles& j) {
  j.trans.set(TRNDX);
  j.trans.next();
  ASSERT_EQ(j.fs.error_code(), 0);
  j.COS = cos(j.TRN.TJOBNO.str(), j.TRN.TITEM, j.TRN.TSUB, j.TRN.TTYPE.str());
  j.cost.get(COSNDX);
  ASSERT_EQ(j.fs.error_code(), 0);
  j.COS.ACTAMT += j.TRN.TAMT;
  j.cost.put();
  j.trans.del();
  j.NAM = nam("J1", "posted");
  j.names.add();
  ASSERT_EQ(j.fs.error_code(), 0);
}

class GroupTest : public ::testing::Test {
 protected:
  GroupTest() : j(true) {
    j.add(cos("J1", 1, 1, "E"));
    j.add(trn("J1", 1, 1, "E", "R1", 5));
    j.add(trn("J1", 1, 1, "E", "R2", 7));
  }
  void expect_unposted(JobFiles& k) {
    EXPECT_EQ(k.trans.records(), 2);
    EXPECT_EQ(k.names.records(), 0);
    k.cost.set(COSNDX);
    k.cost.next();
    EXPECT_EQ(k.COS.ACTAMT, 0);
  }
  JobFiles j;
};

TEST_F(GroupTest, CommitMakesEveryFileDurableTogether) {
  files::Group group(j.fs);
  post_first_transaction(j);
  // Inside the group the files read their own writes; other readers see none yet.
  EXPECT_EQ(j.trans.records(), 1);
  j.NAM = nam("j1");
  j.names.get(NAMKY);
  EXPECT_EQ(j.fs.error_code(), 0);
  EXPECT_EQ(count_in(j, "JOBTRANS.DAT"), "2");
  EXPECT_EQ(count_in(j, "JOBNAMES.DAT"), "0");
  group.commit();
  EXPECT_FALSE(j.fs.in_group());
  EXPECT_EQ(count_in(j, "JOBTRANS.DAT"), "1");
  EXPECT_EQ(count_in(j, "JOBNAMES.DAT"), "1");
  EXPECT_EQ(query_file(j.file("JOBCOST.DAT"), "SELECT ACTAMT FROM records"), "5.0");
}

TEST_F(GroupTest, RollbackUndoesEveryFileAndTheFilesGoOn) {
  j.fs.begin_group();
  post_first_transaction(j);
  EXPECT_EQ(j.names.pointer(), 1);
  j.fs.rollback_group();
  EXPECT_FALSE(j.fs.in_group());
  EXPECT_EQ(j.names.pointer(), 0);  // the record added in the group is gone
  expect_unposted(j);
  // Numbers and keys are as before the group.
  j.add(nam("J2"));
  EXPECT_EQ(j.names.pointer(), 1);
  j.add(trn("J1", 1, 1, "E", "R3"));
  EXPECT_EQ(j.trans.pointer(), 3);
}

TEST_F(GroupTest, LeavingByAnExceptionRollsBack) {
  struct Abandon {};
  try {
    files::Group group(j.fs);
    post_first_transaction(j);
    throw Abandon{};
  } catch (const Abandon&) {
  }
  expect_unposted(j);
}

TEST_F(GroupTest, AHaltInsideTheGroupRollsItBack) {
  j.fs.begin_group();
  post_first_transaction(j);
  const files::Halt h = expect_halt([&] { j.cost.set(7); });  // a key the file does not have
  EXPECT_EQ(h.message, "ERROR IN SET");
  EXPECT_FALSE(j.fs.in_group());
  expect_unposted(j);
}

TEST_F(GroupTest, NestedGroupsRollBackOnlyTheInnerOne) {
  files::Group outer(j.fs);
  j.add(nam("A"));
  {
    files::Group inner(j.fs);
    j.add(nam("B"));
  }  // rolled back
  {
    files::Group inner(j.fs);
    j.add(nam("C"));
    inner.commit();
  }
  outer.commit();
  EXPECT_EQ(j.job_numbers(), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(count_in(j, "JOBNAMES.DAT"), "2");
}

// Inside a group the record count and the freed numbers are kept back until
// the commit; an inner rollback takes back only what it did.
TEST_F(GroupTest, NumbersFreedInAGroupAndRolledBackAreFreeAgain) {
  files::Group outer(j.fs);
  j.trans.get_record(1);
  j.trans.del();
  {
    files::Group inner(j.fs);
    j.add(trn("J1", 1, 1, "E", "R3"));
    EXPECT_EQ(j.trans.pointer(), 1);  // the number just freed
    j.trans.get_record(2);
    j.trans.del();
  }  // rolled back: 1 is free again and 2 was never freed
  EXPECT_EQ(j.trans.records(), 1);
  j.add(trn("J1", 1, 1, "E", "R4"));
  EXPECT_EQ(j.trans.pointer(), 1);
  j.trans.get_record(2);
  j.trans.del();
  outer.commit();
  const std::string path = j.file("JOBTRANS.DAT");
  EXPECT_EQ(query_file(path, "SELECT highest_recno || '/' || record_count FROM file_info"), "2/1");
  EXPECT_EQ(query_file(path, "SELECT group_concat(recno) FROM free_recnos"), "2");
  j.add(trn("J1", 1, 1, "E", "R5"));
  EXPECT_EQ(j.trans.pointer(), 2);
  j.add(trn("J1", 1, 1, "E", "R6"));
  EXPECT_EQ(j.trans.pointer(), 3);
}

// More numbers than the file keeps back in memory, freed by an inner group
// that is rolled back and then by one that is committed.
TEST(GroupNumbers, ManyFreedNumbersKeepTheirOrderAcrossRollbackAndReopening) {
  JobFiles j;
  constexpr int kNames = 5000;
  auto delete_from_start = [&](int n) {
    j.names.set(NAMKY);
    for (int i = 0; i < n; ++i) {
      j.names.next();
      j.names.del();
    }
  };
  {
    files::Group group(j.fs);
    for (int i = 0; i < kNames; ++i) j.add(nam(std::to_string(10000 + i)));  // numbers 1...
    group.commit();
  }
  {
    files::Group outer(j.fs);
    delete_from_start(100);
    {
      files::Group inner(j.fs);
      delete_from_start(kNames - 100);
      EXPECT_EQ(j.names.records(), 0);
    }  // rolled back
    EXPECT_EQ(j.names.records(), kNames - 100);
    outer.commit();
  }
  j.names.close();
  j.names.open();
  EXPECT_EQ(j.names.records(), kNames - 100);
  j.add(nam("A"));
  EXPECT_EQ(j.names.pointer(), 100);  // the last one freed
  {
    files::Group group(j.fs);
    delete_from_start(kNames - 100 + 1);  // the 4900 left, then A (number 100) after them
    group.commit();
  }
  EXPECT_EQ(query_file(j.file("JOBNAMES.DAT"), "SELECT count(*) FROM free_recnos"),
            std::to_string(kNames));
  j.add(nam("B"));
  EXPECT_EQ(j.names.pointer(), 100);
  j.add(nam("C"));
  EXPECT_EQ(j.names.pointer(), kNames);
}

TEST(GroupEnd, AGroupOpenWhenTheFileSystemEndsLeavesNothingHalf) {
  TempDir dir;
  {
    JobFiles j(true, true, dir.path());
    j.add(cos("J1", 1, 1, "E"));
    j.add(trn("J1", 1, 1, "E", "R1", 5));
    j.fs.begin_group();
    post_first_transaction(j);
  }  // the files close and the FileSystem ends with the group open
  JobFiles k(true, false, dir.path());
  for (files::RecordFile* f : {&k.cost, &k.trans, &k.names}) {
    f->open();
    EXPECT_EQ(k.fs.error_code(), 0) << f->def().filename;
    EXPECT_EQ(integrity(k.file(f->def().filename)), "ok");
  }
  EXPECT_EQ(k.trans.records(), 1);
  EXPECT_EQ(k.names.records(), 0);
  k.cost.get_record(1);
  EXPECT_EQ(k.COS.ACTAMT, 0);
}

}  // namespace
}  // namespace files_test
