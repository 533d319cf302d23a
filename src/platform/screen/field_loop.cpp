/*
 * Waits for input on a window and runs the caller's code for the completed fields, over and over
 * until told to return.
 */
#include "platform/screen/field_loop.h"

namespace screen {

void run_field_loop(Screen& scr, const FieldLoop& loop) {
  for (;;) {
    if (loop.start_of_cycle) loop.start_of_cycle();
    // Comes after start_of_cycle, so hot keys set in that callback are cleared again.
    scr.clear_hot_keys();
    scr.set_hot_key(keys::CTRL_ESC);
    scr.set_hot_key(keys::CTRL_ENTER);
    scr.accept();
    if (scr.key() == keys::CTRL_ESC) return;
    if (loop.after_accept) loop.after_accept();
    const int first = scr.field();
    int last = first;
    if (scr.key() == keys::CTRL_ENTER) {
      scr.copy_fields();
      last = loop.ctrl_enter_last ? loop.ctrl_enter_last() : scr.last_field();
    }
    for (int f = first; f <= last; ++f) {
      Step step = loop.field_code(f);
      if (step == Step::Fail) break;
      if (step == Step::Return) return;
    }
  }
}

}  // namespace screen
