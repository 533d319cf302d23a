// Windows: drawing from a description, the placement rule, saving and
// restoring what they cover, and the screen operations the tables use.
#include "screen_fixture.h"

namespace screen::testing {
namespace {

using namespace keys;

// `from` is the area a window opens from, as row, column and width; `h` and `w` are the window's
// height and width, and `expected` is its top left corner.
struct PlaceCase {
  const char* name;
  Area from;
  int h, w;
  Position expected;
};
// How GoogleTest shows the case, instead of its raw bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class Placement : public ::testing::TestWithParam<PlaceCase> {};

// The row is directly below the area if the window then ends by row 25, otherwise it ends just
// above the area, otherwise it is centred on the screen. From row 10 a height of 12 takes rows 11
// to 22; from row 16 a height of 14 would reach row 30, so it starts at 16 - 14 = 2; from row 12 a
// height of 20 fits neither way and starts at (25 - 20) / 2 + 1 = 3.
TEST_P(Placement, FollowsTheRule) {
  const PlaceCase& c = GetParam();
  EXPECT_EQ(place(c.from, c.h, c.w), c.expected);
}

// The column is just right of the area if the window then ends by column 80: 10 + 5 = 15. The
// menus do not fit there and are centred on the area, rounding down: 32 + (18 - 37) / 2 gives 22.
// In EndsAtTheAreaColumn both would overrun, so the window's last column is the area's first: 70 -
// 30 + 1 = 41. The result is kept on the screen, so column 95 becomes 71 for a width of 10.
INSTANTIATE_TEST_SUITE_P(
    Rule, Placement,
    ::testing::Values(
        // The sub-menus from the main menu items at column 32, 18 wide.
        PlaceCase{"TransactionsMenu", {10, 32, 18}, 12, 37, {11, 22}},
        PlaceCase{"JobNamesMenu", {12, 32, 18}, 10, 38, {13, 22}},
        PlaceCase{"ReportsMenuEndsAboveItsItem", {16, 32, 18}, 14, 40, {2, 21}},
        // The title from the whole cleared screen.
        PlaceCase{"TitleFromWholeScreen", {1, 1, 80}, 23, 78, {2, 2}},
        // The posting confirmation from item 4 of the transactions menu, and
        // the posting window from the confirmation's null field.
        PlaceCase{"PostingConfirmation", {18, 28, 26}, 11, 44, {7, 19}},
        PlaceCase{"PostingWindowFromNullField", {16, 32, 0}, 7, 44, {17, 32}},
        PlaceCase{"RightOfTheArea", {5, 10, 5}, 3, 10, {6, 15}},
        PlaceCase{"CentredWhenNeitherAboveNorBelow", {12, 1, 5}, 20, 10, {3, 6}},
        PlaceCase{"EndsAtTheAreaColumn", {5, 70, 8}, 3, 30, {6, 41}},
        PlaceCase{"ColumnLimitedTo80", {5, 95, 0}, 3, 10, {6, 71}},
        PlaceCase{"ColumnLimitedTo1", {5, -4, 0}, 3, 10, {6, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// The main menu of the program, enough of it to pick items.
WindowDesc main_menu() {
  WindowDesc d;
  d.rows = 15;
  d.cols = 50;
  // Positions inside the description count from 1 at the window's corner, so the title at 2, 22
  // lands on screen row 7, column 37.
  d.row = 6;
  d.col = 16;
  d.attr = 0x1E;
  d.frame_attr = 0x1B;
  d.dividers = {{3}};
  d.paints = {{4, 3, 11, 46, 0x70}};
  d.texts = {{2, 22, "MAIN MENU"}};
  std::vector<Choice> items;
  const char* names[] = {"1. Transactions", "2. Job Names", "3. Job Cost File", "4. Reports",
                         "5. Quit"};
  // Window rows 5 to 13 are screen rows 10 to 18, and column 17 is screen column 32, which gives
  // the areas the sub-menu cases of Placement start from.
  for (int i = 0; i < 5; ++i) items.push_back({5 + 2 * i, 17, 18, names[i]});
  d.fields = {Field::null(2, 31), Field::choice(5, 17, items, {}, 0x70, 0x70, true)};
  return d;
}

// Row and column stay unset, so opening the window places it from the area last edited.
WindowDesc floating(int rows, int cols, uint8_t attr = 0x2F) {
  WindowDesc d;
  d.rows = rows;
  d.cols = cols;
  d.attr = attr;
  d.fields = {Field::null(2, 2)};
  return d;
}

TEST_F(ScreenTest, SubMenusOpenFromThePickedItem) {
  for (auto [picks, rows, cols, top, left] :
       std::vector<std::tuple<std::vector<int>, int, int, int, int>>{
           {{ENTER}, 12, 37, 11, 22},
           {{DOWN, ENTER}, 10, 38, 13, 22},
           {{'4', ENTER}, 14, 40, 2, 21}}) {
    Window menu = scr.open(main_menu());
    // No key is queued yet: this call gets past the null field, and the next one takes the picks
    // in the choice field.
    scr.accept();
    keys(picks);
    scr.accept();
    // The picked item is now the edited area: after Down and Enter it is {12, 32, 18}, hence 13,
    // 22.
    Window sub = scr.open(floating(rows, cols));
    EXPECT_EQ(sub.top(), top);
    EXPECT_EQ(sub.left(), left);
  }
}

TEST_F(ScreenTest, TitleAndMenuFromTheClearedScreen) {
  scr.set_colour(7, 0);
  // Without arguments this makes the whole screen, {1, 1, 80}, the edited area that the title is
  // placed from.
  scr.clear_area();
  scr.reset_colour();
  Window menu = scr.open(main_menu());  // fixed: does not change the area
  Window title = scr.open(floating(23, 78, 0x1E));
  EXPECT_EQ(title.top(), 2);
  EXPECT_EQ(title.left(), 2);
}

TEST_F(ScreenTest, DrawsFramePaintsTextsAndDividers) {
  Window w = scr.open(main_menu());
  EXPECT_EQ(text_at(6, 16, 3), "\xC9\xCD\xCD");
  EXPECT_EQ(text_at(6, 65, 1), "\xBB");
  EXPECT_EQ(text_at(7, 16, 1), "\xBA");
  EXPECT_EQ(text_at(8, 16, 2), "\xCC\xCD");
  EXPECT_EQ(text_at(8, 65, 1), "\xB9");
  EXPECT_EQ(text_at(20, 16, 2), "\xC8\xCD");
  EXPECT_EQ(text_at(20, 65, 1), "\xBC");
  EXPECT_EQ(attr_at(6, 16), 0x1B);
  EXPECT_EQ(text_at(7, 37, 9), "MAIN MENU");
  EXPECT_TRUE(attrs_are(7, 37, 9, 0x1E)) << "the title in the window colour";
  EXPECT_TRUE(attrs_are(9, 18, 46, 0x70)) << "the painted area";
  EXPECT_EQ(text_at(10, 32, 18), "1. Transactions   ");
  EXPECT_TRUE(attrs_are(10, 32, 18, 0x70)) << "items in the colour beneath them";
  EXPECT_EQ(scr.key(), 0);
}

TEST_F(ScreenTest, SingleDividerAndExplicitTextColour) {
  WindowDesc d = floating(5, 10);
  d.row = 1;
  d.col = 1;
  d.dividers = {{3, false}};
  d.texts = {{2, 2, "AB", 0x4B}};
  d.displays = {{4, 2, 5, 0x1F}};
  Window w = scr.open(d);
  EXPECT_EQ(text_at(3, 1, 3), "\xC7\xC4\xC4");
  EXPECT_EQ(text_at(3, 10, 1), "\xB6");
  EXPECT_EQ(attr_at(2, 2), 0x4B);
  EXPECT_EQ(attr_at(2, 4), 0x2F);
  scr.display(1, "Hello world");
  // The field fills columns 2 to 6; the blanks in 7 to 9 and the frame in 10 show that nothing
  // spilled over.
  EXPECT_EQ(text_at(4, 2, 9), "Hello   \xBA") << "cut to the width";
  EXPECT_TRUE(attrs_are(4, 2, 5, 0x1F));
  // A shorter text must blank the rest of the field, or "llo" would remain.
  scr.display(1, "Hi");
  EXPECT_EQ(text_at(4, 2, 5), "Hi   ");
}

TEST_F(ScreenTest, WindowsRestoreWhatTheyCoveredNewestFirst) {
  scr.clear_area();
  scr.write(10, 10, "underneath", 0x07);
  scr.place_cursor(25, 1);
  const ScreenModel before = scr.model();
  {
    WindowDesc a = floating(6, 20, 0x1E);
    a.row = 8;
    a.col = 5;
    Window first = scr.open(a);
    const ScreenModel with_first = scr.model();
    {
      WindowDesc b = floating(4, 10, 0x4E);
      b.row = 9;
      b.col = 12;
      Window second = scr.open(b);
      // Hidden while the inner window is open, the cursor must be visible again at the end, so
      // closing restores more than cells.
      scr.hide_cursor();
      EXPECT_EQ(scr.window_count(), 2);
    }
    EXPECT_EQ(scr.model().cells, with_first.cells);
    EXPECT_EQ(scr.window_count(), 1);
  }
  EXPECT_EQ(scr.model().cells, before.cells);
  EXPECT_TRUE(scr.model().cursor_visible);
  EXPECT_EQ(scr.window_count(), 0);
}

TEST_F(ScreenTest, ClosingAnOlderWindowClosesTheNewerOnes) {
  const ScreenModel before = scr.model();
  Window first = scr.open(floating(5, 10));
  Window second = scr.open(floating(5, 10, 0x4E));
  first.close();
  EXPECT_EQ(scr.window_count(), 0);
  EXPECT_EQ(scr.model().cells, before.cells);
  second.close();  // already closed: nothing happens
  EXPECT_EQ(scr.window_count(), 0);
}

TEST_F(ScreenTest, WindowPartlyOffTheScreenIsClipped) {
  WindowDesc d = floating(5, 10);
  // The window would span rows 23 to 27 and columns 75 to 84, so drawing, saving and restoring
  // must all skip the cells past row 25 and column 80.
  d.row = 23;
  d.col = 75;
  const ScreenModel before = scr.model();
  {
    Window w = scr.open(d);
    EXPECT_EQ(text_at(23, 75, 1), "\xC9");
  }
  EXPECT_EQ(scr.model().cells, before.cells);
}

TEST_F(ScreenTest, ColourOverrideColoursEverythingDrawn) {
  scr.set_colour(7, 0);
  scr.clear_area(1, 1, 2, 80);
  EXPECT_TRUE(attrs_are(1, 1, 80, 0x07));
  // Adding 16 to the foreground sets the blink bit: 14 + 1 * 16 + 0x80 = 0x9E.
  scr.set_colour(14 + 16, 1);
  scr.clear_area(3, 1, 1, 10);
  EXPECT_EQ(attr_at(3, 1), 0x9E) << "blinking yellow on blue";
  {
    Window w = scr.open(floating(3, 5, 0x2F));
    EXPECT_EQ(attr_at(w.top() + 1, w.left() + 1), 0x9E);
  }
  scr.reset_colour();
  scr.clear_area(4, 1, 1, 10);
  EXPECT_EQ(attr_at(4, 1), 0x07);
  EXPECT_EQ(scr.edited_area(), (Area{4, 1, 10})) << "the area cleared is the area edited";
}

TEST_F(ScreenTest, TableOperations) {
  const Rect area{5, 3, 3, 6};
  scr.clear_rect(area, 0x70);
  scr.write(5, 3, "row1", 0x70);
  scr.write(6, 3, "row2", 0x70);
  scr.write(7, 3, "row3", 0x70);
  // Foreground and background change places, 0x70 to 0x07, which marks this row so that the
  // scrolls can be seen to carry attributes.
  scr.swap_attr(7, 3, 6);
  EXPECT_TRUE(attrs_are(7, 3, 6, 0x07));
  scr.scroll_up(area, 0x70);
  EXPECT_EQ(text_at(5, 3, 6), "row2  ");
  EXPECT_EQ(text_at(6, 3, 6), "row3  ");
  EXPECT_EQ(attr_at(6, 3), 0x07) << "attributes move with the characters";
  EXPECT_EQ(text_at(7, 3, 6), "      ");
  EXPECT_EQ(attr_at(7, 3), 0x70);
  scr.scroll_down(area, 0x70);
  EXPECT_EQ(text_at(5, 3, 6), "      ");
  EXPECT_EQ(text_at(6, 3, 6), "row2  ");
  EXPECT_EQ(text_at(7, 3, 6), "row3  ");
  scr.set_attr(7, 3, 6, 0x70);
  EXPECT_TRUE(attrs_are(7, 3, 6, 0x70));
  EXPECT_EQ(text_at(5, 2, 1), " ") << "scrolling stays inside the rectangle";
  scr.mark_edited(6, 3, 52);
  EXPECT_EQ(scr.edited_area(), (Area{6, 3, 52}));
  scr.place_cursor(2, 14);
  EXPECT_TRUE(scr.model().cursor_visible);
  scr.hide_cursor();
  EXPECT_FALSE(scr.model().cursor_visible);
}

TEST_F(ScreenTest, CentreTrimsAndCentres) {
  EXPECT_EQ(centre("Record will be Added", 30), "     Record will be Added     ");
  // The outer blanks are trimmed first; the 21 characters left leave 9 spare, 4 before and 5
  // after.
  EXPECT_EQ(centre("   Press Enter to Delete      ", 30), "    Press Enter to Delete     ");
  EXPECT_EQ(centre("", 4), "    ");
  EXPECT_EQ(centre("ABCDEF", 4), "ABCD");
}

}  // namespace
}  // namespace screen::testing
