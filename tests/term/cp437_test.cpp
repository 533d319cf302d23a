/*
 * Checks the mapping between CP437 bytes and Unicode in both directions, then along the keyboard
 * path: a byte's glyph, encoded as UTF-8 and fed to KeyDecoder, must come out as that same byte.
 * The last test covers code points that have no byte, which give -1, and look-alikes that borrow
 * another glyph's byte.
 */
#include "platform/term/cp437.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/term/key_decoder.h"

namespace term {
namespace {

// Encodes code points up to U+FFFF in one to three bytes: U+00E9 becomes C3 A9, and U+2554 becomes
// E2 95 94.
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

TEST(Cp437, KnownGlyphs) {
  // The frame characters of the windows, and a few from each region.
  const std::vector<std::pair<int, char32_t>> glyphs = {
      {0xC9, U'╔'}, {0xCD, U'═'}, {0xBB, U'╗'}, {0xBA, U'║'}, {0xC8, U'╚'}, {0xBC, U'╝'},
      {0xCC, U'╠'}, {0xB9, U'╣'}, {0xC7, U'╟'}, {0xC4, U'─'}, {0xB6, U'╢'}, {0x01, U'☺'},
      {0x1B, U'←'}, {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x9E, U'₧'}, {0xB0, U'░'}, {0xDB, U'█'},
      {0xE1, U'ß'}, {0xE6, U'µ'}, {0xFB, U'√'}, {0xFE, U'■'}, {0xFF, 0xA0}, {'A', U'A'},
  };
  for (auto [byte, cp] : glyphs) {
    EXPECT_EQ(cp437_to_unicode(uint8_t(byte)), cp) << byte;
    EXPECT_EQ(unicode_to_cp437(cp), byte) << byte;
  }
}

TEST(Cp437, EveryByteTypedAsUtf8GivesItsOwnKeyCode) {
  // Starts at 1 because U+0000 has no key code; a new decoder for each byte keeps input from
  // carrying over.
  for (int byte = 1; byte < 256; ++byte) {
    const char32_t cp = cp437_to_unicode(uint8_t(byte));
    EXPECT_EQ(unicode_to_cp437(cp), byte);
    KeyDecoder decoder;
    std::vector<int> keys;
    decoder.feed(utf8(cp), keys);
    EXPECT_EQ(keys, std::vector<int>{byte}) << "byte " << byte;
  }
}

TEST(Cp437, ControlCharactersAndOthersHaveNoCode) {
  for (char32_t cp :
       {U'\0', U'\x01', U'\x1f', U'\x7f', U'\x80', U'\x9f', U'€', U'ā', char32_t(0x1F600)}) {
    EXPECT_EQ(unicode_to_cp437(cp), -1) << uint32_t(cp);
  }
  // This one does not round-trip: 0xE1 converts back to ß, not β.
  EXPECT_EQ(unicode_to_cp437(U'β'), 0xE1);  // look-alikes
  EXPECT_EQ(unicode_to_cp437(U'Ω'), 0xEA);
}

}  // namespace
}  // namespace term
