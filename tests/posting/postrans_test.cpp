// The posting confirmation and the posting run, driven by keys on the
// headless screen over small files.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "posting/posting.h"
#include "procedures/procedures.h"
#include "support/app_fixture.h"

namespace {

using namespace keys;

struct Cost {
  std::string job;
  int item, sub;
  std::string type;
  double prcent, qty, amt;
};

struct Trans {
  std::string job;
  int item, sub;
  std::string type;
  std::string ref;
  double pcnt, qty, amt;
};

class PostingTest : public app_test::AppTest {
 protected:
  void add(const Cost& c) {
    add_cost(c.job, c.item, c.sub, c.type);
    app().COS.PRCENT = c.prcent;
    app().COS.ACTQTY = c.qty;
    app().COS.ACTAMT = c.amt;
    app().JOBCOST.put();
    ASSERT_EQ(app().fs.error_code(), 0);
  }
  void add(const Trans& t) { add_trans(t.job, t.item, t.sub, t.type, t.ref, t.pcnt, t.qty, t.amt); }

  // PRCENT, ACTQTY, ACTAMT of a job cost record as the file holds it.
  std::vector<double> figures(const std::string& job, int item, int sub, const std::string& type) {
    app().COS.JOBNO = job;
    app().COS.ITEM = static_cast<int16_t>(item);
    app().COS.SUB = static_cast<int16_t>(sub);
    app().COS.TYPE = type;
    app().JOBCOST.get(data::COSNDX);
    EXPECT_EQ(app().fs.error_code(), 0) << job << " " << item;
    return {app().COS.PRCENT, app().COS.ACTQTY, app().COS.ACTAMT};
  }

  // The references of the pending transactions, in TRN:TRNDX order.
  std::vector<std::string> pending() {
    std::vector<std::string> refs;
    app().JOBTRANS.set(data::TRNDX);
    for (app().JOBTRANS.next(); app().fs.error_code() == 0; app().JOBTRANS.next())
      refs.push_back(app().TRN.TREF.trimmed());
    return refs;
  }

  // Where the transactions menu leaves the area last edited when item 4 is picked.
  void from_menu_item_4() { app().scr.mark_edited(18, 28, 26); }

  bool framed(int top, int left, int bottom, int right) const {
    return shown_text(top, left, 1) == "\xC9" && shown_text(top, right, 1) == "\xBB" &&
           shown_text(bottom, left, 1) == "\xC8" && shown_text(bottom, right, 1) == "\xBC";
  }
};

// --- the run -------------------------------------------------------------------------------

struct RunCase {
  std::string name;
  std::vector<Cost> costs;
  std::vector<Trans> transactions;
  std::vector<Cost> after;                 // job cost records after the run
  std::vector<std::string> still_pending;  // references left in JOBTRANS.DAT
};
// How GoogleTest shows the case, instead of its raw bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class PostingRun : public PostingTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(PostingRun, AddsEachTransactionAndDeletesIt) {
  const RunCase& c = GetParam();
  for (const Cost& cost : c.costs) add(cost);
  for (const Trans& t : c.transactions) add(t);
  if (!c.still_pending.empty()) keys({ENTER});  // the not-posted window waits for a key
  run(TRANPOST);
  for (const Cost& a : c.after) {
    SCOPED_TRACE(a.job + " " + std::to_string(a.item) + a.type);
    EXPECT_EQ(figures(a.job, a.item, a.sub, a.type), (std::vector<double>{a.prcent, a.qty, a.amt}));
  }
  EXPECT_EQ(pending(), c.still_pending);
  EXPECT_EQ(term.keys_left(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PostingRun,
    ::testing::Values(RunCase{"EmptyFile",
                              {{"A1", 1, 1, "E", 0.25, 3, 40}},
                              {},
                              {{"A1", 1, 1, "E", 0.25, 3, 40}},
                              {}},
                      RunCase{"CapAboveOne",
                              {{"A1", 1, 1, "E", 0.75, 2, 10}},
                              {{"A1", 1, 1, "E", "T1", 0.5, 1.5, 20.25}},
                              {{"A1", 1, 1, "E", 1, 3.5, 30.25}},
                              {}},
                      RunCase{"ExactlyOneStaysOne",
                              {{"A1", 1, 1, "E", 0.5, 0, 0}},
                              {{"A1", 1, 1, "E", "T1", 0.5, 1, 1}},
                              {{"A1", 1, 1, "E", 1, 1, 1}},
                              {}},
                      // The cap applies after each transaction: 0.75 + 0.5 gives 1, then
                      // 1 - 0.25 gives 0.75 (capping once at the end would give 1).
                      RunCase{"TwoForOneRecordCappedInTurn",
                              {{"A1", 1, 1, "E", 0.75, 0, 0}},
                              {{"A1", 1, 1, "E", "T1", 0.5, 2, 5},
                               {"A1", 1, 1, "E", "T2", -0.25, 3, 7}},
                              {{"A1", 1, 1, "E", 0.75, 5, 12}},
                              {}},
                      RunCase{"NegativeQuantitiesAndAmounts",
                              {{"A1", 1, 1, "E", 0, 10, 100}},
                              {{"A1", 1, 1, "E", "T1", 0, -12.5, -250.75}},
                              {{"A1", 1, 1, "E", 0, -2.5, -150.75}},
                              {}},
                      // The orphan lies between two transactions of its neighbours in key
                      // order; both are posted, the orphan is kept.
                      RunCase{"OrphanKept",
                              {{"A1", 1, 1, "E", 0, 0, 0}, {"A1", 3, 1, "E", 0, 0, 0}},
                              {{"A1", 1, 1, "E", "T1", 0.25, 1, 2},
                               {"A1", 2, 1, "E", "ORPHAN", 0.5, 4, 8},
                               {"A1", 3, 1, "E", "T3", 0.5, 3, 6}},
                              {{"A1", 1, 1, "E", 0.25, 1, 2}, {"A1", 3, 1, "E", 0.5, 3, 6}},
                              {"ORPHAN"}},
                      RunCase{"OrphansFirstAndLast",
                              {{"B1", 1, 1, "M", 0, 0, 0}},
                              {{"A0", 1, 1, "E", "FIRST", 0, 1, 1},
                               {"B1", 1, 1, "M", "T1", 0.5, 1, 1},
                               {"B1", 1, 1, "M", "T2", 0.25, 2, 2},
                               {"C9", 1, 1, "S", "LAST", 0, 1, 1}},
                              {{"B1", 1, 1, "M", 0.75, 3, 3}},
                              {"FIRST", "LAST"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(PostingTest, OrphansAreCountedInTheirOwnWindow) {
  add(Cost{"A1", 1, 1, "E", 0, 0, 0});
  add(Trans{"A1", 1, 1, "E", "T1", 0, 1, 1});
  add(Trans{"A1", 1, 2, "E", "O1", 0, 1, 1});
  add(Trans{"Z9", 1, 1, "L", "O2", 0, 1, 1});
  run_to_wait(TRANPOST);
  // Centred on the screen, 8 rows by 44 columns, in the posting window's colours.
  EXPECT_TRUE(framed(9, 19, 16, 62));
  EXPECT_EQ(shown_attr(9, 19), 0x40);
  EXPECT_NE(shown_text(11, 20, 42).find("Transactions not posted: 2"), std::string::npos);
  EXPECT_NE(shown_text(12, 20, 42).find("Their job cost records do not exist."), std::string::npos);
  EXPECT_NE(shown_text(14, 20, 42).find("Press any key to continue"), std::string::npos);
  EXPECT_TRUE(shown_attrs_are(11, 20, 42, 0x4E));
  // The run is over and on disk before the window waits.
  EXPECT_FALSE(app().fs.in_group());
  EXPECT_EQ(pending(), (std::vector<std::string>{"O1", "O2"}));
}

TEST_F(PostingTest, NoWindowWhenEverythingPosted) {
  add(Cost{"A1", 1, 1, "E", 0, 0, 0});
  add(Trans{"A1", 1, 1, "E", "T1", 0, 1, 1});
  run(TRANPOST);  // would fail by waiting for a key
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(app().scr.window_count(), 0);
}

TEST_F(PostingTest, AnErrorOfGetHaltsAndPostsNothing) {
  add(Cost{"A1", 1, 1, "E", 0, 0, 0});
  add(Trans{"A1", 1, 1, "E", "T1", 0, 1, 1});
  // JOBCOST.DAT closed and damaged: GET tries to open it again and halts.
  app().JOBCOST.close();
  std::ofstream(dir() + "/JOBCOST.DAT", std::ios::trunc) << std::string(4096, 'x');
  files::Halt halted{};
  app().fs.set_halt_handler([&](const files::Halt& h) {
    halted = h;
    throw platform::ProgramExit{255};
  });
  EXPECT_THROW(TRANPOST(app()), platform::ProgramExit);
  EXPECT_EQ(halted.message, "ERROR FROM GET");
  EXPECT_FALSE(app().fs.in_group());
  EXPECT_EQ(pending(), (std::vector<std::string>{"T1"}));
}

// --- the confirmation ------------------------------------------------------------------

TEST_F(PostingTest, ConfirmationWindowFromTheTransactionsMenu) {
  app().scr.mark_edited(10, 32, 18);  // the main menu's item 1, which opened TRANMNU
  keys({'4', ENTER});
  run_to_wait(TRANMNU);
  EXPECT_TRUE(framed(7, 19, 17, 62));
  EXPECT_EQ(shown_attr(7, 19), 0x13);
  EXPECT_EQ(shown_text(10, 19, 2), "\xCC\xCD");  // the divider on the window's row 4
  EXPECT_EQ(shown_text(10, 62, 1), "\xB9");
  EXPECT_EQ(shown_text(8, 33, 17), "POST TRANSACTIONS");
  EXPECT_EQ(shown_text(11, 25, 35), "This procedure will post and delete");
  EXPECT_EQ(shown_text(12, 22, 38), "all transactions.   Make sure you have");
  EXPECT_EQ(shown_text(13, 22, 39), "printed your reports before continuing.");
  EXPECT_EQ(shown_text(15, 25, 33), "Press ENTER to continue or ESC to");
  EXPECT_EQ(shown_text(16, 22, 9), "cancel...");
  EXPECT_TRUE(shown_attrs_are(8, 20, 42, 0x1E));
  EXPECT_TRUE(shown_attrs_are(16, 22, 9, 0x1E));
  // The prompt is being edited: blue on brown.
  EXPECT_EQ(shown_attr(16, 31), 0x61);
}

TEST_F(PostingTest, PostingWindowBelowTheConfirmation) {
  from_menu_item_4();
  app().REPLY = "Q";
  keys({ENTER});
  run(POSTRANS);
  // The last screen shown is the posting window over the confirmation.
  EXPECT_TRUE(framed(17, 32, 23, 75));
  EXPECT_EQ(shown_attr(17, 32), 0x40);
  EXPECT_EQ(shown_attr(23, 75), 0x40);
  EXPECT_EQ(shown_text(19, 44, 21), "POSTING TRANSACTIONS.");
  EXPECT_TRUE(shown_attrs_are(19, 44, 21, 0x4E));
  EXPECT_EQ(shown_text(21, 46, 17), "Please standby...");
  EXPECT_TRUE(shown_attrs_are(21, 44, 21, 0xCF));  // the blinking band, columns 13 to 33
  EXPECT_EQ(shown_attr(21, 43), 0x4E);
  EXPECT_EQ(shown_attr(21, 65), 0x4E);
  // The confirmation stays beneath, its prompt idle in the window colour.
  EXPECT_EQ(shown_text(7, 19, 1), "\xC9");
  EXPECT_EQ(shown_text(7, 62, 1), "\xBB");
  EXPECT_EQ(shown_text(16, 31, 1), "Q");
  EXPECT_EQ(shown_attr(16, 31), 0x1E);
  EXPECT_EQ(shown_text(17, 19, 1), "\xC8");  // its bottom frame left of the posting window
  // Both windows are closed afterwards.
  EXPECT_EQ(app().scr.window_count(), 0);
  EXPECT_EQ(text_at(17, 32, 44), std::string(44, ' '));
}

TEST_F(PostingTest, TitleReplyShowsInThePrompt) {
  from_menu_item_4();
  app().REPLY = "X";
  run_to_wait(POSTRANS);
  EXPECT_EQ(shown_text(16, 31, 1), "X");
}

struct ConfirmCase {
  std::string name;
  std::vector<int> keys;
  int16_t recmode_before;
  bool posts;
  int16_t recmode_after;
};
// How GoogleTest shows the case, instead of its raw bytes.
void PrintTo(const ConfirmCase& c, std::ostream* os) { *os << c.name; }

class Confirmation : public PostingTest, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(Confirmation, PostsOrCancels) {
  const ConfirmCase& c = GetParam();
  add(Cost{"A1", 1, 1, "E", 0, 0, 0});
  add(Trans{"A1", 1, 1, "E", "T1", 0.5, 1, 2});
  from_menu_item_4();
  app().RECMODE = c.recmode_before;
  keys(c.keys);
  run(POSTRANS);
  EXPECT_EQ(pending().empty(), c.posts);
  EXPECT_EQ(figures("A1", 1, 1, "E")[2], c.posts ? 2 : 0);
  EXPECT_EQ(app().RECMODE, c.recmode_after);
  EXPECT_EQ(app().scr.window_count(), 0);
  EXPECT_EQ(term.keys_left(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Confirmation,
    ::testing::Values(ConfirmCase{"Enter", {ENTER}, 1, true, 2},
                      ConfirmCase{"CtrlEnter", {CTRL_ENTER}, 0, true, 2},
                      ConfirmCase{"CharacterThenEnter", {'y', ENTER}, 0, true, 2},
                      ConfirmCase{"DownPostsLikeEnter", {DOWN}, 0, true, 2},
                      ConfirmCase{"Esc", {ESC}, 1, false, 1},
                      ConfirmCase{"CtrlEsc", {CTRL_ESC}, 4, false, 4},
                      ConfirmCase{
                          "EscAfterTypingRestoresThenCancels", {'y', ESC, ESC}, 0, false, 0},
                      ConfirmCase{"UpChangesNothing", {UP, ESC}, 2, false, 2},
                      ConfirmCase{"DeletePendingIsDropped", {ENTER}, 3, false, 0},
                      ConfirmCase{"DeletePendingCtrlEnter", {CTRL_ENTER}, 3, false, 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(PostingTest, ReplyKeepsTheCharacterTyped) {
  from_menu_item_4();
  keys({'y', ENTER});
  run(POSTRANS);
  EXPECT_EQ(app().REPLY.trimmed(), "y");
}

TEST_F(PostingTest, EscAtTheConfirmationLeavesTheMenuOnItem1) {
  app().scr.mark_edited(10, 32, 18);
  add(Cost{"A1", 1, 1, "E", 0, 0, 0});
  add(Trans{"A1", 1, 1, "E", "T1", 0.5, 1, 2});
  keys({'4', ENTER, ESC});
  run_to_wait(TRANMNU);
  EXPECT_TRUE(shown_attrs_are(15, 28, 26, 0x07));  // item 1 highlighted
  EXPECT_EQ(pending(), (std::vector<std::string>{"T1"}));
}

}  // namespace
