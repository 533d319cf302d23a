#pragma once
// The terminal a screen model is shown on and keys are read from. Two
// backends: the ncursesw terminal and the headless one used by tests.
#include <memory>
#include <string>

#include "platform/screen/screen_model.h"

namespace term {

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Shows the screen model: only the cells that changed since the last call.
  virtual void present(const screen::ScreenModel& model) = 0;
  // Waits for a key and returns its code (keys.h). Never returns a code of 0.
  virtual int read_key() = 0;
  // The code of the key waiting in the keyboard buffer without taking it;
  // 0 when none is waiting. Sees bytes already read and bytes still unread.
  virtual int peek_key() = 0;
  // A cheap check for a waiting Ctrl-Break (no system call on most calls):
  // takes the Ctrl-Break out of the queue and returns true; every other
  // waiting key stays queued.
  virtual bool break_pending() = 0;
  virtual void beep() = 0;
};

}  // namespace term
