/*
 * Feeds key codes to its callers from two sources: held_, a first-in first-out queue, and the
 * terminal. read() empties held_ before it asks the terminal, so older keys come out first, while
 * read_answer() moves waiting keys into held_ and then listens to the terminal alone. Both loops
 * present the model before each wait and run on_break_ on Ctrl-Break without storing that key in
 * last_.
 */
#include "platform/screen/key_queue.h"

#include <algorithm>
#include <cassert>
#include <utility>
#include <vector>

#include "platform/display/keys.h"

namespace screen {

KeyQueue::KeyQueue(term::Terminal& terminal, const ScreenModel& shown,
                   std::function<void()> on_break)
    : term_(terminal), shown_(shown), on_break_(std::move(on_break)) {
  assert(on_break_);
}

int KeyQueue::read() {
  for (;;) {
    present();
    int k = 0;
    if (!held_.empty()) {
      k = held_.front();
      held_.pop_front();
    } else {
      k = term_.read_key();
    }
    if (k == keys::CTRL_BREAK) {
      on_break_();
      continue;
    }
    last_ = k;
    return k;
  }
}

int KeyQueue::peek() { return held_.empty() ? term_.peek_key() : held_.front(); }

void KeyQueue::check_break() {
  std::vector<int> earlier;
  if (!term_.break_pending(earlier)) return;
  // Keys typed before the Ctrl-Break wait for the next ACCEPT, not the stop window.
  held_.insert(held_.end(), earlier.begin(), earlier.end());
  on_break_();
}

int KeyQueue::read_answer(std::initializer_list<int> answers) {
  // A Ctrl-Break already waiting is dealt with here, before the loop below moves waiting keys into
  // held_.
  check_break();
  while (term_.peek_key() != 0) held_.push_back(term_.read_key());
  for (;;) {
    present();
    const int k = term_.read_key();
    if (k == keys::CTRL_BREAK) {
      on_break_();
      continue;
    }
    if (std::find(answers.begin(), answers.end(), k) != answers.end()) {
      last_ = k;
      return k;
    }
    beep();
  }
}

void KeyQueue::present() { term_.present(shown_); }

void KeyQueue::beep() { term_.beep(); }

}  // namespace screen
