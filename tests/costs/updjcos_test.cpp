// The job cost form: its window, the job check with the job lookup, the
// required fields, the duplicate key, the write step, the delete
// confirmation and the cost-type choice field.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "procedures/procedures.h"
#include "support/app_fixture.h"

namespace {

using namespace keys;

// Keys that type `text` and complete the field with Enter.
std::vector<int> line(std::string_view text) {
  std::vector<int> k(text.begin(), text.end());
  k.push_back(ENTER);
  return k;
}
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// From the type field on: description, unit, quantity 0, amount 50, and
// Enter through the completed figures to the write step.
const std::vector<int> kAfterType =
    line("PIPE") + line("FT") + line("") + line("50") + std::vector<int>{ENTER, ENTER, ENTER};

struct Key {
  std::string job;
  int item, sub;
  std::string type;
};

class CostFormTest : public app_test::AppTest {
 protected:
  void SetUp() override {
    add_job("100", "ALPHA");
    add_job("200", "BETA");
    existing_ = add_cost("100", 1, 1, "E");  // named "NAME OF 100"
  }

  // The record with that key, or none.
  std::optional<data::CosRecord> find(const Key& k) {
    app().COS.JOBNO = k.job;
    app().COS.ITEM = static_cast<int16_t>(k.item);
    app().COS.SUB = static_cast<int16_t>(k.sub);
    app().COS.TYPE = k.type;
    data::CosRecord saved = app().COS;
    app().JOBCOST.get(data::COSNDX);
    if (app().fs.error_code() != 0) return std::nullopt;
    std::swap(saved, app().COS);
    return saved;
  }

  // The form in add mode on a blank buffer, as the table calls it.
  void start_adding() {
    app().JOBCOST.blank();
    app().RECMODE = 1;
  }
  // The form in change or delete mode on the existing record.
  void start_on_existing(int16_t mode) {
    app().JOBCOST.get_record(existing_);
    app().RECMODE = mode;
  }

  // Window row and column of the form placed from the current edited area.
  std::string form_text(int row, int col, int len) const {
    return shown_text(pos().row + row - 1, pos().col + col - 1, len);
  }
  uint8_t form_attr(int row, int col) const {
    return shown_attr(pos().row + row - 1, pos().col + col - 1);
  }
  screen::Position pos() const { return screen::place({1, 1, 80}, 20, 36); }

  long existing_ = 0;
};

TEST_F(CostFormTest, WindowLayoutAndColours) {
  start_on_existing(2);
  app().COS.ACTQTY = -5;
  app().COS.ACTAMT = -12.5;
  run_to_wait(UPDJCOS);
  EXPECT_EQ(form_text(1, 1, 1), "\xC9");
  EXPECT_EQ(form_attr(1, 1), 0x40);
  EXPECT_EQ(form_text(4, 1, 1), "\xCC");
  EXPECT_EQ(form_text(10, 1, 2), "\xC7\xC4");
  EXPECT_EQ(form_text(15, 36, 1), "\xB6");
  EXPECT_EQ(form_text(2, 11, 16), "JOB COST RECORDS");
  EXPECT_EQ(form_attr(2, 9), 0x4B);
  EXPECT_EQ(form_attr(2, 28), 0x4B);
  EXPECT_EQ(form_attr(2, 29), 0x4E);
  EXPECT_EQ(form_text(3, 4, 30), "    Record will be Changed    ");
  EXPECT_EQ(form_attr(3, 4), 0x4F);
  const std::vector<std::pair<int, std::string>> labels = {
      {5, "Job No."},  {6, "Item"},     {7, "Sub"},       {8, "Type"},
      {9, "NAME"},     {11, "Descr"},   {12, "Unit"},     {13, "Est Qty"},
      {14, "Est Amt"}, {17, "Percent"}, {18, "Quantity"}, {19, "Amount"}};
  for (const auto& [row, label] : labels) {
    EXPECT_EQ(form_text(row, 4, static_cast<int>(label.size())), label) << row;
    EXPECT_EQ(form_attr(row, 4), 0x4E) << row;
  }
  // The type choices on their band, the name display, the COMPLETED band.
  EXPECT_EQ(form_text(8, 16, 7), "E L M S");
  EXPECT_EQ(form_attr(8, 16), 0x4B);
  EXPECT_EQ(form_attr(8, 25), 0x4B);
  EXPECT_EQ(form_attr(8, 26), 0x4E);
  EXPECT_EQ(form_text(9, 13, 20), "NAME OF 100         ");
  EXPECT_EQ(form_attr(9, 13), 0x4A);
  EXPECT_EQ(form_text(16, 14, 9), "COMPLETED");
  EXPECT_EQ(form_attr(16, 11), 0x4F);
  EXPECT_EQ(form_attr(16, 14), 0x4B);
  EXPECT_EQ(form_attr(16, 24), 0x4B);
  EXPECT_EQ(form_attr(16, 25), 0x4F);
  // Fields: the job number being edited, the others in their colours; the
  // actual figures negative with their trailing sign.
  EXPECT_EQ(form_text(5, 13, 5), "100  ");
  EXPECT_EQ(form_attr(5, 13), 0x70);
  EXPECT_EQ(form_text(6, 13, 3), "  1");
  EXPECT_EQ(form_attr(6, 13), 0x4A);
  EXPECT_EQ(form_text(8, 13, 1), "E");
  EXPECT_EQ(form_text(14, 13, 12), "      100.00");
  EXPECT_EQ(form_text(17, 14, 5), "0.000");
  EXPECT_EQ(form_attr(17, 14), 0x4B);
  EXPECT_EQ(form_text(18, 14, 12), "      5.000-");
  EXPECT_EQ(form_text(19, 14, 13), "       12.50-");
  EXPECT_EQ(form_attr(19, 14), 0x4B);
}

TEST_F(CostFormTest, AddingForAJobOnFileShowsItsName) {
  start_adding();
  keys(line("100"));
  run_to_wait(UPDJCOS);
  EXPECT_EQ(form_text(9, 13, 20), "ALPHA               ");
  EXPECT_EQ(form_text(3, 4, 30), "     Record will be Added     ");
  EXPECT_EQ(term.last().cursor_row, pos().row + 5);  // on the item field
}

// Add scripts: each refused entry beeps once and puts the cursor back on its
// field, so the correction typed next lands there and the record is written.
struct AddCase {
  const char* name;
  std::vector<int> keys;
  int beeps;
  Key written;
  double estqty = 0, actqty = 0, actamt = 0;
};

TEST_F(CostFormTest, AddScripts) {
  const std::vector<AddCase> cases = {
      {"job on file, quantity 0 accepted",
       line("100") + line("2") + line("1") + line("l") + kAfterType,
       0,
       {"100", 2, 1, "L"}},
      {"item 0 refused",
       line("100") + line("") + line("3") + line("1") + line("") + kAfterType,
       1,
       {"100", 3, 1, "E"}},
      {"sub 0 refused",
       line("100") + line("4") + line("") + line("2") + line("") + kAfterType,
       1,
       {"100", 4, 2, "E"}},
      {"estimated amount 0 refused",
       line("100") + line("5") + line("1") + line("s") + line("PIPE") + line("FT") + line("7") +
           line("") + line("60") + std::vector<int>{ENTER, ENTER, ENTER},
       1,
       {"100", 5, 1, "S"},
       7},
      {"duplicate refused at the type field",
       line("100") + line("1") + line("1") + line("") + line("m") + kAfterType,
       1,
       {"100", 1, 1, "M"}},
      {"negative actual figures",
       line("100") + line("6") + line("1") + line("") + line("PIPE") + line("FT") + line("") +
           line("50") + std::vector<int>{ENTER, '5', '-', '1', '2', '.', '5', '-'},
       0,
       {"100", 6, 1, "E"},
       0,
       -5,
       -12.5},
  };
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int beeps = term.beeps();
    start_adding();
    keys(c.keys);
    run(UPDJCOS);
    EXPECT_EQ(term.beeps() - beeps, c.beeps);
    EXPECT_EQ(app().RECMODE, 0);
    auto r = find(c.written);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->NAME.trimmed(), "ALPHA");
    EXPECT_EQ(r->ESTQTY, c.estqty);
    EXPECT_EQ(r->ACTQTY, c.actqty);
    EXPECT_EQ(r->ACTAMT, c.actamt);
  }
  EXPECT_EQ(app().JOBCOST.records(), 1 + static_cast<long>(cases.size()));
}

TEST_F(CostFormTest, DuplicateShowsMessageAndKeepsTheScreen) {
  start_adding();
  keys(line("100") + line("1") + line("1") + line(""));
  run_to_wait(UPDJCOS);
  EXPECT_EQ(form_text(3, 4, 30), "    DUPLICATE NOT ALLOWED     ");
  EXPECT_EQ(form_attr(8, 13), 0x70);  // the type field is edited again
  EXPECT_EQ(form_text(5, 13, 5), "100  ");
  EXPECT_EQ(form_text(9, 13, 20), "ALPHA               ");
  EXPECT_EQ(app().COS.JOBNO.trimmed(), "100");
  EXPECT_EQ(app().COS.ITEM, 1);
}

TEST_F(CostFormTest, CtrlEnterFromTheJobNumberStopsAtTheDuplicate) {
  start_adding();
  app().COS.JOBNO = "100";
  app().COS.ITEM = 1;
  app().COS.SUB = 1;
  app().COS.TYPE = "E";
  app().COS.DESCR = "PIPE";
  app().COS.ESTAMT = 10;
  const int beeps = term.beeps();
  keys({CTRL_ENTER, CTRL_ESC});
  run(UPDJCOS);
  EXPECT_EQ(term.beeps() - beeps, 1);
  EXPECT_EQ(app().FORMMSG.view(), "    DUPLICATE NOT ALLOWED     ");
  EXPECT_EQ(app().RECMODE, 1);
  EXPECT_EQ(app().JOBCOST.records(), 1);

  // The cursor is on the type field: L and Ctrl-Enter write the record.
  start_adding();
  app().COS.JOBNO = "100";
  app().COS.ITEM = 1;
  app().COS.SUB = 1;
  app().COS.TYPE = "E";
  app().COS.DESCR = "PIPE";
  app().COS.ESTAMT = 10;
  keys({CTRL_ENTER, 'l', ENTER, CTRL_ENTER});
  run(UPDJCOS);
  EXPECT_EQ(app().RECMODE, 0);
  EXPECT_TRUE(find({"100", 1, 1, "L"}));
}

TEST_F(CostFormTest, ChangingToAnotherJobOnFileKeepsTheName) {
  start_on_existing(2);
  keys(line("200") + std::vector<int>{CTRL_ENTER});
  run(UPDJCOS);
  EXPECT_EQ(app().RECMODE, 0);
  EXPECT_FALSE(find({"100", 1, 1, "E"}));
  auto r = find({"200", 1, 1, "E"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->NAME.trimmed(), "NAME OF 100");
  EXPECT_EQ(app().JOBCOST.records(), 1);
}

TEST_F(CostFormTest, DeleteAsksForEnter) {
  const int beeps = term.beeps();
  start_on_existing(3);
  keys({UP, 'x', ESC});  // other keys beep, Esc leaves without deleting
  run(UPDJCOS);
  EXPECT_EQ(term.beeps() - beeps, 2);
  EXPECT_EQ(app().RECMODE, 3);
  EXPECT_EQ(app().JOBCOST.records(), 1);

  start_on_existing(3);
  keys({ENTER});
  run(UPDJCOS);
  EXPECT_EQ(app().RECMODE, 0);
  EXPECT_EQ(app().JOBCOST.records(), 0);
}

// Figures with more decimals than the form shows, and a unit stored with a
// leading blank, as another program may have written them: a change of the
// description alone writes every other field back exactly as it was read.
struct KeptCase {
  const char* name;
  std::vector<int> keys;  // from the description field on
  double prcent;          // what is written into the percent
};

TEST_F(CostFormTest, FieldsTheUserDidNotChangeAreWrittenBackBitForBit) {
  const double kPercent = 0.5890000000000003, kEstQty = 2.0000001, kActQty = -1.23456789,
               kActAmt = 10.005;
  const std::vector<int> new_descr = std::vector<int>{CTRL_HOME} + line("NEW PIPE");
  const std::vector<KeptCase> cases = {
      {"Enter through every field", new_descr + std::vector<int>(6, ENTER), kPercent},
      {"Ctrl-Enter after the description", std::vector<int>{CTRL_HOME, 'N', 'E', 'W', CTRL_ENTER},
       kPercent},
      {"a figure typed and restored with Esc",
       new_descr + std::vector<int>{ENTER, ENTER, ENTER, '5', ESC, ENTER, ENTER, ENTER}, kPercent},
      {"a figure typed over",
       new_descr + std::vector<int>{ENTER, ENTER, ENTER} + line("0.6") +
           std::vector<int>{ENTER, ENTER},
       0.6},
  };
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.name);
    app().JOBCOST.get_record(existing_);
    app().COS.UNIT = " F";
    app().COS.ESTQTY = kEstQty;
    app().COS.PRCENT = kPercent;
    app().COS.ACTQTY = kActQty;
    app().COS.ACTAMT = kActAmt;
    app().JOBCOST.put();
    ASSERT_EQ(app().fs.error_code(), 0);
    start_on_existing(2);
    keys(std::vector<int>{ENTER, ENTER, ENTER, ENTER} + c.keys);
    run(UPDJCOS);
    EXPECT_EQ(app().RECMODE, 0);
    auto r = find({"100", 1, 1, "E"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->DESCR.trimmed().substr(0, 3), "NEW");
    EXPECT_EQ(std::string(r->UNIT.view()), " F");
    EXPECT_EQ(std::bit_cast<uint64_t>(r->ESTQTY), std::bit_cast<uint64_t>(kEstQty));
    EXPECT_EQ(std::bit_cast<uint64_t>(r->PRCENT), std::bit_cast<uint64_t>(c.prcent));
    EXPECT_EQ(std::bit_cast<uint64_t>(r->ACTQTY), std::bit_cast<uint64_t>(kActQty));
    EXPECT_EQ(std::bit_cast<uint64_t>(r->ACTAMT), std::bit_cast<uint64_t>(kActAmt));
    EXPECT_EQ(r->ESTAMT, 100);
  }
}

// --- the job lookup through the job names table ---------------------------------

class CostLookupTest : public CostFormTest {};

TEST_F(CostLookupTest, UnknownJobOpensTheLookupAndTakesTheChoice) {
  start_adding();
  keys(line("150") + std::vector<int>{ENTER});  // the table opens at 200; Enter chooses it
  run_to_wait(UPDJCOS);
  EXPECT_EQ(form_text(5, 13, 5), "200  ");
  EXPECT_EQ(form_text(9, 13, 20), "BETA                ");
  EXPECT_EQ(form_attr(6, 13), 0x70);  // on to the item field
  EXPECT_EQ(app().RECMODE, 1);

  start_adding();
  keys(line("150") + std::vector<int>{ENTER} + line("2") + line("1") + line("") + kAfterType);
  run(UPDJCOS);
  auto r = find({"200", 2, 1, "E"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->NAME.trimmed(), "BETA");
}

TEST_F(CostLookupTest, EscInTheLookupReturnsToTheJobNumber) {
  start_adding();
  keys(line("150") + std::vector<int>{ESC});
  run_to_wait(UPDJCOS);
  // Whatever the table left: the record it opened at.
  EXPECT_EQ(form_text(5, 13, 5), "200  ");
  EXPECT_EQ(form_attr(5, 13), 0x70);
  EXPECT_EQ(app().RECMODE, 1);

  start_adding();
  keys(line("150") + std::vector<int>{ESC} + line("100") + line("2") + line("1") + line("") +
       kAfterType);
  run(UPDJCOS);
  EXPECT_TRUE(find({"100", 2, 1, "E"}));
}

TEST_F(CostLookupTest, CtrlEnterWithAnUnknownJobAndEscInTheLookupWritesNothing) {
  start_adding();
  app().COS.JOBNO = "150";
  app().COS.ITEM = 2;
  app().COS.SUB = 1;
  app().COS.TYPE = "E";
  app().COS.DESCR = "PIPE";
  app().COS.ESTAMT = 10;
  keys({CTRL_ENTER, ESC, CTRL_ESC});
  run(UPDJCOS);
  EXPECT_EQ(app().RECMODE, 1);
  EXPECT_EQ(app().JOBCOST.records(), 1);
}

TEST_F(CostLookupTest, ChangingThroughTheLookupTakesTheNewName) {
  start_on_existing(2);
  keys(line("150") + std::vector<int>{ENTER, CTRL_ENTER});
  run(UPDJCOS);
  EXPECT_EQ(app().RECMODE, 0);
  auto r = find({"200", 1, 1, "E"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->NAME.trimmed(), "BETA");
}

TEST_F(CostLookupTest, BackToTheOwnJobAfterALeftLookupKeepsTheStoredName) {
  // Esc in the lookup leaves job 200 (BETA) in the field; typing the record's
  // own job number again writes it with the name it had.
  start_on_existing(2);
  keys(line("150") + std::vector<int>{ESC, '1', '0', '0', CTRL_ENTER});
  run(UPDJCOS);
  EXPECT_EQ(app().RECMODE, 0);
  auto r = find({"100", 1, 1, "E"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->NAME.trimmed(), "NAME OF 100");
}

TEST_F(CostLookupTest, AJobAddedInTheLookupLeavesTheFormsOwnMessage) {
  // The job names form, opened from the lookup, has a message line of its own.
  start_on_existing(2);
  keys(line("150") + std::vector<int>{INS} + line("300") + line("GAMMA") + line("") +
       std::vector<int>{ENTER});
  run_to_wait(UPDJCOS);
  EXPECT_EQ(form_text(5, 13, 5), "300  ");
  EXPECT_EQ(form_text(9, 13, 20), "GAMMA               ");
  EXPECT_EQ(form_text(3, 4, 30), "    Record will be Changed    ");
}

// --- the cost-type choice field -------------------------------------------------

struct ChoiceCase {
  const char* name;
  std::vector<int> keys;  // at the type field, ending with the key that leaves it
  std::string stored;
  int beeps;
  int sub = 1;
};

TEST_F(CostFormTest, TypeChoiceKeys) {
  const std::vector<ChoiceCase> cases = {
      {"Enter takes the first choice", {ENTER}, "E", 0},
      {"Right", {RIGHT, ENTER}, "L", 0},
      {"Right wraps to the first", {RIGHT, RIGHT, RIGHT, RIGHT, ENTER}, "E", 0},
      {"Left wraps to the last", {LEFT, ENTER}, "S", 0},
      {"Left and Right", {LEFT, LEFT, RIGHT, ENTER}, "S", 0},
      {"lower-case letter", {'m', ENTER}, "M", 0},
      {"upper-case letter", {'S', ENTER}, "S", 0},
      {"unknown letter beeps", {'x', RIGHT, ENTER}, "L", 1},
      {"Esc back to the sub-item", {ESC, '3', ENTER, 'l', ENTER}, "L", 0, 3},
      {"Up back to the sub-item", {UP, '4', ENTER, ENTER}, "E", 0, 4},
  };
  int item = 10;
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    ++item;
    const int beeps = term.beeps();
    start_adding();
    keys(line("100") + line(std::to_string(item)) + line("1") + c.keys + kAfterType);
    run(UPDJCOS);
    EXPECT_EQ(term.beeps() - beeps, c.beeps);
    EXPECT_TRUE(find({"100", item, c.sub, c.stored}));
  }
}

TEST_F(CostFormTest, TypeChoiceHighlightsWhileEdited) {
  start_adding();
  keys(line("100") + line("2") + line("1") + std::vector<int>{RIGHT});
  run_to_wait(UPDJCOS);
  EXPECT_EQ(form_attr(8, 13), 0x70);  // the value, being edited
  EXPECT_NE(form_attr(8, 18), 0x4B);  // L highlighted
  EXPECT_EQ(form_attr(8, 16), 0x4B);  // E back on its band
}

}  // namespace
