// Fuzz target: the key decoder fed arbitrary terminal bytes.
//
// What the decoder promises (key_decoder.h), checked on every input:
// - every code it yields is a key code of keys.h (a CP437 character 1-255 or
//   a code of the key table), and is_key_code() says so too;
// - the bytes may arrive in any pieces: one read, byte by byte, or split
//   anywhere gives the same keys, the same held bytes and the same notes of
//   the terminal's answers;
// - nothing is held forever: after the Esc delay (timeout()) no byte is
//   pending, and the next key decodes cleanly whatever came before;
// - Ctrl-C in every form is Ctrl-Break, so each 0x03 byte, even one that
//   breaks off a sequence, yields a CTRL_BREAK;
// - a key needs at least one byte: never more keys than bytes (plus the one
//   the delay may complete).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/display/keys.h"
#include "platform/term/key_decoder.h"

namespace {

// The key codes keys.h defines, built from its constants alone, so that the
// decoder's own is_key_code() is checked against the table, not against itself.
bool defined_in_key_table(int code) {
  if (code >= 1 && code <= 255) return true;  // CP437 characters
  if (code >= keys::ESC && code <= keys::CTRL_SPACE) return true;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (code == keys::ctrl(letter) || code == keys::alt(letter)) return true;
  }
  for (int n = 1; n <= 12; ++n) {
    if (code == keys::f(n) || code == keys::ctrl_f(n) || code == keys::alt_f(n) ||
        code == keys::shift_f(n)) {
      return true;
    }
  }
  return false;
}

// is_key_code() and the key table agree on every code near the table.
bool key_table_agrees_once() {
  for (int code = -1024; code <= 8192; ++code) {
    FUZZ_CHECK(term::is_key_code(code) == defined_in_key_table(code), "code %d", code);
  }
  return true;
}

// What a decoder shows after some bytes.
struct Decoded {
  std::vector<int> keys;
  bool pending = false;
  bool kitty_reply_seen = false;
  bool device_attributes_seen = false;

  bool operator==(const Decoded&) const = default;
};

Decoded snapshot(const term::KeyDecoder& decoder, std::vector<int> keys) {
  return {std::move(keys), decoder.pending(), decoder.kitty_reply_seen(),
          decoder.device_attributes_seen()};
}

// A small generator seeded by the input, so that a crash replays exactly.
struct SplitMix {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

uint64_t hash(std::string_view bytes) {
  uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
  for (char c : bytes) h = (h ^ uint8_t(c)) * 0x100000001B3ull;
  return h;
}

// The tty's erase character the decoders of this input take: BS (Backspace
// sends ^H) for half the inputs, DEL for the others.
uint8_t g_erase = 0x7F;

term::KeyDecoder new_decoder() {
  term::KeyDecoder decoder;
  decoder.set_erase_character(g_erase);
  return decoder;
}

Decoded decode_whole(std::string_view bytes) {
  term::KeyDecoder decoder = new_decoder();
  std::vector<int> keys;
  decoder.feed(bytes, keys);
  return snapshot(decoder, std::move(keys));
}

Decoded decode_byte_by_byte(std::string_view bytes) {
  term::KeyDecoder decoder = new_decoder();
  std::vector<int> keys;
  for (char c : bytes) decoder.feed(uint8_t(c), keys);
  return snapshot(decoder, std::move(keys));
}

// `cuts` sorted positions within bytes; the pieces between them fed in turn.
Decoded decode_in_pieces(std::string_view bytes, const std::vector<size_t>& cuts) {
  term::KeyDecoder decoder = new_decoder();
  std::vector<int> keys;
  size_t from = 0;
  for (size_t cut : cuts) {
    decoder.feed(bytes.substr(from, cut - from), keys);
    from = cut;
  }
  decoder.feed(bytes.substr(from), keys);
  return snapshot(decoder, std::move(keys));
}

std::vector<size_t> random_cuts(SplitMix& random, size_t length) {
  std::vector<size_t> cuts;
  if (length < 2) return cuts;
  size_t at = 0;
  while (true) {
    at += 1 + random.next() % 8;
    if (at >= length) break;
    cuts.push_back(at);
  }
  return cuts;
}

void check_codes(const std::vector<int>& keys) {
  for (int code : keys) {
    FUZZ_CHECK(defined_in_key_table(code), "code %d is not in keys.h", code);
    FUZZ_CHECK(term::is_key_code(code), "code %d", code);
  }
}

size_t count(const std::vector<int>& keys, int code) {
  size_t n = 0;
  for (int k : keys) n += k == code;
  return n;
}

size_t count_ctrl_c(std::string_view bytes) {
  size_t n = 0;
  for (char c : bytes) n += c == '\x03';
  return n;
}

void check_pieces_agree(std::string_view bytes, const Decoded& whole) {
  FUZZ_CHECK(decode_byte_by_byte(bytes) == whole, "byte by byte differs from one read");
  SplitMix random{hash(bytes)};
  for (int round = 0; round < 4; ++round) {
    FUZZ_CHECK(decode_in_pieces(bytes, random_cuts(random, bytes.size())) == whole,
               "random pieces (round %d) differ from one read", round);
  }
  // Short inputs: a single cut at every position.
  if (bytes.size() <= 64) {
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
      FUZZ_CHECK(decode_in_pieces(bytes, {cut}) == whole, "cut at %zu differs from one read", cut);
    }
  }
}

// After the delay nothing is held, and a fresh key decodes as itself.
void check_timeout_clears(std::string_view bytes) {
  term::KeyDecoder decoder = new_decoder();
  std::vector<int> keys;
  decoder.feed(bytes, keys);
  const size_t before = keys.size();
  decoder.timeout(keys);
  FUZZ_CHECK(!decoder.pending(), "bytes still held after the Esc delay");
  FUZZ_CHECK(keys.size() <= before + 1, "the delay completed %zu keys", keys.size() - before);
  check_codes(keys);
  FUZZ_CHECK(keys.size() <= bytes.size() + 1, "%zu keys from %zu bytes", keys.size(), bytes.size());

  for (const auto& [next, expected] :
       {std::pair<std::string_view, int>{"\x1b[13;5u", keys::CTRL_ENTER},
        {"\x1bOA", keys::UP},
        {"q", 'q'}}) {
    std::vector<int> after;
    decoder.feed(next, after);
    FUZZ_CHECK(after.size() == 1 && after[0] == expected && !decoder.pending(),
               "a key after the delay decoded as %zu keys", after.size());
  }
}

// The delay may come between any two reads: the codes stay valid and Break
// is never lost.
void check_with_delays(std::string_view bytes) {
  SplitMix random{hash(bytes) ^ 0x5555};
  term::KeyDecoder decoder = new_decoder();
  std::vector<int> keys;
  size_t from = 0;
  for (size_t cut : random_cuts(random, bytes.size())) {
    decoder.feed(bytes.substr(from, cut - from), keys);
    if (random.next() % 3 == 0) decoder.timeout(keys);
    from = cut;
  }
  decoder.feed(bytes.substr(from), keys);
  decoder.timeout(keys);
  FUZZ_CHECK(!decoder.pending(), "bytes still held after the Esc delay");
  check_codes(keys);
  FUZZ_CHECK(count(keys, keys::CTRL_BREAK) >= count_ctrl_c(bytes),
             "%zu Ctrl-C bytes but %zu Ctrl-Break keys with delays", count_ctrl_c(bytes),
             count(keys, keys::CTRL_BREAK));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool table_checked = key_table_agrees_once();
  (void)table_checked;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  g_erase = hash(bytes) & 1 ? 0x08 : 0x7F;

  const Decoded whole = decode_whole(bytes);
  check_codes(whole.keys);
  FUZZ_CHECK(whole.keys.size() <= bytes.size(), "%zu keys from %zu bytes", whole.keys.size(),
             bytes.size());
  FUZZ_CHECK(count(whole.keys, keys::CTRL_BREAK) >= count_ctrl_c(bytes),
             "%zu Ctrl-C bytes but %zu Ctrl-Break keys", count_ctrl_c(bytes),
             count(whole.keys, keys::CTRL_BREAK));
  FUZZ_CHECK(decode_whole(bytes) == whole, "the same bytes decoded twice differ");

  check_pieces_agree(bytes, whole);
  check_timeout_clears(bytes);
  check_with_delays(bytes);
  return 0;
}
