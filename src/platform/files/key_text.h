#pragma once
// Text in the order of the record files' keys: a-z count as A-Z, every other
// byte as itself, compared byte by byte. Whoever compares job numbers or
// references as the files order them uses these.
#include <cstddef>
#include <string_view>

namespace files {

constexpr char fold_key_char(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// <0, 0, >0 as `a` sorts before, with or after `b` in a key, over the bytes
// both have (fields of one width).
constexpr int compare_key_text(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const auto x = static_cast<unsigned char>(fold_key_char(a[i]));
    const auto y = static_cast<unsigned char>(fold_key_char(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace files
