// The four menus: a window with a null field and a choice field of numbered
// items, worked by one menu loop.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen/field_loop.h"
#include "platform/screen/screen.h"
#include "procedures/procedures.h"

namespace {

using screen::Choice;
using screen::Field;
using screen::Paint;
using screen::Text;
using screen::WindowDesc;

// An item is chosen by its position in the list, not by its row or the digit in its text.
struct MenuItem {
  int row;
  std::string text;
  std::function<void(App&)> action;  // empty for the last item, which leaves the menu
};

// The menus fill this by position, so a member added or moved here shifts the values in all four.
// The last item must be the one that leaves, since run_menu never calls its action.
struct Menu {
  int rows, cols;
  std::optional<int> top, left;  // only the main menu has a fixed position
  uint8_t window_attr, frame_attr;
  std::vector<Paint> paints;
  std::string title;
  int title_col, null_col;
  int item_col, item_width;
  std::vector<MenuItem> items;
};

WindowDesc menu_window(const Menu& m) {
  WindowDesc w;
  w.rows = m.rows;
  w.cols = m.cols;
  w.row = m.top;
  w.col = m.left;
  w.attr = m.window_attr;
  w.frame_attr = m.frame_attr;
  w.dividers = {{3, true}};
  w.paints = m.paints;
  w.texts = {Text{2, m.title_col, m.title, m.window_attr}};
  // The choices keep the order of the items, because run_menu uses the choice number as an index
  // into them.
  std::vector<Choice> choices;
  for (const MenuItem& item : m.items)
    choices.push_back({item.row, m.item_col, m.item_width, item.text});
  // The order fixes the field numbers that run_menu tests: 1 is the null field, where Esc is
  // looked for, and 2 is the choice field.
  w.fields = {Field::null(2, m.null_col),
              Field::choice(2, m.null_col, choices, {}, m.window_attr, m.window_attr, true)};
  return w;
}

// The menu loop shared by the four menus. The title window is shown once,
// over the main menu, before its first wait.
void run_menu(App& app, const Menu& m, bool show_title = false) {
  screen::Screen& scr = app.scr;
  screen::Window window = scr.open(menu_window(m));
  scr.hide_cursor();
  if (show_title) TITLE(app);
  const int n = static_cast<int>(m.items.size());
  screen::FieldLoop loop;
  // An action runs inside this call, so a submenu or report works while this menu's loop waits
  // beneath it. When it returns, Step::Next keeps the menu going for another choice.
  loop.field_code = [&](int f) {
    if (f == 1 && scr.key() == keys::ESC) return screen::Step::Return;
    if (f == 2) {
      const int k = scr.choice();
      // Choices count from 1. In the main menu n is 5, so choice 1 runs items[0] and choice 5
      // leaves.
      if (k == n) return screen::Step::Return;
      // The upper bound keeps the last item's empty function from being called, which would throw
      // std::bad_function_call.
      if (k >= 1 && k < n) m.items[k - 1].action(app);
    }
    return screen::Step::Next;
  };
  // Ctrl-Enter runs nothing: the highlight stays in the item list.
  loop.ctrl_enter_last = [&] {
    scr.select(2);
    return 1;
  };
  screen::run_field_loop(scr, loop);
}

// Takes both corners as inclusive and turns them into a start and a size: (4, 3, 14, 48) becomes
// 11 rows and 46 columns from row 4, column 3.
const Paint light_grey(int row1, int col1, int row2, int col2) {
  return Paint{row1, col1, row2 - row1 + 1, col2 - col1 + 1, 0x70};
}

}  // namespace

// The menu is built on the first call and reused afterwards, so it must hold nothing tied to one
// call; the actions receive `app` when they run.
void MAIN_MENU(App& app) {
  static const Menu menu{15,
                         50,
                         6,
                         16,
                         0x1E,
                         0x1B,
                         {light_grey(4, 3, 14, 48)},
                         "MAIN MENU",
                         22,
                         31,
                         17,
                         18,
                         {{5, "1. Transactions", TRANMNU},
                          {7, "2. Job Names", JBNAMMU},
                          {9, "3. Job Cost File", JCTABL},
                          {11, "4. Reports", RPTMENU},
                          {13, "5. Quit", {}}}};
  run_menu(app, menu, true);
}

// The two listings print at once, without a prompt. The blank row before Exit does not affect the
// numbering: Exit is on row 10 but is still choice 5.
void TRANMNU(App& app) {
  static const Menu menu{12,
                         37,
                         {},
                         {},
                         0x2F,
                         0x20,
                         {light_grey(4, 3, 11, 35)},
                         "TRANSACTIONS",
                         13,
                         25,
                         7,
                         26,
                         {{5, "1. Entries", TRANTABL},
                          {6, "2. Listing by Jobs", TRNLST},
                          {7, "3. Listing by References", TRANREFLST},
                          {8, "4. Process Transactions", POSTRANS},
                          {10, "5. Exit", {}}}};
  run_menu(app, menu);
}

// With three items, choices 1 and 2 run their actions and choice 3 leaves.
void JBNAMMU(App& app) {
  static const Menu menu{
      10,
      38,
      {},
      {},
      0x3E,
      0x30,
      {light_grey(4, 3, 9, 36)},
      "JOB NAMES",
      16,
      25,
      14,
      12,
      {{5, "1. Entries", NAMTABL}, {6, "2. Listing", NAMLST}, {8, "3. Exit", {}}}};
  run_menu(app, menu);
}

// The first six items open prompts that ask for the job, and for items 3 and 4 the cost type too,
// before anything prints. The two one-column strips at columns 2 and 39 cover rows 4 to 12 and
// overlap the wide grey area listed before them, so keep the order of the paints.
void RPTMENU(App& app) {
  // The frame is drawn over columns 1 and 40 after the painted areas.
  static const Menu menu{14,
                         40,
                         {},
                         {},
                         0x2E,
                         0x20,
                         {light_grey(4, 1, 12, 40), Paint{4, 2, 9, 1, 0x20},
                          Paint{4, 39, 9, 1, 0x20}, light_grey(4, 3, 13, 38)},
                         "JOB COST REPORTS",
                         13,
                         29,
                         6,
                         30,
                         {{5, "1. Cost by Quantities", QTYPR},
                          {6, "2. Cost by Percentages", PRCNTPR},
                          {7, "3. Cost by Type & Quantity", TYQPR},
                          {8, "4. Cost by Type & Percentage", TPCPR},
                          {9, "5. Amounts Only", AMTPR},
                          {10, "6. Job Cost Listings", JCLSTPR},
                          {12, "7. Exit", {}}}};
  run_menu(app, menu);
}
