// The transaction form: its window on a stored transaction, changing the
// reference without touching the one the next addition starts with, the
// required reference and the delete confirmation.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "trans/trans_fixture.h"

namespace trans_test {
namespace {

class TransactionFormTest : public TransTest {
 protected:
  void SetUp() override {
    TransTest::SetUp();
    stored_ = add_transaction("100", 1, 2, "L", "INV-1", 0.25, -12.5, -300);
  }
  std::string form_text(int row, int col, int len) const {
    const Spot w = window_of("Reference", 13, 4);
    return shown_text(w.row + row - 1, w.col + col - 1, len);
  }
  uint8_t form_attr(int row, int col) const {
    const Spot w = window_of("Reference", 13, 4);
    return shown_attr(w.row + row - 1, w.col + col - 1);
  }
  long stored_ = 0;
};

TEST_F(TransactionFormTest, WindowShowsTheTransaction) {
  start_on(stored_, 2);
  run_to_wait(UPDTRANS);
  EXPECT_EQ(form_text(1, 1, 1), "\xC9");
  EXPECT_EQ(form_attr(1, 1), 0x20);
  EXPECT_EQ(form_text(17, 36, 1), "\xBC");
  EXPECT_EQ(form_text(4, 1, 1), "\xCC");
  EXPECT_EQ(form_text(12, 1, 1), "\xC7");
  EXPECT_EQ(form_text(2, 13, 12), "TRANSACTIONS");
  EXPECT_EQ(form_attr(2, 11), 0x2F);
  EXPECT_EQ(form_attr(2, 12), 0x2E);
  EXPECT_EQ(form_attr(2, 26), 0x2E);
  EXPECT_EQ(form_attr(2, 27), 0x2F);
  EXPECT_EQ(form_text(3, 4, 30), "    Record will be Changed    ");
  EXPECT_EQ(form_attr(3, 4), 0x2F);

  // Rows 5-11: labels on 0x29 (columns 4-11), the transaction's data on 0x2B.
  const std::vector<std::string> rows = {
      "Job No.  100  ",       "Item       1",        "Sub        2", "Type     L",
      "Name     NAME OF 100", "Desc     DESC INV-1", "Unit     EA"};
  for (int i = 0; i < 7; ++i) {
    const int row = 5 + i;
    EXPECT_EQ(form_text(row, 4, static_cast<int>(rows[i].size())), rows[i]) << "row " << row;
    EXPECT_EQ(form_attr(row, 3), 0x2B);
    EXPECT_EQ(form_attr(row, 4), 0x29);
    EXPECT_EQ(form_attr(row, 11), 0x29);
    EXPECT_EQ(form_attr(row, 12), 0x2B);
    EXPECT_EQ(form_attr(row, 13), 0x2B);
    EXPECT_EQ(form_attr(row, 27), 0x2B);
  }

  EXPECT_EQ(form_text(13, 15, 10), "INV-1     ");
  EXPECT_EQ(form_attr(13, 15), 0x70) << "the reference is being edited";
  EXPECT_EQ(form_text(14, 4, 16), "Percent    0.250");
  EXPECT_EQ(form_text(15, 15, 11), "    12.500-");
  EXPECT_EQ(form_text(16, 15, 11), "    300.00-");
  EXPECT_EQ(form_attr(14, 15), 0x2E);
  EXPECT_EQ(form_attr(16, 25), 0x2E);
}

TEST_F(TransactionFormTest, ChangedReferenceLeavesTheNextAdditionsStart) {
  app().LASTREF = "INV-1";  // as the addition of the stored transaction left it
  start_on(stored_, 2);
  keys(std::vector<int>{CTRL_HOME} + chars("INV-2") + std::vector<int>{CTRL_ENTER});
  run(UPDTRANS);
  EXPECT_EQ(app().RECMODE, 0);
  EXPECT_EQ(refs_on_file(), std::vector<std::string>{"INV-2"});
  EXPECT_EQ(app().LASTREF.trimmed(), "INV-1");

  start_adding();
  keys(pick(2) + std::vector<int>{ENTER, ENTER, ENTER, ENTER});  // the reference kept
  run(TRANSADD);
  EXPECT_EQ(refs_on_file(), (std::vector<std::string>{"INV-2", "INV-1"}));
}

// Figures with more decimals than the form shows, as another program may
// have written them: a change of the reference alone keeps them bit for bit.
TEST_F(TransactionFormTest, FiguresTheUserDidNotChangeAreWrittenBackBitForBit) {
  const double kPercent = 0.2500000001, kQty = -12.5000004, kAmt = 300.004;
  const std::vector<int> new_ref = std::vector<int>{CTRL_HOME} + chars("INV-2");
  for (const auto& rest :
       {std::vector<int>{ENTER, ENTER, ENTER, ENTER}, std::vector<int>{CTRL_ENTER}}) {
    start_on(stored_, 2);
    app().TRN.TPCNT = kPercent;
    app().TRN.TQTY = kQty;
    app().TRN.TAMT = kAmt;
    app().JOBTRANS.put();
    ASSERT_EQ(app().fs.error_code(), 0);
    start_on(stored_, 2);
    keys(new_ref + rest);
    run(UPDTRANS);
    ASSERT_EQ(app().RECMODE, 0);
    const std::vector<Trans> after = on_file();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].ref, "INV-2");
    EXPECT_EQ(std::bit_cast<uint64_t>(after[0].pcnt), std::bit_cast<uint64_t>(kPercent));
    EXPECT_EQ(std::bit_cast<uint64_t>(after[0].qty), std::bit_cast<uint64_t>(kQty));
    EXPECT_EQ(std::bit_cast<uint64_t>(after[0].amt), std::bit_cast<uint64_t>(kAmt));
  }
}

TEST_F(TransactionFormTest, BlankReferenceIsRefusedAndEscLeaves) {
  start_on(stored_, 2);
  // Ctrl-Home blanks the reference; Enter beeps and stays; Esc (nothing
  // changed since) goes back to the first field, which ends the form.
  keys({CTRL_HOME, ENTER, ESC});
  run(UPDTRANS);
  EXPECT_EQ(term.beeps(), 1);
  EXPECT_EQ(app().RECMODE, 2);
  EXPECT_EQ(refs_on_file(), std::vector<std::string>{"INV-1"});
}

TEST_F(TransactionFormTest, DeleteAsksForEnter) {
  start_on(stored_, 3);
  run_to_wait(UPDTRANS);
  EXPECT_EQ(form_text(3, 4, 30), "    Press Enter to Delete     ");
  EXPECT_EQ(form_text(13, 15, 10), "INV-1     ");
  EXPECT_EQ(form_attr(13, 15), 0x2E) << "no field is edited in delete mode";

  start_on(stored_, 3);
  keys({UP, ESC});  // other keys beep; Esc leaves without deleting
  run(UPDTRANS);
  EXPECT_EQ(term.beeps(), 1);
  EXPECT_EQ(app().RECMODE, 3);
  EXPECT_EQ(app().JOBTRANS.records(), 1);

  start_on(stored_, 3);
  keys({ENTER});
  run(UPDTRANS);
  EXPECT_EQ(app().RECMODE, 0);
  EXPECT_EQ(app().JOBTRANS.records(), 0);
}

}  // namespace
}  // namespace trans_test
