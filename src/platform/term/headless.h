#pragma once
// The headless terminal for tests: keys come from a script the test queues,
// the screen model presented is kept for the test to look at.
#include <deque>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/display/screen_model.h"
#include "platform/term/key_decoder.h"
#include "platform/term/terminal.h"

namespace term {

// Thrown by read_key() when the script has no key left, so a test that
// runs out of keys fails at once instead of hanging.
class KeysExhausted : public std::runtime_error {
 public:
  KeysExhausted() : std::runtime_error("the test's key script is exhausted") {}
};

class Headless : public Terminal {
 public:
  // A mark in the script where the user stops typing: the keys after it have
  // not arrived yet, so peek_key() sees none waiting; read_key() passes over it.
  static constexpr int PAUSE = 0;

  // Queues key codes (keys.h) at the end of the script.
  void push(int key);
  void push(const std::vector<int>& keys);
  // Queues each byte of `text` as the key of that CP437 character.
  void push_text(std::string_view text);
  // Queues the keys that a terminal sending these bytes would give, as the
  // ncurses terminal decodes them; an Esc delay passes after the last byte.
  void push_bytes(std::string_view bytes);

  // Keeps a copy of the model and counts the call.
  void present(const screen::ScreenModel& model) override;
  // The next key of the script. Throws KeysExhausted when there is none.
  int read_key() override;
  // The next key of the script without taking it; 0 when there is none.
  int peek_key() override;
  // Takes the first CTRL_BREAK among the waiting keys (before the first
  // PAUSE) out of the script, with the keys before it.
  bool break_pending(std::vector<int>& earlier) override;
  void beep() override { ++beeps_; }

  const screen::ScreenModel& last() const { return last_; }
  int presents() const { return presents_; }
  int beeps() const { return beeps_; }
  // Keys of the script not read yet.
  size_t keys_left() const { return script_.size(); }

 private:
  std::deque<int> script_;
  KeyDecoder decoder_;
  screen::ScreenModel last_;
  int presents_ = 0;
  int beeps_ = 0;
};

}  // namespace term
