#pragma once
// ACCEPT and the other field operations on the top window.
#include <string_view>

#include "platform/screen/hot_keys.h"
#include "platform/screen/key_queue.h"
#include "platform/screen/window_stack.h"

namespace screen {

namespace detail {
struct WindowState;
enum class FieldExit;
}  // namespace detail

// The fields of the top window: ACCEPT edits them (see Screen::accept), the
// others show them, copy them into their variables and write the display
// areas. Keys come from the key queue; the hot keys end ACCEPT.
//
// REQUIRES for every call but field(), last_field() and choice(): a window
// is open (std::logic_error otherwise).
class Accept {
 public:
  // REQUIRES: the parts outlive this object.
  Accept(WindowStack& stack, KeyQueue& keys, const HotKeys& hot_keys);

  void run();
  // Every field's text from its variable, nothing drawn (a window just opened).
  void load_fields();

  int field() const;       // the field the last ACCEPT completed (0: none, or no window)
  int last_field() const;  // the number of fields (0: no window)
  int choice() const;      // the choice the last ACCEPT picked (0: none, or no window)
  void select(int field_number);

  void show_fields();
  void show_field(int field_number);  // a number out of range does nothing
  void copy_fields();
  void display(int i, std::string_view text);  // a number out of range does nothing

 private:
  detail::FieldExit edit(detail::WindowState& w, int n);
  detail::FieldExit edit_entry(detail::WindowState& w, int n);

  WindowStack& stack_;
  KeyQueue& keys_;
  const HotKeys& hot_keys_;
};

}  // namespace screen
