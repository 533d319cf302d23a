// The menu items that print: each reports menu item through its prompt, and
// the listings of the job names and transactions menus, compared with the
// report called directly for the same files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display/keys.h"
#include "report_fixture.h"
#include "procedures/procedures.h"

namespace {

using namespace keys;

class MenuReports : public reports_test::ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    add_name("10", "HARBOR BRIDGE", "CITY OF PORTVILLE");
    add_cost({"10", 1, 1, "E", "FORMS", "SF", 3, 1000, 0.75, 1, 310.40});
    add_cost({"10", 1, 2, "L", "FORM LABOR", "HR", 3, 1000, 1, 1, 355});
    add_trans({"10", 1, 1, "E", "HARBOR BRIDGE", "FORMS", "SF", "V-2", 0.25, 12.5, 310.40});
    add_trans({"10", 1, 2, "L", "HARBOR BRIDGE", "FORM LABOR", "HR", "V-1", 0, 8, 355});
  }
  // What a report prints when called directly, for job 10 and cost type E.
  std::string direct(void (*report)(App&)) {
    clear_printer();
    app().SELJOB = "10";
    app().SELTYPE = "E";
    app().NAM.JOBNO = "10";
    app().JOBNAMES.get(data::NAMKY);
    report(app());
    std::string bytes = printed();
    clear_printer();
    return bytes;
  }
  // Runs a menu with the keys; a menu that waits for more fails the test.
  void run_menu(void (*menu)(App&), const std::vector<int>& keys) {
    term_.push(keys);
    try {
      menu(app());
    } catch (const term::KeysExhausted&) {
      ADD_FAILURE() << "the menu waited for more keys";
    }
  }
};

TEST_F(MenuReports, EachReportsMenuItemPrintsItsReport) {
  struct Item {
    int digit;
    void (*report)(App&);
    bool has_type;
  };
  const Item items[] = {{'1', QTYPRRPT, false}, {'2', PRCNTPRT, false}, {'3', TYQPRT, true},
                        {'4', TPCPRT, true},    {'5', AMTPRT, false},   {'6', JCLSTPRT, false}};
  for (const Item& item : items) {
    SCOPED_TRACE(std::string(1, static_cast<char>(item.digit)));
    const std::string expected = direct(item.report);
    // The prompt opens with job 10 and type E: Ctrl-Enter prints, Esc (twice
    // after the type field) leaves the prompt, Esc leaves the menu.
    std::vector<int> keys = {item.digit, ENTER, CTRL_ENTER, ESC};
    if (item.has_type) keys.push_back(ESC);
    keys.push_back(ESC);
    run_menu(RPTMENU, keys);
    EXPECT_EQ(printed(), expected);
    EXPECT_EQ(term_.keys_left(), 0u);
  }
}

TEST_F(MenuReports, ListingItemsPrintTheirListings) {
  struct Item {
    void (*menu)(App&);
    int digit;
    void (*report)(App&);
  };
  const Item items[] = {{JBNAMMU, '2', NAMLST}, {TRANMNU, '2', TRNLST}, {TRANMNU, '3', TRANREFLST}};
  for (const Item& item : items) {
    const std::string expected = direct(item.report);
    run_menu(item.menu, {item.digit, ENTER, ESC});
    EXPECT_EQ(printed(), expected) << static_cast<char>(item.digit);
  }
}

}  // namespace
