#pragma once
// Code page 437, the character set of the screen model and of key codes 0-255,
// and its mapping to and from Unicode. The control range 0x01-0x1F and 0x7F
// are the PC's graphic characters (smileys, arrows, the house), as the
// screen shows them; 0x00 is shown as a blank.
#include <cstdint>
#include <string>
#include <string_view>

namespace cp437 {

// The Unicode character shown for a CP437 byte (0x00 gives U+0000).
char32_t to_unicode(uint8_t byte);

// The CP437 byte for a Unicode character, or -1 when code page 437 has none.
// U+0000 and the C0/C1 control characters have none. A few look-alikes map to
// the byte that shows them (Greek small beta to 0xE1, micro sign and Greek mu
// to 0xE6, the ohm sign to 0xEA, n-ary summation to 0xE4, element-of to 0xEE).
int from_unicode(char32_t code_point);

// Appends CP437 text to `out` as UTF-8 text for a terminal, a page or a
// file: bytes below 0x80 as they are, each other byte as its character.
void append_text_as_utf8(std::string& out, std::string_view cp437_text);

}  // namespace cp437
