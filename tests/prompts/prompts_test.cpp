// The six report prompts: the prompt cycle, the job check with its lookup,
// the type check, and the report each prompt prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/procedures.h"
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

TEST_F(PromptsTest, RecordModeThreeReturnsWithoutPrinting) {
  app().SELJOB = "10";
  app().RECMODE = 3;
  keys({ENTER});
  run(QTYPR);
  EXPECT_EQ(app().RECMODE, 0);
  EXPECT_TRUE(spool().empty());
}

}  // namespace
