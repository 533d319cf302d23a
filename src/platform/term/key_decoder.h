#pragma once
// The key decoder: the bytes a terminal sends in, key codes (keys.h) out.
// Pure: no I/O and no clock. It reads the legacy sequences (CSI, SS3, Esc
// as Alt prefix), xterm's modifyOtherKeys (CSI 27;m;code~), the kitty
// keyboard protocol and tmux's extended keys (CSI code;m u), and typed UTF-8,
// which becomes its code page 437 code.
//
// A key without a code (Alt-digit, a character outside code page 437, F13)
// yields nothing. An unknown or broken sequence is swallowed whole, never
// typed as characters. Ctrl-C in every form is keys::CTRL_BREAK.
//
// rxvt's own forms of the modified keys (CSI 7 ^ Ctrl-Home, CSI 7 $
// Shift-Home, CSI 7 @ Ctrl-Shift-Home, CSI a Shift-Up, SS3 d Ctrl-Left) give
// the same codes as the other terminals' forms.
//
// Backspace is DEL (0x7F). BS (0x08) is Ctrl-Backspace, except on a terminal
// whose Backspace key sends BS (a VT100, PuTTY or xterm set that way): then
// BS is the tty's erase character, and set_erase_character() makes it Backspace.
//
// Fallbacks for terminals that cannot send the modified keys: F2 and LF (0x0A,
// what Windows Terminal sends for Ctrl-Enter) give CTRL_ENTER, F3 CTRL_ESC,
// Shift-F2 SHIFT_ENTER, Shift-F3 SHIFT_ESC.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/cp437/utf8.h"

namespace term {

// True for every code the decoder can yield: a CP437 character 1-255 or a
// code of the key table (keys.h).
bool is_key_code(int code);

class KeyDecoder {
 public:
  // Decodes bytes in order; the code of every key completed is appended to
  // `keys`. The bytes of an unfinished key are held for the next call.
  void feed(std::string_view bytes, std::vector<int>& keys);
  void feed(uint8_t byte, std::vector<int>& keys);

  // The tty's erase character (termios VERASE): when it is BS, BS is
  // Backspace; otherwise BS is Ctrl-Backspace (the default).
  void set_erase_character(uint8_t erase) { backspace_sends_bs_ = erase == 0x08; }

  // No byte arrived within the Esc delay after the last one: a lone Esc is
  // the Esc key (Esc O is Alt-O); any other unfinished sequence is dropped.
  void timeout(std::vector<int>& keys);

  // True while bytes of an unfinished key are held: the reader should call
  // timeout() when no byte follows within the Esc delay.
  bool pending() const { return state_ != State::kGround; }

  // The terminal's answers to the start-up queries, seen so far (they are
  // swallowed, never keys): the kitty flags (CSI ? flags u) and the primary
  // device attributes (CSI ? ... c).
  bool kitty_reply_seen() const { return kitty_reply_seen_; }
  bool device_attributes_seen() const { return device_attributes_seen_; }

 private:
  enum class State { kGround, kEsc, kCsi, kSs3, kLinuxF, kUtf8 };
  static constexpr int kMaxSequence = 32;

  void ground(uint8_t byte, std::vector<int>& keys);
  void escape(uint8_t byte, std::vector<int>& keys);
  void sequence(uint8_t byte, std::vector<int>& keys);
  void utf8(uint8_t byte, std::vector<int>& keys);
  void start_utf8(uint8_t lead);
  bool only_digits_so_far() const;
  void finish_csi(uint8_t final_byte, std::vector<int>& keys);
  void finish_ss3(uint8_t final_byte, std::vector<int>& keys);
  void emit(int base, int mods, std::vector<int>& keys);
  void reset();

  State state_ = State::kGround;
  bool backspace_sends_bs_ = false;
  bool alt_ = false;  // an Esc came before this key
  char seq_[kMaxSequence] = {};
  int seq_len_ = 0;
  bool seq_overflow_ = false;
  cp437::Utf8Decoder utf8_;
  bool kitty_reply_seen_ = false;
  bool device_attributes_seen_ = false;
};

}  // namespace term
