// tavro undo-posting: the newest run taken back whole, or refused with
// nothing written.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "command_fixture.h"
#include "platform/files/folder_lock.h"
#include "posting/posting.h"

namespace {

using commands_test::CommandTest;

// The rows of `SELECT what ORDER BY order` on a data file, each column with
// its type and bytes.
std::string rows_of(const std::string& file, const std::string& what, const char* order) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "cannot open " + file;
  }
  const std::string sql = "SELECT " + what + " ORDER BY " + order;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    out = sqlite3_errmsg(db);
  }
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st, c));
      out +=
          std::to_string(sqlite3_column_type(st, c)) + ":" +
          std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(st, c))) +
          "|";
    }
    out += "\n";
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// What a data file holds: its records with their numbers, its free numbers
// in the order they are given again, its count, highest number and counter.
struct FileState {
  std::string rows, free_numbers, info;
  bool operator==(const FileState&) const = default;
};

FileState state_of(const std::string& file) {
  return {rows_of(file, "* FROM record_rows", "recno"),
          rows_of(file, "recno FROM free_recnos", "seq"), rows_of(file, "* FROM file_info", "id")};
}
using commands_test::run_tavro;

class UndoPosting : public CommandTest {
 protected:
  // The folder's costs and transactions, as export shows them.
  std::string files_now() {
    return run_tavro(dir_, {"export", "costs"}).out +
           run_tavro(dir_, {"export", "transactions"}).out;
  }
  // The folder opened again as the screens open it.
  void reopen() {
    app_ = std::make_unique<data::App>(*screen_, dir_);
    for (files::RecordFile* f : app_->job_files()) {
      f->open();
      ASSERT_EQ(app_->fs.error_code(), 0) << f->def().filename;
    }
  }
  // Posts the pending transactions as the posting window does, then lets go
  // of the folder.
  void SetUpAgainAndPost() {
    reopen();
    ASSERT_EQ(posting::post_transactions(app()).posted, 5);
    close_files();
  }
};

TEST_F(UndoPosting, TakesBackTheNewestRunWhole) {
  close_files();
  const std::string before = files_now();
  SetUpAgainAndPost();
  const std::string posted = files_now();
  ASSERT_NE(posted, before);
  const auto dry = run_tavro(dir_, {"undo-posting", "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(files_now(), posted);
  const auto r = run_tavro(dir_, {"undo-posting", "--run", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "took back run 1: 5 transactions to JOBTRANS.DAT, 4 job cost records restored\n");
  EXPECT_EQ(files_now(), before);
  EXPECT_EQ(run_tavro(dir_, {"export", "journal"}).out.find("\r\n1,"), std::string::npos);
  const auto again = run_tavro(dir_, {"undo-posting"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("no posting run"), std::string::npos) << again.err;
  EXPECT_EQ(run_tavro(dir_, {"check"}).status, 0);
}

// Taking a run back leaves the files as the run found them: every record with
// its own number, the free numbers in their order, the counts; the journal
// keeps the runs before it, and the numbers of the run's records are free,
// the last line's given first, while the run counter stays where it was.
TEST_F(UndoPosting, LeavesTheFilesAsTheRunFoundThem) {
  close_files();
  reopen();
  ASSERT_EQ(posting::post_transactions(app()).posted, 5);
  // Run 2: transactions on numbers run 1 freed, one of no job cost record
  // (kept pending), one deleted again (its number free), a duplicate key.
  add_trans({"J1", 3, 1, "L", "HARBOR BRIDGE", "CLEANUP", "HR", "V-2001", 0.125, 4, 200});
  add_trans({"Q9", 1, 1, "E", "NO SUCH JOB", "NONE", "EA", "V-2002", 0, 1, 1});
  add_trans({"A7", 1, 1, "E", "MILL ROAD CULVERT", "PIPE", "LF", "V-2003", 0.25, 2, 80});
  const long deleted = app().JOBTRANS.pointer();
  add_trans({"A7", 1, 1, "E", "MILL ROAD CULVERT", "PIPE", "LF", "V-2003", 0.25, 2, 80});
  add_trans({"J1", 1, 1, "E", "HARBOR BRIDGE", "FORMS", "SF", "V-2004", 0.5, 1, 10});
  app().JOBTRANS.get_record(deleted);
  app().JOBTRANS.del();
  ASSERT_EQ(app().fs.error_code(), 0);
  close_files();
  const char* files[] = {"JOBNAMES.DAT", "JOBCOST.DAT", "JOBTRANS.DAT", "JOBPOST.DAT"};
  std::vector<FileState> before;
  for (const char* f : files) before.push_back(state_of(dir_ + "/" + f));
  reopen();
  const posting::Outcome run2 = posting::post_transactions(app());
  ASSERT_EQ(run2.posted, 3);
  ASSERT_EQ(run2.kept, 1);
  close_files();
  const std::string journal = dir_ + "/JOBPOST.DAT";
  const std::string run2_numbers = rows_of(journal, "recno FROM record_rows WHERE RUN = 2", "LINE");
  const auto r = run_tavro(dir_, {"undo-posting"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "took back run 2: 3 transactions to JOBTRANS.DAT, 3 job cost records restored\n");
  for (int f = 0; f < 3; ++f) EXPECT_EQ(state_of(dir_ + "/" + files[f]), before[f]) << files[f];
  const FileState after = state_of(journal);
  EXPECT_EQ(after.rows, before[3].rows);
  EXPECT_EQ(after.free_numbers, run2_numbers);
  EXPECT_EQ(rows_of(journal, "highest_recno, record_count, highest_run FROM file_info", "id"),
            "1:8|1:5|1:2|\n");
}

// A dry run meets another copy's run between two of its groups: it waits
// for the run as the undo does, and gives up (status 3) telling nothing of
// the run's first groups.
TEST_F(UndoPosting, DryRunWaitsForARunGoingOn) {
  close_files();
  reopen();
  int stops = 0;
  const auto dry_run_meets_it = [&] {
    if (++stops > 1) return;
    const auto dry = run_tavro(dir_, {"undo-posting", "--dry-run"});
    EXPECT_EQ(dry.status, 3) << dry.out << dry.err;
    EXPECT_EQ(dry.out, "");
    EXPECT_NE(dry.err.find("is posting"), std::string::npos) << dry.err;
  };
  const posting::Batching one_by_one{1, std::chrono::hours(1)};
  ASSERT_EQ(posting::post_transactions(app(), one_by_one, dry_run_meets_it).posted, 5);
  EXPECT_EQ(stops, 5);
}

// Every file in the folder, byte for byte, by name.
std::map<std::string, std::string> folder_bytes(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// A dry run tells each transaction it would put back and each job cost
// record's figures now and as they would be again, and writes nothing at
// all: not a byte of the files, nor a file where there is none.
TEST_F(UndoPosting, DryRunTellsAndWritesNothing) {
  close_files();
  SetUpAgainAndPost();
  // A folder whose runs left no lock file (copied without its hidden files):
  // the dry run does not make one either.
  ASSERT_TRUE(std::filesystem::remove(dir_ + "/.tavro-posting.lock"));
  const auto files = folder_bytes(dir_);
  const auto dry = run_tavro(dir_, {"undo-posting", "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(
      dry.out,
      "transactions back to JOBTRANS.DAT:\n"
      " LINE JOB    ITEM   SUB T DESCRIPTION        UN REFERENCE      FRACTION     QUANTITY "
      "        AMOUNT\n"
      "    1 A7        1     1 E PIPE               LF V-1001              0.5           -3 "
      "       -120.75\n"
      "    2 A7        1     1 E PIPE               LF                       0            1 "
      "          40.1\n"
      "    3 J1        1     1 E FORMS              SF V-1001             0.25         12.5 "
      "         310.4\n"
      "    4 J1        1     2 L FORM LABOR         HR V-1002                0            8 "
      "           355\n"
      "    5 J1        2     1 E REBAR              LB                       0          100 "
      "          62.5\n"
      "job cost records restored:\n"
      "JOB    ITEM   SUB T       PRCENT      BACK TO       ACTQTY      BACK TO         ACTAMT "
      "       BACK TO\n"
      "A7        1     1 E            1          0.5            2            4         139.35 "
      "           220\n"
      "J1        1     1 E            1         0.75         13.5            1          620.8 "
      "         310.4\n"
      "J1        1     2 L            1            1            9            1            710 "
      "           355\n"
      "J1        2     1 E            1           10          100            0          57.25 "
      "         -5.25\n"
      "would take back run 1: 5 transactions to JOBTRANS.DAT, 4 job cost records restored\n");
  EXPECT_EQ(folder_bytes(dir_), files);
  const std::string empty = dir_ + "/empty";
  std::filesystem::create_directory(empty);
  const auto none = run_tavro(empty, {"undo-posting", "--dry-run"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "tavro: the journal holds no posting run\n");
  EXPECT_TRUE(std::filesystem::is_empty(empty));
  // Nor does the undo itself start books in a folder without any.
  const auto undo = run_tavro(empty, {"undo-posting"});
  EXPECT_EQ(undo.status, 1);
  EXPECT_NE(undo.err.find("/empty holds no data files"), std::string::npos) << undo.err;
  EXPECT_TRUE(std::filesystem::is_empty(empty));
}

// The journal records of one job cost record are one cost item as its key
// finds it: a job number and a type written in either case are the same,
// while digits, a dash and a letter of the code page (not folded) are kept.
TEST_F(UndoPosting, OneCostItemAsItsKeyFindsIt) {
  add_name("\x82-9a", "CULVERT", "COUNTY");  // job é-9a
  add_cost({"\x82-9a", 1, 1, "E", "PIPE", "LF", 10, 500, 0, 0, 0});
  add_cost({"\x90-9a", 1, 1, "E", "PIPE", "LF", 10, 500, 0, 0, 0});  // job É-9a, another
  add_trans({"\x82-9A", 1, 1, "E", "CULVERT", "PIPE", "LF", "V-1", 0.25, 2, 100});
  add_trans({"\x82-9a", 1, 1, "e", "CULVERT", "PIPE", "LF", "V-2", 0.5, 3, 150});
  add_trans({"\x90-9A", 1, 1, "E", "CULVERT", "PIPE", "LF", "V-3", 0.5, 1, 50});
  close_files();
  const std::string before = files_now();
  reopen();
  ASSERT_EQ(posting::post_transactions(app()).posted, 8);
  close_files();
  const auto r = run_tavro(dir_, {"undo-posting"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "took back run 1: 8 transactions to JOBTRANS.DAT, 6 job cost records restored\n");
  EXPECT_EQ(files_now(), before);
}

TEST_F(UndoPosting, RefusesWithNothingWritten) {
  close_files();
  SetUpAgainAndPost();
  const std::string posted = files_now();
  const auto wrong_run = run_tavro(dir_, {"undo-posting", "--run", "7"});
  EXPECT_EQ(wrong_run.status, 1);
  EXPECT_NE(wrong_run.err.find("only the newest run, 1"), std::string::npos) << wrong_run.err;
  // While another copy's group holds the files longer than the command waits: in use.
  reopen();
  app().fs.begin_group();
  const auto held = run_tavro(dir_, {"undo-posting"});
  EXPECT_EQ(held.status, 3) << held.err;
  EXPECT_NE(held.err.find("in use by another copy"), std::string::npos) << held.err;
  app().fs.rollback_group();
  EXPECT_EQ(files_now(), posted);
  // Nor while another copy's posting run goes on.
  {
    const files::FolderLock running(app().fs, "posting", "");
    const auto posting = run_tavro(dir_, {"undo-posting"});
    EXPECT_EQ(posting.status, 3) << posting.err;
    EXPECT_NE(posting.err.find("is posting"), std::string::npos) << posting.err;
  }
  EXPECT_EQ(files_now(), posted);
  // A job cost record of the run changed after it.
  reopen();
  app().COS.JOBNO = "A7";
  app().COS.ITEM = 1;
  app().COS.SUB = 1;
  app().COS.TYPE = "E";
  app().JOBCOST.get(data::COSNDX);
  ASSERT_EQ(app().fs.error_code(), 0);
  app().COS.ACTAMT += 1;
  app().JOBCOST.put();
  ASSERT_EQ(app().fs.error_code(), 0);
  close_files();
  const std::string changed = files_now();
  const auto r = run_tavro(dir_, {"undo-posting"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("A7 1/1/E was changed after the run"), std::string::npos) << r.err;
  EXPECT_EQ(files_now(), changed);
}

}  // namespace
