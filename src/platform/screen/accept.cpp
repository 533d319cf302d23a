/*
 * Edits the fields of the top window and moves their text to and from the variables behind them.
 * run() starts at the window's selected field and calls edit(), which finishes null and pause
 * fields itself, passes entry fields to edit_entry() and choice fields to a ChoiceEditor, and gets
 * back Forward or Back. The outcome is kept in the WindowState, not here, so field() and choice()
 * answer for whichever window is on top at the time of the call.
 */
#include "platform/screen/accept.h"

#include <cassert>

#include "platform/screen/choice_editor.h"
#include "platform/screen/field_editor.h"
#include "platform/screen/field_view.h"
#include "platform/display/keys.h"
#include "platform/screen/window_state.h"

namespace screen {

using detail::FieldExit;
using detail::WindowState;

Accept::Accept(WindowStack& stack, KeyQueue& keys, const HotKeys& hot_keys)
    : stack_(stack), keys_(keys), hot_keys_(hot_keys) {}

void Accept::load_fields() {
  WindowState& w = stack_.top();
  assert(w.fields.size() == w.desc.fields.size());
  for (int n = 1; n <= w.field_count(); ++n) detail::load_field(w, n);
}

int Accept::field() const { return stack_.count() == 0 ? 0 : stack_.top().completed; }
int Accept::last_field() const { return stack_.count() == 0 ? 0 : stack_.top().field_count(); }
int Accept::choice() const { return stack_.count() == 0 ? 0 : stack_.top().choice; }

// The number is stored unchecked; run() starts at field 1 when it is out of range.
void Accept::select(int field_number) { stack_.top().next = field_number; }

void Accept::show_fields() {
  WindowState& w = stack_.top();
  for (int n = 1; n <= w.field_count(); ++n) {
    detail::load_field(w, n);
    detail::draw_field(stack_, w, n, false);
  }
}

void Accept::show_field(int field_number) {
  WindowState& w = stack_.top();
  if (field_number < 1 || field_number > w.field_count()) return;
  detail::load_field(w, field_number);
  detail::draw_field(stack_, w, field_number, false);
}

// The opposite direction to show_fields(): the text held in the window goes into the variables.
void Accept::copy_fields() {
  WindowState& w = stack_.top();
  for (int n = 1; n <= w.field_count(); ++n) {
    detail::store_field(w, n);
    detail::draw_field(stack_, w, n, false);
  }
}

void Accept::display(int i, std::string_view text) {
  WindowState& w = stack_.top();
  if (i < 1 || i > static_cast<int>(w.desc.displays.size())) return;
  assert(w.display_attrs.size() == w.desc.displays.size());
  const Display& d = w.desc.displays[i - 1];
  // Padding to the full width lets a short text wipe out the rest of a longer one shown before.
  stack_.put(w.row_of(d.row), w.col_of(d.col), detail::pad(text, d.width), w.display_attrs[i - 1]);
}

// Fields are edited from the selected one; a field left going back edits
// the one before it (field 1 again from field 1) until one completes forward.
void Accept::run() {
  WindowState& w = stack_.top();
  // Cleared first, so that choice() tells only of a pick made in this run, even when the window
  // has no fields.
  w.choice = 0;
  const int count = w.field_count();
  if (count == 0) {
    w.completed = 0;
    return;
  }
  int n = w.next >= 1 && w.next <= count ? w.next : 1;
  while (edit(w, n) == FieldExit::Back)
    if (n > 1) --n;
  w.completed = n;
  // After the last field the next ACCEPT starts at that field again (the
  // menus' item list, the forms' delete confirmation).
  w.next = n < count ? n + 1 : n;
  stack_.hide_cursor();
}

FieldExit Accept::edit(WindowState& w, int n) {
  const Field& f = w.field(n);
  switch (f.kind) {
    case Field::Kind::Null:
      stack_.mark_edited(w.row_of(f.row), w.col_of(f.col), 0);
      return FieldExit::Forward;
    case Field::Kind::Pause:
      stack_.mark_edited(w.row_of(f.row), w.col_of(f.col), 0);
      stack_.hide_cursor();
      keys_.read();
      return FieldExit::Forward;
    case Field::Kind::Entry:
      return edit_entry(w, n);
    case Field::Kind::Choice:
      // ChoiceEditor asserts at least one choice, so a field without any is passed over here.
      if (f.choices.empty()) return FieldExit::Forward;
      return detail::ChoiceEditor(stack_, keys_, hot_keys_, w, n).run();
  }
  return FieldExit::Forward;
}

// Enter, Down and the hot keys complete the field; Up, and Esc on a text not
// changed since the field was reached, go back with the field as it was; Esc
// on a changed text restores it and editing goes on.
FieldExit Accept::edit_entry(WindowState& w, int n) {
  const Field& f = w.field(n);
  detail::FieldState& s = w.fields[n - 1];
  // A copy, not a reference: s is overwritten at every turn of the loop, and both the Esc
  // comparison and the way back need the untouched state.
  const detail::FieldState arrival = s;
  const int row = w.row_of(f.row), col = w.col_of(f.col), width = detail::field_width(f);
  stack_.mark_edited(row, col, width);
  detail::EntryEditor ed(f.pic, f.options, s.text, s.negative);
  // Esc on a changed text puts back the whole editor, not just the text and sign.
  const detail::EntryEditor at_arrival = ed;
  // s must hold its final value before this is called, because the redraw is given only w and n.
  auto leave = [&](FieldExit exit) {
    detail::draw_field(stack_, w, n, false);
    return exit;
  };
  for (;;) {
    s.text = ed.text();
    s.negative = ed.negative();
    detail::draw_field(stack_, w, n, true);
    stack_.place_cursor(row, col + ed.cursor());
    const int k = keys_.read();
    // Hot keys are tested first, so Up or Esc set as a hot key completes the field instead of
    // going back.
    bool complete = hot_keys_.contains(k) || k == keys::ENTER || k == keys::DOWN;
    if (!complete) {
      if (k == keys::UP ||
          (k == keys::ESC && ed.text() == arrival.text && ed.negative() == arrival.negative)) {
        s = arrival;
        return leave(FieldExit::Back);
      }
      if (k == keys::ESC) {
        ed = at_arrival;
        continue;
      }
      switch (ed.key(k)) {
        case detail::Outcome::Handled:
          continue;
        case detail::Outcome::Complete:
          complete = true;
          // Leaves only the switch; control then reaches the store below, as for Enter.
          break;
        case detail::Outcome::Beep:
        case detail::Outcome::NotMine:
          keys_.beep();
          continue;
      }
    }
    // Copied again because ed.key() may have changed the text since the top of the loop, and
    // store_field() is given only the window.
    s.text = ed.text();
    s.negative = ed.negative();
    detail::store_field(w, n);
    return leave(FieldExit::Forward);
  }
}

}  // namespace screen
