// The job name form, driven by keys: adding, changing and deleting jobs, the
// field checks, the cascade delete of the job's cost records, and write
// failures that the user goes on from.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "names/names_fixture.h"

namespace {

using namespace keys;
using names_test::test_name;

// The form opened over an untouched screen stands at row 2, column 22.
constexpr int kTop = 2, kLeft = 22;
constexpr int kMessageRow = kTop + 2, kMessageCol = kLeft + 4;
// Offsets from the window's corner: with kTop 2 and kLeft 22 the number stands on row 6, the name
// on row 7, the owner on row 8, and the fields begin at column 32.
constexpr int kJobRow = kTop + 4, kNameRow = kTop + 5, kOwnerRow = kTop + 6, kFieldCol = kLeft + 10;

// A key script: key codes and typed texts in one list.
struct Key {
  Key(int code) : codes{code} {}  // NOLINT: a key code
  Key(const char* text) {         // NOLINT: typed characters
    // The cast keeps a character above 0x7F from becoming a negative code where char is signed.
    for (const char* p = text; *p; ++p) codes.push_back(static_cast<unsigned char>(*p));
  }
  std::vector<int> codes;
};
// Flattens the list in order: {"ZZ9", ENTER} becomes four codes, the three characters and then
// ENTER. A script of bare key codes can go to keys() without it.
std::vector<int> script(std::initializer_list<Key> keys) {
  std::vector<int> out;
  for (const Key& k : keys) out.insert(out.end(), k.codes.begin(), k.codes.end());
  return out;
}

class UpdnamesTest : public names_test::NamesTest {
 protected:
  // Two jobs on file; in change and delete mode CD2 is the record worked on.
  void start(int mode) {
    add_job("AB1", "FIRST", "ONE");
    add_job("CD2", "SECOND", "TWO");
    // Mode 1 adds, 2 changes, 3 deletes. Adding starts from a blank buffer; the other two need CD2
    // both in the buffer and as the current record, which the form writes back or deletes.
    if (mode == 1)
      app().JOBNAMES.blank();
    else
      load_job("CD2");
    // RECMODE carries the request in and the outcome out: 0 is expected after a write or a delete,
    // and the mode unchanged when the form is left without one.
    app().RECMODE = static_cast<int16_t>(mode);
  }

  // Every job on file as "JOBNO|NAME|OWNER", in key order.
  std::vector<std::string> records() {
    std::vector<std::string> out;
    files::RecordFile& f = app().JOBNAMES;
    // A reference to the record buffer, which next() refills, so calling records() overwrites
    // app().NAM. A test that checks the buffer has to do so first.
    const data::NamRecord& n = app().NAM;
    f.set(data::NAMKY);
    // After set() on the key the first next() delivers the lowest job number; the loop ends when
    // next() reports an error, as it does past the last job.
    for (f.next(); app().fs.error_code() == 0; f.next())
      out.push_back(n.JOBNO.trimmed() + "|" + n.NAME.trimmed() + "|" + n.OWNER.trimmed());
    return out;
  }
};

const std::vector<std::string> kUnchanged = {"AB1|FIRST|ONE", "CD2|SECOND|TWO"};

struct FormCase {
  const char* what;
  int mode;
  std::vector<int> keys;
  int recmode_after;
  std::vector<std::string> file_after;
  int beeps = 0;
};
// How GoogleTest shows the case, instead of its raw bytes.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.what; }

class FormScriptTest : public UpdnamesTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(FormScriptTest, WritesOrLeavesTheFileAlone) {
  const FormCase& c = GetParam();
  start(c.mode);
  keys(c.keys);
  run(UPDNAMES);
  EXPECT_EQ(app().RECMODE, c.recmode_after);
  EXPECT_EQ(records(), c.file_after);
  EXPECT_EQ(term.beeps(), c.beeps);
  // A key left over means the form ended earlier than the script expects, for example on the first
  // Esc where two should be needed.
  EXPECT_EQ(term.keys_left(), 0u);
}

FormCase form_case(const char* what, int mode, std::vector<int> keys, int recmode_after,
                   std::vector<std::string> file_after, int beeps = 0) {
  return {what, mode, std::move(keys), recmode_after, std::move(file_after), beeps};
}

// Enter moves on from a valid field and writes from the owner; Ctrl-Enter checks the fields and
// writes from where it stands; Esc first undoes typing in the current field. So ENTER, "X" and
// three Escs restore the name, go back to the number and leave. CTRL_HOME ahead of a text makes it
// replace the old content. Numbers are expected in upper case and texts without leading blanks:
// "zz9" and "  NEW JOB" are filed as ZZ9 and NEW JOB.
const std::vector<FormCase> kScripts = {
    form_case("add, Enter through every field; Enter in the owner field writes", 1,
              script({"zz9", ENTER, "  NEW JOB", ENTER, "  OWNER", ENTER}), 0,
              {"AB1|FIRST|ONE", "CD2|SECOND|TWO", "ZZ9|NEW JOB|OWNER"}),
    form_case("add, Ctrl-Enter in the name field with all fields valid", 1,
              script({"ZZ9", ENTER, "NEW", CTRL_ENTER}), 0,
              {"AB1|FIRST|ONE", "CD2|SECOND|TWO", "ZZ9|NEW|"}),
    form_case("add, Esc before typing", 1, {ESC}, 1, kUnchanged),
    form_case("add, Esc after typing restores, a second Esc leaves", 1, script({"ZZ9", ESC, ESC}),
              1, kUnchanged),
    form_case("add, Ctrl-Enter with a blank name stops at the name", 1,
              script({"ZZ9", CTRL_ENTER, ESC, ESC}), 1, kUnchanged, 1),
    form_case("add, a blank job number is refused", 1, {ENTER, ESC}, 1, kUnchanged, 1),
    form_case("add, Ctrl-Esc after typing", 1, script({"ZZ9", ENTER, "N", CTRL_ESC}), 1,
              kUnchanged),
    form_case("add, another job's number in other case, then corrected", 1,
              script({"ab1", ENTER, CTRL_HOME, "XY5", ENTER, "N", ENTER, ENTER}), 0,
              {"AB1|FIRST|ONE", "CD2|SECOND|TWO", "XY5|N|"}, 1),
    form_case("change, keeping its own number", 2,
              script({ENTER, CTRL_HOME, "RENAMED", ENTER, ENTER}), 0,
              {"AB1|FIRST|ONE", "CD2|RENAMED|TWO"}),
    form_case("change, a new number by Ctrl-Enter in the number field", 2,
              script({CTRL_HOME, "EF3", CTRL_ENTER}), 0, {"AB1|FIRST|ONE", "EF3|SECOND|TWO"}),
    form_case("change to another job's number (case folded), then Esc", 2,
              script({CTRL_HOME, "ab1", ENTER, ESC}), 2, kUnchanged, 1),
    form_case("change to another job's number, then corrected", 2,
              script({CTRL_HOME, "ab1", ENTER, CTRL_HOME, "GH4", ENTER, ENTER, ENTER}), 0,
              {"AB1|FIRST|ONE", "GH4|SECOND|TWO"}, 1),
    form_case("change, Esc after typing in the name, then back and out", 2,
              script({ENTER, "X", ESC, ESC, ESC}), 2, kUnchanged),
    form_case("delete, Enter at the confirmation", 3, {ENTER}, 0, {"AB1|FIRST|ONE"}),
    form_case("delete, Ctrl-Enter at the confirmation", 3, {CTRL_ENTER}, 0, {"AB1|FIRST|ONE"}),
    form_case("delete, Esc at the confirmation", 3, {ESC}, 3, kUnchanged),
    form_case("delete, Up beeps and the confirmation waits", 3, {UP, ESC}, 3, kUnchanged, 1),
    form_case("delete, Ctrl-Esc at the confirmation", 3, {CTRL_ESC}, 3, kUnchanged),
};

INSTANTIATE_TEST_SUITE_P(Scripts, FormScriptTest, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<FormCase>& info) {
                           // GoogleTest accepts letters, digits and underscores in these names and
                           // wants them unique, so the descriptions go through test_name and two
                           // cases need different texts.
                           return test_name(info.param.what);
                         });

// run_to_wait returns with the form still open, so the screen can be read.
TEST_F(UpdnamesTest, WindowLayoutAndColours) {
  start(1);
  run_to_wait(UPDNAMES);
  EXPECT_EQ(shown_text(kTop, kLeft, 37), "\xC9" + std::string(35, '\xCD') + "\xBB");
  EXPECT_EQ(shown_text(kTop + 3, kLeft, 37), "\xCC" + std::string(35, '\xCD') + "\xB9");
  EXPECT_EQ(shown_text(kTop + 7, kLeft, 37), "\xC8" + std::string(35, '\xCD') + "\xBC");
  EXPECT_EQ(shown_text(kTop + 1, kLeft, 1), "\xBA");
  EXPECT_EQ(shown_text(kTop + 1, kLeft + 36, 1), "\xBA");
  EXPECT_EQ(shown_attr(kTop, kLeft), 0x13);
  EXPECT_EQ(shown_attr(kTop + 3, kLeft + 10), 0x13);
  // Title on its band, the message line, the labels in the window colour.
  EXPECT_EQ(shown_text(kTop + 1, kLeft + 14, 9), "JOB NAMES");
  // The band is 12 cells wide and begins one cell before the 9 characters of the title, leaving
  // two cells after them; the next check takes the cell just left of it.
  EXPECT_TRUE(shown_attrs_are(kTop + 1, kLeft + 13, 12, 0x1E));
  EXPECT_EQ(shown_attr(kTop + 1, kLeft + 12), 0x1B);
  EXPECT_EQ(shown_text(kMessageRow, kMessageCol, 30), "     Record will be Added     ");
  EXPECT_TRUE(shown_attrs_are(kMessageRow, kMessageCol, 30, 0x1F));
  EXPECT_EQ(shown_text(kJobRow, kLeft + 3, 3), "No.");
  EXPECT_EQ(shown_text(kNameRow, kLeft + 3, 4), "Name");
  EXPECT_EQ(shown_text(kOwnerRow, kLeft + 3, 5), "Owner");
  EXPECT_EQ(shown_attr(kOwnerRow, kLeft + 3), 0x1B);
  // The number field being edited, the other two in their normal colour.
  EXPECT_TRUE(shown_attrs_are(kJobRow, kFieldCol, 5, 0x70));
  EXPECT_TRUE(shown_attrs_are(kNameRow, kFieldCol, 20, 0x1A));
  EXPECT_TRUE(shown_attrs_are(kOwnerRow, kFieldCol, 25, 0x1A));
  // Column 57, right after the 25 owner cells, is back in the window colour, which pins the width
  // of the field.
  EXPECT_EQ(shown_attr(kOwnerRow, kFieldCol + 25), 0x1B);
}

TEST_F(UpdnamesTest, DeleteModeShowsTheJobAndWaitsAtTheConfirmation) {
  start(3);
  run_to_wait(UPDNAMES);
  EXPECT_EQ(shown_text(kMessageRow, kMessageCol, 30), "    Press Enter to Delete     ");
  EXPECT_EQ(shown_text(kJobRow, kFieldCol, 5), "CD2  ");
  EXPECT_EQ(shown_text(kNameRow, kFieldCol, 6), "SECOND");
  EXPECT_EQ(shown_text(kOwnerRow, kFieldCol, 3), "TWO");
  // No field is being edited.
  EXPECT_TRUE(shown_attrs_are(kJobRow, kFieldCol, 5, 0x1A));
  EXPECT_TRUE(shown_attrs_are(kNameRow, kFieldCol, 20, 0x1A));
  EXPECT_TRUE(shown_attrs_are(kOwnerRow, kFieldCol, 25, 0x1A));
}

// Ctrl-Enter in the number field accepts the number, checks the rest and stops at the blank name.
// The owner may stay blank, as the script that files "ZZ9|NEW|" shows.
TEST_F(UpdnamesTest, CtrlEnterWithABlankNameLandsOnTheName) {
  start(1);
  keys(script({"ZZ9", CTRL_ENTER}));
  run_to_wait(UPDNAMES);
  EXPECT_EQ(term.beeps(), 1);
  EXPECT_TRUE(shown_attrs_are(kNameRow, kFieldCol, 20, 0x70));
  EXPECT_EQ(shown_text(kJobRow, kFieldCol, 5), "ZZ9  ");
  EXPECT_EQ(app().JOBNAMES.records(), 2);
}

class DuplicateTest : public UpdnamesTest, public ::testing::WithParamInterface<int> {};

TEST_P(DuplicateTest, KeepsTheTypedNumberOnScreen) {
  const int mode = GetParam();
  start(mode);
  // The number is that of AB1 in other case, so the duplicate check has to ignore case. CTRL_HOME
  // matters when changing, where the field already holds CD2.
  keys(script({CTRL_HOME, "ab1", ENTER}));
  run_to_wait(UPDNAMES);
  EXPECT_EQ(shown_text(kMessageRow, kMessageCol, 30), "    DUPLICATE NOT ALLOWED     ");
  EXPECT_EQ(shown_text(kJobRow, kFieldCol, 5), "AB1  ");
  EXPECT_TRUE(shown_attrs_are(kJobRow, kFieldCol, 5, 0x70));
  EXPECT_EQ(term.beeps(), 1);
  // The buffer holds what the screen shows: the typed number with the
  // record's own name when changing, a blank name when adding.
  EXPECT_EQ(app().NAM.JOBNO.trimmed(), "AB1");
  EXPECT_EQ(app().NAM.NAME.trimmed(), mode == 2 ? "SECOND" : "");
  // This check comes last because records() reads through the buffer that the two checks above
  // look at.
  EXPECT_EQ(records(), kUnchanged);
}

INSTANTIATE_TEST_SUITE_P(AddAndChange, DuplicateTest, ::testing::Values(1, 2));

TEST_F(UpdnamesTest, WrittenRecordIsLeftInTheBufferAndAsTheCurrentRecord) {
  start(1);
  keys(script({"zz9", ENTER, "NEW", ENTER, "OWNER", ENTER}));
  run(UPDNAMES);
  ASSERT_EQ(app().RECMODE, 0);
  EXPECT_EQ(app().NAM.JOBNO.trimmed(), "ZZ9");
  EXPECT_EQ(app().NAM.OWNER.trimmed(), "OWNER");
  // The two jobs of start() are records 1 and 2, so the new one is record 3.
  EXPECT_EQ(app().JOBNAMES.pointer(), 3);
}

// A job written by another program with a lower-case number and an owner
// after a leading blank: a change of the name alone keeps both as they were.
TEST_F(UpdnamesTest, FieldsTheUserDidNotChangeAreWrittenBackAsTheyWere) {
  // The first script passes through the owner field with Enter; the second writes from the name
  // with Ctrl-Enter and does not visit the owner. Neither way may fold the number or shift the
  // owner.
  for (const auto& typed : {script({ENTER, CTRL_HOME, "RENAMED", ENTER, ENTER}),
                            script({ENTER, CTRL_HOME, "RENAMED", CTRL_ENTER})}) {
    add_job("ef3", "OLD", " OWNER");
    load_job("EF3");
    app().RECMODE = 2;
    keys(typed);
    run(UPDNAMES);
    ASSERT_EQ(app().RECMODE, 0);
    // Read back from the file, so that the checks see what was stored and not what the form left
    // in the buffer. It also makes the job current for del() below.
    load_job("EF3");
    EXPECT_EQ(app().NAM.NAME.trimmed(), "RENAMED");
    // view() is compared at the full width of 5, without trimming, so case and padding both count.
    EXPECT_EQ(std::string(app().NAM.JOBNO.view()), "ef3  ");
    EXPECT_EQ(std::string(app().NAM.OWNER.view()).substr(0, 7), " OWNER ");
    // Removes the job so that the second round can add the same number again.
    app().JOBNAMES.del();
  }
}

// --- the cascade delete ----------------------------------------------------------

class CascadeTest : public UpdnamesTest {
 protected:
  // Ten cost records, placed to catch a cascade that starts or ends wrongly. The -1 lies before a
  // read that begins at 0, 10 after 2 tells number order from text order, B20 begins with the
  // characters of B2, C3 has the last costs in the file, and D4 has none.
  void SetUp() override {
    for (const char* j : {"A1", "B2", "B20", "C3", "D4"}) add_job(j, std::string("JOB ") + j);
    add_cost("A1", 1, 1, "E");
    add_cost("A1", 2, 1, "E");
    add_cost("B2", -1, 1, "E");
    add_cost("B2", 1, 2, "E");
    add_cost("B2", 1, 10, "E");
    add_cost("B2", 2, 1, "M");
    add_cost("b2", 3, 1, "E");  // the same job in the key order
    add_cost("B20", 1, 1, "E");
    add_cost("C3", 1, 1, "L");
    add_cost("C3", 1, 1, "S");
  }
};

struct CascadeCase {
  const char* job;
  std::vector<std::string> costs_left;
};
// How GoogleTest shows the case, instead of its raw bytes.
void PrintTo(const CascadeCase& c, std::ostream* os) { *os << "job " << c.job; }

class CascadeCaseTest : public CascadeTest, public ::testing::WithParamInterface<CascadeCase> {};

TEST_P(CascadeCaseTest, DeletesAllCostRecordsOfTheJobAndNoOthers) {
  const CascadeCase& c = GetParam();
  load_job(c.job);
  app().RECMODE = 3;
  // Filled beforehand, so that the blank expected after the delete must come from the form.
  app().SELJOB = "XXXXX";
  keys({ENTER});
  run(UPDNAMES);
  EXPECT_EQ(app().RECMODE, 0);
  // For B2 five of the ten records go, "b2 3/1 E" among them, while "B20 1/1 E" stays.
  EXPECT_EQ(costs_on_file(), c.costs_left);
  EXPECT_EQ(app().JOBCOST.records(), static_cast<long>(c.costs_left.size()));
  std::vector<std::string> jobs = {"A1", "B2", "B20", "C3", "D4"};
  // Removes exact matches, so deleting B2 leaves B20 in the expected list.
  std::erase(jobs, std::string(c.job));
  EXPECT_EQ(jobs_on_file(), jobs);
  EXPECT_TRUE(app().SELJOB.is_blank());
  EXPECT_FALSE(app().fs.in_group());
}

// A job in the middle, the first, the last one with costs and one without costs, leaving 5, 8, 8
// and 10 records. The job number is usable as a test name as it stands.
INSTANTIATE_TEST_SUITE_P(
    Jobs, CascadeCaseTest,
    ::testing::Values(CascadeCase{"B2",
                                  {"A1 1/1 E", "A1 2/1 E", "B20 1/1 E", "C3 1/1 L", "C3 1/1 S"}},
                      CascadeCase{"A1",
                                  {"B2 -1/1 E", "B2 1/2 E", "B2 1/10 E", "B2 2/1 M", "b2 3/1 E",
                                   "B20 1/1 E", "C3 1/1 L", "C3 1/1 S"}},
                      CascadeCase{"C3",
                                  {"A1 1/1 E", "A1 2/1 E", "B2 -1/1 E", "B2 1/2 E", "B2 1/10 E",
                                   "B2 2/1 M", "b2 3/1 E", "B20 1/1 E"}},
                      CascadeCase{"D4",
                                  {"A1 1/1 E", "A1 2/1 E", "B2 -1/1 E", "B2 1/2 E", "B2 1/10 E",
                                   "B2 2/1 M", "b2 3/1 E", "B20 1/1 E", "C3 1/1 L", "C3 1/1 S"}}),
    [](const ::testing::TestParamInfo<CascadeCase>& info) { return info.param.job; });

// Up is refused at the confirmation and Esc leaves it. The counts are those of SetUp, so a cascade
// begun before Enter would show.
TEST_F(CascadeTest, NothingIsDeletedBeforeTheConfirmation) {
  load_job("B2");
  app().RECMODE = 3;
  keys({UP, ESC});
  run(UPDNAMES);
  EXPECT_EQ(app().JOBCOST.records(), 10);
  EXPECT_EQ(app().JOBNAMES.records(), 5);
  EXPECT_EQ(app().RECMODE, 3);
}

// --- write failures: the user goes on from the stop window ----------------------------

TEST_F(CascadeTest, FailedDeleteStopsTheProgramWithTheCascadeRolledBack) {
  // Loaded before the close: the buffer then holds B2, but the file has no current record to
  // delete.
  load_job("B2");
  app().JOBNAMES.close();  // DELETE now reports 33
  app().RECMODE = 3;
  keys({ENTER});
  run_to_wait(UPDNAMES);
  EXPECT_TRUE(shown_anywhere("Program Stop"));
  EXPECT_TRUE(shown_anywhere("'RECORD NOT AVAILABLE'"));
}

TEST_F(CascadeTest, GoingOnAfterAFailedDeleteLeavesTheJobAndItsCostRecords) {
  // Taken before the run, as the state that must be found again after the failed delete.
  const std::vector<std::string> costs = costs_on_file();
  load_job("B2");
  app().JOBNAMES.close();
  app().RECMODE = 3;
  // Enter at the stop window goes on: the confirmation waits again (Up
  // beeps there), and Esc leaves with nothing deleted.
  keys({ENTER, ENTER, UP, ESC});
  run(UPDNAMES);
  EXPECT_EQ(term.beeps(), 1);
  EXPECT_EQ(app().RECMODE, 3);
  EXPECT_FALSE(app().fs.in_group());
  EXPECT_EQ(costs_on_file(), costs);
  EXPECT_EQ(jobs_on_file(), (std::vector<std::string>{"A1", "B2", "B20", "C3", "D4"}));
}

TEST_F(UpdnamesTest, FailedChangeWritesNothingAndEditingResumesAtTheNumber) {
  start(2);
  app().JOBNAMES.close();  // no current record: PUT reports 33
  // Three Enters pass the number, the name and the owner, where the write fails; the fourth closes
  // the stop window. The typed ZZ9 stays in the number field for another try.
  keys(script({CTRL_HOME, "ZZ9", ENTER, ENTER, ENTER, ENTER}));
  run_to_wait(UPDNAMES);
  EXPECT_FALSE(shown_anywhere("Program Stop"));
  EXPECT_TRUE(shown_attrs_are(kJobRow, kFieldCol, 5, 0x70));
  EXPECT_EQ(shown_text(kJobRow, kFieldCol, 5), "ZZ9  ");
  EXPECT_EQ(app().RECMODE, 2);
  EXPECT_EQ(records(), kUnchanged);
}

TEST_F(UpdnamesTest, FailedChangeAbandonedLeavesRecmodeAndTheFile) {
  start(2);
  add_cost("CD2", 1, 1, "E");
  add_cost("CD2", 2, 1, "L");
  // Loaded again after the cost records are added, so that CD2 is the record in the buffer when
  // the file is closed.
  load_job("CD2");
  app().JOBNAMES.close();
  // Going on after the failed write and pressing Enter again must not reach
  // the delete confirmation's work: the job's cost records stay.
  keys(script({CTRL_HOME, "ZZ9", ENTER, ENTER, ENTER, ENTER, ENTER, ENTER, ENTER, ENTER, ESC}));
  // The eight Enters are two rounds of four, three fields and the stop window, so the write fails
  // twice before Esc leaves the form.
  run(UPDNAMES);
  EXPECT_EQ(app().RECMODE, 2);
  EXPECT_EQ(records(), kUnchanged);
  EXPECT_EQ(costs_on_file(), (std::vector<std::string>{"CD2 1/1 E", "CD2 2/1 L"}));
}

}  // namespace
