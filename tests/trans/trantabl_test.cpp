// The transactions table: its window and row pictures, the additions form on
// an empty file, and the refill after an addition or a change, which starts
// at the first transaction of the written one's job cost key and puts the bar
// on the written transaction by its record number.
#include <gtest/gtest.h>

#include <cstdio>

#include "trans/trans_fixture.h"

namespace trans_test {
namespace {

class TransactionsTableTest : public TransTest {
 protected:
  Spot table() const { return window_of("UN REFERENCE  PCENT   QUANTITY", 3, 37); }
  std::string table_text(int row, int col, int len) const {
    const Spot w = table();
    return shown_text(w.row + row - 1, w.col + col - 1, len);
  }
  uint8_t table_attr(int row, int col) const {
    const Spot w = table();
    return shown_attr(w.row + row - 1, w.col + col - 1);
  }
  // The reference shown in table row r (window row 4 + r).
  std::string ref_in_row(int r) const { return table_text(4 + r, 40, 10); }
  bool bar_on(int r) const {
    const Spot w = table();
    return shown_attrs_are(w.row + 3 + r, w.col + 1, 78, 0x07);
  }

  // 20 transactions for job 090, two for 100 1/1 E (A1, A2), 20 for job 300:
  // in key order, the 100 ones are the 21st and 22nd.
  void add_around_two_of_a_kind() {
    char ref[8];
    for (int i = 1; i <= 20; ++i) {
      std::snprintf(ref, sizeof ref, "P%02d", i);
      add_transaction("090", i, 1, "E", ref);
    }
    add_transaction("100", 1, 1, "E", "A1");
    add_transaction("100", 1, 1, "E", "A2");
    for (int i = 1; i <= 20; ++i) {
      std::snprintf(ref, sizeof ref, "Q%02d", i);
      add_transaction("300", i, 1, "E", ref);
    }
  }
};

TEST_F(TransactionsTableTest, WindowAndRowPictures) {
  add_transaction("100", 1, 2, "L", "INV-1", 0.25, -12.5, 1234.5);
  add_transaction("200", 3, 1, "M", "INV-2", 1, 7, -0.5);
  run_to_wait(TRANTABL);
  EXPECT_EQ(table_text(1, 1, 1), "\xC9");
  EXPECT_EQ(table_text(1, 80, 1), "\xBB");
  EXPECT_EQ(table_text(4, 1, 1), "\xCC");
  EXPECT_EQ(table_text(23, 1, 1), "\xC8");
  EXPECT_EQ(table_attr(1, 1), 0x10);
  EXPECT_EQ(table_attr(12, 80), 0x10);
  EXPECT_EQ(table_text(2, 35, 12), "TRANSACTIONS");
  EXPECT_EQ(table_attr(2, 32), 0x1E);
  EXPECT_EQ(table_attr(2, 33), 0x1B);
  EXPECT_EQ(table_attr(2, 48), 0x1B);
  EXPECT_EQ(table_attr(2, 49), 0x1E);
  EXPECT_EQ(table_text(3, 2, 27), "JOB   ITM SUB T DESCRIPTION");
  EXPECT_EQ(table_text(3, 73, 6), "AMOUNT");
  EXPECT_EQ(table_attr(3, 2), 0x1E);

  // Row 1: job, item, sub, type, description, unit, reference, percent,
  // quantity and amount; the job name is not shown.
  const std::string first = table_text(5, 2, 78);
  EXPECT_EQ(first.substr(0, 34), "100     1   2 L DESC INV-1        ");
  EXPECT_EQ(table_text(5, 37, 2), "EA");
  EXPECT_EQ(ref_in_row(1), "INV-1     ");
  EXPECT_EQ(table_text(5, 51, 5), "0.250");
  EXPECT_EQ(table_text(5, 57, 11), "    12.500-");
  EXPECT_EQ(table_text(5, 69, 11), "   1234.50 ");
  EXPECT_EQ(table_text(6, 51, 5), "1.000");
  EXPECT_EQ(table_text(6, 57, 11), "     7.000 ");
  EXPECT_EQ(table_text(6, 69, 11), "      0.50-");
  EXPECT_EQ(first.find("NAME OF"), std::string::npos);

  EXPECT_TRUE(bar_on(1));
  EXPECT_EQ(table_attr(6, 2), 0x70);
  EXPECT_EQ(table_attr(6, 79), 0x70);
  EXPECT_EQ(table_text(7, 2, 78), std::string(78, ' ')) << "rows below the last are blank";
  EXPECT_EQ(table_attr(22, 2), 0x70);
}

TEST_F(TransactionsTableTest, EmptyFileOpensTheAdditionsFormAndLeavingItReturnsToTheMenu) {
  keys({'1', ENTER});  // "1. Entries"
  run_to_wait(TRANMNU);
  // The additions form opened at once and went straight to its item lookup,
  // whose window covers it: only the additions form calls the job cost table.
  EXPECT_TRUE(find_shown("JOB COST RECORDS"));

  keys({'1', ENTER, ESC});  // Esc leaves the lookup, which ends the form and the table
  run_to_wait(TRANMNU);
  EXPECT_TRUE(find_shown("1. Entries"));
  EXPECT_FALSE(find_shown("ADDITIONS"));
  EXPECT_FALSE(find_shown("DESCRIPTION"));
  EXPECT_EQ(app().RECMODE, 1);
  EXPECT_EQ(app().JOBTRANS.records(), 0);
}

TEST_F(TransactionsTableTest, AThirdTransactionOfAKeyRefillsFromTheFirst) {
  add_around_two_of_a_kind();
  // Ins on row 1; the lookup's first row is 100 1/1 E.
  keys(std::vector<int>{INS} + pick(1) + line("A3") + std::vector<int>{ENTER, ENTER, ENTER});
  run_to_wait(TRANTABL);
  EXPECT_EQ(app().JOBTRANS.records(), 43);
  EXPECT_EQ(ref_in_row(1), "A1        ");
  EXPECT_EQ(ref_in_row(2), "A2        ");
  EXPECT_EQ(ref_in_row(3), "A3        ");
  EXPECT_EQ(ref_in_row(4), "Q01       ");
  EXPECT_TRUE(bar_on(3));
}

TEST_F(TransactionsTableTest, AChangedTransactionRefillsFromTheFirstOfItsKey) {
  add_around_two_of_a_kind();
  // PgDn: rows 1-4 show P19, P20, A1, A2; change A2's reference.
  keys(std::vector<int>{PGDN, DOWN, DOWN, DOWN, ENTER, CTRL_HOME} + chars("B2") +
       std::vector<int>{CTRL_ENTER});
  run_to_wait(TRANTABL);
  EXPECT_EQ(ref_in_row(1), "A1        ");
  EXPECT_EQ(ref_in_row(2), "B2        ");
  EXPECT_TRUE(bar_on(2));
}

TEST_F(TransactionsTableTest, ADeletedNumberIsReusedAndTheBarFollowsIt) {
  add_transaction("100", 1, 1, "E", "A1");
  const long deleted = add_transaction("100", 1, 1, "E", "A2");
  add_transaction("100", 1, 1, "E", "A3");
  // Delete A2 (row 2), then add from row 1: the new transaction takes A2's
  // number, so among the three equal keys it comes second.
  keys(std::vector<int>{DOWN, DEL, ENTER, HOME, INS} + pick(1) + line("NEW") +
       std::vector<int>{ENTER, ENTER, ENTER});
  run_to_wait(TRANTABL);
  const auto file = on_file();
  ASSERT_EQ(file.size(), 3u);
  EXPECT_EQ(file[1].ref, "NEW");
  EXPECT_EQ(file[1].recno, deleted);
  EXPECT_EQ(ref_in_row(1), "A1        ");
  EXPECT_EQ(ref_in_row(2), "NEW       ");
  EXPECT_EQ(ref_in_row(3), "A3        ");
  EXPECT_TRUE(bar_on(2));
}

}  // namespace
}  // namespace trans_test
