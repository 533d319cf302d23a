/*
 * Runs one choice field as a loop over keys: run() reads a key, key() turns it into a move, a pick
 * or an exit, and an empty Result keeps the loop going. The moves find a new index and pass it to
 * highlight(), which alone changes h_ once the constructor has set it. Every exit goes through
 * leave(), and only pick() records a choice and writes the variable.
 */
#include "platform/screen/choice_editor.h"

#include <algorithm>
#include <cassert>
#include <string_view>

#include "platform/screen/field_editor.h"
#include "platform/display/keys.h"

namespace screen::detail {

ChoiceEditor::ChoiceEditor(WindowStack& stack, KeyQueue& keys, const HotKeys& hot_keys,
                           WindowState& w, int n)
    : stack_(stack), keys_(keys), hot_keys_(hot_keys), w_(w), n_(n), f_(w.field(n)) {
  assert(f_.kind == Field::Kind::Choice && count() > 0);
  h_ = held_choice();
}

// The variable is compared at its full width, so each choice is padded first: with width 5, "Yes"
// matches "Yes" and two blanks. With equal texts the first one wins.
int ChoiceEditor::held_choice() const {
  auto* str = std::get_if<StringRef>(&f_.var);
  if (!str) return 0;
  std::string_view value(str->data, str->width);
  for (int i = 0; i < count(); ++i)
    if (pad(f_.choices[i].text, str->width) == value) return i;
  return 0;
}

FieldExit ChoiceEditor::run() {
  stack_.hide_cursor();
  draw_field(stack_, w_, n_, true);
  // Moving the highlight onto its own index still draws it and marks the edited area.
  highlight(h_);
  for (;;) {
    const int k = keys_.read();
    // Tested before key(), so a hot key that is also a movement key leaves the field.
    if (hot_keys_.contains(k)) return leave(FieldExit::Forward);
    if (Result exit = key(k)) return *exit;
  }
}

ChoiceEditor::Result ChoiceEditor::key(int k) {
  switch (k) {
    case keys::UP:
      return move_vertically(-1);
    case keys::DOWN:
      return move_vertically(+1);
    case keys::LEFT:
    case keys::RIGHT:
      highlight(horizontal_neighbour(f_.choices, h_, k == keys::LEFT ? -1 : +1));
      return std::nullopt;
    case keys::TAB:
      return move_in_order(+1);
    case keys::SHIFT_TAB:
      return move_in_order(-1);
    case keys::HOME:
      highlight(0);
      return std::nullopt;
    case keys::END:
      highlight(count() - 1);
      return std::nullopt;
    case keys::ENTER:
      return pick();
    case keys::ESC:
      return leave(FieldExit::Back);
    default:
      return search(k);
  }
}

// Up past the top row leaves the field going back; Down past the bottom row
// leaves it going forward, picking the highlighted choice when required.
ChoiceEditor::Result ChoiceEditor::move_vertically(int dir) {
  // A negative index means there is no choice to move to in that direction.
  const int j = vertical_neighbour(f_.choices, h_, dir, f_.required);
  if (j >= 0) {
    highlight(j);
    return std::nullopt;
  }
  if (dir < 0) return leave(FieldExit::Back);
  if (f_.required) return pick();
  return leave(FieldExit::Forward);
}

// Tab / Shift-Tab: the next / previous choice in the list; past an end a
// required field wraps around, any other is left that way.
ChoiceEditor::Result ChoiceEditor::move_in_order(int dir) {
  // With three choices, Tab on index 2 gives 3: a required field goes to index 0, any other is
  // left forward.
  const int j = h_ + dir;
  if (j >= 0 && j < count())
    highlight(j);
  else if (f_.required)
    highlight(dir > 0 ? 0 : count() - 1);
  else
    return leave(dir > 0 ? FieldExit::Forward : FieldExit::Back);
  return std::nullopt;
}

ChoiceEditor::Result ChoiceEditor::search(int k) {
  const int ch = typed_char(k);
  // A key that types no character counts as not found and beeps.
  const int j = ch >= 0 ? search_choice(f_.choices, h_, static_cast<char>(ch)) : -1;
  if (j >= 0)
    highlight(j);
  else
    keys_.beep();
  return std::nullopt;
}

void ChoiceEditor::highlight(int index) {
  // The old choice must be redrawn before h_ changes, or it would stay highlighted.
  draw_choice(stack_, w_, n_, h_, false);
  h_ = index;
  draw_choice(stack_, w_, n_, h_, true);
  const Choice& c = f_.choices[h_];
  stack_.mark_edited(w_.row_of(c.row), w_.col_of(c.col), c.width);
}

FieldExit ChoiceEditor::pick() {
  // Stored counting from 1, since 0 means nothing was picked. This happens even when the field has
  // no string variable.
  w_.choice = h_ + 1;
  if (auto* str = std::get_if<StringRef>(&f_.var)) {
    FieldState& s = w_.fields[n_ - 1];
    s.text = pad(f_.choices[h_].text, str->width);
    // s.text is exactly as long as the variable, so the copy fills it without a terminator.
    std::copy(s.text.begin(), s.text.end(), str->data);
  }
  return leave(FieldExit::Forward);
}

FieldExit ChoiceEditor::leave(FieldExit exit) {
  draw_choice(stack_, w_, n_, h_, false);
  draw_field(stack_, w_, n_, false);
  return exit;
}

}  // namespace screen::detail
