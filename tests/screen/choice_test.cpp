// Choice fields: the key table, neighbours by screen position, wrapping in
// required fields, the character search, hot keys and the picked value.
#include "platform/cp437/fixed_string.h"
#include "screen_fixture.h"

namespace screen::testing {
namespace {

using namespace keys;

// Field 1 null, field 2 the choices, field 3 null. The first ACCEPT completes
// field 1, so each test starts editing the choices with its second ACCEPT.
WindowDesc choice_window(std::vector<Choice> choices, bool required, Var var = {}) {
  WindowDesc d = form_window(
      {Field::null(1, 2), Field::choice(2, 30, std::move(choices), var, 0x1A, 0x70, required),
       Field::null(3, 2)},
      12, 40);
  d.paints.push_back(Paint{4, 2, 7, 36, 0x70});
  return d;
}

// A one-column menu of five items, like the menus: rows 5-9, column 3.
std::vector<Choice> menu_items() {
  return {{5, 3, 10, "1. One"},
          {6, 3, 10, "2. Two"},
          {7, 3, 10, "3. Three"},
          {8, 3, 10, "4. Four"},
          {9, 3, 10, "5. Five"}};
}

// A grid: A B on row 5, C D on row 7, E on row 9 under the gap (no overlap).
std::vector<Choice> grid() {
  return {
      {5, 3, 3, "Alf"}, {5, 10, 3, "Bee"}, {7, 3, 3, "Cat"}, {7, 10, 3, "Dog"}, {9, 20, 3, "Emu"}};
}

struct ChoiceCase {
  const char* name;
  bool required;
  bool use_grid;
  std::vector<int> keys;
  int field;   // the field ACCEPT completed
  int choice;  // the choice picked (0: none)
  int beeps = 0;
};
// How GoogleTest shows the case, instead of its raw bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class ChoiceKeys : public ScreenTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoiceKeys, EndWhereTheKeyTableSays) {
  const ChoiceCase& c = GetParam();
  Window w = scr.open(choice_window(c.use_grid ? grid() : menu_items(), c.required));
  scr.accept();  // field 1
  scr.clear_hot_keys();
  scr.set_hot_key(CTRL_ESC);
  scr.set_hot_key(CTRL_ENTER);
  keys(c.keys);
  scr.accept();
  EXPECT_EQ(scr.field(), c.field);
  EXPECT_EQ(scr.choice(), c.choice);
  EXPECT_EQ(scr.key(), c.keys.back());
  EXPECT_EQ(term.beeps(), c.beeps);
  EXPECT_EQ(term.keys_left(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Menu, ChoiceKeys,
    ::testing::Values(
        ChoiceCase{"EnterPicksTheFirst", true, false, {ENTER}, 2, 1},
        ChoiceCase{"DownThenEnter", true, false, {DOWN, ENTER}, 2, 2},
        ChoiceCase{"UpOnFirstWrapsToLast", true, false, {UP, ENTER}, 2, 5},
        ChoiceCase{"DownOnLastWrapsToFirst", true, false, {END, DOWN, ENTER}, 2, 1},
        ChoiceCase{"DigitOnlyMovesTheHighlight", true, false, {'4', ENTER}, 2, 4},
        ChoiceCase{"UnknownDigitBeeps", true, false, {'9', ENTER}, 2, 1, 1},
        ChoiceCase{"TabPastLastWraps", true, false, {END, TAB, ENTER}, 2, 1},
        ChoiceCase{"ShiftTabBeforeFirstWraps", true, false, {SHIFT_TAB, ENTER}, 2, 5},
        ChoiceCase{"HomeAndEnd", true, false, {END, HOME, DOWN, ENTER}, 2, 2},
        ChoiceCase{"OneColumnLeftRightStay", true, false, {RIGHT, LEFT, ENTER}, 2, 1},
        ChoiceCase{"EscLeavesBackwards", true, false, {DOWN, ESC}, 1, 0},
        ChoiceCase{"HotKeyCompletesWithoutPicking", true, false, {DOWN, CTRL_ENTER}, 2, 0},
        ChoiceCase{"CtrlEscIsAHotKeyToo", true, false, {CTRL_ESC}, 2, 0},
        ChoiceCase{"OtherKeysBeep", true, false, {f(5), PGDN, ENTER}, 2, 1, 2},
        ChoiceCase{"GridRightAndWrapOnTheRow", false, true, {RIGHT, RIGHT, RIGHT, ENTER}, 2, 2},
        ChoiceCase{"GridLeftWrapsToRowEnd", false, true, {LEFT, ENTER}, 2, 2},
        ChoiceCase{"GridDownByOverlappingColumns", false, true, {RIGHT, DOWN, ENTER}, 2, 4},
        ChoiceCase{"GridNothingBelowCompletes", false, true, {DOWN, DOWN}, 2, 0},
        ChoiceCase{"GridNothingAboveLeavesBack", false, true, {UP}, 1, 0},
        ChoiceCase{"GridTabPastLastCompletes", false, true, {END, TAB}, 2, 0},
        ChoiceCase{"GridShiftTabBeforeFirstLeaves", false, true, {SHIFT_TAB}, 1, 0},
        ChoiceCase{"RequiredDownWithNoneBelowPicks", true, true, {END, DOWN}, 2, 5},
        ChoiceCase{"RequiredUpWithNoneAboveLeaves", true, true, {END, UP}, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenTest, HighlightIsTheChoiceColourSwapped) {
  Window w = scr.open(choice_window(menu_items(), true));
  scr.accept();
  keys({DOWN, ENTER});
  scr.accept();
  // While waiting for ENTER: item 2 (window row 6: screen row 10) highlighted.
  const ScreenModel& shown = term.last();
  EXPECT_EQ(shown.at(10, 12).attr, 0x07);
  EXPECT_EQ(shown.at(9, 12).attr, 0x70);
  EXPECT_FALSE(shown.cursor_visible);
  EXPECT_TRUE(attrs_are(10, 12, 10, 0x70)) << "the highlight goes when the field is left";
  EXPECT_EQ(text_at(10, 12, 10), "2. Two    ");
  EXPECT_EQ(scr.edited_area(), (Area{10, 12, 10})) << "the picked item is the area edited";
}

TEST_F(ScreenTest, SearchStartsAfterTheHighlightAndIgnoresCase) {
  std::vector<Choice> fruit = {{5, 3, 8, "Apple"}, {6, 3, 8, " avocado"}, {7, 3, 8, "Banana"}};
  for (auto [keys_typed, picked] : std::vector<std::pair<std::vector<int>, int>>{
           {{'a'}, 2}, {{'a', 'A'}, 1}, {{'b', 'B'}, 3}}) {
    term::Headless t;
    Screen s(t);
    Window w = s.open(choice_window(fruit, true));
    s.accept();
    t.push(keys_typed);
    t.push(ENTER);
    s.accept();
    EXPECT_EQ(s.choice(), picked);
  }
}

TEST_F(ScreenTest, ChoiceWithVariableStartsOnItsValueAndStoresThePick) {
  // The cost type row: the value at column 30, the choices beside it.
  cp437::FixedString<1> type("M");
  std::vector<Choice> types = {{2, 33, 1, "E"}, {2, 35, 1, "L"}, {2, 37, 1, "M"}, {2, 39, 1, "S"}};
  WindowDesc d = choice_window(types, false, bind(type));
  d.paints.push_back(Paint{2, 33, 1, 8, 0x4B});
  Window w = scr.open(d);
  scr.show_fields();
  EXPECT_EQ(text_at(6, 39, 1), "M");
  EXPECT_EQ(attr_at(6, 39), 0x1A);
  EXPECT_EQ(attr_at(6, 42), 0x4B) << "choices take the colour beneath them";
  scr.accept();
  keys({RIGHT, RIGHT, ENTER});  // M -> S -> wraps to E
  scr.accept();
  EXPECT_EQ(scr.choice(), 1);
  EXPECT_EQ(type.str(), "E");
  EXPECT_EQ(text_at(6, 39, 1), "E");

  scr.select(2);
  keys({'l', ENTER});
  scr.accept();
  EXPECT_EQ(type.str(), "L");

  scr.select(2);
  keys({'x', ESC});
  scr.accept();
  EXPECT_EQ(term.beeps(), 1);
  EXPECT_EQ(type.str(), "L") << "leaving without picking keeps the value";
  EXPECT_EQ(scr.field(), 1);
}

}  // namespace
}  // namespace screen::testing
