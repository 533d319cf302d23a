// A posting run while another program reads JOBTRANS.DAT with a transaction
// open: the commit waits with the waiting window; given up, the run stops
// where it is (the groups committed stay posted, the open one is rolled back,
// the rest stays pending) and the transactions menu waits again.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/program_exit.h"
#include "posting/book.h"
#include "posting/posting.h"
#include "procedures/procedures.h"
#include "support/busy_watch.h"

namespace {

using namespace keys;
using busy_test::OtherProgram;

// The headless terminal, telling the test each time the run looks for a
// Ctrl-Break: right after each commit (and while the waiting window waits).
class WatchedTerminal : public term::Headless {
 public:
  std::function<void(int)> on_break_check;  // with the number of the check
  bool break_pending(std::vector<int>& earlier) override {
    if (on_break_check) on_break_check(++checks_);
    return Headless::break_pending(earlier);
  }

 private:
  int checks_ = 0;
};

std::string make_dir() {
  std::string templ = (std::filesystem::temp_directory_path() / "tavro-busy-XXXXXX").string();
  return mkdtemp(templ.data());
}

class PostingBusy : public ::testing::Test {
 protected:
  PostingBusy() : book(posting_test::random_book(60, 3000, 4, 7)) {
    app.fs.set_durable(false);
    app.fs.set_halt_handler([](const files::Halt& h) {
      ADD_FAILURE() << "halt: " << h.message << " code " << h.code;
      throw platform::ProgramExit{255};
    });
    for (files::RecordFile* f : app.job_files()) f->create();
    posting_test::write_book(app, book);
  }
  ~PostingBusy() override {
    reader.reset();
    for (files::RecordFile* f : app.job_files()) f->close();
    std::filesystem::remove_all(dir);
  }
  // A reader opens JOBTRANS.DAT after the run's `commits`-th commit.
  void read_after_commit(int commits) {
    term.on_break_check = [this, commits](int check) {
      if (check == commits) reader.emplace(OtherProgram::reading(dir + "/JOBTRANS.DAT"));
    };
  }
  long with_record() const { return static_cast<long>(book.transactions.size()) - 4; }
  long pending_with_record() {
    reader.reset();
    return posting_test::expect_conserved(book, posting_test::read_ledger(dir));
  }

  WatchedTerminal term;
  screen::Screen scr{term};
  std::string dir = make_dir();
  data::App app{scr, dir};
  busy_test::BusyWatch watch{term, scr, app.fs};
  posting_test::Book book;
  std::optional<OtherProgram> reader;
  static constexpr posting::Batching kGroups{100, std::chrono::hours(1)};
};

TEST_F(PostingBusy, EscStopsTheRunAfterTheGroupsCommitted) {
  read_after_commit(3);
  watch.typed_when_shown = {ESC};
  const posting::Outcome outcome = posting::post_transactions(app, kGroups);
  EXPECT_TRUE(outcome.given_up);
  EXPECT_EQ(outcome.posted, 300);
  EXPECT_FALSE(app.fs.in_group());
  ASSERT_TRUE(watch.shown);
  EXPECT_EQ(watch.after->cells, watch.before->cells);
  // On disk: three groups posted, each transaction once; the rest pending.
  EXPECT_EQ(pending_with_record(), with_record() - 300);
}

TEST_F(PostingBusy, EscInTheStopWindowEndsTheProgramWithTheSameFiles) {
  read_after_commit(3);
  watch.typed_when_shown = {CTRL_BREAK, ESC};
  EXPECT_THROW(posting::post_transactions(app, kGroups), platform::ProgramExit);
  EXPECT_FALSE(app.fs.in_group());
  EXPECT_EQ(pending_with_record(), with_record() - 300);
}

TEST_F(PostingBusy, TheRunGoesOnWhenTheReaderLetsGo) {
  term.on_break_check = [this, first = true](int) mutable {
    if (!first) return;
    first = false;
    reader.emplace(OtherProgram::reading(dir + "/JOBTRANS.DAT"));
    watch.other = &*reader;
  };
  const posting::Outcome outcome = posting::post_transactions(app, kGroups);
  EXPECT_FALSE(outcome.given_up);
  EXPECT_EQ(outcome.posted, with_record());
  EXPECT_EQ(watch.waits, 1);
  EXPECT_EQ(pending_with_record(), 0);
  EXPECT_TRUE(posting_test::read_ledger(dir).costs == posting_test::after_run(book));
}

// From the transactions menu: given up, the posting window closes and the
// menu waits again, without the count of transactions not posted.
TEST_F(PostingBusy, GivenUpTheMenuWaitsAgain) {
  reader.emplace(OtherProgram::reading(dir + "/JOBTRANS.DAT"));
  watch.typed_when_shown = {ESC};
  const screen::ScreenModel before = scr.model();
  TRANPOST(app);  // would fail by waiting for a key at the not-posted window
  EXPECT_EQ(scr.model().cells, before.cells);
  EXPECT_EQ(scr.window_count(), 0);
  EXPECT_EQ(pending_with_record(), with_record());
}

}  // namespace
