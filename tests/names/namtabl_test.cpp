// The job names table, driven by keys: the pages it shows and the row of the
// selection bar after each key script, in browse and select mode, and what it
// hands back to its caller.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "names/names_fixture.h"

namespace {

using namespace keys;
using names_test::test_name;

// The table opened over an untouched screen stands at row 2, column 13; its
// table area covers columns 15-66 of screen rows 5-21.
constexpr int kTop = 2, kLeft = 13;
constexpr int kRows = 17, kAreaCol = kLeft + 2, kAreaCols = 52;
// Table rows count from 1 below the top border, the title and the separator: row 1 is screen row
// 5, row 17 is screen row 21.
constexpr int screen_row(int table_row) { return kTop + 2 + table_row; }

// A key script: key codes and typed texts in one list.
struct Key {
  // Both constructors convert implicitly, so that a list such as {INS, "J105", ENTER} can mix
  // codes and texts.
  Key(int code) : codes{code} {}  // NOLINT: a key code
  Key(const char* text) {         // NOLINT: typed characters
    // The cast keeps a character above 127 from becoming a negative key code.
    for (const char* p = text; *p; ++p) codes.push_back(static_cast<unsigned char>(*p));
  }
  std::vector<int> codes;
};
// Flattens the list into single keys: {INS, "J1"} becomes INS, 'J', '1'.
std::vector<int> script(std::initializer_list<Key> keys) {
  std::vector<int> out;
  for (const Key& k : keys) out.insert(out.end(), k.codes.begin(), k.codes.end());
  return out;
}

using names_test::job;

// The page J<first> .. J<last>, blank rows after it.
std::vector<std::string> page(int first, int last) {
  std::vector<std::string> p;
  for (int i = first; i <= last; ++i) p.push_back(job(i));
  // Padded with empty strings to the full 17 rows, since shown_page() gives "" for a blank row:
  // page(1, 5) is five job numbers and 12 empty strings.
  p.resize(kRows);
  return p;
}
// For pages that are no unbroken run of numbers. The list is brought to exactly 17 rows, so one
// that is too long would lose its end.
std::vector<std::string> page(std::vector<std::string> rows) {
  rows.resize(kRows);
  return rows;
}
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<std::string> jobs(int first, int last) {
  std::vector<std::string> p;
  for (int i = first; i <= last; ++i) p.push_back(job(i));
  return p;
}

// Reads the table back from the screen last shown, so the tests compare what a user would see and
// not the table's own state.
class NamtablTest : public names_test::NamesTest {
 protected:
  // The job numbers the table shows, row by row ("" for a blank row).
  std::vector<std::string> shown_page() const {
    std::vector<std::string> rows;
    for (int r = 1; r <= kRows; ++r) {
      std::string s = shown_text(screen_row(r), kAreaCol, 5);
      // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string
      // is erased and "" remains.
      s.erase(s.find_last_not_of(' ') + 1);
      rows.push_back(s);
    }
    return rows;
  }
  // The table row under the selection bar; 0 when none.
  int shown_bar() const {
    int bar = 0;
    // A row counts as the bar only when all 52 columns of the area have the bar's attribute. The
    // search goes on after a match so that a second bar fails the test.
    for (int r = 1; r <= kRows; ++r)
      if (shown_attrs_are(screen_row(r), kAreaCol, kAreaCols, 0x07)) {
        EXPECT_EQ(bar, 0) << "two bars";
        bar = r;
      }
    return bar;
  }
  // Sets up a call of the table. The job number and the mode are stored last, after the jobs are
  // added and the buffer is blanked, so that the table starts from these values.
  void start(int jobs, int mode, const std::string& select_at = "") {
    add_jobs(jobs);
    app().JOBNAMES.blank();
    app().NAM.JOBNO = select_at;
    app().RECMODE = static_cast<int16_t>(mode);
  }
};

// One run of the table: the file and the call it starts from, the keys, then the page and the bar
// row expected at the end. The description also makes the test name, so two cases must differ in
// more than punctuation or spacing.
struct TableCase {
  const char* what;
  int jobs;
  int mode;  // 0 browse, 4 select
  std::string select_at;
  std::vector<int> keys;
  std::vector<std::string> page;
  int bar;
};
// How GoogleTest shows the case, instead of its raw bytes.
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.what; }

class TableScriptTest : public NamtablTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(TableScriptTest, ShowsThePageAndTheBar) {
  const TableCase& c = GetParam();
  start(c.jobs, c.mode, c.select_at);
  keys(c.keys);
  // The scripts leave the table open, hence run_to_wait; the tests whose last key ends the table
  // use run instead.
  run_to_wait(NAMTABL);
  EXPECT_EQ(shown_page(), c.page);
  EXPECT_EQ(shown_bar(), c.bar);
}

TableCase browse(const char* what, int jobs, std::vector<int> keys, std::vector<std::string> page,
                 int bar) {
  return {what, jobs, 0, "", std::move(keys), std::move(page), bar};
}
// Select mode over 40 jobs, with the job number the caller leaves in the buffer as the place to
// open at.
TableCase lookup(const char* what, std::string at, std::vector<int> keys,
                 std::vector<std::string> page, int bar) {
  return {what, 40, 4, std::move(at), std::move(keys), std::move(page), bar};
}

// The expected pages follow from 17 rows. With 40 jobs the last full page starts at 40 - 17 + 1 =
// 24, so a second PgDn from 18 stops there and not at 35, and PgUp from 24 gives 7. Adding J395
// makes 41 jobs: J25 to J39, J395 and J40 fill the last page, with the new job in row 16. Deleting
// J25 from the page J21 to J37 moves the start back to J20, which keeps the page full and puts the
// bar on J24 in row 5.
const std::vector<TableCase> kScripts = {
    // Paging through 40 jobs.
    browse("first page", 40, {}, page(1, 17), 1),
    browse("PgDn shows the next page", 40, {PGDN}, page(18, 34), 1),
    browse("PgDn again shows the last full page", 40, {PGDN, PGDN}, page(24, 40), 1),
    browse("PgDn on the last page moves the bar to the last row", 40, {PGDN, PGDN, PGDN},
           page(24, 40), 17),
    browse("Ctrl-PgUp returns to the first page", 40, {PGDN, PGDN, PGDN, CTRL_PGUP}, page(1, 17),
           1),
    browse("PgDn keeps the bar row", 40, {DOWN, DOWN, PGDN}, page(18, 34), 3),
    browse("PgUp on the first page moves the bar to row 1", 40, {DOWN, DOWN, PGUP}, page(1, 17), 1),
    browse("Up on row 1 of the first page does nothing", 40, {UP}, page(1, 17), 1),
    browse("Down on the last row scrolls by one row", 40, {END, DOWN}, page(2, 18), 17),
    browse("Up on row 1 scrolls back by one row", 40, {END, DOWN, HOME, UP}, page(1, 17), 1),
    browse("Ctrl-PgDn shows the last page with the bar on its last row", 40, {CTRL_PGDN},
           page(24, 40), 17),
    browse("PgUp from the last page", 40, {CTRL_PGDN, PGUP}, page(7, 23), 17),
    browse("PgUp with fewer than a page before shows the first page", 40,
           {END, DOWN, DOWN, DOWN, DOWN, PGUP}, page(1, 17), 17),
    browse("Left on row 1 leaves the bar backwards; it comes back where it began", 40,
           {DOWN, DOWN, PGDN, DOWN, DOWN, LEFT, LEFT, LEFT, SHIFT_TAB, LEFT}, page(18, 34), 3),
    // A file shorter than a page.
    browse("5 jobs: the rows below are blank", 5, {}, page(1, 5), 1),
    browse("5 jobs: PgDn moves the bar to row 5", 5, {PGDN}, page(1, 5), 5),
    browse("5 jobs: Ctrl-PgDn moves the bar to row 5", 5, {CTRL_PGDN}, page(1, 5), 5),
    browse("5 jobs: Down on row 5 runs over the blank rows back to row 1", 5, {END, DOWN},
           page(1, 5), 1),
    browse("5 jobs: PgUp and Up stay on the first page", 5, {END, PGUP, UP}, page(1, 5), 1),
    // Forms called from the table.
    browse("Esc on the change form leaves the page and the bar", 40, {PGDN, DOWN, DOWN, ENTER, ESC},
           page(18, 34), 3),
    browse("Esc on the delete form leaves the page and the bar", 40, {DOWN, DEL, ESC}, page(1, 17),
           2),
    browse("adding a job in the middle starts the page at it", 40,
           script({INS, "J105", ENTER, "NEW", ENTER, ENTER}), page(plus({"J105"}, jobs(11, 26))),
           1),
    browse("adding a job near the end shows the last page with the bar on it", 40,
           script({INS, "J395", ENTER, "NEW", ENTER, ENTER}),
           page(plus(plus(jobs(25, 39), {"J395"}), {"J40"})), 16),
    browse("changing a job refills the page from it", 40,
           script({DOWN, DOWN, ENTER, CTRL_HOME, "J305", CTRL_ENTER}),
           page(plus(plus(jobs(25, 30), {"J305"}), jobs(31, 40))), 7),
    browse("deleting the job in row 5 of a page starting at the 21st job", 40,
           {PGDN, END, DOWN, DOWN, DOWN, HOME, DOWN, DOWN, DOWN, DOWN, DEL, ENTER},
           page(plus(jobs(20, 24), jobs(26, 37))), 5),
    // Select mode.
    lookup("select mode with a blank job number opens at the first page", "", {}, page(1, 17), 1),
    lookup("select mode with a number after every job opens at the last page", "ZZZ", {},
           page(24, 40), 1),
    lookup("select mode opens at the job number", "J10", {}, page(10, 26), 1),
    lookup("select mode opens at the next job after a missing number", "J105", {}, page(11, 27), 1),
    lookup("select mode near the end: the last page with the bar on the job", "j39", {},
           page(24, 40), 16),
    lookup("select mode: Ctrl-Enter opens the change form", "", {CTRL_ENTER, ESC}, page(1, 17), 1),
};

INSTANTIATE_TEST_SUITE_P(Scripts, TableScriptTest, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<TableCase>& info) {
                           // GoogleTest names allow no spaces or punctuation, so "first page"
                           // becomes "FirstPage".
                           return test_name(info.param.what);
                         });

// Checks the whole window, cell by cell where it matters: 56 columns wide and 21 rows high, from
// the top border on screen row 2 to the bottom border on row 22. The strings are CP437 bytes for
// double-line box characters.
TEST_F(NamtablTest, WindowLayoutColoursAndRows) {
  add_job("AB1", "A NAME", "AN OWNER");
  add_job("CD2", "ANOTHER NAME", "ANOTHER OWNER");
  app().RECMODE = 0;
  run_to_wait(NAMTABL);
  EXPECT_EQ(shown_text(kTop, kLeft, 56), "\xC9" + std::string(54, '\xCD') + "\xBB");
  EXPECT_EQ(shown_text(kTop + 2, kLeft, 56), "\xCC" + std::string(54, '\xCD') + "\xB9");
  EXPECT_EQ(shown_text(kTop + 20, kLeft, 56), "\xC8" + std::string(54, '\xCD') + "\xBC");
  EXPECT_EQ(shown_attr(kTop, kLeft), 0x36);
  EXPECT_EQ(shown_attr(kTop + 20, kLeft + 55), 0x36);
  // The title row: frame colour, the band over columns 21-34, the title at 24.
  EXPECT_TRUE(shown_attrs_are(kTop + 1, kLeft, 20, 0x36));
  // The three stretches of the title row, 20 + 14 + 22 columns, add up to the full width of 56, so
  // no cell goes unchecked.
  EXPECT_TRUE(shown_attrs_are(kTop + 1, kLeft + 20, 14, 0x3E));
  EXPECT_TRUE(shown_attrs_are(kTop + 1, kLeft + 34, 22, 0x36));
  EXPECT_EQ(shown_text(kTop + 1, kLeft + 23, 9), "JOB NAMES");
  // Table rows: frame columns 1-2 and 55-56, the grey area between.
  for (int r = 1; r <= kRows; ++r) {
    EXPECT_EQ(shown_text(screen_row(r), kLeft, 1), "\xBA");
    EXPECT_EQ(shown_text(screen_row(r), kLeft + 55, 1), "\xBA");
    EXPECT_TRUE(shown_attrs_are(screen_row(r), kLeft, 2, 0x36));
    EXPECT_TRUE(shown_attrs_are(screen_row(r), kLeft + 54, 2, 0x36));
    // Row 1 is left out because the bar covers it; its attribute is checked further down.
    if (r > 1) {
      EXPECT_TRUE(shown_attrs_are(screen_row(r), kAreaCol, kAreaCols, 0x70)) << r;
    }
  }
  // The row display and the bar on row 1.
  EXPECT_EQ(shown_text(screen_row(1), kAreaCol, 52),
            "AB1   A NAME               AN OWNER                 ");
  EXPECT_EQ(shown_text(screen_row(2), kAreaCol, 52),
            "CD2   ANOTHER NAME         ANOTHER OWNER            ");
  EXPECT_TRUE(shown_attrs_are(screen_row(1), kAreaCol, kAreaCols, 0x07));
  // The first row after the two jobs holds blanks over the full width of the area.
  EXPECT_EQ(shown_text(screen_row(3), kAreaCol, 52), std::string(52, ' '));
}

TEST_F(NamtablTest, TheFormOpensBelowTheBar) {
  start(40, 0);
  keys({DOWN, DOWN, ENTER});
  run_to_wait(NAMTABL);
  // The bar is on screen row 7; the change form stands below it.
  EXPECT_EQ(shown_text(8, 22, 1), "\xC9");
  // Two Downs from J01 put the bar on J03, and the form shows that job, padded to the five columns
  // of the field.
  EXPECT_EQ(shown_text(12, 32, 5), "J03  ");
}

// The table opens with the bar on J10, so one Down reaches J11. Mode 0 on return is what tells the
// caller that a job was chosen.
TEST_F(NamtablTest, SelectModeEnterReturnsTheJobUnderTheBar) {
  start(40, 4, "J10");
  keys({DOWN, ENTER});
  run(NAMTABL);
  EXPECT_EQ(app().RECMODE, 0);
  EXPECT_EQ(app().NAM.JOBNO.trimmed(), "J11");
  EXPECT_EQ(app().NAM.NAME.trimmed(), "NAME J11");
  // add_jobs() writes the jobs in number order into an empty file, so J11 is record 11.
  EXPECT_EQ(app().JOBNAMES.pointer(), 11);
}

TEST_F(NamtablTest, SelectModeLeftAtOnceKeepsTheRecordTheDisplayStartedFrom) {
  add_jobs(40);
  struct Case {
    std::string at, buffer_after;
  };
  // J105 is not on file, so the next job, J11, is left in the buffer. No job follows ZZZ, and the
  // buffer comes back blank although the table shows the last page.
  for (const Case& c : {Case{"J105", "J11"}, Case{"ZZZ", ""}}) {
    SCOPED_TRACE(c.at);
    app().NAM.JOBNO = c.at;
    app().RECMODE = 4;
    keys({ESC});
    run(NAMTABL);
    EXPECT_EQ(app().RECMODE, 4);
    EXPECT_EQ(app().NAM.JOBNO.trimmed(), c.buffer_after);
  }
}

// After an abandoned change form the page is read again, and a lookup left
// next hands back what the form left in the buffer.
TEST_F(NamtablTest, SelectModeLeftAfterAnAbandonedFormKeepsWhatTheFormLeft) {
  start(40, 4, "J10");
  keys(script({CTRL_ENTER, ENTER, CTRL_HOME, "TYPED", ENTER, CTRL_ESC, ESC}));
  run(NAMTABL);
  EXPECT_EQ(app().RECMODE, 4);
  EXPECT_EQ(app().NAM.JOBNO.trimmed(), "J10");
  EXPECT_EQ(app().NAM.NAME.trimmed(), "TYPED");
}

TEST_F(NamtablTest, EmptyFileOpensTheAddFormAtOnceAndEscEndsTheTable) {
  for (int mode : {0, 4}) {
    SCOPED_TRACE(mode);
    app().RECMODE = static_cast<int16_t>(mode);
    // No key is waiting yet, so the run stops with the add form on the screen.
    run_to_wait(NAMTABL);
    EXPECT_TRUE(shown_anywhere("Record will be Added"));
    keys({ESC});
    // Stored again because the table itself changes RECMODE, and the second call must start in the
    // mode under test.
    app().RECMODE = static_cast<int16_t>(mode);
    run(NAMTABL);
    // With no job added, the result is 1 for both entry modes and not the mode passed in.
    EXPECT_EQ(app().RECMODE, 1);
    EXPECT_EQ(app().scr.window_count(), 0);
  }
}

TEST_F(NamtablTest, TheFirstJobAddedIsShownWithTheBarOnIt) {
  app().RECMODE = 0;
  // No INS is needed, as the add form opens by itself over an empty file. The last Enter leaves
  // the owner blank and writes the job.
  keys(script({"AB1", ENTER, "FIRST", ENTER, ENTER}));
  run_to_wait(NAMTABL);
  EXPECT_EQ(shown_page(), page({"AB1"}));
  EXPECT_EQ(shown_bar(), 1);
}

// The parameter is the mode the table is called in.
class FirstJobTest : public NamtablTest, public ::testing::WithParamInterface<int> {};

// After the empty-file start has added the first job the table goes on in
// the mode it was called in: Esc then hands that mode back, never the 0 of
// the written form, which a caller would take for a selection.
TEST_P(FirstJobTest, AddingTheFirstJobThenEscReturnsTheEntryMode) {
  const int mode = GetParam();
  app().RECMODE = static_cast<int16_t>(mode);
  keys(script({"AB1", ENTER, "FIRST", ENTER, ENTER, ESC}));
  run(NAMTABL);
  EXPECT_EQ(app().RECMODE, mode);
  // Esc ends the table but does not take back the job. This check comes last because
  // jobs_on_file() reads through the same record buffer.
  EXPECT_EQ(jobs_on_file(), std::vector<std::string>{"AB1"});
}

// Mode 4 is the telling case: in browse mode the entry mode is 0 as well, so a 0 left over from
// the written form would look the same.
INSTANTIATE_TEST_SUITE_P(BrowseAndSelect, FirstJobTest, ::testing::Values(0, 4));

// A way to leave the table: the entry mode, which must come back unchanged, and the keys, the last
// of which ends the table.
struct LeaveCase {
  const char* what;
  int mode;
  std::vector<int> keys;
};
// How GoogleTest shows the case, instead of its raw bytes.
void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.what; }

class LeaveTest : public NamtablTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeaveTest, CtrlEscEndsTheTableWithTheEntryMode) {
  const LeaveCase& c = GetParam();
  // In select mode the table opens at J05, so the page runs from J05 to J21 and End stands on J21.
  start(40, c.mode, "J05");
  keys(c.keys);
  run(NAMTABL);
  EXPECT_EQ(app().RECMODE, c.mode);
  // No window may stay behind, neither the table's nor that of a form opened and abandoned on the
  // way.
  EXPECT_EQ(app().scr.window_count(), 0);
}

// The cases leave from the first row, from a middle row, after scrolling and after an abandoned
// form. Eight Downs after PgDn take the bar from row 1 to row 9. The last case leaves with Esc
// instead of Ctrl-Esc and expects the same result.
INSTANTIATE_TEST_SUITE_P(
    Rows, LeaveTest,
    ::testing::Values(LeaveCase{"browse, row 1", 0, {CTRL_ESC}},
                      LeaveCase{"browse, row 9 of the second page",
                                0,
                                {PGDN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, CTRL_ESC}},
                      LeaveCase{"browse, the last row after scrolling", 0, {END, DOWN, CTRL_ESC}},
                      LeaveCase{
                          "browse, after an abandoned change", 0, {DOWN, ENTER, ESC, CTRL_ESC}},
                      LeaveCase{"select, row 1", 4, {CTRL_ESC}},
                      LeaveCase{"select, row 17", 4, {END, CTRL_ESC}},
                      LeaveCase{"select, after an abandoned add", 4, {INS, ESC, CTRL_ESC}},
                      LeaveCase{"select, Esc", 4, {DOWN, ESC}}),
    [](const ::testing::TestParamInfo<LeaveCase>& info) { return test_name(info.param.what); });

}  // namespace
