#pragma once
// Key codes: every key pressed becomes one code. Characters are their code
// page 437 value (0-255); the other keys have the codes below.

namespace keys {

constexpr int ESC = 256;
constexpr int ENTER = 257;
constexpr int BACKSPACE = 258;
constexpr int TAB = 259;
constexpr int KP_STAR = 260;
constexpr int HOME = 261;
constexpr int UP = 262;
constexpr int PGUP = 263;
constexpr int KP_MINUS = 264;
constexpr int LEFT = 265;
constexpr int RIGHT = 266;
constexpr int KP_PLUS = 267;
constexpr int END = 268;
constexpr int DOWN = 269;
constexpr int PGDN = 270;
constexpr int INS = 271;
constexpr int DEL = 272;
constexpr int SHIFT_ESC = 273;
constexpr int SHIFT_ENTER = 274;
constexpr int SHIFT_BACKSPACE = 275;
constexpr int SHIFT_TAB = 276;
constexpr int SHIFT_KP_MINUS = 277;
constexpr int SHIFT_KP_PLUS = 278;
constexpr int CTRL_ESC = 279;
constexpr int CTRL_ENTER = 280;
constexpr int CTRL_BACKSPACE = 281;
constexpr int CTRL_PRTSC = 282;
constexpr int CTRL_HOME = 283;
constexpr int CTRL_PGUP = 284;
constexpr int CTRL_LEFT = 285;
constexpr int CTRL_RIGHT = 286;
constexpr int CTRL_END = 287;
constexpr int CTRL_PGDN = 288;
constexpr int SHIFT_SPACE = 289;
constexpr int CTRL_SPACE = 290;

// Ctrl with a letter: 512 + upper-case letter (577 Ctrl-A .. 602 Ctrl-Z).
constexpr int ctrl(char letter) { return 512 + (letter >= 'a' ? letter - 32 : letter); }
// Alt with a letter: 1024 + upper-case letter (1089 Alt-A .. 1114 Alt-Z).
constexpr int alt(char letter) { return 1024 + (letter >= 'a' ? letter - 32 : letter); }
// F1..F12 and their modified forms.
constexpr int f(int n) { return 2048 + n; }
constexpr int ctrl_f(int n) { return 2560 + n; }
constexpr int alt_f(int n) { return 3072 + n; }
constexpr int shift_f(int n) { return 3584 + n; }

// Ctrl-C arrives as a key in raw mode and is Ctrl-Break.
constexpr int CTRL_BREAK = 512 + 'C';
constexpr int CTRL_Q = 512 + 'Q';

}  // namespace keys
