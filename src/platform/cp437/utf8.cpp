/*
 * Builds a character from the lead byte's payload bits and six more from each continuation byte;
 * decode_utf8 runs the decoder over a string and turns every refusal into kNoCharacter.
 */
#include "platform/cp437/utf8.h"

#include <cassert>

namespace cp437 {

Utf8Decoder::Step Utf8Decoder::start(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) {
    code_point_ = lead & 0x1F;
    length_ = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    code_point_ = lead & 0x0F;
    length_ = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    code_point_ = lead & 0x07;
    length_ = 4;
  } else {
    length_ = left_ = 0;
    return Step::Invalid;
  }
  // For E2 82 AC, start keeps 2 and expects two more bytes; next makes 0x82, then 0x20AC.
  left_ = length_ - 1;
  return Step::More;
}

Utf8Decoder::Step Utf8Decoder::next(uint8_t byte) {
  assert(left_ > 0);
  if ((byte & 0xC0) != 0x80) {
    left_ = 0;
    return Step::Invalid;
  }
  code_point_ = (code_point_ << 6) | (byte & 0x3F);
  if (--left_ > 0) return Step::More;
  const char32_t cp = code_point_;
  // Two-byte forms need no range test, since start refuses 0xC0 and 0xC1; E0 80 80 gives 0, below
  // 0x800, and is refused.
  const bool shortest =
      length_ == 2 || (length_ == 3 && cp >= 0x800) || (length_ == 4 && cp >= 0x10000);
  const bool scalar = cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
  return shortest && scalar ? Step::Done : Step::Invalid;
}

char32_t decode_utf8(std::string_view s, std::size_t& at) {
  Utf8Decoder d;
  Utf8Decoder::Step step = d.start(static_cast<uint8_t>(s[at++]));
  while (step == Utf8Decoder::Step::More) {
    if (at >= s.size()) return kNoCharacter;
    const auto byte = static_cast<uint8_t>(s[at]);
    if ((byte & 0xC0) != 0x80) return kNoCharacter;  // the byte starts what follows
    step = d.next(byte);
    ++at;
  }
  return step == Utf8Decoder::Step::Done ? d.code_point() : kNoCharacter;
}

}  // namespace cp437
