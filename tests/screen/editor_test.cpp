// The field editor: string and numeric entry fields edited through ACCEPT.
#include <cmath>

#include "platform/cp437/fixed_string.h"
#include "platform/screen/field_editor.h"
#include "screen_fixture.h"

namespace screen::testing {
namespace {

using picture::Picture;
using namespace keys;

// The field stands at window row 2, column 3: screen row 6, column 12.
constexpr int kRow = 6, kCol = 12;

// A row of the string table: the field starts out holding initial padded with blanks, receives
// keys, and must end up holding stored. initial must not be longer than width, or the buffer would
// outgrow the field.
struct StringCase {
  // GoogleTest makes this the test's suffix, so it must be unique in the table and hold only
  // letters, digits or underscores.
  const char* name;
  int width;
  EntryOptions options;
  const char* initial;
  std::vector<int> keys;  // ENTER is appended
  const char* stored;     // the variable afterwards, trailing blanks trimmed
  int beeps = 0;
};
// How GoogleTest shows the case, instead of its raw bytes.
void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

class StringEditing : public ScreenTest, public ::testing::WithParamInterface<StringCase> {};

// All keys are queued before ACCEPT runs, which then takes them one by one until the appended
// ENTER completes field 1. The variable, the screen, the beeps and the key queue are checked
// afterwards.
TEST_P(StringEditing, StoresWhatTheKeysMake) {
  const StringCase& c = GetParam();
  // The buffer is exactly as wide as the field. It is declared before the window, so it outlives
  // it, and it must not be resized once v points into it.
  std::string var(c.width, ' ');
  // Replaces as many characters as initial has, so the length stays the same: HELLO in a field of
  // 10 becomes HELLO and five blanks.
  var.replace(0, std::string(c.initial).size(), c.initial);
  Var v = StringRef{var.data(), c.width};
  Window w = scr.open(form_window(
      {Field::entry(2, 3, Picture::string(c.width), v, 0x1A, 0x70, c.options), Field::null(3, 3)}));
  keys(c.keys);
  keys({ENTER});
  scr.accept();
  EXPECT_EQ(scr.field(), 1);
  // For an all-blank variable find_last_not_of gives npos, and npos + 1 wraps to 0, so the trimmed
  // text is empty rather than out of range.
  EXPECT_EQ(var.substr(0, var.find_last_not_of(' ') + 1), c.stored);
  EXPECT_EQ(text_at(kRow, kCol, c.width), var) << "the field shows what was stored";
  EXPECT_TRUE(attrs_are(kRow, kCol, c.width, 0x1A)) << "normal colour once left";
  EXPECT_EQ(term.beeps(), c.beeps);
  // A key left over would mean that the field completed before it reached the final ENTER.
  EXPECT_EQ(term.keys_left(), 0u);
}

// Goes through uint8_t because char may be signed: the \x84 of the UpperCase case must arrive as
// key 132, not as -124.
std::vector<int> chars(std::string_view s) {
  std::vector<int> k;
  for (char c : s) k.push_back(static_cast<uint8_t>(c));
  return k;
}
// Joins key lists in reading order. A bare braced list cannot be an operand, which is why the
// tables spell out std::vector<int>{...} next to a +.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const EntryOptions kOverwrite{};
const EntryOptions kInsert{.insert = true};

// Columns count from 0 here. ShiftTabBack: two TABs reach 16, SHIFT_TAB returns to 8, A goes there
// and leaves the cursor on 9; two RIGHTs make 11, then SHIFT_TAB goes to 8 and to 0 for the B.
// TypingStaysOnLastPosition: in a field of 3 the cursor cannot pass the C, so D replaces it. In
// BackspaceOnFullField END has no blank to stand on after the E, yet BACKSPACE still removes the
// E, as it does in the wider field.
INSTANTIATE_TEST_SUITE_P(
    Keys, StringEditing,
    ::testing::Values(
        StringCase{"TypeIntoBlank", 10, kOverwrite, "", chars("ABC"), "ABC"},
        StringCase{"OverwriteReplaces", 10, kOverwrite, "HELLO", chars("J"), "JELLO"},
        StringCase{"InsertPushesRight", 10, kInsert, "HELLO", chars("XY"), "XYHELLO"},
        StringCase{"InsToggles", 10, kOverwrite, "HELLO", std::vector<int>{INS} + chars("X"),
                   "XHELLO"},
        StringCase{"InsertRefusedWhenFull", 5, kInsert, "ABCDE", chars("X"), "ABCDE", 1},
        StringCase{"TypingStaysOnLastPosition", 3, kOverwrite, "", chars("ABCD"), "ABD"},
        StringCase{"BackspaceAfterEnd", 10, kOverwrite, "ABCDE", {END, BACKSPACE}, "ABCD"},
        StringCase{"BackspaceOnFullField", 5, kOverwrite, "ABCDE", {END, BACKSPACE}, "ABCD"},
        StringCase{"BackspaceAtStartDoesNothing", 5, kOverwrite, "ABC", {BACKSPACE}, "ABC"},
        StringCase{"DelPullsLeft", 10, kOverwrite, "ABCDE", {RIGHT, DEL}, "ACDE"},
        StringCase{"CtrlEndBlanksToEnd", 10, kOverwrite, "ABCDE", {RIGHT, RIGHT, CTRL_END}, "AB"},
        StringCase{"CtrlHomeBlanksAll", 10, kOverwrite, "ABCDE",
                   std::vector<int>{END, CTRL_HOME} + chars("Z"), "Z"},
        StringCase{
            "HomeEndLeftRight", 10, kOverwrite, "ABC",
            std::vector<int>{END, LEFT, LEFT} + chars("x") + std::vector<int>{HOME} + chars("y"),
            "yxC"},
        StringCase{"RightStopsAtLastPosition", 3, kOverwrite, "",
                   std::vector<int>{RIGHT, RIGHT, RIGHT, RIGHT} + chars("X"), "  X"},
        StringCase{"TabToMultiplesOfEight", 20, kOverwrite, "",
                   std::vector<int>{TAB} + chars("A") + std::vector<int>{TAB} + chars("B"),
                   "        A       B"},
        StringCase{"TabStopsAtLastPosition", 10, kOverwrite, "",
                   std::vector<int>{TAB, TAB} + chars("X"), "         X"},
        StringCase{"ShiftTabBack", 20, kOverwrite, "",
                   std::vector<int>{TAB, TAB, SHIFT_TAB} + chars("A") +
                       std::vector<int>{RIGHT, RIGHT, SHIFT_TAB, SHIFT_TAB} + chars("B"),
                   "B       A"},
        StringCase{"UpperCase", 10, {.upper = true}, "", chars("ab1\x84"), "AB1\x8E"},
        StringCase{"UpperCaseAppliesToLoadedTextOnceEdited",
                   10,
                   {.upper = true},
                   "abc",
                   std::vector<int>{END} + chars("d"),
                   "ABCD"},
        StringCase{"LeftJustify", 10, {.left_justify = true}, "", chars("  ab"), "ab"},
        // A text the user left as it was is stored back as it was.
        StringCase{"UneditedTextStaysAsLoaded",
                   10,
                   {.upper = true, .left_justify = true},
                   " ab",
                   {LEFT, RIGHT},
                   " ab"},
        StringCase{"EscAfterChangeRestoresAndStays", 10, kOverwrite, "ABC",
                   chars("XY") + std::vector<int>{ESC} + chars("Z"), "ZBC"},
        StringCase{"KeypadAndShiftSpaceType", 10, kOverwrite, "",
                   chars("A") + std::vector<int>{KP_MINUS, SHIFT_SPACE, KP_PLUS, KP_STAR}, "A- +*"},
        StringCase{"OtherKeysBeep", 10, kOverwrite, "ABC", {f(1), PGUP, ctrl('A')}, "ABC", 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenTest, EntryFieldShowsSelectedColourAndCursorWhileEdited) {
  cp437::FixedString<5> var("AB");
  Window w = scr.open(form_window(
      {Field::entry(2, 3, Picture::string(5), bind(var), 0x1A, 0x70), Field::null(3, 3)}));
  scr.show_fields();
  EXPECT_TRUE(attrs_are(kRow, kCol, 5, 0x1A));
  // RIGHT moves the cursor off the first position, so the column checked below is kCol + 1 and not
  // merely where editing starts.
  keys({RIGHT, ENTER});
  scr.accept();
  // While the field waited for ENTER it was drawn selected, cursor on column 2.
  const ScreenModel& shown = term.last();
  EXPECT_EQ(shown.at(kRow, kCol).attr, 0x70);
  EXPECT_TRUE(shown.cursor_visible);
  EXPECT_EQ(shown.cursor_row, kRow);
  EXPECT_EQ(shown.cursor_col, kCol + 1);
  // term.last() is the last frame presented, taken while a key was awaited; scr.model() is the
  // screen as it stands after ACCEPT returned. The two differ here on purpose.
  EXPECT_FALSE(scr.model().cursor_visible) << "hidden once ACCEPT is over";
  EXPECT_TRUE(attrs_are(kRow, kCol, 5, 0x1A));
}

// --- numeric fields ---------------------------------------------------------------

struct NumberCase {
  const char* name;
  Picture pic;
  double initial;
  std::vector<int> keys;  // ENTER appended unless the keys complete the field
  double stored;
  // Spans the full width of the picture, including the trailing sign column where it has one, so
  // blanks at both ends count.
  const char* shown;
  int beeps = 0;
  bool completes = false;  // the keys end with '-' or '+'
};
// How GoogleTest shows the case, instead of its raw bytes.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class NumericEditing : public ScreenTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumericEditing, StoresTheRoundedNumber) {
  const NumberCase& c = GetParam();
  double var = c.initial;
  Window w = scr.open(form_window(
      {Field::entry(2, 3, c.pic, bind(var), 0x4A, 0x70, {.insert = true}), Field::null(3, 3)}));
  keys(c.keys);
  // A '-' or '+' already ends the field, so an ENTER queued after it would stay unread and fail
  // the keys_left check.
  if (!c.completes) keys({ENTER});
  scr.accept();
  EXPECT_EQ(scr.field(), 1);
  // Tolerates a few units in the last place, since decimals such as 12.45 have no exact binary
  // form.
  EXPECT_DOUBLE_EQ(var, c.stored);
  EXPECT_EQ(text_at(kRow, kCol, c.pic.width()), c.shown);
  EXPECT_EQ(term.beeps(), c.beeps);
  EXPECT_EQ(term.keys_left(), 0u);
}

// Six integer digits, the point, three decimals and a sign column make 11 positions.
const Picture kQty = Picture::numeric(6, 3, true);  // "     0.000 "
const Picture kAmt = Picture::numeric(7, 2, true);  // "      0.00 "
// Without decimals there is no point, and without a sign column a minus can only take a free
// leading position: -5 shows as " -5".
const Picture kItem = Picture::numeric(3, 0);       // "  0"
const Picture kPercent = Picture::numeric(1, 3);    // "0.000"

// Digits push in from the right: 1, 12, 125. The first digit typed replaces the old number, but
// not once the cursor has moved: 350.25 with LEFT, RIGHT and 4 becomes 3504.25, where 4 alone
// gives 4. In DelInDecimals RIGHT steps from the units over the point, so DEL removes the 3 of
// 12.345 and leaves 12.45. An edited field stores what it shows, so 2.0004 edited to 2.500 loses
// its 0.0004. -0.125 is exact in binary, so it is a true half when shown as 0.13-.
INSTANTIATE_TEST_SUITE_P(
    Keys, NumericEditing,
    ::testing::Values(
        NumberCase{"DigitsEnterLikeACalculator", kQty, 0, chars("125"), 125, "   125.000 "},
        NumberCase{"DecimalPointMovesToDecimals", kQty, 0, chars("12.5"), 12.5, "    12.500 "},
        NumberCase{"MinusMakesNegativeAndCompletes", kQty, 0, chars("12.5-"), -12.5, "    12.500-",
                   0, true},
        NumberCase{"PlusMakesPositive", kAmt, -3, chars("+"), 3, "      3.00 ", 0, true},
        NumberCase{"FirstDigitStartsANewNumber", kAmt, -350.25, chars("4"), 4, "      4.00 "},
        NumberCase{"EnterKeepsTheValue", kAmt, 350.25, {}, 350.25, "    350.25 "},
        NumberCase{"BackspaceDropsTheUnitsDigit", kQty, 125, {BACKSPACE}, 12, "    12.000 "},
        NumberCase{"CorrectTheLastDigit", kQty, 125, std::vector<int>{BACKSPACE} + chars("9"), 129,
                   "   129.000 "},
        NumberCase{"AppendAfterMovingTheCursor", kAmt, 350.25,
                   std::vector<int>{LEFT, RIGHT} + chars("4"), 3504.25, "   3504.25 "},
        NumberCase{"CtrlHomeBlanks", kQty, 125, std::vector<int>{CTRL_HOME} + chars("7"), 7,
                   "     7.000 "},
        NumberCase{"SpaceIsZero", kQty, 0, chars("1 "), 10, "    10.000 "},
        NumberCase{"LetterBeeps", kQty, 0, chars("1a2"), 12, "    12.000 ", 1},
        NumberCase{"NoDecimalsPointBeeps", kItem, 0, chars("1.2"), 12, " 12", 1},
        NumberCase{"FullIntegerPartRefuses", kItem, 0, chars("1234"), 123, "123", 1},
        NumberCase{"DecimalsAfterPoint", kPercent, 0.5, chars(".25"), 0.25, "0.250"},
        NumberCase{"DelInDecimals", kQty, 12.345, {RIGHT, DEL}, 12.45, "    12.450 "},
        NumberCase{"BackspaceInDecimals", kQty, 0, chars("1.23") + std::vector<int>{BACKSPACE}, 1.2,
                   "     1.200 "},
        NumberCase{"UnsignedNegativeShowsMinusWhereRoomIs", kItem, 0, chars("5-"), -5, " -5", 0,
                   true},
        NumberCase{"UnsignedNegativeKeptWithoutRoom", kPercent, 0.5, chars("-"), -0.5, "0.500", 0,
                   true},
        NumberCase{"OverflowIsNotLost", kItem, 12345, {}, 12345, "***"},
        // A value the user left as it was is stored back unrounded; shown rounded.
        NumberCase{"UneditedValueIsNotRounded", kQty, 2.0004, {LEFT, RIGHT}, 2.0004, "     2.000 "},
        NumberCase{"EditedValueIsTheOneShown", kQty, 2.0004, std::vector<int>{RIGHT} + chars("5"),
                   2.5, "     2.500 "},
        NumberCase{"RoundsHalfAwayFromZero", kAmt, -0.125, {}, -0.125, "      0.13-"}),
    [](const auto& info) { return std::string(info.param.name); });

// Ctrl-Home blanks a negative number's sign with its digits: what the field
// shows while it is edited is what it stores.
TEST(NumericEditor, CtrlHomeBlanksTheSignWithTheDigits) {
  // The editor is driven directly, without ACCEPT, so its text is seen in mid-edit: the point
  // stays and the decimals are still blank, where a completed field would show 5.000.
  detail::EntryEditor ed(kQty, {}, "    12.500-", true);
  ed.key(CTRL_HOME);
  ed.key('5');
  EXPECT_EQ(ed.text(), "     5.    ");
  EXPECT_FALSE(ed.negative());
}

// A date field holds its date as yyyymmdd and shows it as mm/dd/yy.
TEST_F(ScreenTest, DateFieldKeepsOrReadsItsDate) {
  struct Case {
    const char* name;
    double initial;
    std::vector<int> keys;  // ENTER appended
    double stored;
    const char* shown;
  };
  // The two typed year digits take the century of the date held before: 27 over a 1999 date gives
  // 1927, and 99 with no date before gives 2099. Typing 12 over " 1/05/26" replaces the first two
  // positions only, giving 12/05/26; 13 there makes no valid month, so the old date returns.
  const std::vector<Case> cases = {
      {"unchanged keeps the date", 20260105, {}, 20260105, " 1/05/26"},
      {"typed anew, century kept", 19990105, std::vector<int>{CTRL_HOME} + chars(" 2/28/27"),
       19270228, " 2/28/27"},
      {"month overwritten", 20260105, chars("12"), 20261205, "12/05/26"},
      {"no date before: this century", 0, std::vector<int>{CTRL_HOME} + chars("12/31/99"), 20991231,
       "12/31/99"},
      {"not a date keeps the old one", 20260105, chars("13"), 20260105, " 1/05/26"},
      {"blanked is no date", 20260105, {CTRL_HOME}, 0, " 0/00/00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double date = c.initial;
    // The window belongs to one pass of the loop and goes before the date it is bound to, so each
    // case starts on a fresh form at the same screen position.
    Window w = scr.open(form_window(
        {Field::entry(2, 3, Picture::date(), bind(date), 0x1A, 0x70), Field::null(3, 3)}));
    scr.show_fields();
    keys(c.keys);
    keys({ENTER});
    scr.accept();
    // An exact comparison is right here: a yyyymmdd number is whole and small enough for a double
    // to hold without rounding.
    EXPECT_EQ(date, c.stored);
    EXPECT_EQ(text_at(kRow, kCol, 8), c.shown);
  }
}

TEST_F(ScreenTest, OverwriteModeNumericIsPositional) {
  int16_t item = 0;
  Window w = scr.open(form_window(
      {Field::entry(2, 3, Picture::numeric(3, 0), bind(item), 0x4A, 0x70, {.insert = true}),
       Field::null(3, 3)}));
  // The field opens in insert mode, so INS switches to overwrite. HOME then puts the cursor on the
  // first of the three positions, and 1 and 2 replace the blanks of "  0", giving 120 where
  // calculator entry would give 12.
  keys({INS, HOME, '1', '2', ENTER});
  scr.accept();
  EXPECT_EQ(item, 120);
  EXPECT_EQ(text_at(kRow, kCol, 3), "120");
}

TEST_F(ScreenTest, ShortVariableStoresWholeNumbers) {
  int16_t item = 7;
  Window w = scr.open(form_window(
      {Field::entry(2, 3, Picture::numeric(3, 0), bind(item), 0x4A, 0x70), Field::null(3, 3)}));
  scr.show_fields();
  EXPECT_EQ(text_at(kRow, kCol, 3), "  7");
  // The 4 replaces the 7 instead of joining it, and the 2 then pushes in behind: 4, 42.
  keys({'4', '2', ENTER});
  scr.accept();
  EXPECT_EQ(item, 42) << "a new number is entered as on a calculator in overwrite mode too";
}

}  // namespace
}  // namespace screen::testing
