// Fuzz target: editing a value in an entry field, the way ACCEPT does it
// (field_editor.h): a picture and a starting value, then typed keys. Enter
// (and Down, Ctrl-Enter, or '-'/'+' in a numeric field) stores the field and
// editing goes on from the stored value; Esc and Up go back to the text the
// field had. The input is described in picture_input.h; each byte of the
// rest is one key: a byte from 0x20 is that CP437 character (0x7F is
// Backspace), and the control bytes are the keys of kControlKeys.
//
// Checked after every key:
// - the text is exactly the picture's width and the cursor inside it; in a
//   numeric field the cursor is on a digit position (never the point or the
//   sign position) and the point stays where it is;
// - a refused key (Beep) and a key that is not the editor's change nothing.
// Checked whenever the field is stored:
// - a number is finite and already rounded to the picture; when the picture
//   holds it (at most 14 digits), its text has no '*', reads back as itself
//   and edits back to itself;
// - in a field that held a date or none, a date is no date (0), the date
//   the field held, or a real date that its own text reads back as.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "picture_input.h"
#include "platform/picture/picture.h"
#include "platform/screen/field_editor.h"
#include "platform/display/keys.h"

namespace {

using picture::Picture;
using screen::detail::EntryEditor;
using screen::detail::Outcome;

constexpr int kControlKeys[32] = {
    keys::SHIFT_SPACE,   keys::HOME,       keys::LEFT,       keys::CTRL_HOME,
    keys::DEL,           keys::END,        keys::RIGHT,      keys::CTRL_END,
    keys::BACKSPACE,     keys::TAB,        keys::KP_MINUS,   keys::SHIFT_TAB,
    keys::KP_PLUS,       keys::ENTER,      keys::KP_STAR,    keys::SHIFT_KP_MINUS,
    keys::SHIFT_KP_PLUS, keys::INS,        keys::UP,         keys::DOWN,
    keys::ESC,           keys::CTRL_ENTER, keys::CTRL_ESC,   keys::PGUP,
    keys::PGDN,          keys::f(1),       keys::CTRL_LEFT,  keys::CTRL_RIGHT,
    keys::alt('A'),      keys::ctrl('A'),  keys::CTRL_SPACE, keys::SHIFT_BACKSPACE,
};

int key_of(uint8_t byte) {
  if (byte == 0x7F) return keys::BACKSPACE;
  return byte < 0x20 ? kControlKeys[byte] : byte;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

double power_of_ten(int n) {
  double p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// What the screen keeps of a field between edits.
struct Field {
  Picture pic;
  screen::EntryOptions options;
  double value = 0;
  std::string text;  // the text the value shows
  bool negative = false;
};

Field start(const fuzz::PictureInput& in) {
  Field f{in.pic, {}, 0, {}, false};
  f.options.upper = in.upper;
  f.options.insert = in.insert;
  switch (in.pic.kind) {
    case Picture::Kind::Numeric:
      f.value = picture::round_to(in.pic, in.value);
      f.text = screen::detail::render_number(in.pic, f.value);
      f.negative = f.value < 0;
      break;
    case Picture::Kind::Date:
      f.value = in.value;
      f.text = picture::format(in.pic, in.value);
      break;
    case Picture::Kind::String:
      f.text = picture::format_text(in.pic, in.value_text);
      break;
  }
  return f;
}

// A date yyyymmdd of the years 100 to 9999 (the century of an earlier year
// would be taken for none).
bool is_date(double v) {
  if (v < 1000101 || v > 99991231 || v != std::floor(v)) return false;
  const long n = long(v);
  const long month = n / 100 % 100, day = n % 100;
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

void store_number(Field& f, const EntryEditor& ed) {
  const Picture& p = f.pic;
  const double v = screen::detail::parse_edited(p, ed.text(), ed.negative());
  FUZZ_CHECK(std::isfinite(v), "'%s' stores %g", ed.text().c_str(), v);
  FUZZ_CHECK(picture::round_to(p, v) == v, "'%s' stores %.17g, not rounded", ed.text().c_str(), v);
  const std::string shown = screen::detail::render_number(p, v);
  FUZZ_CHECK(int(shown.size()) == p.width(), "'%s' for %.17g", shown.c_str(), v);
  if (p.integer + p.decimals <= 14) {
    FUZZ_CHECK(std::fabs(v) < power_of_ten(p.integer), "'%s' stores %.17g, too wide",
               ed.text().c_str(), v);
    FUZZ_CHECK(shown.find('*') == std::string::npos, "'%s' for %.17g", shown.c_str(), v);
    const double read = picture::parse(p, shown);
    FUZZ_CHECK(read == v || (!p.sign && read == std::fabs(v)), "'%s' reads as %.17g, not %.17g",
               shown.c_str(), read, v);
    FUZZ_CHECK(screen::detail::parse_edited(p, shown, v < 0) == v, "'%s' edits back to %.17g",
               shown.c_str(), screen::detail::parse_edited(p, shown, v < 0));
  }
  f.value = v;
  f.text = shown;
  f.negative = v < 0;
}

void store_date(Field& f, const EntryEditor& ed) {
  const double before = f.value;
  const double v =
      ed.text() == f.text ? before : screen::detail::parse_edited_date(ed.text(), before);
  // The century comes from the date the field held, so only a field that
  // held a date (or none) promises a date.
  if (before == 0 || is_date(before)) {
    FUZZ_CHECK(v == 0 || v == before || is_date(v), "'%s' stores %.17g", ed.text().c_str(), v);
  }
  const std::string shown = picture::format(f.pic, v);
  FUZZ_CHECK(shown.size() == 8, "date '%s' for %.17g", shown.c_str(), v);
  if (is_date(v)) {
    FUZZ_CHECK(screen::detail::parse_edited_date(shown, v) == v, "'%s' reads back as %.17g",
               shown.c_str(), screen::detail::parse_edited_date(shown, v));
  }
  f.value = v;
  f.text = shown;
}

void store(Field& f, const EntryEditor& ed) {
  switch (f.pic.kind) {
    case Picture::Kind::Numeric:
      store_number(f, ed);
      break;
    case Picture::Kind::Date:
      store_date(f, ed);
      break;
    case Picture::Kind::String:
      f.text = ed.text();
      break;
  }
}

// The integer digits, then (after the point) the decimals.
bool is_digit_position(const Picture& p, int at) {
  return at < p.integer || (at > p.integer && at <= p.integer + p.decimals);
}

void check_editor(const Field& f, const EntryEditor& ed) {
  const Picture& p = f.pic;
  const int width = p.width();
  FUZZ_CHECK(int(ed.text().size()) == width, "%zu positions of %d", ed.text().size(), width);
  if (width == 0) return;
  const int cursor = ed.cursor();
  FUZZ_CHECK(cursor >= 0 && cursor < width, "cursor %d in %d positions", cursor, width);
  if (p.kind != Picture::Kind::Numeric) return;
  FUZZ_CHECK(is_digit_position(p, cursor), "cursor %d on '%s'", cursor, ed.text().c_str());
  if (p.decimals > 0) {
    FUZZ_CHECK(ed.text()[p.integer] == f.text[p.integer], "the point moved: '%s'",
               ed.text().c_str());
  }
  // Digit positions hold digits and blanks, or what the shown value had
  // there ('-' before the digits, '*'), moved along by the editing.
  for (int at = 0; at < width; ++at) {
    if (!is_digit_position(p, at)) continue;
    const char c = ed.text()[at];
    FUZZ_CHECK(is_digit(c) || c == ' ' || f.text.find(c) != std::string::npos, "'%c' at %d of '%s'",
               c, at, ed.text().c_str());
  }
}

bool same(const EntryEditor& a, const EntryEditor& b) {
  return a.text() == b.text() && a.cursor() == b.cursor() && a.negative() == b.negative() &&
         a.insert() == b.insert();
}

bool stores(int key) { return key == keys::ENTER || key == keys::DOWN || key == keys::CTRL_ENTER; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::PictureInput in = fuzz::parse_input(data, size);
  Field f = start(in);
  FUZZ_CHECK(int(f.text.size()) == f.pic.width(), "'%s' for %.17g", f.text.c_str(), in.value);

  EntryEditor arrival(f.pic, f.options, f.text, f.negative);
  EntryEditor ed = arrival;
  check_editor(f, ed);
  for (char byte : in.rest) {
    const int key = key_of(uint8_t(byte));
    if (key == keys::ESC || key == keys::UP || key == keys::CTRL_ESC) {
      ed = arrival;
      continue;
    }
    bool complete = stores(key);
    if (!complete) {
      const EntryEditor before = ed;
      const Outcome outcome = ed.key(key);
      check_editor(f, ed);
      if (outcome == Outcome::Beep || outcome == Outcome::NotMine) {
        FUZZ_CHECK(same(ed, before), "key %d changed the field but was refused", key);
      }
      complete = outcome == Outcome::Complete;
    }
    if (complete) {
      store(f, ed);
      arrival = EntryEditor(f.pic, f.options, f.text, f.negative);
      ed = arrival;
      check_editor(f, ed);
    }
  }
  store(f, ed);
  return 0;
}
