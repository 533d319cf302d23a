#pragma once
// Inside the screen layer: what a field of an open window shows. Its text is
// made from its variable (load) and put back into it (store); drawing puts
// the text, or one of its choices, into the screen model.
#include "platform/screen/window_stack.h"
#include "platform/screen/window_state.h"

namespace screen::detail {

// How a field was left.
enum class FieldExit { Forward, Back };

// Cells the field's value takes: the picture's width (entry), the variable's
// width (choice with a string variable), else 0.
int field_width(const Field& f);

// REQUIRES for the functions below: 1 <= n <= w.field_count().

// Makes the text of field n from its variable.
void load_field(WindowState& w, int n);
// Puts the text of field n into its variable (upper case and left-justify
// applied) and makes the text the one the stored value shows.
void store_field(WindowState& w, int n);

// Draws the text of field n (entry and choice fields) in its normal colour,
// or its selected colour while it is edited.
void draw_field(WindowStack& stack, const WindowState& w, int n, bool selected);
// Draws choice `index` of field n, highlighted or in its own colour.
void draw_choice(WindowStack& stack, const WindowState& w, int n, int index, bool highlighted);

}  // namespace screen::detail
