// tavro undo-posting: the newest run taken back whole, or refused with
// nothing written.
#include <gtest/gtest.h>

#include "command_fixture.h"
#include "platform/files/folder_lock.h"
#include "posting/posting.h"

namespace {

using commands_test::CommandTest;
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
