#pragma once
// The bytes of a forecast as they are written: appended to one buffer that
// goes on to its drain whenever it holds a chunk and once at the end, so that
// a forecast of any size is written in pieces of about 64 KiB and never held
// whole. Without a drain the buffer keeps everything (text()).
//
// And the pieces every format appends to it: figures with fixed decimals and
// whole numbers, written into the buffer without a string of their own.
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/numbers/number_chars.h"

namespace forecast {

class Chunked {
 public:
  using Drain = std::function<void(std::string_view)>;
  explicit Chunked(Drain drain = {}) : drain_(std::move(drain)) {}
  Chunked(const Chunked&) = delete;
  Chunked& operator=(const Chunked&) = delete;

  std::string& text() { return text_; }
  // After each line: hands the buffer on once it holds a chunk.
  void line_done() {
    if (drain_ && text_.size() >= kChunk) flush();
  }
  // Hands on what the buffer holds (nothing without a drain).
  void flush() {
    if (!drain_ || text_.empty()) return;
    drain_(text_);
    text_.clear();
  }

  static constexpr std::size_t kChunk = 64 * 1024;

 private:
  Drain drain_;
  std::string text_;
};

// printf("%.*f", decimals, v), appended.
inline void append_fixed(std::string& out, double v, int decimals) {
  char at[numbers::kCharsMax];
  out.append(at, numbers::fixed_chars(at, v, decimals));
}

// printf("%d", n), appended.
inline void append_int(std::string& out, int n) {
  char at[24];
  char* end = at;
  if (n < 0) *end++ = '-';
  end = numbers::integer_chars(
      end, n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n));
  out.append(at, end);
}

}  // namespace forecast
