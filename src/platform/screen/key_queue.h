#pragma once
// The keyboard as the screen layer reads it: keys from the terminal, the
// keys held back by a Ctrl-Break check, and the Ctrl-Break itself.
#include <deque>
#include <functional>
#include <initializer_list>

#include "platform/display/screen_model.h"
#include "platform/term/terminal.h"

namespace screen {

// Reads keys, showing the screen model on the terminal before every wait.
//
// Ctrl-Break never reaches the caller: it runs `on_break` (the stop window,
// which returns when the user goes on) and the wait goes on. Keys typed
// before a Ctrl-Break that check_break() found are held and read first.
// last() is the last key read, the one ACCEPT and the procedures test.
class KeyQueue {
 public:
  // REQUIRES: terminal and shown outlive the queue.
  KeyQueue(term::Terminal& terminal, const ScreenModel& shown, std::function<void()> on_break);

  // Presents, waits for a key (held keys first) and returns it; also last().
  int read();
  // The key waiting without taking it; 0 when none.
  int peek();
  // A waiting Ctrl-Break runs on_break; every other waiting key stays queued.
  void check_break();
  // The first key typed from now on that is one of `answers` (also last());
  // any other beeps. Keys typed before the call are held for later reads.
  int read_answer(std::initializer_list<int> answers);

  int last() const { return last_; }
  void forget_last() { last_ = 0; }  // a window opened: no key read in it yet

  void present();
  void beep();

 private:
  term::Terminal& term_;
  const ScreenModel& shown_;
  std::function<void()> on_break_;
  std::deque<int> held_;  // keys typed before a Ctrl-Break that check_break() found
  int last_ = 0;
};

}  // namespace screen
