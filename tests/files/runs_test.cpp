// The two operations the posting run is built on: deleting a run of records
// read one after another (as one DELETE after the other would, freed numbers
// in the same order), and the file's counter of posting runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job_files.h"

namespace files_test {
namespace {

using data::TRNDX;

// Transactions over three cost keys, added out of key order so that record
// numbers and key order differ; a few numbers freed first so that ADD reuses
// them; `more` more of J1's besides, in one group.
void fill(JobFiles& j, int more = 0) {
  for (int i = 0; i < 12; ++i)
    j.add(trn("J" + std::to_string(i % 3), 1, 0, "E", "R" + std::to_string(i)));
  for (long recno : {4L, 9L}) {
    j.trans.get_record(recno);
    j.trans.del();
  }
  for (int i = 0; i < 2; ++i) j.add(trn("J1", 1, 0, "E", "N" + std::to_string(i)));
  j.fs.begin_group();
  for (int i = 0; i < more; ++i) j.add(trn("J1", 1, 0, "E", "M" + std::to_string(more - i)));
  j.fs.commit_group();
}

// The numbers of the transactions of the jobs from `first` to `last` in key order.
std::vector<long> in_order(JobFiles& j, const std::string& first, const std::string& last) {
  std::vector<long> out;
  j.TRN = trn(first, 1, 0, "E", "");
  j.trans.set_value(TRNDX);
  for (j.trans.next(); j.fs.error_code() == 0 && j.TRN.TJOBNO.trimmed() <= last; j.trans.next())
    out.push_back(j.trans.pointer());
  return out;
}

std::vector<long> j1_in_order(JobFiles& j) { return in_order(j, "J1", "J1"); }

using Files = JobFiles;

std::string free_list(const JobFiles& j) {
  return query_file(j.file("JOBTRANS.DAT"),
                    "SELECT group_concat(recno) FROM free_recnos ORDER BY seq");
}

TEST(DeleteRun, FreesNumbersAsOneDeleteAfterTheOtherWould) {
  // A run of some records, of every record of the file (which empties it at
  // once), and one longer than the file deletes in one piece.
  const struct {
    const char* what;
    std::string first, last;
    int more;
  } runs[] = {{"J1's", "J1", "J1", 0}, {"every one", "J0", "J2", 0}, {"many", "J1", "J1", 5000}};
  for (const auto& r : runs) {
    for (bool grouped : {false, true}) {
      SCOPED_TRACE(std::string(r.what) + (grouped ? ", in a group" : ", each on its own"));
      Files one_by_one, as_run;
      fill(one_by_one, r.more);
      fill(as_run, r.more);
      const std::vector<long> run = in_order(as_run, r.first, r.last);
      ASSERT_EQ(in_order(one_by_one, r.first, r.last), run);

      // One by one in a group when the run is long: durable DELETEs would take long.
      if (grouped || r.more > 0) one_by_one.fs.begin_group();
      for (long recno : run) {
        one_by_one.trans.get_record(recno);
        one_by_one.trans.del();
      }
      if (grouped || r.more > 0) one_by_one.fs.commit_group();

      if (grouped) as_run.fs.begin_group();
      as_run.trans.del_run(run.front(), run.back());
      EXPECT_EQ(as_run.fs.error_code(), 0);
      if (grouped) as_run.fs.commit_group();

      EXPECT_EQ(free_list(as_run), free_list(one_by_one));
      EXPECT_EQ(as_run.trans.records(), one_by_one.trans.records());
      EXPECT_EQ(in_order(as_run, "J0", "J9"), in_order(one_by_one, "J0", "J9"));
      EXPECT_EQ(integrity(as_run.file("JOBTRANS.DAT")), "ok");
      // The next ADDs take the same numbers.
      for (int i = 0; i < 3; ++i) {
        as_run.add(trn("J9", 1, 0, "E", "X"));
        one_by_one.add(trn("J9", 1, 0, "E", "X"));
        EXPECT_EQ(as_run.trans.pointer(), one_by_one.trans.pointer());
      }
    }
  }
}

TEST(DeleteRun, ReadingGoesOnAfterTheRunAndMissingEndsReport33) {
  Files j;
  fill(j);
  const std::vector<long> run = j1_in_order(j);
  // The reading is on J2's first transaction, past the run, as the posting run's is.
  j.TRN = trn("J2", 1, 0, "E", "");
  j.trans.set_value(TRNDX);
  j.trans.next();
  const long j2_first = j.trans.pointer();
  j.trans.del_run(run.front(), run.back());
  EXPECT_EQ(j.fs.error_code(), 0);
  EXPECT_EQ(j.trans.pointer(), j2_first) << "the current record is not in the run";
  j.trans.next();
  EXPECT_EQ(j.fs.error_code(), 0);
  EXPECT_EQ(j.TRN.TJOBNO.trimmed(), "J2");
  EXPECT_NE(j.trans.pointer(), j2_first);

  j.trans.del_run(run.front(), run.back());  // already gone
  EXPECT_EQ(j.fs.error_code(), 33);
}

TEST(Counter, CountsUpNeverGivingANumberTwice) {
  TempDir dir;
  {
    files::FileSystem fs(dir.path());
    fs.set_durable(false);
    throw_on_halt(fs);
    data::PstRecord pst;
    files::RecordFile journal(fs, data::jobpost_def(), &pst);
    journal.create();
    EXPECT_EQ(journal.take_counter(), 1);
    fs.begin_group();
    EXPECT_EQ(journal.take_counter(), 2);
    fs.rollback_group();  // not committed: given again
    fs.begin_group();
    EXPECT_EQ(journal.take_counter(), 2);
    fs.commit_group();
  }
  files::FileSystem fs(dir.path());
  throw_on_halt(fs);
  data::PstRecord pst;
  files::RecordFile journal(fs, data::jobpost_def(), &pst);
  journal.open();
  EXPECT_EQ(journal.take_counter(), 3) << "the count goes on after the file is opened again";
  EXPECT_EQ(query_file(dir.file("JOBPOST.DAT"), "SELECT highest_run FROM file_info"), "3");
}

}  // namespace
}  // namespace files_test
