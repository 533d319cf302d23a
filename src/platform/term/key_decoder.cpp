#include "platform/term/key_decoder.h"

#include "platform/display/keys.h"
#include "platform/term/key_table.h"

namespace term {
namespace {

using namespace key_table;

// The numeric fields of a sequence: "n;m;k", each field possibly with
// ':'-separated sub-fields, of which the first is the value. The second
// sub-field of the modifier field is the kitty event type.
struct Params {
  static constexpr int kMax = 3;
  static constexpr int kLimit = 10'000'000;  // larger values saturate
  int count = 0;
  int value[kMax] = {};
  bool given[kMax] = {};
  int event = 1;  // 1 press, 2 repeat, 3 release
  bool valid = true;

  int get(int i, int otherwise) const { return i < count && given[i] ? value[i] : otherwise; }
};

Params parse_params(const char* s, int n) {
  Params p;
  if (n == 0) return p;
  p.count = 1;
  int field = 0;
  int sub = 0;
  int event = 0;
  bool event_given = false;
  for (int i = 0; i < n; ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      const int digit = c - '0';
      if (sub == 0 && field < Params::kMax) {
        int& v = p.value[field];
        v = v >= Params::kLimit ? v : v * 10 + digit;
        p.given[field] = true;
      } else if (sub == 1 && field == 1) {
        event = event >= 10 ? event : event * 10 + digit;
        event_given = true;
      }
    } else if (c == ';') {
      ++field;
      sub = 0;
      if (field < Params::kMax) p.count = field + 1;
    } else if (c == ':') {
      ++sub;
    } else {
      p.valid = false;  // a private marker inside, or an intermediate byte
    }
  }
  if (event_given) p.event = event;
  return p;
}

}  // namespace

bool is_key_code(int code) {
  return (code >= 1 && code <= 290) || (code >= 577 && code <= 602) ||
         (code >= 1089 && code <= 1114) || (code >= 2049 && code <= 2060) ||
         (code >= 2561 && code <= 2572) || (code >= 3073 && code <= 3084) ||
         (code >= 3585 && code <= 3596);
}

void KeyDecoder::feed(std::string_view bytes, std::vector<int>& keys) {
  for (char c : bytes) feed(uint8_t(c), keys);
}

void KeyDecoder::feed(uint8_t byte, std::vector<int>& keys) {
  switch (state_) {
    case State::kGround:
      ground(byte, keys);
      break;
    case State::kEsc:
      escape(byte, keys);
      break;
    case State::kCsi:
    case State::kSs3:
    case State::kLinuxF:
      sequence(byte, keys);
      break;
    case State::kUtf8:
      utf8(byte, keys);
      break;
  }
}

void KeyDecoder::timeout(std::vector<int>& keys) {
  if (state_ == State::kEsc) {
    keys.push_back(keys::ESC);
  } else if (state_ == State::kSs3 && seq_len_ == 0) {
    emit('O', kAlt, keys);  // Esc O is what Alt-Shift-O sends
  }
  reset();
}

void KeyDecoder::reset() {
  state_ = State::kGround;
  alt_ = false;
  seq_len_ = 0;
  seq_overflow_ = false;
}

void KeyDecoder::emit(int base, int mods, std::vector<int>& keys) {
  if (alt_) mods |= kAlt;
  const int code = key_code(base, mods);
  reset();
  if (code != 0) keys.push_back(code);
}

void KeyDecoder::ground(uint8_t byte, std::vector<int>& keys) {
  if (byte == 0x1B) {
    state_ = State::kEsc;
    return;
  }
  if (byte >= 0x80) {
    start_utf8(byte);
    return;
  }
  if (byte >= 0x20 && byte < 0x7F) {
    emit(byte, 0, keys);
    return;
  }
  // The control bytes the keyboard sends by itself.
  switch (byte) {
    case 0x00:
      emit(' ', kCtrl, keys);
      return;
    case 0x08:  // Backspace where BS is the tty's erase character, else Ctrl-Backspace
      emit(kBackspace, backspace_sends_bs_ ? 0 : kCtrl, keys);
      return;
    case 0x09:
      emit(kTab, 0, keys);
      return;
    case 0x0A:  // Windows Terminal's Ctrl-Enter; Enter itself is CR in raw mode
      emit(kEnter, kCtrl, keys);
      return;
    case 0x0D:
      emit(kEnter, 0, keys);
      return;
    case 0x7F:
      emit(kBackspace, 0, keys);
      return;
  }
  if (byte <= 0x1A) {
    emit('a' + byte - 1, kCtrl, keys);
    return;
  }
  reset();  // Ctrl-\ Ctrl-] Ctrl-^ Ctrl-_ have no code
}

void KeyDecoder::escape(uint8_t byte, std::vector<int>& keys) {
  if (byte == '[' || byte == 'O') {
    state_ = byte == '[' ? State::kCsi : State::kSs3;
    seq_len_ = 0;
    seq_overflow_ = false;
    return;
  }
  if (byte == 0x1B) {  // Esc Esc: the first was a lone Esc
    keys.push_back(keys::ESC);
    return;
  }
  state_ = State::kGround;
  alt_ = true;  // Esc before a key is how terminals send Alt
  ground(byte, keys);
}

void KeyDecoder::sequence(uint8_t byte, std::vector<int>& keys) {
  if (byte < 0x20 || byte > 0x7E) {
    // Broken off: drop what came so far and take the byte afresh, so that an
    // Esc, Ctrl-C or a character after a damaged sequence still counts.
    reset();
    feed(byte, keys);
    return;
  }
  if (state_ == State::kLinuxF) {  // the Linux console's F1-F5: Esc [ [ A..E
    if (byte >= 'A' && byte <= 'E') {
      emit(function_key(byte - 'A' + 1), 0, keys);
    } else {
      reset();
    }
    return;
  }
  // rxvt's Shift forms end in '$', elsewhere an intermediate byte: after
  // digits alone (CSI 7 $, Shift-Home) it ends the key.
  if (byte < 0x40 && !(byte == '$' && state_ == State::kCsi && only_digits_so_far())) {
    if (seq_len_ < kMaxSequence) {
      seq_[seq_len_++] = char(byte);
    } else {
      seq_overflow_ = true;
    }
    return;
  }
  if (seq_overflow_) {
    reset();
  } else if (state_ == State::kCsi) {
    finish_csi(byte, keys);
  } else {
    finish_ss3(byte, keys);
  }
}

bool KeyDecoder::only_digits_so_far() const {
  if (seq_len_ == 0 || seq_overflow_) return false;
  for (int i = 0; i < seq_len_; ++i) {
    if (seq_[i] < '0' || seq_[i] > '9') return false;
  }
  return true;
}

void KeyDecoder::finish_csi(uint8_t final_byte, std::vector<int>& keys) {
  if (seq_len_ > 0 && seq_[0] >= '<' && seq_[0] <= '?') {
    // A private sequence is an answer of the terminal, never a key.
    if (seq_[0] == '?' && final_byte == 'u') kitty_reply_seen_ = true;
    if (seq_[0] == '?' && final_byte == 'c') device_attributes_seen_ = true;
    reset();
    return;
  }
  if (final_byte == '[' && seq_len_ == 0) {
    state_ = State::kLinuxF;
    return;
  }
  const Params p = parse_params(seq_, seq_len_);
  if (!p.valid || p.event == 3) {  // unknown form, or a key release
    reset();
    return;
  }
  const int mods = modifiers_from_field(p.get(1, 1));
  switch (final_byte) {
    case '~':
      if (p.get(0, 0) == 27) {  // xterm modifyOtherKeys: CSI 27;m;code~
        emit(base_from_code_point(p.get(2, 0)), mods, keys);
      } else {
        emit(base_from_tilde(p.get(0, 0)), mods, keys);
      }
      return;
    case 'u':  // kitty protocol and tmux: CSI code;m u
      emit(base_from_code_point(p.get(0, 0)), mods, keys);
      return;
    case 'Z':  // Shift-Tab
      emit(kTab, mods | kShift, keys);
      return;
  }
  if (is_rxvt_modifier_final(char(final_byte))) {  // rxvt: CSI 7 ^ is Ctrl-Home
    emit(base_from_tilde(p.get(0, 0)), mods | rxvt_modifiers(char(final_byte)), keys);
  } else if (const int arrow = base_from_rxvt_arrow(char(final_byte)); arrow != kNone) {
    emit(arrow, mods | kShift, keys);  // rxvt: CSI a is Shift-Up
  } else {
    emit(base_from_final(char(final_byte)), mods, keys);
  }
}

void KeyDecoder::finish_ss3(uint8_t final_byte, std::vector<int>& keys) {
  const Params p = parse_params(seq_, seq_len_);
  if (!p.valid) {
    reset();
    return;
  }
  // Old terminals put the modifier alone: SS3 2 P; newer ones SS3 1;2 P.
  const int field = p.count >= 2 ? p.get(1, 1) : p.get(0, 1);
  const int mods = modifiers_from_field(field);
  if (const int arrow = base_from_rxvt_arrow(char(final_byte)); arrow != kNone) {
    emit(arrow, mods | kCtrl, keys);  // rxvt: SS3 d is Ctrl-Left
  } else {
    emit(base_from_keypad(char(final_byte)), mods, keys);
  }
}

void KeyDecoder::start_utf8(uint8_t lead) {
  if (utf8_.start(lead) == cp437::Utf8Decoder::Step::Invalid) {
    reset();  // a stray continuation byte or a byte UTF-8 never uses
    return;
  }
  state_ = State::kUtf8;
}

void KeyDecoder::utf8(uint8_t byte, std::vector<int>& keys) {
  if ((byte & 0xC0) != 0x80) {
    reset();
    feed(byte, keys);
    return;
  }
  switch (utf8_.next(byte)) {
    case cp437::Utf8Decoder::Step::More:
      return;
    case cp437::Utf8Decoder::Step::Done:
      emit(int(utf8_.code_point()), 0, keys);
      return;
    case cp437::Utf8Decoder::Step::Invalid:
      reset();
      return;
  }
}

}  // namespace term
