#pragma once
// Inside the field editor: the text of one entry field being edited, and the
// neighbour search of choice fields. Pure logic, no screen and no terminal;
// ACCEPT (accept.cpp, choice_editor.cpp) drives it and draws the result.
#include <string>
#include <vector>

#include "platform/picture/picture.h"
#include "platform/screen/descriptions.h"

namespace screen::detail {

// What an editing key did to an entry field.
enum class Outcome {
  Handled,   // the text or cursor changed (or nothing to do), editing goes on
  Beep,      // refused: beep, nothing changed
  Complete,  // '-' or '+' in a numeric field: complete it like Enter
  NotMine,   // not an editing key (Enter, Up, Esc, ... are the caller's)
};

// The editable text of an entry field.
//
// String fields: a text of the picture's width; typed characters overwrite or
// insert at the cursor (insert refuses when the last position holds a
// character that would fall off).
//
// Numeric fields: the picture's positions with a fixed decimal point and sign
// position that the cursor skips. Entry works as on a calculator: the cursor
// starts on the units digit, and the first digit or '.' typed before any
// other key starts a new number (the field is cleared, the sign positive).
// A digit typed in the integer part of a new number, or in insert mode,
// pushes the digits up to the cursor one place left and takes the cursor's
// place (typing 1, 2, 5 gives 125); in overwrite mode, once the cursor has
// been moved, it replaces the digit at the cursor. Backspace and Del take the digit at the cursor
// out and pull the digits before it right (Backspace on 125 gives 12). The decimals are positional:
// '.' moves to the first decimal, digits insert (or overwrite) and the cursor moves right;
// Backspace takes out the decimal before the cursor. A space is the digit 0. Insert refuses (beeps)
// when a significant digit would fall off an end. '-' / '+' set the sign and complete.
class EntryEditor {
 public:
  EntryEditor(const picture::Picture& pic, EntryOptions options, std::string text, bool negative);

  Outcome key(int code);

  const std::string& text() const { return text_; }
  bool negative() const { return negative_; }
  int cursor() const { return cursor_; }  // position within the field, from 0
  bool insert() const { return insert_; }

 private:
  bool numeric() const { return pic_.kind == picture::Picture::Kind::Numeric; }
  Outcome string_key(int code);
  Outcome numeric_key(int code);
  Outcome type_char(int ch);
  Outcome type_digit(char digit);
  Outcome numeric_backspace();
  void pull_integer(int at);  // removes the integer digit at `at`, pulling the left ones in
  void delete_decimal(int at);
  bool is_integer(int pos) const { return pos < integer_; }
  bool is_decimal(int pos) const { return pos > integer_ && pos <= integer_ + decimals_; }
  bool editable(int pos) const { return is_integer(pos) || is_decimal(pos); }
  int first_editable() const;
  int last_editable() const;
  int units() const;                 // where numeric editing starts
  int next_editable(int pos) const;  // -1 when none
  int prev_editable(int pos) const;  // -1 when none

  picture::Picture pic_;
  EntryOptions options_;
  std::string text_;
  bool negative_;
  bool insert_;
  bool fresh_ = true;      // numeric: no key yet since the cursor arrived
  bool entering_ = false;  // numeric: typing a new number, no other key since
  int cursor_ = 0;
  int width_;
  int integer_ = 0, decimals_ = 0;
};

// The character an editing key types, or -1 for keys that type none (keypad
// * - + and Shift-Space type their characters).
int typed_char(int code);
// Upper case of a CP437 character (ASCII letters and the accented letters
// that have a capital in code page 437).
char to_upper(char c);

// The number a numeric field's edited text stands for (integer digits read
// together, blanks skipped; blank decimals read as 0), rounded to the picture.
double parse_edited(const picture::Picture& pic, const std::string& text, bool negative);
// A number's text in a field: the picture's text, and for a negative number
// in a picture without a sign position a '-' before the digits when a blank
// position is free there.
std::string render_number(const picture::Picture& pic, double value);

// The date a date field's edited text ("mm/dd/yy") stands for, written
// yyyymmdd. The century is the one of `previous`, the date the field held
// (2000 when it held none). A blank text is no date (0); a text that is not a
// valid date keeps `previous`, so that a slip of the fingers loses nothing.
double parse_edited_date(const std::string& text, double previous);

// Choice neighbours by screen position; index of the choice reached, or -1.
// Vertical: the nearest choice on another row whose columns overlap
// (dir -1 above, +1 below); `wrap` continues from the far end.
int vertical_neighbour(const std::vector<Choice>& choices, int from, int dir, bool wrap);
// Horizontal: the nearest choice on the same row (dir -1 left, +1 right),
// continuing from the row's other end; `from` itself when alone on its row.
int horizontal_neighbour(const std::vector<Choice>& choices, int from, int dir);
// The next choice after `from` (around the list, ending with `from` itself)
// whose text begins, after leading blanks, with ch (letters in any case).
int search_choice(const std::vector<Choice>& choices, int from, char ch);

}  // namespace screen::detail
