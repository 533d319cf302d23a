#include "platform/screen/field_view.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>
#include <string_view>

#include "platform/screen/field_editor.h"

namespace screen::detail {

namespace {

bool is_numeric(const picture::Picture& p) { return p.kind == picture::Picture::Kind::Numeric; }
bool is_date(const picture::Picture& p) { return p.kind == picture::Picture::Kind::Date; }

bool shows_nothing(const Field& f) {
  return f.kind == Field::Kind::Null || f.kind == Field::Kind::Pause;
}

// The variable of an entry field that holds a number (short or double), read
// into `v`; false when the field has no numeric variable.
bool read_number(const Var& var, double& v) {
  if (auto* i = std::get_if<int16_t*>(&var)) {
    v = **i;
    return true;
  }
  if (auto* d = std::get_if<double*>(&var)) {
    v = **d;
    return true;
  }
  return false;
}

// Writes `v` into a numeric variable; a short takes it rounded and clamped.
// Returns the value stored.
double write_number(const Var& var, double v) {
  if (auto* i = std::get_if<int16_t*>(&var)) {
    // Clamped before the cast, since converting a double outside the range of int16_t is
    // undefined: 40000 is stored as 32767.
    double r = std::clamp(std::round(v), -32768.0, 32767.0);
    **i = static_cast<int16_t>(r);
    return r;
  }
  if (auto* d = std::get_if<double*>(&var)) **d = v;
  return v;
}

// True when the user left the field's text (and sign) as it was loaded.
bool unedited(const Field& f, const FieldState& s) {
  if (s.text != s.value_text) return false;
  return !is_numeric(f.pic) || s.negative == (s.value < 0);
}

// The value the edited text of an entry field stands for; an unedited text
// keeps the value its variable held, unrounded.
double edited_value(const Field& f, const FieldState& s) {
  if (unedited(f, s) && (is_numeric(f.pic) || is_date(f.pic))) return s.held;
  if (is_numeric(f.pic)) return parse_edited(f.pic, s.text, s.negative);
  if (is_date(f.pic)) return parse_edited_date(s.text, s.value);
  return picture::parse(f.pic, s.text);
}

// The text for a string variable: upper case and left-justify applied.
std::string stored_text(const Field& f, const std::string& text, int width) {
  std::string t = pad(text, width);
  if (f.kind != Field::Kind::Entry) return t;
  // Covers the whole text, so lower-case letters that were in the variable before editing change
  // too.
  if (f.options.upper)
    for (char& c : t) c = to_upper(c);
  if (f.options.left_justify) {
    std::size_t first = t.find_first_not_of(' ');
    // An all-blank text needs its own case, as substr(npos) would throw.
    t = pad(first == std::string::npos ? "" : t.substr(first), width);
  }
  return t;
}

}  // namespace

int field_width(const Field& f) {
  switch (f.kind) {
    case Field::Kind::Entry:
      return f.pic.width();
    case Field::Kind::Choice:
      if (auto* s = std::get_if<StringRef>(&f.var)) return s->width;
      return 0;
    default:
      return 0;
  }
}

void load_field(WindowState& w, int n) {
  assert(n >= 1 && n <= w.field_count());
  const Field& f = w.field(n);
  FieldState& s = w.fields[n - 1];
  const int width = field_width(f);
  if (shows_nothing(f)) return;
  if (auto* str = std::get_if<StringRef>(&f.var)) {
    s.held_text.assign(str->data, str->width);
    s.text = pad(s.held_text, width);
    s.value_text = s.text;
    return;
  }
  double v = 0;
  if (!read_number(f.var, v)) {
    s.text.resize(width, ' ');
    return;
  }
  s.held = v;
  if (f.kind == Field::Kind::Entry && is_numeric(f.pic)) {
    s.value = picture::round_to(f.pic, v);
    s.text = render_number(f.pic, s.value);
    s.value_text = s.text;
    s.negative = s.value < 0;
  } else if (f.kind == Field::Kind::Entry) {
    s.text = picture::format(f.pic, v);
    s.value = v;  // a date field keeps its date while its text is not edited
    s.value_text = s.text;
  }
}

void store_field(WindowState& w, int n) {
  assert(n >= 1 && n <= w.field_count());
  const Field& f = w.field(n);
  FieldState& s = w.fields[n - 1];
  if (shows_nothing(f)) return;
  const int width = field_width(f);
  if (auto* str = std::get_if<StringRef>(&f.var)) {
    if (!unedited(f, s)) {
      s.text = stored_text(f, s.text, width);
      s.value_text = s.text;
      s.held_text = pad(s.text, str->width);
    }
    std::copy(s.held_text.begin(), s.held_text.end(), str->data);
    return;
  }
  if (f.kind != Field::Kind::Entry) return;
  const double v = write_number(f.var, edited_value(f, s));
  s.held = v;
  if (is_numeric(f.pic)) {
    s.value = picture::round_to(f.pic, v);
    s.negative = s.value < 0;
    s.text = render_number(f.pic, v);
    s.value_text = s.text;
  } else if (is_date(f.pic)) {
    s.value = v;
    s.text = picture::format(f.pic, v);
    s.value_text = s.text;
  }
}

void draw_field(WindowStack& stack, const WindowState& w, int n, bool selected) {
  assert(n >= 1 && n <= w.field_count());
  const Field& f = w.field(n);
  if (f.kind != Field::Kind::Entry && f.kind != Field::Kind::Choice) return;
  const int width = field_width(f);
  // This covers a choice field without a string variable, which has no place to show its value.
  if (width <= 0) return;
  stack.put(w.row_of(f.row), w.col_of(f.col), pad(w.fields[n - 1].text, width),
            selected ? f.selected_attr : f.attr);
}

void draw_choice(WindowStack& stack, const WindowState& w, int n, int index, bool highlighted) {
  assert(n >= 1 && n <= w.field_count());
  const Field& f = w.field(n);
  assert(index >= 0 && index < static_cast<int>(f.choices.size()));
  const Choice& c = f.choices[index];
  // The colour depends on both numbers: the field's, from 1, and the choice's index within it,
  // from 0.
  const uint8_t a = highlighted ? w.highlight_attr(f, index) : w.choice_attrs[n - 1][index];
  stack.put(w.row_of(c.row), w.col_of(c.col), pad(c.text, c.width), a);
}

}  // namespace screen::detail
