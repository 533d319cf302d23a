// Typed UTF-8 becomes the code page 437 key of the character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437/cp437.h"
#include "platform/term/key_decoder.h"

namespace term {
namespace {

// Handles code points below 0x10000, in at most three bytes. For 0xE9, the shift by 6 gives 3 and
// the low six bits 0x29, so the result is 0xC3 0xA9.
std::string utf8(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += char(cp);
  } else if (cp < 0x800) {
    s += char(0xC0 | (cp >> 6));
    s += char(0x80 | (cp & 0x3F));
  } else {
    s += char(0xE0 | (cp >> 12));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  }
  return s;
}

TEST(KeyDecoder, EveryCp437CharacterTypedAsUtf8GivesItsOwnKeyCode) {
  // Starts at 1, as a typed NUL is Ctrl-Space. Byte 1 arrives as the smiley, not as Ctrl-A.
  for (int byte = 1; byte < 256; ++byte) {
    const char32_t cp = cp437::to_unicode(uint8_t(byte));
    KeyDecoder decoder;
    std::vector<int> keys;
    decoder.feed(utf8(cp), keys);
    EXPECT_EQ(keys, std::vector<int>{byte}) << "byte " << byte;
  }
}

}  // namespace
}  // namespace term
