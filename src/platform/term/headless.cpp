/*
 * Every push call appends to one queue that read_key() and break_pending() consume from the front,
 * with PAUSE marks dividing keys already typed from later ones.
 */
#include "platform/term/headless.h"

#include <algorithm>

#include "platform/display/keys.h"

namespace term {

void Headless::push(int key) { script_.push_back(key); }

void Headless::push(const std::vector<int>& keys) {
  script_.insert(script_.end(), keys.begin(), keys.end());
}

void Headless::push_text(std::string_view text) {
  // Without the cast, a signed char would turn byte 0xE9 into key -23 instead of 233.
  for (char c : text) script_.push_back(uint8_t(c));
}

void Headless::push_bytes(std::string_view bytes) {
  std::vector<int> keys;
  decoder_.feed(bytes, keys);
  decoder_.timeout(keys);
  push(keys);
}

void Headless::present(const screen::ScreenModel& model) {
  last_ = model;
  ++presents_;
}

int Headless::read_key() {
  while (!script_.empty() && script_.front() == PAUSE) script_.pop_front();
  if (script_.empty()) throw KeysExhausted();
  const int key = script_.front();
  script_.pop_front();
  return key;
}

// A PAUSE at the front is itself 0, so it reads as no key waiting.
int Headless::peek_key() { return script_.empty() ? 0 : script_.front(); }

bool Headless::break_pending(std::vector<int>& earlier) {
  if (script_.empty()) return false;  // asked before every printed line
  // Only keys before the first PAUSE have been typed yet.
  auto waiting_end = std::find(script_.begin(), script_.end(), PAUSE);
  auto it = std::find(script_.begin(), waiting_end, keys::CTRL_BREAK);
  if (it == waiting_end) return false;
  earlier.insert(earlier.end(), script_.begin(), it);
  // From A, CTRL_BREAK, B this leaves B, with A handed to `earlier`; a later PAUSE stays queued.
  script_.erase(script_.begin(), it + 1);
  return true;
}

}  // namespace term
