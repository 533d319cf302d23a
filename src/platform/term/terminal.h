#pragma once
// The terminal a screen model is shown on and keys are read from. Two
// backends: the ncursesw terminal and the headless one used by tests.
#include <memory>
#include <string>
#include <vector>

#include "platform/display/screen_model.h"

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
  // A cheap check for a waiting Ctrl-Break (no system call on most calls).
  // When one is waiting it is taken out of the input together with the keys
  // typed before it, which are appended to `earlier` in order: the caller
  // keeps them for its next reads, so the stop window only sees keys typed
  // after the Ctrl-Break. Keys typed after it stay queued.
  virtual bool break_pending(std::vector<int>& earlier) = 0;
  virtual void beep() = 0;
};

}  // namespace term
