// Ctrl-Break in the middle of a posting run: the stop window opens only
// between commits, so Esc ends the program with every transaction posted once
// or still pending, and Enter lets the run finish.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/display/program_exit.h"
#include "posting/book.h"
#include "posting/posting.h"
#include "procedures/procedures.h"
#include "support/app_fixture.h"

namespace {

using namespace keys;

class PostingBreak : public app_test::AppTest {
 protected:
  PostingBreak() : book(posting_test::random_book(60, 3000, 4, 99)) {
    posting_test::write_book(app(), book);
  }
  // Small groups, so that the run reaches several commits.
  static constexpr posting::Batching kGroups{100, std::chrono::hours(1)};
  long with_record() const {
    return static_cast<long>(book.transactions.size()) - 4;  // all but the orphans
  }
  bool stop_window_shown() const {
    for (int r = 1; r <= 25; ++r)
      if (shown_text(r, 1, 80).find("Ctrl-Break") != std::string::npos) return true;
    return false;
  }
  posting_test::Book book;
};

TEST_F(PostingBreak, EscEndsTheProgramWithWhatWasCommitted) {
  keys({CTRL_BREAK, ESC});
  int status = -1;
  try {
    posting::post_transactions(app(), kGroups);
  } catch (const platform::ProgramExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(stop_window_shown());
  EXPECT_FALSE(app().fs.in_group());
  // On disk: the first group of 100 posted, the rest pending, nothing twice.
  const posting_test::Ledger ledger = posting_test::read_ledger(dir());
  EXPECT_EQ(posting_test::expect_conserved(book, ledger), with_record() - 100);
}

TEST_F(PostingBreak, EnterGoesOnWithTheRun) {
  keys({'a', CTRL_BREAK, ENTER});
  const posting::Outcome outcome = posting::post_transactions(app(), kGroups);
  EXPECT_TRUE(stop_window_shown());
  EXPECT_EQ(outcome.posted, with_record());
  EXPECT_EQ(outcome.kept, 4);
  const posting_test::Ledger ledger = posting_test::read_ledger(dir());
  EXPECT_EQ(posting_test::expect_conserved(book, ledger), 0);
  EXPECT_TRUE(ledger.costs == posting_test::after_run(book));
  // A key typed before the Break waits for the menu.
  EXPECT_EQ(app().scr.peek_key(), 'a');
}

}  // namespace
