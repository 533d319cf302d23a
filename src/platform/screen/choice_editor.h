#pragma once
// Inside the screen layer: ACCEPT on one choice field.
#include <optional>

#include "platform/screen/field_view.h"
#include "platform/screen/hot_keys.h"
#include "platform/screen/key_queue.h"

namespace screen::detail {

// Moves the highlight over the choices of one field until a key picks one
// or leaves the field. The highlight starts on the choice the variable holds
// (else the first); each choice highlighted becomes the edited area.
//
// Up/Down go to the nearest choice on the row above/below, Left/Right along
// the row, Tab/Shift-Tab through the list, Home/End to its ends, a typed
// character to the next choice starting with it. A required field wraps
// around instead of being left; Down past its last row picks. Enter picks;
// Esc goes back; a hot key leaves forward without picking.
class ChoiceEditor {
 public:
  // REQUIRES: field n of w is a choice field with at least one choice.
  ChoiceEditor(WindowStack& stack, KeyQueue& keys, const HotKeys& hot_keys, WindowState& w, int n);

  FieldExit run();

 private:
  using Result = std::optional<FieldExit>;  // empty: the field is still edited

  Result key(int k);
  Result move_vertically(int dir);
  Result move_in_order(int dir);
  Result search(int k);
  void highlight(int index);
  FieldExit pick();
  FieldExit leave(FieldExit exit);
  int held_choice() const;  // the choice the variable holds, else 0
  int count() const { return static_cast<int>(f_.choices.size()); }

  WindowStack& stack_;
  KeyQueue& keys_;
  const HotKeys& hot_keys_;
  WindowState& w_;
  const int n_;
  const Field& f_;
  int h_ = 0;  // the highlighted choice
};

}  // namespace screen::detail
