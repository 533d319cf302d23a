#pragma once
// The field loop every menu, form, prompt and confirmation window runs:
// clear the hot keys and set Ctrl-Esc and Ctrl-Enter; ACCEPT; return on
// Ctrl-Esc; run the code of each field from the one completed to the last
// (on Ctrl-Enter every field is first copied into its variable and the run
// goes on to the window's last field); repeat.
#include <functional>

#include "platform/screen/screen.h"

namespace screen {

// What the code of one field tells the loop.
enum class Step {
  Next,    // go on with the next field of the run
  Fail,    // the run ends here; the loop waits again
  Return,  // the procedure returns
};

struct FieldLoop {
  // The code of field f.
  std::function<Step(int f)> field_code;
  // Before every wait for a key (a form's message line).
  std::function<void()> start_of_cycle = {};
  // After ACCEPT, before any field's code (a form's record-mode message).
  std::function<void()> after_accept = {};
  // On Ctrl-Enter, after the fields are copied: the last field whose code
  // runs. Default: the window's last field.
  std::function<int()> ctrl_enter_last = {};
};

// Runs the loop on the top window until Ctrl-Esc or a field's code returns.
void run_field_loop(Screen& scr, const FieldLoop& loop);

}  // namespace screen
