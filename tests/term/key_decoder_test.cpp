// The key decoder against the byte sequences real terminals send.
#include "platform/term/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/display/keys.h"

namespace term {
namespace {

using keys::alt;
using keys::ctrl;

// One row is fed to a fresh decoder by both table tests, once in a single read and again cut into
// pieces. An empty expected list means the bytes must be consumed without giving a key.
struct Case {
  const char* name;
  // A std::string rather than a char pointer, because the input may hold a NUL: the ctrl-space row
  // builds its one zero byte with std::string(1, '\0'), where a plain literal would end up empty.
  std::string bytes;
  // The whole output after the timeout, in order. Characters appear as their code page 437 byte in
  // an int, so e-acute is 0x82 and never a negative char.
  std::vector<int> expected;
  // What pending() must say after the bytes and before the timeout. It does not promise a key: a
  // lone Esc gives ESC once the delay is over, while "\x1b[1;5" is dropped and gives nothing.
  bool needs_timeout = false;  // a lone Esc or an unfinished sequence at the end
};

// Decodes bytes in one piece; then lets the Esc delay pass.
std::vector<int> decode(const std::string& bytes, bool* pending_before_timeout = nullptr) {
  // A new decoder for each call, so an unfinished sequence in one row cannot swallow the start of
  // the next.
  KeyDecoder decoder;
  std::vector<int> keys;
  decoder.feed(bytes, keys);
  // Has to be read between feed and timeout: the timeout settles whatever was left unfinished, and
  // the answer would then be false for every row.
  if (pending_before_timeout) *pending_before_timeout = decoder.pending();
  // Runs for finished input too, where it must add nothing: "a" has to stay a single key even
  // after the delay.
  decoder.timeout(keys);
  return keys;
}

// Built on the first call and then shared by reference. Some literals are split because a hex
// escape swallows every hex digit after it: "\x1ba" would be read as the escape 1ba, so Alt-A is
// written as "\x1b" followed by "a". "\x1bz" needs no split, as z is not a hex digit.
const std::vector<Case>& cases() {
  // The modifier field in the sequences is 1 plus a sum of bits: Shift 1, Alt 2, Ctrl 4, Caps Lock
  // 64, Num Lock 128. So 2 is Shift, 3 Alt, 5 Ctrl and 6 Ctrl-Shift; 69 is 1 + 4 + 64 and 133 is 1
  // + 4 + 128, both plain Ctrl once the lock bits are masked off. In the kitty forms a number
  // after a colon in that field is the event type, 1 for press and 3 for release.
  static const std::vector<Case> table = {
      // Plain bytes.
      {"letter", "a", {'a'}},
      {"capital", "Z", {'Z'}},
      {"space", " ", {' '}},
      {"enter is CR in raw mode", "\r", {keys::ENTER}},
      {"tab", "\t", {keys::TAB}},
      {"backspace", "\x7f", {keys::BACKSPACE}},
      {"ctrl-backspace sends BS", "\x08", {keys::CTRL_BACKSPACE}},
      {"ctrl-space sends NUL", std::string(1, '\0'), {keys::CTRL_SPACE}},
      {"ctrl-c is break", "\x03", {keys::CTRL_BREAK}},
      {"ctrl-q", "\x11", {keys::CTRL_Q}},
      {"ctrl-a", "\x01", {ctrl('A')}},
      {"ctrl-z", "\x1a", {ctrl('Z')}},
      {"LF is ctrl-enter (Windows Terminal)", "\n", {keys::CTRL_ENTER}},
      {"ctrl-backslash has no code", "\x1c", {}},
      {"several keys in one read", "ab\x1b[Ac", {'a', 'b', keys::UP, 'c'}},
      // Esc and Alt.
      {"lone esc", "\x1b", {keys::ESC}, true},
      {"esc esc", "\x1b\x1b", {keys::ESC, keys::ESC}, true},
      {"alt-letter as esc prefix",
       "\x1b"
       "a",
       {alt('A')}},
      {"alt-shift-letter",
       "\x1b"
       "A",
       {alt('A')}},
      {"alt-z", "\x1bz", {alt('Z')}},
      {"alt-digit has no code",
       "\x1b"
       "1",
       {}},
      {"alt-enter has no code", "\x1b\r", {}},
      {"alt-ctrl-c is still break", "\x1b\x03", {keys::CTRL_BREAK}},
      {"esc O alone is alt-O", "\x1bO", {alt('O')}, true},
      {"esc [ alone is swallowed", "\x1b[", {}, true},
      // Cursor and editing keys, normal and application mode.
      {"up", "\x1b[A", {keys::UP}},
      {"down", "\x1b[B", {keys::DOWN}},
      {"right", "\x1b[C", {keys::RIGHT}},
      {"left", "\x1b[D", {keys::LEFT}},
      {"up after smkx", "\x1bOA", {keys::UP}},
      {"left after smkx", "\x1bOD", {keys::LEFT}},
      {"home", "\x1b[H", {keys::HOME}},
      {"end", "\x1b[F", {keys::END}},
      {"home ss3", "\x1bOH", {keys::HOME}},
      {"end ss3", "\x1bOF", {keys::END}},
      {"home tmux", "\x1b[1~", {keys::HOME}},
      {"end tmux", "\x1b[4~", {keys::END}},
      {"home rxvt", "\x1b[7~", {keys::HOME}},
      {"end rxvt", "\x1b[8~", {keys::END}},
      {"ins", "\x1b[2~", {keys::INS}},
      {"del", "\x1b[3~", {keys::DEL}},
      {"pgup", "\x1b[5~", {keys::PGUP}},
      {"pgdn", "\x1b[6~", {keys::PGDN}},
      {"shift-tab", "\x1b[Z", {keys::SHIFT_TAB}},
      {"ctrl-pgup", "\x1b[5;5~", {keys::CTRL_PGUP}},
      {"ctrl-pgdn", "\x1b[6;5~", {keys::CTRL_PGDN}},
      {"ctrl-left", "\x1b[1;5D", {keys::CTRL_LEFT}},
      {"ctrl-right", "\x1b[1;5C", {keys::CTRL_RIGHT}},
      {"ctrl-home", "\x1b[1;5H", {keys::CTRL_HOME}},
      {"ctrl-end", "\x1b[1;5F", {keys::CTRL_END}},
      {"ctrl-home tmux", "\x1b[1;5~", {keys::CTRL_HOME}},
      {"shift-up is up", "\x1b[1;2A", {keys::UP}},
      {"alt-up has no code", "\x1b[1;3A", {}},
      {"ctrl-up has no code", "\x1b[1;5A", {}},
      {"caps lock bit ignored", "\x1b[1;69D", {keys::CTRL_LEFT}},
      {"num lock bit ignored", "\x1b[1;133D", {keys::CTRL_LEFT}},
      // rxvt and urxvt: Ctrl ends the key in ^, Shift in $, Ctrl-Shift in @;
      // Shift-arrows are CSI a-d, Ctrl-arrows SS3 a-d. Shift does what it
      // does in the modifier field (nothing for the cursor keys).
      {"rxvt ctrl-home", "\x1b[7^", {keys::CTRL_HOME}},
      {"rxvt ctrl-end", "\x1b[8^", {keys::CTRL_END}},
      {"rxvt ctrl-pgup", "\x1b[5^", {keys::CTRL_PGUP}},
      {"rxvt ctrl-pgdn", "\x1b[6^", {keys::CTRL_PGDN}},
      {"rxvt ctrl-left", "\x1bOd", {keys::CTRL_LEFT}},
      {"rxvt ctrl-right", "\x1bOc", {keys::CTRL_RIGHT}},
      {"rxvt ctrl-up has no code", "\x1bOa", {}},
      {"rxvt shift-home is home", "\x1b[7$", {keys::HOME}},
      {"rxvt shift-end is end", "\x1b[8$", {keys::END}},
      {"rxvt shift-del is del", "\x1b[3$", {keys::DEL}},
      {"rxvt shift-up is up", "\x1b[a", {keys::UP}},
      {"rxvt shift-down is down", "\x1b[b", {keys::DOWN}},
      {"rxvt shift-right is right", "\x1b[c", {keys::RIGHT}},
      {"rxvt shift-left is left", "\x1b[d", {keys::LEFT}},
      {"rxvt ctrl-shift-home", "\x1b[7@", {keys::CTRL_HOME}},
      {"rxvt ctrl-shift-pgdn", "\x1b[6@", {keys::CTRL_PGDN}},
      {"rxvt shift form ends the key", "\x1b[7$a", {keys::HOME, 'a'}},
      {"rxvt ctrl-f1", "\x1b[11^", {keys::ctrl_f(1)}},
      {"rxvt shift-f12", "\x1b[24$", {keys::shift_f(12)}},
      {"rxvt ctrl-shift-f5", "\x1b[15@", {keys::ctrl_f(5)}},
      {"rxvt ctrl-unknown number", "\x1b[99^", {}},
      // Function keys and the fallbacks on F2 and F3.
      {"f1", "\x1bOP", {keys::f(1)}},
      {"f2 is ctrl-enter", "\x1bOQ", {keys::CTRL_ENTER}},
      {"f3 is ctrl-esc", "\x1bOR", {keys::CTRL_ESC}},
      {"f4", "\x1bOS", {keys::f(4)}},
      {"f1 kitty", "\x1b[P", {keys::f(1)}},
      {"f3 kitty", "\x1b[13~", {keys::CTRL_ESC}},
      {"f1 rxvt", "\x1b[11~", {keys::f(1)}},
      {"f5", "\x1b[15~", {keys::f(5)}},
      {"f6", "\x1b[17~", {keys::f(6)}},
      {"f8", "\x1b[19~", {keys::f(8)}},
      {"f10", "\x1b[21~", {keys::f(10)}},
      {"f11", "\x1b[23~", {keys::f(11)}},
      {"f12", "\x1b[24~", {keys::f(12)}},
      {"shift-f1", "\x1b[1;2P", {keys::shift_f(1)}},
      {"ctrl-f1", "\x1b[1;5P", {keys::ctrl_f(1)}},
      {"alt-f1", "\x1b[1;3P", {keys::alt_f(1)}},
      {"shift-f5", "\x1b[15;2~", {keys::shift_f(5)}},
      {"ctrl-f12", "\x1b[24;5~", {keys::ctrl_f(12)}},
      {"alt-f9", "\x1b[20;3~", {keys::alt_f(9)}},
      {"shift-f2 is shift-enter", "\x1b[1;2Q", {keys::SHIFT_ENTER}},
      {"shift-f3 is shift-esc", "\x1b[1;2R", {keys::SHIFT_ESC}},
      {"ctrl-f2 stays ctrl-f2", "\x1b[1;5Q", {keys::ctrl_f(2)}},
      {"old xterm shift-f1", "\x1bO2P", {keys::shift_f(1)}},
      {"linux console f1", "\x1b[[A", {keys::f(1)}},
      {"linux console f5", "\x1b[[E", {keys::f(5)}},
      // Keypad in application mode.
      {"keypad star", "\x1bOj", {keys::KP_STAR}},
      {"keypad minus", "\x1bOm", {keys::KP_MINUS}},
      {"keypad plus", "\x1bOk", {keys::KP_PLUS}},
      {"keypad enter", "\x1bOM", {keys::ENTER}},
      {"keypad 0", "\x1bOp", {'0'}},
      {"keypad 9", "\x1bOy", {'9'}},
      {"keypad point", "\x1bOn", {'.'}},
      {"shift keypad minus", "\x1bO2m", {keys::SHIFT_KP_MINUS}},
      {"shift keypad plus", "\x1bO1;2k", {keys::SHIFT_KP_PLUS}},
      // xterm modifyOtherKeys level 2.
      {"mok ctrl-enter", "\x1b[27;5;13~", {keys::CTRL_ENTER}},
      {"mok ctrl-esc", "\x1b[27;5;27~", {keys::CTRL_ESC}},
      {"mok shift-enter", "\x1b[27;2;13~", {keys::SHIFT_ENTER}},
      {"mok shift-esc", "\x1b[27;2;27~", {keys::SHIFT_ESC}},
      {"mok shift-backspace", "\x1b[27;2;127~", {keys::SHIFT_BACKSPACE}},
      {"mok shift-space", "\x1b[27;2;32~", {keys::SHIFT_SPACE}},
      {"mok ctrl-space", "\x1b[27;5;32~", {keys::CTRL_SPACE}},
      {"mok ctrl-c is break", "\x1b[27;5;99~", {keys::CTRL_BREAK}},
      {"mok ctrl-shift-c is break", "\x1b[27;6;99~", {keys::CTRL_BREAK}},
      {"mok ctrl-q", "\x1b[27;5;113~", {keys::CTRL_Q}},
      {"mok alt-a", "\x1b[27;3;97~", {alt('A')}},
      {"mok shift-a", "\x1b[27;2;97~", {'A'}},
      {"mok ctrl-digit has no code", "\x1b[27;5;49~", {}},
      // kitty protocol flag 1, and tmux's extended keys.
      {"kitty ctrl-enter (also tmux)", "\x1b[13;5u", {keys::CTRL_ENTER}},
      {"kitty ctrl-esc (also tmux)", "\x1b[27;5u", {keys::CTRL_ESC}},
      {"kitty shift-enter", "\x1b[13;2u", {keys::SHIFT_ENTER}},
      {"kitty shift-esc", "\x1b[27;2u", {keys::SHIFT_ESC}},
      {"kitty esc", "\x1b[27u", {keys::ESC}},
      {"kitty ctrl-backspace", "\x1b[127;5u", {keys::CTRL_BACKSPACE}},
      {"kitty shift-backspace", "\x1b[127;2u", {keys::SHIFT_BACKSPACE}},
      {"kitty ctrl-space", "\x1b[32;5u", {keys::CTRL_SPACE}},
      {"kitty ctrl-c is break", "\x1b[99;5u", {keys::CTRL_BREAK}},
      {"kitty ctrl-q", "\x1b[113;5u", {keys::CTRL_Q}},
      {"kitty alt-a", "\x1b[97;3u", {alt('A')}},
      {"kitty shift-tab", "\x1b[9;2u", {keys::SHIFT_TAB}},
      {"kitty keypad enter", "\x1b[57414u", {keys::ENTER}},
      {"kitty keypad ctrl-enter", "\x1b[57414;5u", {keys::CTRL_ENTER}},
      {"kitty keypad star", "\x1b[57411u", {keys::KP_STAR}},
      {"kitty keypad minus", "\x1b[57412u", {keys::KP_MINUS}},
      {"kitty keypad plus", "\x1b[57413u", {keys::KP_PLUS}},
      {"kitty shift keypad minus", "\x1b[57412;2u", {keys::SHIFT_KP_MINUS}},
      {"kitty keypad 0", "\x1b[57399u", {'0'}},
      {"kitty keypad home", "\x1b[57423u", {keys::HOME}},
      {"kitty ctrl-print screen", "\x1b[57361;5u", {keys::CTRL_PRTSC}},
      {"kitty ctrl-pause is break", "\x1b[57362;5u", {keys::CTRL_BREAK}},
      {"kitty f13 has no code", "\x1b[57376u", {}},
      {"kitty release is ignored", "\x1b[99;5:3u", {}},
      {"kitty press event", "\x1b[99;5:1u", {keys::CTRL_BREAK}},
      {"kitty alternate key sub-field", "\x1b[97:65;3u", {alt('A')}},
      {"kitty text key e-acute", "\x1b[233u", {0x82}},
      // Typed UTF-8 becomes code page 437.
      {"e acute", "\xc3\xa9", {0x82}},
      {"n tilde", "\xc3\xb1", {0xA4}},
      {"double frame corner", "\xe2\x95\x94", {0xC9}},
      {"light shade", "\xe2\x96\x91", {0xB0}},
      {"smiley is code 1", "\xe2\x98\xba", {1}},
      {"no-break space", "\xc2\xa0", {0xFF}},
      {"greek beta as sharp s", "\xce\xb2", {0xE1}},
      {"euro sign has no code", "\xe2\x82\xac", {}},
      {"emoji has no code", "\xf0\x9f\x98\x80", {}},
      {"C1 control has no code", "\xc2\x85", {}},
      {"broken UTF-8 then a letter",
       "\xc3"
       "a",
       {'a'}},
      {"stray continuation byte", "\x80", {}},
      {"overlong slash", "\xc0\xaf", {}},
      {"overlong three bytes", "\xe0\x80\xaf", {}},
      {"surrogate", "\xed\xa0\x80", {}},
      {"beyond unicode", "\xf4\x90\x80\x80", {}},
      {"unfinished UTF-8", "\xe2\x95", {}, true},
      {"alt with a non-letter character", "\x1b\xc3\xa9", {}},
      // Unknown and broken sequences are swallowed whole.
      {"unknown final", "\x1b[99X", {}},
      {"unknown modified final", "\x1b[1;5Y", {}},
      {"unknown tilde number", "\x1b[99~", {}},
      {"bracketed paste mark", "\x1b[200~", {}},
      {"device attributes reply", "\x1b[?62;22c", {}},
      {"kitty flags reply", "\x1b[?1u", {}},
      {"secondary attributes reply", "\x1b[>41;379;0c", {}},
      {"intermediate byte", "\x1b[4;2$y", {}},
      {"unknown ss3", "\x1bOz", {}},
      {"linux console unknown", "\x1b[[Z", {}},
      {"overlong sequence", "\x1b[" + std::string(40, '1') + "A", {}},
      {"huge number", "\x1b[99999999999999999999;5u", {}},
      {"sequence broken by ctrl-c", "\x1b[12\x03", {keys::CTRL_BREAK}},
      {"sequence broken by esc", "\x1b[1;5\x1b[A", {keys::UP}},
      {"sequence broken by a character", "\x1b[1\xc3\xa9", {0x82}},
      {"unfinished sequence", "\x1b[1;5", {}, true},
      {"unknown then a letter", "\x1b[99Xq", {'q'}},
  };
  return table;
}

// Each row goes in with one feed call, so keys that follow a finished sequence in the same read
// must come out too: "ab\x1b[Ac" gives four keys.
TEST(KeyDecoder, DecodesTheTableInOneRead) {
  for (const Case& c : cases()) {
    bool pending = false;
    // EXPECT rather than ASSERT, so one failing row does not hide the rows after it; the name in
    // the message tells which row it was.
    EXPECT_EQ(decode(c.bytes, &pending), c.expected) << c.name;
    // Checked both ways: "\x1bO" must still be waiting, as more may follow, while "\x1bOA" is
    // complete and must not be.
    EXPECT_EQ(pending, c.needs_timeout) << c.name;
  }
}

// The keys may not depend on where a read happens to end, so the decoder has to carry a half-read
// sequence or UTF-8 character over from one feed to the next.
TEST(KeyDecoder, DecodesTheTableWhenBytesArriveInPieces) {
  // The fixed seed makes a failing cut come back on the next run. One generator serves all rows,
  // so a row added or removed changes the random cuts of the rows after it.
  std::mt19937 random(7);
  for (const Case& c : cases()) {
    // Round 0 cuts between every two bytes; the other three rounds use pieces of 1 to 4 bytes,
    // which leave some sequences partly whole.
    for (int round = 0; round < 4; ++round) {
      KeyDecoder decoder;
      std::vector<int> keys;
      size_t i = 0;
      while (i < c.bytes.size()) {
        // round 0: byte by byte; later rounds: random pieces
        const size_t piece = round == 0 ? 1 : 1 + random() % 4;
        // substr shortens the piece to what is left: with 2 bytes to go and a piece of 4, it feeds
        // 2. The index then runs past the size, which ends the loop.
        decoder.feed(std::string_view(c.bytes).substr(i, piece), keys);
        i += piece;
      }
      // Only after the last piece. A timeout between pieces would turn the Esc of "\x1b" "a" into
      // a key of its own, and the row would give ESC and 'a' instead of Alt-A.
      decoder.timeout(keys);
      EXPECT_EQ(keys, c.expected) << c.name << " round " << round;
    }
  }
}

// The same decoder goes through all three steps, so each one also shows that the step before left
// nothing behind.
TEST(KeyDecoder, CompleteKeysNeedNoTimeoutAndEscWaitsForIt) {
  KeyDecoder decoder;
  std::vector<int> keys;
  // The final u completes the sequence, so the key must be there straight after feed, with no
  // timeout called.
  decoder.feed("\x1b[13;5u", keys);
  EXPECT_EQ(keys, std::vector<int>{keys::CTRL_ENTER});
  EXPECT_FALSE(decoder.pending());

  // feed and timeout append to the vector, so it is emptied before each step to compare that
  // step's keys alone.
  keys.clear();
  decoder.feed("\x1b", keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.pending());
  // The delay is what decides that the held Esc is a key and not the start of a sequence; after it
  // nothing may be left waiting.
  decoder.timeout(keys);
  EXPECT_EQ(keys, std::vector<int>{keys::ESC});
  EXPECT_FALSE(decoder.pending());

  // Esc, the delay, then a letter: Esc and the letter, not Alt.
  keys.clear();
  decoder.feed("\x1b", keys);
  decoder.timeout(keys);
  decoder.feed("a", keys);
  // The outer parentheses keep the macro from taking the comma in the braces as the end of its
  // argument; the one-element lists above have no comma and need none.
  EXPECT_EQ(keys, (std::vector<int>{keys::ESC, 'a'}));
}

// BS is Backspace only on a terminal whose erase character it is; DEL is
// Backspace everywhere.
TEST(KeyDecoder, BackspaceFollowsTheEraseCharacter) {
  // A row pairs the terminal's erase character with the bytes of one key press.
  struct ByErase {
    uint8_t erase;
    std::string bytes;
    std::vector<int> expected;
  };
  // Only a bare BS depends on the setting. The row with "\x1b[127;5u" names key and modifier
  // itself, so it stays Ctrl-Backspace even when the erase character is BS.
  const ByErase table[] = {
      {0x7F, "\x08", {keys::CTRL_BACKSPACE}},
      {0x7F, "\x7f", {keys::BACKSPACE}},
      {0x08, "\x08", {keys::BACKSPACE}},
      {0x08, "\x7f", {keys::BACKSPACE}},
      {0x08, "\x1b\x08", {}},  // Alt-Backspace has no code either way
      {0x08, "\x1b[127;5u", {keys::CTRL_BACKSPACE}},
      {0x00, "\x08", {keys::CTRL_BACKSPACE}},  // erase character turned off
  };
  for (const ByErase& c : table) {
    KeyDecoder decoder;
    // Set before any bytes, because a BS is decoded as it arrives: the keys are compared right
    // after feed, without a timeout.
    decoder.set_erase_character(c.erase);
    std::vector<int> keys;
    decoder.feed(c.bytes, keys);
    // The cast prints the erase character as a number, since a uint8_t would be streamed as a raw
    // control character. For the same reason the message gives the length of the bytes, not the
    // bytes.
    EXPECT_EQ(keys, c.expected) << "erase " << int(c.erase) << " bytes " << c.bytes.size();
  }
}

// Replies to queries come in on the same stream as typed keys. They must set their flag and give
// no key, so 'x' is all that is left at the end.
TEST(KeyDecoder, NotesTheTerminalsAnswers) {
  KeyDecoder decoder;
  std::vector<int> keys;
  decoder.feed("x\x1b[?62;22c", keys);
  EXPECT_TRUE(decoder.device_attributes_seen());
  // Both replies begin with "\x1b[?" and differ in their final byte, so this checks that c does
  // not count as the kitty answer.
  EXPECT_FALSE(decoder.kitty_reply_seen());
  // Flags of 0 still count as an answer: what matters is that the reply came, not its value.
  decoder.feed("\x1b[?0u", keys);
  EXPECT_TRUE(decoder.kitty_reply_seen());
  EXPECT_EQ(keys, std::vector<int>{'x'});
}

// Bytes drawn mostly from the pieces of real sequences, so the random input
// reaches deep into the sequence states, not only plain characters.
std::string random_bytes(std::mt19937& random, size_t length) {
  // "[" is listed twice, so it is drawn twice as often as the other pieces. Some pieces are single
  // bytes of longer UTF-8 characters, which gives broken as well as whole ones.
  static const std::vector<std::string> pieces = {
      "\x1b", "[",    "O",    "1", "2", "5",    "13", "27",   "57414", ";",    ":",    "u",
      "~",    "A",    "P",    "?", "c", "Z",    "a",  "\x03", "\r",    "\xc3", "\xa9", "\xe2",
      "\x95", "\xf0", "\x80", "$", ">", "\x7f", " ",  "[",    "m",     "j"};
  std::string bytes;
  // The last piece is not cut, so the result can be up to four bytes longer than asked: with one
  // byte to go, "57414" adds five.
  while (bytes.size() < length) {
    // One draw in four is any byte at all, NUL included; the rest come from the pieces.
    if (random() % 4 == 0) {
      bytes.push_back(char(random() % 256));
    } else {
      bytes += pieces[random() % pieces.size()];
    }
  }
  return bytes;
}

TEST(KeyDecoder, RandomBytesYieldOnlyKeyCodesAndNeverStick) {
  // Every seed gets its own decoder and generator, and the seed in the failure messages is enough
  // to replay the run.
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    std::mt19937 random(seed);
    KeyDecoder decoder;
    std::vector<int> keys;
    // The generator that makes the bytes goes on to choose the cuts and timeouts below, so the
    // order of these draws is part of what a seed stands for.
    const std::string bytes = random_bytes(random, 200'000);
    size_t i = 0;
    while (i < bytes.size()) {
      const size_t piece = 1 + random() % 16;
      decoder.feed(std::string_view(bytes).substr(i, piece), keys);
      i += piece;
      // After about one read in eight the delay passes, wherever the decoder happens to be: in
      // mid-sequence, inside a UTF-8 character or with nothing waiting.
      if (random() % 8 == 0) decoder.timeout(keys);
    }
    // ASSERT here, because one fault could repeat over thousands of codes; it leaves the whole
    // test at the first bad one, so later seeds are not run.
    for (int code : keys) ASSERT_TRUE(is_key_code(code)) << "seed " << seed << " code " << code;
    // Whatever came before, after the delay the next key decodes cleanly.
    decoder.timeout(keys);
    EXPECT_FALSE(decoder.pending());
    // Drops the codes from the random input, so that the comparison sees only the key fed next.
    keys.clear();
    decoder.feed("\x1b[13;5u", keys);
    EXPECT_EQ(keys, std::vector<int>{keys::CTRL_ENTER}) << "seed " << seed;
  }
}

}  // namespace
}  // namespace term
