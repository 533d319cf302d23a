#pragma once
// The key table of the key decoder: the keys the terminals' sequences name
// (before modifiers) and the key code (keys.h) of each key with modifiers.
// Pure functions, no state; used only by the key decoder.

namespace term::key_table {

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

// The modifier field of CSI sequences as kShift | kAlt | kCtrl. The field is
// 1 + bits (1 Shift, 2 Alt, 4 Ctrl, 8 Super, 16 Hyper, 32 Meta, 64 Caps Lock,
// 128 Num Lock); Meta counts as Alt, Super, Hyper and the lock keys are ignored.
int modifiers_from_field(int field);

// The key code of a key with modifiers, or 0 when that combination has none.
int key_code(int base, int mods);

// The key named by each kind of sequence; kNone when it names none.
int base_from_code_point(int cp);       // CSI code;m u and CSI 27;m;code ~
int base_from_tilde(int n);             // CSI n ~ and CSI n;m ~
int base_from_final(char final_byte);   // CSI X, CSI 1;m X, SS3 X
int base_from_keypad(char final_byte);  // SS3 X, the keypad in application mode

// rxvt's forms. The editing and function keys end in a byte that gives the
// modifiers (CSI n ~ none, CSI n ^ Ctrl, CSI n $ Shift, CSI n @ Ctrl-Shift);
// the arrows are CSI a-d with Shift and SS3 a-d with Ctrl.
bool is_rxvt_modifier_final(char final_byte);
int rxvt_modifiers(char final_byte);
int base_from_rxvt_arrow(char final_byte);  // kNone for a byte other than a-d

}  // namespace term::key_table
