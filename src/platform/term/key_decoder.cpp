#include "platform/term/key_decoder.h"

#include "platform/screen/keys.h"
#include "platform/cp437/cp437.h"

namespace term {
namespace {

// A key before its modifiers are applied: a Unicode code point, or one of
// the keys without a character, numbered above the Unicode range.
enum Base : int {
  kNone = -1,
  kEsc = 0x110000,
  kEnter,
  kBackspace,
  kTab,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kIns,
  kDel,
  kKpStar,
  kKpMinus,
  kKpPlus,
  kKpEnter,
  kPrintScreen,
  kPause,
  kF1,
  kF12 = kF1 + 11,
};

constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;

constexpr int function_key(int n) { return kF1 + n - 1; }

// The modifier field of CSI sequences: 1 + bits (1 Shift, 2 Alt, 4 Ctrl,
// 8 Super, 16 Hyper, 32 Meta, 64 Caps Lock, 128 Num Lock). Meta counts as
// Alt; Super, Hyper and the lock keys are ignored.
int modifiers_from_field(int field) {
  const int bits = field > 1 ? field - 1 : 0;
  return (bits & 1 ? kShift : 0) | (bits & (2 | 32) ? kAlt : 0) | (bits & 4 ? kCtrl : 0);
}

int function_key_code(int n, bool shift, bool alt, bool ctrl) {
  if (ctrl) return keys::ctrl_f(n);
  if (alt) return keys::alt_f(n);
  // The fallbacks for Ctrl-Enter and Ctrl-Esc, and their Shift forms.
  if (n == 2) return shift ? keys::SHIFT_ENTER : keys::CTRL_ENTER;
  if (n == 3) return shift ? keys::SHIFT_ESC : keys::CTRL_ESC;
  return shift ? keys::shift_f(n) : keys::f(n);
}

int character_code(char32_t cp, bool shift, bool alt, bool ctrl) {
  if (cp == ' ') {
    if (ctrl) return keys::CTRL_SPACE;
    if (alt) return 0;
    return shift ? keys::SHIFT_SPACE : ' ';
  }
  const bool lower = cp >= 'a' && cp <= 'z';
  if (lower || (cp >= 'A' && cp <= 'Z')) {
    const int upper = lower ? int(cp) - 32 : int(cp);
    if (ctrl) return 512 + upper;
    if (alt) return 1024 + upper;
    return shift ? upper : int(cp);
  }
  if (ctrl || alt) return 0;
  const int code = cp437::from_unicode(cp);
  return code > 0 ? code : 0;
}

// The key code of a key with modifiers, or 0 when that combination has none.
int key_code(int base, int mods) {
  const bool shift = mods & kShift;
  const bool alt = mods & kAlt;
  const bool ctrl = mods & kCtrl;
  if (base >= kF1 && base <= kF12) return function_key_code(base - kF1 + 1, shift, alt, ctrl);
  switch (base) {
    case kNone:
      return 0;
    case kEsc:
      return ctrl ? keys::CTRL_ESC : shift ? keys::SHIFT_ESC : alt ? 0 : keys::ESC;
    case kEnter:
    case kKpEnter:
      return ctrl ? keys::CTRL_ENTER : shift ? keys::SHIFT_ENTER : alt ? 0 : keys::ENTER;
    case kBackspace:
      return ctrl    ? keys::CTRL_BACKSPACE
             : shift ? keys::SHIFT_BACKSPACE
             : alt   ? 0
                     : keys::BACKSPACE;
    case kTab:
      return ctrl || alt ? 0 : shift ? keys::SHIFT_TAB : keys::TAB;
    case kKpStar:
      return ctrl || alt ? 0 : keys::KP_STAR;
    case kKpMinus:
      return ctrl || alt ? 0 : shift ? keys::SHIFT_KP_MINUS : keys::KP_MINUS;
    case kKpPlus:
      return ctrl || alt ? 0 : shift ? keys::SHIFT_KP_PLUS : keys::KP_PLUS;
    case kPrintScreen:
      return ctrl ? keys::CTRL_PRTSC : 0;
    case kPause:  // Ctrl-Pause is the PC's Break key
      return ctrl ? keys::CTRL_BREAK : 0;
  }
  // The cursor keys: Shift makes no difference, as on the PC's grey keys.
  if (base >= kUp && base <= kDel) {
    if (alt) return 0;
    switch (base) {
      case kUp:
        return ctrl ? 0 : keys::UP;
      case kDown:
        return ctrl ? 0 : keys::DOWN;
      case kLeft:
        return ctrl ? keys::CTRL_LEFT : keys::LEFT;
      case kRight:
        return ctrl ? keys::CTRL_RIGHT : keys::RIGHT;
      case kHome:
        return ctrl ? keys::CTRL_HOME : keys::HOME;
      case kEnd:
        return ctrl ? keys::CTRL_END : keys::END;
      case kPgUp:
        return ctrl ? keys::CTRL_PGUP : keys::PGUP;
      case kPgDn:
        return ctrl ? keys::CTRL_PGDN : keys::PGDN;
      case kIns:
        return ctrl ? 0 : keys::INS;
      case kDel:
        return ctrl ? 0 : keys::DEL;
    }
  }
  if (base >= kEsc) return 0;
  return character_code(char32_t(base), shift, alt, ctrl);
}

// A key given by its code point in CSI u and CSI 27;m;code~ (the kitty
// protocol numbers the keypad and the other keys without a character in the
// private use area).
int base_from_code_point(int cp) {
  switch (cp) {
    case 8:
    case 127:
      return kBackspace;
    case 9:
      return kTab;
    case 13:
      return kEnter;
    case 27:
      return kEsc;
    case 57361:
      return kPrintScreen;
    case 57362:
      return kPause;
    case 57409:
      return '.';
    case 57410:
      return '/';
    case 57411:
      return kKpStar;
    case 57412:
      return kKpMinus;
    case 57413:
      return kKpPlus;
    case 57414:
      return kKpEnter;
    case 57415:
      return '=';
    case 57416:
      return ',';
    case 57417:
      return kLeft;
    case 57418:
      return kRight;
    case 57419:
      return kUp;
    case 57420:
      return kDown;
    case 57421:
      return kPgUp;
    case 57422:
      return kPgDn;
    case 57423:
      return kHome;
    case 57424:
      return kEnd;
    case 57425:
      return kIns;
    case 57426:
      return kDel;
  }
  if (cp >= 57399 && cp <= 57408) return '0' + (cp - 57399);  // keypad digits
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return kNone;
  if (cp >= 0xD800 && cp <= 0xDFFF) return kNone;
  if (cp >= 0xE000 && cp <= 0xF8FF) return kNone;  // other kitty keys: F13.., media, modifiers
  if (cp > 0x10FFFF) return kNone;
  return cp;
}

// CSI n ~ (and CSI n;m ~).
int base_from_tilde(int n) {
  switch (n) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kIns;
    case 3:
      return kDel;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPgUp;
    case 6:
      return kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return function_key(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return function_key(n - 11);
    case 23:
    case 24:
      return function_key(n - 12);
  }
  return kNone;
}

// The final letter of CSI X, CSI 1;m X, SS3 X.
int base_from_final(char final_byte) {
  switch (final_byte) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return function_key(final_byte - 'P' + 1);
  }
  return kNone;
}

// SS3 keys of the keypad in application mode.
int base_from_keypad(char final_byte) {
  if (final_byte >= 'p' && final_byte <= 'y') return '0' + (final_byte - 'p');
  switch (final_byte) {
    case 'j':
      return kKpStar;
    case 'k':
      return kKpPlus;
    case 'm':
      return kKpMinus;
    case 'M':
      return kKpEnter;
    case 'l':
      return ',';
    case 'n':
      return '.';
    case 'o':
      return '/';
    case 'X':
      return '=';
  }
  return base_from_final(final_byte);
}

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
  utf8_left_ = 0;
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
    case 0x08:
      emit(kBackspace, kCtrl, keys);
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
  if (byte < 0x40) {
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
  emit(base_from_final(char(final_byte)), mods, keys);
}

void KeyDecoder::finish_ss3(uint8_t final_byte, std::vector<int>& keys) {
  const Params p = parse_params(seq_, seq_len_);
  if (!p.valid) {
    reset();
    return;
  }
  // Old terminals put the modifier alone: SS3 2 P; newer ones SS3 1;2 P.
  const int field = p.count >= 2 ? p.get(1, 1) : p.get(0, 1);
  emit(base_from_keypad(char(final_byte)), modifiers_from_field(field), keys);
}

void KeyDecoder::start_utf8(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) {
    code_point_ = lead & 0x1F;
    utf8_length_ = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    code_point_ = lead & 0x0F;
    utf8_length_ = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    code_point_ = lead & 0x07;
    utf8_length_ = 4;
  } else {
    reset();  // a stray continuation byte or a byte UTF-8 never uses
    return;
  }
  utf8_left_ = utf8_length_ - 1;
  state_ = State::kUtf8;
}

void KeyDecoder::utf8(uint8_t byte, std::vector<int>& keys) {
  if ((byte & 0xC0) != 0x80) {
    reset();
    feed(byte, keys);
    return;
  }
  code_point_ = (code_point_ << 6) | (byte & 0x3F);
  if (--utf8_left_ > 0) return;
  const char32_t cp = code_point_;
  const bool shortest = utf8_length_ == 2 || (utf8_length_ == 3 && cp >= 0x800) ||
                        (utf8_length_ == 4 && cp >= 0x10000);
  const bool valid = shortest && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
  if (valid) {
    emit(int(cp), 0, keys);
  } else {
    reset();
  }
}

}  // namespace term
