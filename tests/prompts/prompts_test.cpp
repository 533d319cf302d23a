// The six report prompts: the prompt cycle, the job check with its lookup,
// the type check, and the report each prompt prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "procedures/procedures.h"
#include "support/app_fixture.h"

namespace {

using namespace keys;
namespace fs = std::filesystem;

class PromptsTest : public app_test::AppTest {
 protected:
  void SetUp() override {
    add_job("10", "TEN", "OWNER TEN");
    add_job("20", "TWENTY", "OWNER TWENTY");
    add_cost("10", 1, 1, "E", "PUMP", 500);
    add_cost("10", 1, 2, "L", "LABOUR", 250);
    add_cost("20", 1, 1, "M", "PIPE", 75);
  }
  std::string spool() const {
    std::ifstream in(app_test::AppTest::dir() + "/PRINTER.PRN", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void clear_spool() { fs::remove(dir() + "/PRINTER.PRN"); }
  // What the report prints for this job and type when called directly.
  std::string direct(void (*report)(App&), const std::string& job, const std::string& type = " ") {
    clear_spool();
    app().SELJOB = job;
    app().SELTYPE = type;
    app().NAM.JOBNO = job;
    app().JOBNAMES.get(data::NAMKY);
    report(app());
    std::string bytes = spool();
    clear_spool();
    return bytes;
  }
};

struct PromptCase {
  const char* name;
  void (*prompt)(App&);
  void (*report)(App&);
  bool has_type;
};

const std::vector<PromptCase> kPrompts = {
    {"QTYPR", QTYPR, QTYPRRPT, false}, {"PRCNTPR", PRCNTPR, PRCNTPRT, false},
    {"TYQPR", TYQPR, TYQPRT, true},    {"TPCPR", TPCPR, TPCPRT, true},
    {"AMTPR", AMTPR, AMTPRT, false},   {"JCLSTPR", JCLSTPR, JCLSTPRT, false},
};

TEST_F(PromptsTest, EachPromptPrintsItsReportForTheJobAndType) {
  for (const PromptCase& c : kPrompts) {
    const std::string expected = direct(c.report, "10", "E");
    ASSERT_FALSE(expected.empty()) << c.name;
    app().SELJOB = "";
    app().SELTYPE = "";
    type("10");
    if (c.has_type)
      keys({ENTER, 'e', ENTER, ESC, ESC});  // 'e' jumps to E; after the print Esc goes back twice
    else
      keys({ENTER, ESC});
    run(c.prompt);
    EXPECT_EQ(spool(), expected) << c.name;
    EXPECT_EQ(app().RECMODE, 2) << c.name;
    EXPECT_EQ(app().SELJOB.trimmed(), "10");
    clear_spool();
  }
}

TEST_F(PromptsTest, JobPromptWindowAndKeys) {
  app().SELJOB = "10";
  app().scr.mark_edited(6, 26, 30);  // item 1 of the reports menu, just picked
  run_to_wait(QTYPR);
  // Placed below the item and centred: 7 x 32 at row 7, column 25.
  const int top = 7, left = 25;
  EXPECT_EQ(shown_text(top + 1, left + 10, 12), "JOB TO PRINT");
  EXPECT_EQ(shown_text(top + 4, left + 7, 11), "Job Number:");
  EXPECT_EQ(shown_text(top + 4, left + 20, 5), "10   ");
  EXPECT_EQ(shown_attr(top + 4, left + 20), 0x61);  // the job field being edited
  EXPECT_EQ(shown_attr(top, left), 0x1B);
}

// The two job-and-type prompts differ only in their field colour and the
// colour and width of the band behind the type choices.
TEST_F(PromptsTest, JobAndTypePromptWindows) {
  struct Case {
    const char* name;
    void (*prompt)(App&);
    int menu_row;  // screen row of the reports menu item that opened it
    uint8_t field_attr, band_attr;
    int band_end;  // last window column of the band
  };
  const Case cases[] = {{"TYQPR", TYQPR, 8, 0x2B, 0x29, 29}, {"TPCPR", TPCPR, 9, 0x29, 0x2B, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app().SELJOB = "10";
    app().SELTYPE = "L";
    // First the job field is edited, then (the job is on file) the type field.
    app().scr.mark_edited(c.menu_row, 26, 30);
    run_to_wait(c.prompt);
    EXPECT_TRUE(shown_attrs_are(c.menu_row + 5, 41, 5, 0x70));
    EXPECT_EQ(shown_attr(c.menu_row + 6, 41), c.field_attr);
    app().scr.mark_edited(c.menu_row, 26, 30);
    keys({ENTER});
    run_to_wait(c.prompt);
    // 8 x 38, below the item and centred.
    const int top = c.menu_row + 1, left = 22;
    auto at = [&](int row, int col) { return shown_attr(top + row - 1, left + col - 1); };
    auto text = [&](int row, int col, int len) {
      return shown_text(top + row - 1, left + col - 1, len);
    };
    EXPECT_EQ(text(1, 1, 1), "\xC9");
    EXPECT_EQ(text(3, 1, 1), "\xCC");
    EXPECT_EQ(text(8, 38, 1), "\xBC");
    EXPECT_EQ(at(1, 1), 0x20);
    EXPECT_EQ(at(8, 38), 0x20);
    EXPECT_EQ(text(2, 11, 19), "JOB & TYPE TO PRINT");
    EXPECT_TRUE(shown_attrs_are(top + 1, left + 8, 24, 0x2E));  // the title band, columns 9-32
    EXPECT_EQ(at(2, 8), 0x2F);
    EXPECT_EQ(at(2, 33), 0x2F);
    EXPECT_EQ(text(5, 7, 11), "Job Number:");
    EXPECT_EQ(at(5, 7), 0x2F);
    EXPECT_EQ(text(6, 7, 10), "Cost Type:");
    EXPECT_EQ(text(5, 20, 5), "10   ");
    EXPECT_TRUE(shown_attrs_are(top + 4, left + 19, 5, c.field_attr));  // the job field, idle
    EXPECT_EQ(text(6, 20, 1), "L");
    EXPECT_EQ(at(6, 20), 0x70);  // the type field being edited
    EXPECT_EQ(text(6, 23, 7), "E L M S");
    EXPECT_EQ(at(6, 22), 0x2F);
    EXPECT_EQ(at(6, 24), c.band_attr);
    EXPECT_EQ(at(6, c.band_end), c.band_attr);
    EXPECT_EQ(at(6, c.band_end + 1), 0x2F);
  }
}

TEST_F(PromptsTest, EnterPrintsTheLastJobAgainAndCtrlEnterPrintsAtOnce) {
  const std::string ten = direct(QTYPRRPT, "10");
  app().SELJOB = "10";
  keys({ENTER, ENTER, ESC});  // two prints of job 10, then Esc closes the prompt
  run(QTYPR);
  EXPECT_EQ(spool(), ten + ten);
  clear_spool();

  app().SELJOB = "10";
  keys({CTRL_ENTER, ESC});
  run(QTYPR);
  EXPECT_EQ(spool(), ten);
}

TEST_F(PromptsTest, JobAndTypePromptChecksTheTypeFirst) {
  app().SELJOB = "10";
  app().SELTYPE = " ";
  const int beeps = term.beeps();
  keys({CTRL_ENTER, ESC, ESC});  // blank type: beep, cursor on the type field; Esc, Esc
  run(TYQPR);
  EXPECT_EQ(term.beeps() - beeps, 1);
  EXPECT_TRUE(spool().empty());

  const std::string expected = direct(TYQPRT, "10", "L");
  app().SELJOB = "10";
  app().SELTYPE = "L";
  keys({CTRL_ENTER, UP, ESC});  // prints; Up moves to the job field, Esc leaves
  run(TYQPR);
  EXPECT_EQ(spool(), expected);
}

TEST_F(PromptsTest, JobNotOnFileOpensTheJobNamesTable) {
  const std::string ten = direct(QTYPRRPT, "10");
  app().SELJOB = "15";
  // The table opens at the first job after 15 (job 20, on its last page with
  // job 10 above it): Up moves the bar to job 10, Enter picks it, and the
  // report prints for job 10.
  keys({ENTER, UP, ENTER, ESC});
  run(QTYPR);
  EXPECT_EQ(app().SELJOB.trimmed(), "10");
  EXPECT_EQ(spool(), ten);
  EXPECT_EQ(app().RECMODE, 2);
}

TEST_F(PromptsTest, LookupLeftWithoutAChoicePrintsNothing) {
  for (int leave : {ESC, CTRL_ESC}) {
    app().SELJOB = "99";
    app().RECMODE = 0;
    // Ctrl-Enter runs every check: the job check opens the lookup, which is
    // left without a choice; the cursor is back on the job field.
    keys({CTRL_ENTER, leave, ESC});
    run(QTYPR);
    EXPECT_TRUE(spool().empty());
    EXPECT_EQ(app().RECMODE, 0) << "restored after the lookup";
  }
}

TEST_F(PromptsTest, AfterALookupLeftWithoutAChoiceTheNextJobTypedPrints) {
  for (const PromptCase& c : {kPrompts[0], kPrompts[2]}) {
    SCOPED_TRACE(c.name);
    const std::string expected = direct(c.report, "10", "E");
    app().SELJOB = "99";
    app().SELTYPE = "E";
    // Enter in the job field opens the lookup; Esc leaves it and the cursor is
    // back on the job field, which shows what the table left in the buffer.
    // The job typed there next is checked and printed.
    keys({ENTER, ESC, CTRL_HOME});
    type("10");
    keys({CTRL_ENTER, ESC});
    if (c.has_type) keys({ESC});  // after a print the cursor is on the type field
    run(c.prompt);
    EXPECT_EQ(app().SELJOB.trimmed(), "10");
    EXPECT_EQ(spool(), expected);
    clear_spool();
  }
}

TEST_F(PromptsTest, RecordModeThreeReturnsWithoutPrinting) {
  app().SELJOB = "10";
  app().RECMODE = 3;
  keys({ENTER});
  run(QTYPR);
  EXPECT_EQ(app().RECMODE, 0);
  EXPECT_TRUE(spool().empty());
}

}  // namespace
