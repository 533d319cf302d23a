/*
 * Converts text between fixed-width CP437 fields and UTF-8 strings. Plain ASCII is the same in
 * both, so is_ascii and copy_ascii test for it by OR-ing all bytes together and looking at the top
 * bits once at the end. Where copy_ascii returns false, utf8_to_cp437_at can fill the same field
 * from scratch, as it writes all of dest. The functions share no state and depend on no order of
 * calls.
 */
#include "platform/files/cp437.h"

#include <cstdint>
#include <cstring>

#include "platform/cp437/cp437.h"
#include "platform/cp437/utf8.h"

namespace files::detail {
namespace {

// Takes only code points from 0x80 to 0xFFFF: a smaller one would come out as an overlong pair, so
// cp437_to_utf8 handles ASCII itself. U+00E9 gives C3 A9, U+2500 gives E2 94 80.
void append_utf8(char32_t cp, std::string& out) {
  if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

}  // namespace

bool copy_ascii(std::string_view text, char* dest, std::size_t width) {
  // Eight bytes at a time, the last eight overlapping the ones before.
  const std::size_t fits = text.size() < width ? text.size() : width;
  const char* p = text.data();
  std::uint64_t high = 0;
  std::uint64_t word;
  if (fits >= 8) {
    for (std::size_t i = 0; i + 8 <= fits; i += 8) {
      std::memcpy(&word, p + i, sizeof word);
      std::memcpy(dest + i, &word, sizeof word);
      high |= word;
    }
    // With fits = 13 the loop copies bytes 0 to 7 and this copies 5 to 12. Below 8 it would start
    // before the text, hence the byte loop.
    std::memcpy(&word, p + fits - 8, sizeof word);
    std::memcpy(dest + fits - 8, &word, sizeof word);
    high |= word;
  } else {
    for (std::size_t i = 0; i < fits; ++i) {
      high |= static_cast<unsigned char>(p[i]);
      dest[i] = p[i];
    }
  }
  if ((high & 0x8080808080808080ULL) != 0) return false;
  std::memset(dest + fits, ' ', width - fits);
  return true;
}

bool is_ascii(std::string_view text) {
  // Eight bytes at a time, the last eight overlapping the ones before: names
  // and descriptions are almost always plain ASCII.
  const char* p = text.data();
  const std::size_t n = text.size();
  std::uint64_t high = 0;
  if (n >= 8) {
    std::uint64_t word;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      std::memcpy(&word, p + i, sizeof word);
      high |= word;
    }
    std::memcpy(&word, p + n - 8, sizeof word);
    high |= word;
  } else {
    for (std::size_t i = 0; i < n; ++i) high |= static_cast<unsigned char>(p[i]);
  }
  // Empty text leaves high at zero and counts as ASCII.
  return (high & 0x8080808080808080ULL) == 0;
}

void cp437_to_utf8(std::string_view text, std::string& out) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      append_utf8(cp437::to_unicode(b), out);
    }
  }
}

std::size_t utf8_to_cp437_at(std::string_view utf8, std::size_t at, char* dest,
                             std::size_t width) {
  std::size_t n = 0;
  while (at < utf8.size() && n < width) {
    const auto b = static_cast<unsigned char>(utf8[at]);
    if (b < 0x80) {  // the common case: plain ASCII
      dest[n++] = static_cast<char>(b);
      ++at;
      continue;
    }
    // One character fills one byte of dest however long its UTF-8 form is, and decode_utf8 moves
    // `at` past it.
    const char32_t cp = cp437::decode_utf8(utf8, at);
    const int byte = cp == cp437::kNoCharacter ? -1 : cp437::from_unicode(cp);
    dest[n++] = byte < 0 ? '?' : static_cast<char>(byte);
  }
  for (; n < width; ++n) dest[n] = ' ';
  return at;
}

}  // namespace files::detail
