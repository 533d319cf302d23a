// The title and the four menus, driven by keys on the headless screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "procedures/procedures.h"
#include "support/app_fixture.h"

namespace {

using namespace keys;

class MenusTest : public app_test::AppTest {
 protected:
  // The screen as start-up leaves it: cleared, so the title is placed from it.
  void start() {
    app().scr.set_colour(7, 0);
    app().scr.clear_area();
    app().scr.reset_colour();
  }
  // Screen row of the highlighted main menu item (0 when none is).
  int main_menu_highlight() const {
    for (int item = 1; item <= 5; ++item) {
      int row = 6 + 2 + 2 * item;
      if (shown_attrs_are(row, 32, 18, 0x07)) return item;
    }
    return 0;
  }
  bool framed(int top, int left, int bottom, int right) const {
    return shown_text(top, left, 1) == "\xC9" && shown_text(top, right, 1) == "\xBB" &&
           shown_text(bottom, left, 1) == "\xC8" && shown_text(bottom, right, 1) == "\xBC";
  }
};

TEST_F(MenusTest, TitleWindowStandsOnRows2To24) {
  start();
  run_to_wait(MAIN_MENU);
  EXPECT_TRUE(framed(2, 2, 24, 79));
  EXPECT_EQ(shown_attr(2, 2), 0x10);
  EXPECT_EQ(shown_text(7, 34, 16), "JOB COST PROGRAM");
  EXPECT_EQ(shown_text(9, 37, 11), "Version 1.2");
  EXPECT_EQ(shown_text(22, 28, 26), "Press ENTER to continue...");
  EXPECT_EQ(shown_attr(7, 34), 0x1E);
  // The banner: block letters on rows 4 to 6 of the screen.
  EXPECT_NE(shown_text(4, 3, 76).find('\xDF'), std::string::npos);
  EXPECT_NE(shown_text(6, 3, 76).find('\xDF'), std::string::npos);
}

TEST_F(MenusTest, MainMenuLayoutAndColours) {
  start();
  keys({ENTER});
  run_to_wait(MAIN_MENU);
  EXPECT_TRUE(framed(6, 16, 20, 65));
  EXPECT_EQ(shown_attr(6, 16), 0x1B);
  EXPECT_EQ(shown_text(8, 16, 1), "\xCC");  // divider on row 3
  EXPECT_EQ(shown_text(7, 37, 9), "MAIN MENU");
  EXPECT_EQ(shown_attr(7, 37), 0x1E);
  const std::vector<std::string> items = {"1. Transactions", "2. Job Names", "3. Job Cost File",
                                          "4. Reports", "5. Quit"};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(shown_text(10 + 2 * i, 32, static_cast<int>(items[i].size())), items[i]);
  EXPECT_EQ(main_menu_highlight(), 1);
  EXPECT_TRUE(shown_attrs_are(12, 32, 18, 0x70));
  EXPECT_TRUE(shown_attrs_are(9, 18, 46, 0x70));  // the painted area, rows 4-14
  EXPECT_EQ(app().RECMODE, 0);
}

struct SubMenuCase {
  std::vector<int> keys;
  int top, left, bottom, right;
  std::string title;
  int title_row, title_col;
};

TEST_F(MenusTest, SubMenusArePlacedFromTheMainMenuItem) {
  const std::vector<SubMenuCase> cases = {
      {{ENTER, ENTER}, 11, 22, 22, 58, "TRANSACTIONS", 12, 34},
      {{ENTER, '2', ENTER}, 13, 22, 22, 59, "JOB NAMES", 14, 37},
      {{ENTER, '4', ENTER}, 2, 21, 15, 60, "JOB COST REPORTS", 3, 33},
  };
  for (const SubMenuCase& c : cases) {
    start();
    keys(c.keys);
    run_to_wait(MAIN_MENU);
    EXPECT_TRUE(framed(c.top, c.left, c.bottom, c.right)) << c.title;
    EXPECT_EQ(shown_text(c.title_row, c.title_col, static_cast<int>(c.title.size())), c.title);
  }
}

TEST_F(MenusTest, ReportsMenuPaintsAndHighlight) {
  start();
  keys({ENTER, '4', ENTER});
  run_to_wait(MAIN_MENU);
  EXPECT_EQ(shown_attr(2, 21), 0x20);             // frame
  EXPECT_EQ(shown_attr(6, 22), 0x20);             // painted column 2
  EXPECT_EQ(shown_attr(6, 23), 0x70);             // light grey area
  EXPECT_TRUE(shown_attrs_are(6, 26, 30, 0x07));  // item 1 highlighted, 30 columns
  EXPECT_EQ(shown_text(13, 26, 7), "7. Exit");
}

// Colours of each sub-menu as it opens: frame, window and title, the first
// item highlighted, the second in the painted area's colour.
struct SubMenuColours {
  std::vector<int> keys;
  int top, left;  // screen position of the window
  uint8_t window, frame;
  int item_row, item_col, item_width;  // screen row of item 1, its column and width
  std::string title;
  int title_row, title_col;
};

TEST_F(MenusTest, SubMenuColours) {
  const std::vector<SubMenuColours> cases = {
      {{ENTER, ENTER}, 11, 22, 0x2F, 0x20, 15, 28, 26, "TRANSACTIONS", 12, 34},
      {{ENTER, '2', ENTER}, 13, 22, 0x3E, 0x30, 17, 35, 12, "JOB NAMES", 14, 37},
      {{ENTER, '4', ENTER}, 2, 21, 0x2E, 0x20, 6, 26, 30, "JOB COST REPORTS", 3, 33},
  };
  for (const SubMenuColours& c : cases) {
    SCOPED_TRACE(c.title);
    start();
    keys(c.keys);
    run_to_wait(MAIN_MENU);
    EXPECT_EQ(shown_attr(c.top, c.left), c.frame);
    EXPECT_EQ(shown_attr(c.top + 2, c.left), c.frame);  // the divider on row 3
    EXPECT_EQ(shown_text(c.top + 2, c.left, 1), "\xCC");
    EXPECT_EQ(shown_attr(c.top + 1, c.left + 1), c.window);
    EXPECT_EQ(shown_attr(c.title_row, c.title_col), c.window);
    EXPECT_TRUE(shown_attrs_are(c.item_row, c.item_col, c.item_width, 0x07));
    EXPECT_TRUE(shown_attrs_are(c.item_row + 1, c.item_col, c.item_width, 0x70));
    EXPECT_EQ(shown_attr(c.item_row + 1, c.item_col - 1), 0x70);  // the painted area
    EXPECT_FALSE(term.last().cursor_visible);
  }
}

TEST_F(MenusTest, KeysInTheTransactionsMenu) {
  // The highlighted item (items on window rows 5-8 and 10); 0 when none is.
  auto highlighted = [&] {
    const int rows[] = {5, 6, 7, 8, 10};
    for (int item = 1; item <= 5; ++item)
      if (shown_attrs_are(10 + rows[item - 1], 28, 26, 0x07)) return item;
    return 0;
  };
  start();
  keys({ENTER, ENTER, '4'});  // 4 alone only moves the highlight
  run_to_wait(MAIN_MENU);
  EXPECT_EQ(highlighted(), 4);
  EXPECT_EQ(shown_text(18, 28, 23), "4. Process Transactions");

  start();
  const int beeps = term.beeps();
  keys({ENTER, ENTER, '6'});  // no item begins with 6
  run_to_wait(MAIN_MENU);
  EXPECT_EQ(highlighted(), 1);
  EXPECT_EQ(term.beeps() - beeps, 1);

  start();
  keys({ENTER, ENTER, '4', ENTER});  // then Enter runs it: the posting confirmation
  run_to_wait(MAIN_MENU);
  bool posting_shown = false;
  for (int r = 1; r <= 25; ++r)
    posting_shown =
        posting_shown || shown_text(r, 1, 80).find("POST TRANSACTIONS") != std::string::npos;
  EXPECT_TRUE(posting_shown);
}

TEST_F(MenusTest, KeysInTheMainMenu) {
  struct Case {
    std::vector<int> keys;
    int highlight;
    int beeps;
  };
  const std::vector<Case> cases = {
      {{'4'}, 4, 0},              // a digit only moves the highlight
      {{'9'}, 1, 1},              // no item begins with 9
      {{UP}, 5, 0},               // wraps from the first item to the last
      {{UP, DOWN}, 1, 0},         // and back
      {{CTRL_ENTER}, 1, 0},       // does nothing
      {{'2', ENTER, ESC}, 1, 0},  // back from a sub-menu: item 1 again
  };
  for (const Case& c : cases) {
    start();
    const int beeps_before = term.beeps();
    keys({ENTER});
    keys(c.keys);
    run_to_wait(MAIN_MENU);
    EXPECT_EQ(main_menu_highlight(), c.highlight) << "keys " << c.keys.size();
    EXPECT_EQ(term.beeps() - beeps_before, c.beeps);
  }
}

TEST_F(MenusTest, EndingTheProgram) {
  const std::vector<std::vector<int>> endings = {
      {ESC},                // Esc at the title
      {CTRL_ESC},           // Ctrl-Esc at the title
      {ENTER, ESC},         // Esc in the main menu
      {ENTER, CTRL_ESC},    // Ctrl-Esc in the main menu
      {ENTER, '5', ENTER},  // Quit
      {ENTER, '2', ENTER, CTRL_ESC, ESC},
  };
  for (const auto& k : endings) {
    start();
    keys(k);
    run(MAIN_MENU);
    EXPECT_EQ(app().scr.window_count(), 0);
    EXPECT_EQ(term.keys_left(), 0u);
  }
  // The screen is blank again once the main menu has gone.
  EXPECT_EQ(text_at(10, 1, 80), std::string(80, ' '));
}

TEST_F(MenusTest, TitleReply) {
  start();
  app().RECMODE = 3;
  keys({'X', ENTER, UP, ESC});
  run(MAIN_MENU);
  EXPECT_EQ(app().REPLY.str(), "X");
  EXPECT_EQ(app().RECMODE, 0);

  start();
  keys({UP, ENTER, CTRL_ESC});  // Up at the title changes nothing
  run(MAIN_MENU);
  EXPECT_EQ(term.keys_left(), 0u);
}

}  // namespace
