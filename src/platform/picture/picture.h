#pragma once
// Pictures: the one formatter and parser of values shown on the screen and
// printed in reports.
//
//   string  width w: the text left-aligned in w positions
//   numeric I.D:     width I + 1 + D (I + 0 when D is 0: no decimal point),
//                    one more with a trailing sign position
//   date:            8 positions, mm/dd/yy with the month's leading zero blank
//
// A number is written with 14 significant digits, rounded to D decimals
// (halves away from zero), right-aligned; all D decimals and at least one
// integer digit are shown; unused integer positions are blanks. Too many
// integer digits fill the field with '*'. A signed picture shows '-' last for
// a negative number and a blank otherwise; an unsigned one drops the sign.
#include <string>
#include <string_view>

namespace picture {

struct Picture {
  enum class Kind { String, Numeric, Date };
  Kind kind = Kind::String;
  int integer = 0;    // numeric: integer positions
  int decimals = 0;   // numeric: decimals
  bool sign = false;  // numeric: trailing sign position
  int string_width = 0;

  static Picture string(int width);
  static Picture numeric(int integer, int decimals, bool sign = false);
  static Picture date();

  int width() const;
};

// The text of a number in a numeric picture, exactly width() characters.
// A number that rounds to zero shows no sign. Infinities and NaN show '*'.
// In a date picture the number is a date written yyyymmdd (20260105).
std::string format(const Picture& p, double value);
// The text of a string in a string picture: cut or blank-padded to the width.
std::string format_text(const Picture& p, std::string_view text);
// A date (year, month 1-12, day 1-31) in the date picture: " 1/05/26".
std::string format_date(int year, int month, int day);
// The number a formatted numeric text stands for (what reading a formatted
// field back gives): format(p, v) parsed gives v rounded to the picture.
// Blanks and asterisks read as 0; a '-' anywhere makes the number negative.
double parse(const Picture& p, std::string_view text);
// v rounded as the picture shows it (14 significant digits, then D decimals,
// halves away from zero), keeping its sign even where an unsigned picture
// does not show it, and its size even where the picture shows asterisks.
// Equal to parse(p, format(p, v)) when v fits and the sign is shown.
double round_to(const Picture& p, double value);

namespace detail {
// format and round_to by the general path, the digits of the value's exact
// decimal expansion; the two above take it only for values their integer
// arithmetic does not cover, and the tests hold them to it.
std::string format_exactly(const Picture& p, double value);
double round_exactly(const Picture& p, double value);
}  // namespace detail

}  // namespace picture
