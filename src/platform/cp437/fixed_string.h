#pragma once
// A STRING field of a record or work variable: exactly N bytes of CP437 text,
// blank-padded on the right. Trivially copyable, so records stay plain data.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace cp437 {

template <std::size_t N>
struct FixedString {
  std::array<char, N> bytes;

  FixedString() { blank(); }
  FixedString(std::string_view s) { assign(s); }  // NOLINT: implicit from text on purpose

  void blank() { bytes.fill(' '); }
  // Copies s, cut or blank-padded to N bytes.
  void assign(std::string_view s) {
    blank();
    for (std::size_t i = 0; i < N && i < s.size(); ++i) bytes[i] = s[i];
  }
  FixedString& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  template <std::size_t M>
  FixedString& operator=(const FixedString<M>& other) {
    assign(other.view());
    return *this;
  }
  std::string_view view() const { return std::string_view(bytes.data(), N); }
  std::string str() const { return std::string(bytes.data(), N); }
  // The text without its trailing blanks.
  std::string trimmed() const {
    std::size_t n = N;
    while (n > 0 && bytes[n - 1] == ' ') --n;
    return std::string(bytes.data(), n);
  }
  bool is_blank() const {
    for (char c : bytes)
      if (c != ' ') return false;
    return true;
  }
  char* data() { return bytes.data(); }
  const char* data() const { return bytes.data(); }
  static constexpr std::size_t size() { return N; }
  bool operator==(const FixedString&) const = default;
};

}  // namespace cp437
