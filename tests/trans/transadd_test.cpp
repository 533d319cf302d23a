// The additions form: its window, the item lookup in the job cost table, the
// reference carried from one addition to the next, and leaving the lookup.
#include <gtest/gtest.h>

#include "trans/trans_fixture.h"

namespace trans_test {
namespace {

class AdditionsTest : public TransTest {
 protected:
  // Text and colour at a window row/column of the form on the screen last shown.
  std::string form_text(int row, int col, int len) const {
    const Spot w = window_of("ADDITIONS", 2, 15);
    return shown_text(w.row + row - 1, w.col + col - 1, len);
  }
  uint8_t form_attr(int row, int col) const {
    const Spot w = window_of("ADDITIONS", 2, 15);
    return shown_attr(w.row + row - 1, w.col + col - 1);
  }
};

TEST_F(AdditionsTest, WindowShowsThePickedItem) {
  start_adding();
  keys(pick(2));  // 100 1/2 L
  run_to_wait(TRANSADD);
  EXPECT_EQ(form_text(1, 1, 1), "\xC9");
  EXPECT_EQ(form_attr(1, 1), 0x50);
  EXPECT_EQ(form_text(18, 36, 1), "\xBC");
  EXPECT_EQ(form_text(4, 1, 1), "\xCC");
  EXPECT_EQ(form_text(6, 1, 1), "\xC7");
  EXPECT_EQ(form_text(13, 36, 1), "\xB6");
  EXPECT_EQ(form_attr(2, 13), 0x5F);
  EXPECT_EQ(form_attr(2, 14), 0x5E);
  EXPECT_EQ(form_attr(2, 25), 0x5E);
  EXPECT_EQ(form_attr(2, 26), 0x5F);

  EXPECT_EQ(form_text(3, 4, 30), "     Record will be Added     ");
  EXPECT_EQ(form_attr(3, 4), 0x5B);
  EXPECT_EQ(form_text(5, 4, 13), "Job No. 100  ");
  EXPECT_EQ(form_attr(5, 12), 0x5E);

  // The item band, rows 7-12 columns 4-29, with the job cost buffer's data.
  const std::vector<std::string> items = {"ITEM      1",         "SUB       2",    "TYPE    L",
                                          "NAME    NAME OF 100", "DESC    LABOUR", "UNIT    EA"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(form_text(7 + i, 4, static_cast<int>(items[i].size())), items[i]) << "row " << 7 + i;
    EXPECT_EQ(form_attr(7 + i, 4), 0x5B);
    EXPECT_EQ(form_attr(7 + i, 29), 0x5B);
    EXPECT_EQ(form_attr(7 + i, 32), 0x5F);
  }
  EXPECT_EQ(form_attr(7, 30), 0x5F);
  EXPECT_EQ(form_attr(10, 31), 0x5B) << "the name area runs past the band in the band's colour";

  EXPECT_EQ(form_text(14, 4, 21), "Reference" + std::string(12, ' '));
  EXPECT_EQ(form_attr(14, 15), 0x70) << "the reference is being edited";
  EXPECT_EQ(form_text(15, 4, 16), "Percent    0.000");
  EXPECT_EQ(form_text(16, 4, 22), "Quantity        0.000 ");
  EXPECT_EQ(form_text(17, 4, 22), "Amount           0.00 ");
  EXPECT_EQ(form_attr(15, 15), 0x5E);
  EXPECT_EQ(form_attr(17, 25), 0x5E);
}

TEST_F(AdditionsTest, TheNextAdditionStartsWithTheLastReference) {
  start_adding();
  // The first addition starts blank: Enter on the blank reference beeps.
  keys(pick(1) + std::vector<int>{ENTER} + line("INV-1") + line(".25") + line("10") + line("250"));
  run(TRANSADD);
  EXPECT_EQ(term.beeps(), 1);
  EXPECT_EQ(app().RECMODE, 0);
  EXPECT_EQ(app().LASTREF.trimmed(), "INV-1");
  const data::TrnRecord& t = app().TRN;
  EXPECT_EQ(t.TNAME.trimmed(), "NAME OF 100");
  EXPECT_EQ(t.TDESC.trimmed(), "PIPE");
  EXPECT_EQ(t.TUNIT.trimmed(), "EA");

  start_adding();
  keys(pick(3) + std::vector<int>{ENTER, ENTER, ENTER, ENTER});  // reference kept
  run(TRANSADD);
  EXPECT_EQ(app().RECMODE, 0);
  const auto file = on_file();
  ASSERT_EQ(file.size(), 2u);
  EXPECT_EQ(file[0].job, "100");
  EXPECT_EQ(file[0].item, 1);
  EXPECT_EQ(file[0].sub, 1);
  EXPECT_EQ(file[0].type, "E");
  EXPECT_EQ(file[0].ref, "INV-1");
  EXPECT_DOUBLE_EQ(file[0].pcnt, 0.25);
  EXPECT_DOUBLE_EQ(file[0].qty, 10);
  EXPECT_DOUBLE_EQ(file[0].amt, 250);
  EXPECT_EQ(file[1].job, "200");
  EXPECT_EQ(file[1].ref, "INV-1");
}

TEST_F(AdditionsTest, ARecordChangedInTheLookupLeavesTheFormsOwnMessage) {
  add_job("100", "JOB 100");
  start_adding();
  // Ctrl-Enter in the lookup opens the job cost form, Ctrl-Enter there writes
  // the record unchanged; Enter then picks it.
  keys({CTRL_ENTER, CTRL_ENTER, term::Headless::PAUSE});
  keys(pick(1));
  run_to_wait(TRANSADD);
  EXPECT_EQ(form_text(5, 12, 5), "100  ");
  EXPECT_EQ(form_text(3, 4, 30), "     Record will be Added     ");
}

TEST_F(AdditionsTest, NegativeQuantityAndAmount) {
  start_adding();
  keys(pick(1) + line("R1") + line("") + chars("12.5-"));
  run_to_wait(TRANSADD);
  EXPECT_EQ(form_text(16, 15, 11), "    12.500-");

  start_adding();
  keys(pick(1) + line("R1") + line("") + chars("12.5-") + chars("300-"));
  run(TRANSADD);
  const auto file = on_file();
  ASSERT_EQ(file.size(), 1u);
  EXPECT_DOUBLE_EQ(file[0].qty, -12.5);
  EXPECT_DOUBLE_EQ(file[0].amt, -300);
}

// Up, or Esc with the reference unchanged, goes back to the job number, a
// null field: the lookup opens again at the item picked before.
class BackFromTheReference : public AdditionsTest, public ::testing::WithParamInterface<int> {};

TEST_P(BackFromTheReference, ReopensTheLookupAndReplacesTheItem) {
  start_adding();
  app().LASTREF = "INV-7";
  // Row 2 first; the lookup reopens on row 2, and Down then picks row 3.
  keys(pick(2) + std::vector<int>{GetParam(), DOWN, ENTER});
  run_to_wait(TRANSADD);
  EXPECT_EQ(form_text(5, 12, 5), "200  ");
  EXPECT_EQ(form_text(7, 12, 3), "  3");
  EXPECT_EQ(form_text(9, 12, 1), "M");
  EXPECT_EQ(form_text(11, 12, 18), "STEEL             ");
  EXPECT_EQ(form_text(14, 15, 10), "INV-7     ");
  const data::TrnRecord& t = app().TRN;
  EXPECT_EQ(t.TJOBNO.trimmed(), "200");
  EXPECT_EQ(t.TITEM, 3);
  EXPECT_EQ(t.TSUB, 1);
  EXPECT_EQ(t.TTYPE.trimmed(), "M");
  EXPECT_EQ(t.TNAME.trimmed(), "NAME OF 200");
  EXPECT_EQ(t.TDESC.trimmed(), "STEEL");
}

INSTANTIATE_TEST_SUITE_P(Keys, BackFromTheReference, ::testing::Values(UP, ESC),
                         [](const auto& info) { return info.param == UP ? "Up" : "Esc"; });

TEST_F(AdditionsTest, CtrlEnterInTheReferenceAddsAtOnce) {
  start_adding();
  keys(pick(1) + chars("INV-9") + std::vector<int>{CTRL_ENTER});
  run(TRANSADD);
  EXPECT_EQ(app().RECMODE, 0);
  const auto file = on_file();
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file[0].ref, "INV-9");
  EXPECT_EQ(file[0].job, "100");
  EXPECT_EQ(app().LASTREF.trimmed(), "INV-9");
}

// Leaving the lookup without a choice ends the form: nothing is added, and
// the transaction still takes the item the table started from.
class LeavingTheLookup : public AdditionsTest, public ::testing::WithParamInterface<int> {};

TEST_P(LeavingTheLookup, EndsTheFormWithoutAdding) {
  start_adding();
  keys({GetParam()});
  run(TRANSADD);
  EXPECT_EQ(app().RECMODE, 1);
  EXPECT_EQ(app().JOBTRANS.records(), 0);
  EXPECT_TRUE(app().LASTREF.is_blank());
  EXPECT_EQ(app().scr.window_count(), 0);
  EXPECT_EQ(app().TRN.TJOBNO.trimmed(), "100");
  EXPECT_EQ(app().TRN.TDESC.trimmed(), "PIPE");
}

INSTANTIATE_TEST_SUITE_P(Keys, LeavingTheLookup, ::testing::Values(ESC, CTRL_ESC),
                         [](const auto& info) { return info.param == ESC ? "Esc" : "CtrlEsc"; });

}  // namespace
}  // namespace trans_test
