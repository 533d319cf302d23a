// The field loop: ACCEPT over null, entry and pause fields, moving back,
// hot keys, show/copy fields, select, and Ctrl-Break while waiting.
#include "platform/cp437/fixed_string.h"
#include "platform/display/program_exit.h"
#include "screen_fixture.h"

namespace screen::testing {
namespace {

using namespace keys;
using cp437::FixedString;
using picture::Picture;

Field text_field(int row, FixedString<5>& var) {
  return Field::entry(row, 3, Picture::string(5), bind(var), 0x1A, 0x70);
}

// Field 1 null, 2 and 3 entry fields (screen rows 6 and 7, column 12), 4 null.
class FormLoop : public ScreenTest {
 protected:
  FixedString<5> a{"AAA"}, b{"BBB"};
  Window w = scr.open(
      form_window({Field::null(1, 2), text_field(2, a), text_field(3, b), Field::null(3, 20)}));
  void SetUp() override {
    scr.clear_hot_keys();
    scr.set_hot_key(CTRL_ESC);
    scr.set_hot_key(CTRL_ENTER);
    scr.show_fields();
  }
};

TEST_F(FormLoop, NullFieldCompletesAtOnceWithTheLastKey) {
  scr.accept();
  EXPECT_EQ(scr.field(), 1);
  EXPECT_EQ(scr.key(), 0) << "opening a window sets the key code to 0";
  EXPECT_EQ(term.presents(), 0) << "no key was waited for";
  keys({'X', ENTER});
  scr.accept();
  EXPECT_EQ(scr.field(), 2);
  EXPECT_EQ(scr.key(), ENTER);
  EXPECT_EQ(a.str(), "XAA  ");
  keys({ENTER});
  scr.accept();
  EXPECT_EQ(scr.field(), 3);
  scr.accept();
  EXPECT_EQ(scr.field(), 4) << "the null field after the last entry field";
  EXPECT_EQ(scr.key(), ENTER);
  scr.accept();
  EXPECT_EQ(scr.field(), 4) << "after the last field the next ACCEPT starts there again";
}

TEST_F(ScreenTest, MenuStaysOnItsItemsAfterAPick) {
  // A menu: field 1 null, field 2 the items. After a pick the next ACCEPT
  // edits the items again, even when the last key was an Esc (pressed in the
  // procedure the item called).
  Window w = scr.open(
      form_window({Field::null(1, 2), Field::choice(2, 3, {{2, 3, 5, "1. A"}, {3, 3, 5, "2. B"}},
                                                    {}, 0x70, 0x70, true)}));
  scr.accept();
  keys({DOWN, ENTER});
  scr.accept();
  EXPECT_EQ(scr.choice(), 2);
  keys({ESC});
  scr.read_key();  // the called procedure ends on Esc
  keys({ENTER});
  scr.accept();
  EXPECT_EQ(scr.field(), 2);
  EXPECT_EQ(scr.choice(), 1) << "the highlight starts on item 1 again";
}

TEST_F(FormLoop, UpAndUnchangedEscMoveBackToTheNullField) {
  for (int back : {UP, ESC}) {
    scr.select(2);
    keys({back});
    scr.accept();
    EXPECT_EQ(scr.field(), 1);
    EXPECT_EQ(scr.key(), back);
  }
}

TEST_F(FormLoop, EscAfterAChangeRestoresAndStays) {
  scr.select(2);
  keys({'X', 'Y', ESC, ESC});
  scr.accept();
  EXPECT_EQ(scr.field(), 1) << "the second Esc, with the text unchanged, moves back";
  EXPECT_EQ(a.str(), "AAA  ");
  EXPECT_EQ(text_at(6, 12, 5), "AAA  ");
}

TEST_F(FormLoop, MovingBackRestoresTheFieldLeftAndKeepsItsVariable) {
  scr.select(3);
  keys({'Z', 'Z', UP, ENTER});
  scr.accept();
  EXPECT_EQ(scr.field(), 2) << "Up from field 3 edits field 2, whose ENTER completes it";
  EXPECT_EQ(b.str(), "BBB  ");
  EXPECT_EQ(text_at(7, 12, 5), "BBB  ");
  EXPECT_EQ(attr_at(7, 12), 0x1A);
}

TEST_F(FormLoop, HotKeyCompletesTheFieldKeepingItsText) {
  scr.select(2);
  keys({'Q', CTRL_ENTER});
  scr.accept();
  EXPECT_EQ(scr.field(), 2);
  EXPECT_EQ(scr.key(), CTRL_ENTER);
  EXPECT_EQ(a.str(), "QAA  ");
  EXPECT_EQ(scr.last_field(), 4);
}

TEST_F(FormLoop, CopyFieldsTakesWhatTheFieldsShow) {
  b = "NEW";  // changed behind the field's back: the field still shows BBB
  scr.copy_fields();
  EXPECT_EQ(b.str(), "BBB  ");
  b = "NEW";
  scr.show_field(3);
  EXPECT_EQ(text_at(7, 12, 5), "NEW  ");
  EXPECT_EQ(text_at(6, 12, 5), "AAA  ");
}

TEST_F(FormLoop, SelectNamesTheNextField) {
  scr.select(3);
  keys({ENTER});
  scr.accept();
  EXPECT_EQ(scr.field(), 3);
  scr.select(1);
  scr.accept();
  EXPECT_EQ(scr.field(), 1);
}

TEST_F(FormLoop, CtrlBreakWhileEditingStopsAndEditingGoesOn) {
  scr.select(2);
  keys({CTRL_HOME, 'A', CTRL_BREAK, ENTER, 'B', ENTER});
  scr.accept();
  EXPECT_EQ(a.str(), "AB   ");
  EXPECT_EQ(scr.key(), ENTER);
  EXPECT_EQ(scr.window_count(), 1) << "the stop window closed";
}

TEST_F(ScreenTest, NullFieldReachedGoingBackCompletes) {
  // The additions form: field 2 a null field with a variable, field 3 the
  // reference. Up in the reference reaches field 2, which completes.
  FixedString<5> job("J1"), ref("R1");
  Window w = scr.open(form_window(
      {Field::null(1, 2), Field::null(2, 3, bind(job)), text_field(3, ref), Field::null(3, 20)}));
  scr.show_fields();
  EXPECT_EQ(text_at(6, 12, 5), "     ") << "a null field shows nothing";
  scr.select(3);
  keys({UP});
  scr.accept();
  EXPECT_EQ(scr.field(), 2);
  EXPECT_EQ(scr.key(), UP);
  keys({ENTER});
  scr.accept();
  EXPECT_EQ(scr.field(), 3) << "field 3 is edited next";
}

TEST_F(ScreenTest, PauseFieldHandsEveryKeyToTheProcedure) {
  scr.clear_hot_keys();
  scr.set_hot_key(CTRL_ENTER);
  Window w = scr.open(form_window({Field::null(1, 2), Field::null(3, 20), Field::pause(3, 20)}));
  for (int k : {ESC, UP, int{'x'}, ENTER, CTRL_ENTER}) {
    scr.select(3);
    keys({k});
    scr.accept();
    EXPECT_EQ(scr.field(), 3) << k;
    EXPECT_EQ(scr.key(), k);
  }
  EXPECT_EQ(term.beeps(), 0);
}

TEST_F(ScreenTest, AtMostSixteenHotKeysOrRanges) {
  scr.clear_hot_keys();
  EXPECT_TRUE(scr.set_hot_keys(f(1), f(12)));
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(scr.set_hot_key(ctrl('A') + i));
  EXPECT_FALSE(scr.set_hot_key(CTRL_ENTER));
  EXPECT_TRUE(scr.is_hot_key(f(7)));
  EXPECT_FALSE(scr.is_hot_key(CTRL_ENTER));
  scr.clear_hot_keys();
  EXPECT_FALSE(scr.is_hot_key(f(7)));
}

TEST_F(ScreenTest, ReadKeyRecordsTheKeyAndPeekLeavesIt) {
  keys({PGDN, '3'});
  EXPECT_EQ(scr.read_key(), PGDN);
  EXPECT_EQ(scr.key(), PGDN);
  EXPECT_EQ(scr.peek_key(), '3');
  EXPECT_EQ(scr.key(), PGDN);
  EXPECT_EQ(scr.read_key(), '3');
  EXPECT_EQ(scr.peek_key(), 0);
}

TEST_F(ScreenTest, CheckBreakLeavesOtherKeysQueued) {
  keys({'1'});
  scr.check_break();
  EXPECT_EQ(term.keys_left(), 1u);
  EXPECT_EQ(scr.read_key(), '1');
  keys({CTRL_BREAK, ENTER, '2'});
  scr.check_break();  // the stop window, closed by the ENTER after the break
  EXPECT_EQ(scr.window_count(), 0);
  EXPECT_EQ(scr.read_key(), '2');
  // Keys typed before the Ctrl-Break are kept for the next read, not taken
  // by the stop window.
  keys({'4', '5', CTRL_BREAK, ENTER, '6'});
  scr.check_break();
  EXPECT_EQ(scr.window_count(), 0);
  EXPECT_EQ(scr.peek_key(), '4');
  EXPECT_EQ(scr.read_key(), '4');
  EXPECT_EQ(scr.read_key(), '5');
  EXPECT_EQ(scr.read_key(), '6');
  keys({CTRL_BREAK, ESC});
  try {
    scr.check_break();
    FAIL() << "Esc at the stop window ends the program";
  } catch (const platform::ProgramExit& e) {
    EXPECT_EQ(e.status, 0);
  }
}

}  // namespace
}  // namespace screen::testing
