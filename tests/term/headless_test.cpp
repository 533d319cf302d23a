/*
 * Checks the scripted terminal that stands in for a real one: keys pushed as codes, text or raw
 * bytes join one queue, which peek_key, read_key and break_pending work on, while screens and
 * beeps are kept for reading back.
 */
#include "platform/term/headless.h"

#include <gtest/gtest.h>

#include "platform/display/keys.h"

namespace term {
namespace {

TEST(Headless, ReadsTheScriptInOrderThenThrows) {
  Headless t;
  t.push('a');
  t.push({keys::ENTER, keys::UP});
  t.push_text("xy");
  t.push_bytes("\x1b[13;5u\xc3\xa9\x1b");  // Ctrl-Enter, e acute, a lone Esc
  for (int expected :
       {int('a'), keys::ENTER, keys::UP, int('x'), int('y'), keys::CTRL_ENTER, 0x82, keys::ESC}) {
    EXPECT_EQ(t.peek_key(), expected);
    EXPECT_EQ(t.read_key(), expected);
  }
  // On an empty queue a peek gives 0 but a read throws, so a test short of keys stops instead of
  // hanging.
  EXPECT_EQ(t.peek_key(), 0);
  EXPECT_THROW(t.read_key(), KeysExhausted);
}

TEST(Headless, BreakPendingHandsBackTheKeysTypedBeforeIt) {
  Headless t;
  std::vector<int> earlier;
  EXPECT_FALSE(t.break_pending(earlier));
  t.push({'a', keys::CTRL_BREAK, 'b', keys::CTRL_BREAK});
  // Takes out 'a' and the first Ctrl-Break, leaving 'b' and the second one: the two keys counted
  // below.
  EXPECT_TRUE(t.break_pending(earlier));
  EXPECT_EQ(earlier, std::vector<int>{'a'});
  EXPECT_EQ(t.keys_left(), 2u);
  EXPECT_EQ(t.read_key(), 'b');
  earlier.clear();
  EXPECT_TRUE(t.break_pending(earlier));
  EXPECT_TRUE(earlier.empty());
  EXPECT_FALSE(t.break_pending(earlier));
  // A Ctrl-Break after a pause has not been typed yet.
  t.push({'c', Headless::PAUSE, keys::CTRL_BREAK});
  EXPECT_FALSE(t.break_pending(earlier));
}

TEST(Headless, KeepsTheLastScreenAndCounts) {
  Headless t;
  screen::ScreenModel model;
  model.at(3, 5) = {'X', 0x1E};
  t.present(model);
  model.at(3, 5) = {'Y', 0x70};
  t.present(model);
  t.beep();
  EXPECT_EQ(t.last().at(3, 5), (screen::Cell{'Y', 0x70}));
  EXPECT_EQ(t.presents(), 2);
  EXPECT_EQ(t.beeps(), 1);
}

}  // namespace
}  // namespace term
