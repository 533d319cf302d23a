/*
 * Resolves a key in two steps: the base_from_ functions turn a code point, a tilde number or a
 * final byte into a Base value, and key_code() combines that with the modifier bits into the final
 * code. An input that names no key becomes kNone, which key_code() turns into 0, the same answer
 * it gives for a combination without a code. KeyDecoder::emit() appends nothing for 0, so both
 * cases end there without an error path.
 */
#include "platform/term/key_table.h"

#include "platform/cp437/cp437.h"
#include "platform/display/keys.h"

namespace term::key_table {
namespace {

// Ctrl wins over Alt and Alt over Shift, so Ctrl-Shift-F2 is ctrl_f(2) and the fallbacks below
// apply only with neither Ctrl nor Alt held. The caller has already limited n to 1-12.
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
    // Ctrl and Alt codes are built on the capital, so both cases of a letter give one code: 'c' is
    // 99, 99 - 32 = 67, and Ctrl makes it 512 + 67 = 579.
    const int upper = lower ? int(cp) - 32 : int(cp);
    if (ctrl) return 512 + upper;
    if (alt) return 1024 + upper;
    return shift ? upper : int(cp);
  }
  if (ctrl || alt) return 0;
  const int code = cp437::from_unicode(cp);
  // A result of 0 or below means no character, so a negative value never gets out as a key code.
  return code > 0 ? code : 0;
}

}  // namespace

int modifiers_from_field(int field) {
  // The guard matters for a field of 0: 0 - 1 would have all bits set and read as every modifier
  // at once. A field of 6 gives bits 5, Shift and Ctrl.
  const int bits = field > 1 ? field - 1 : 0;
  return (bits & 1 ? kShift : 0) | (bits & (2 | 32) ? kAlt : 0) | (bits & 4 ? kCtrl : 0);
}

int key_code(int base, int mods) {
  const bool shift = mods & kShift;
  const bool alt = mods & kAlt;
  const bool ctrl = mods & kCtrl;
  if (base >= kF1 && base <= kF12) return function_key_code(base - kF1 + 1, shift, alt, ctrl);
  switch (base) {
    case kNone:
      return 0;
    case kEsc:
      // Here Shift is tested before Alt, unlike for the function keys: Alt-Shift-Esc is SHIFT_ESC,
      // while Alt-Esc has no code.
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
    // The range test above needs kUp to kDel to stay adjacent in Base.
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
  // Bases from kEsc up lie outside Unicode, so one not handled above must not be looked up as a
  // character.
  if (base >= kEsc) return 0;
  return character_code(char32_t(base), shift, alt, ctrl);
}

// A key given by its code point in CSI u and CSI 27;m;code~ (the kitty
// protocol numbers the keypad and the other keys without a character in the
// private use area).
int base_from_code_point(int cp) {
  // These cases must precede the range checks below, which would reject 8, 9, 13, 27 and 127 as
  // control codes and the 57xxx numbers as private use.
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
  // A missing code field arrives as 0 and ends here too.
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return kNone;
  if (cp >= 0xD800 && cp <= 0xDFFF) return kNone;
  if (cp >= 0xE000 && cp <= 0xF8FF) return kNone;  // other kitty keys: F13.., media, modifiers
  // Without this bound a sent code of 1114112 (0x110000) would be taken for kEsc itself.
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
      // The numbering skips 16 and 22, so the offset grows by one after each gap: 15 is F5, 17 is
      // F6, 21 is F10 and 23 is F11.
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
      // P to S are consecutive letters: 'R' - 'P' + 1 = 3, hence F3.
      return function_key(final_byte - 'P' + 1);
  }
  return kNone;
}

// SS3 keys of the keypad in application mode.
int base_from_keypad(char final_byte) {
  // Keypad digits become ordinary digit characters, 'u' giving '5', so the application keypad
  // types the same codes as the main keys.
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
  // finish_ss3() calls only this function for the unshifted forms, so the arrows, Home, End and
  // F1-F4 must be reached from here.
  return base_from_final(final_byte);
}

bool is_rxvt_modifier_final(char final_byte) {
  return final_byte == '^' || final_byte == '$' || final_byte == '@';
}

int rxvt_modifiers(char final_byte) {
  switch (final_byte) {
    case '^':
      return kCtrl;
    case '$':
      return kShift;
    case '@':
      return kCtrl | kShift;
  }
  return 0;
}

// The letter alone cannot tell Shift from Ctrl, so the caller adds the modifier according to the
// introducer it saw.
int base_from_rxvt_arrow(char final_byte) {
  switch (final_byte) {
    case 'a':
      return kUp;
    case 'b':
      return kDown;
    case 'c':
      return kRight;
    case 'd':
      return kLeft;
  }
  return kNone;
}

}  // namespace term::key_table
