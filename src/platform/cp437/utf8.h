#pragma once
// Strict UTF-8 decoding, for the text columns of the data files and the keys
// typed into the terminal alike: shortest forms only, no surrogate halves,
// nothing past U+10FFFF. What it refuses has no character.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cp437 {

// Decodes one character fed a byte at a time.
class Utf8Decoder {
 public:
  enum class Step { More, Done, Invalid };

  // The first byte of a character, 0x80 or more. Invalid for a byte no
  // character starts with (a continuation byte, 0xC0, 0xC1, 0xF5-0xFF).
  Step start(uint8_t lead);
  // The next byte of the character begun by start(). Invalid when it is no
  // continuation byte (it belongs to what follows), or when the character
  // it completes is no shortest form or no Unicode scalar value.
  // REQUIRES: start() returned More, and each next() since did.
  Step next(uint8_t byte);
  // The character, once start() or next() returned Done.
  char32_t code_point() const { return code_point_; }

 private:
  char32_t code_point_ = 0;
  int length_ = 0;
  int left_ = 0;
};

constexpr char32_t kNoCharacter = 0xFFFFFFFF;

// Decodes the character at s[at] (a byte of 0x80 or more), advancing `at`
// past the bytes it used: all of a refused character, none of a byte that
// breaks one off. Returns kNoCharacter for what it refuses.
char32_t decode_utf8(std::string_view s, std::size_t& at);

}  // namespace cp437
