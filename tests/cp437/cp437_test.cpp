#include "platform/cp437/cp437.h"
#include "platform/cp437/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cp437 {
namespace {

TEST(Cp437, KnownGlyphs) {
  // The frame characters of the windows, and a few from each region.
  const std::vector<std::pair<int, char32_t>> glyphs = {
      {0xC9, U'╔'}, {0xCD, U'═'}, {0xBB, U'╗'}, {0xBA, U'║'}, {0xC8, U'╚'}, {0xBC, U'╝'},
      {0xCC, U'╠'}, {0xB9, U'╣'}, {0xC7, U'╟'}, {0xC4, U'─'}, {0xB6, U'╢'}, {0x01, U'☺'},
      {0x1B, U'←'}, {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x9E, U'₧'}, {0xB0, U'░'}, {0xDB, U'█'},
      {0xE1, U'ß'}, {0xE6, U'µ'}, {0xFB, U'√'}, {0xFE, U'■'}, {0xFF, 0xA0}, {'A', U'A'},
  };
  for (auto [byte, cp] : glyphs) {
    EXPECT_EQ(to_unicode(uint8_t(byte)), cp) << byte;
    EXPECT_EQ(from_unicode(cp), byte) << byte;
  }
}

TEST(Cp437, EveryByteRoundTrips) {
  for (int byte = 1; byte < 256; ++byte) EXPECT_EQ(from_unicode(to_unicode(uint8_t(byte))), byte);
}

TEST(Cp437, ControlCharactersAndOthersHaveNoCode) {
  for (char32_t cp :
       {U'\0', U'\x01', U'\x1f', U'\x7f', U'\x80', U'\x9f', U'€', U'ā', char32_t(0x1F600)}) {
    EXPECT_EQ(from_unicode(cp), -1) << uint32_t(cp);
  }
  EXPECT_EQ(from_unicode(U'β'), 0xE1);  // look-alikes
  EXPECT_EQ(from_unicode(U'Ω'), 0xEA);
}

// Strict UTF-8: what it refuses has no character; `at` ends past a refused
// character, before a byte that breaks one off.
TEST(Utf8, DecodesShortestFormsOnly) {
  struct Case {
    std::string bytes;
    char32_t decoded;
    std::size_t at_after;
  };
  const Case cases[] = {
      {"\xC3\xA9", U'é', 2},
      {"\xE2\x96\x91x", U'░', 3},
      {"\xF0\x9F\x98\x80", char32_t(0x1F600), 4},
      {"\xC0\xAF", kNoCharacter, 1},          // overlong '/': 0xC0 starts nothing
      {"\xE0\x80\xAF", kNoCharacter, 3},     // overlong in three bytes
      {"\xED\xA0\x80", kNoCharacter, 3},     // a surrogate half
      {"\xF4\x90\x80\x80", kNoCharacter, 4},  // past U+10FFFF
      {"\xF5\x80", kNoCharacter, 1},
      {"\x80", kNoCharacter, 1},                 // a stray continuation byte
      {"\xC3" "A", kNoCharacter, 1},             // broken off: 'A' is read next
      {"\xE2\x96", kNoCharacter, 2},            // cut short by the end
  };
  for (const Case& c : cases) {
    std::size_t at = 0;
    EXPECT_EQ(decode_utf8(c.bytes, at), c.decoded) << c.bytes;
    EXPECT_EQ(at, c.at_after) << c.bytes;
  }
}

}  // namespace
}  // namespace cp437
