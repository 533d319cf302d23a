/*
 * Applies keystrokes to the text of one entry field, turns that text into numbers and dates, and
 * finds the choice that a cursor key or typed letter reaches. A key goes through EntryEditor::key
 * to the string or numeric handler; a key neither one knows comes back as NotMine with the text
 * untouched. Edits shift characters inside text_, whose length stays width_, because the cursor
 * and parse_edited rely on fixed positions. The flags fresh_ and entering_ decide whether a digit
 * starts, extends or overwrites a number. The choice searches keep no state and work on list
 * indexes.
 */
#include "platform/screen/field_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/display/keys.h"

namespace screen::detail {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Characters that a shift must not push out of the field; a 0 or a blank may be lost.
bool is_significant(char c) { return (c >= '1' && c <= '9') || c == '*'; }

}  // namespace

int typed_char(int code) {
  if (code >= 32 && code <= 255) return code;
  switch (code) {
    case keys::KP_STAR:
      return '*';
    case keys::KP_MINUS:
    case keys::SHIFT_KP_MINUS:
      return '-';
    case keys::KP_PLUS:
    case keys::SHIFT_KP_PLUS:
      return '+';
    case keys::SHIFT_SPACE:
      return ' ';
    default:
      return -1;
  }
}

char to_upper(char c) {
  // Compared as unsigned: where char is signed, the accented letters would be negative and match
  // no pair in the table.
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
  // Code page 437 lower-case letters that have a capital in the code page.
  static constexpr unsigned char kPairs[][2] = {
      {0x87, 0x80}, {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
      {0x86, 0x8F}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
  };
  for (const auto& p : kPairs)
    if (u == p[0]) return static_cast<char>(p[1]);
  return c;
}

EntryEditor::EntryEditor(const picture::Picture& pic, EntryOptions options, std::string text,
                         bool negative)
    : pic_(pic),
      options_(options),
      text_(std::move(text)),
      negative_(negative),
      insert_(options.insert),
      width_(pic.width()) {
  // Cut or padded to exactly width_, so that each cursor position indexes a character.
  text_.resize(width_, ' ');
  if (numeric()) {
    integer_ = pic.integer;
    decimals_ = pic.decimals;
    cursor_ = units();
  }
}

Outcome EntryEditor::key(int code) {
  // Without a position to edit, text_ is empty and the handlers below would index outside it.
  if (width_ <= 0) return Outcome::NotMine;
  // Handled before numeric_key, so fresh_ stays set: Ins followed by a digit still starts a new
  // number.
  if (code == keys::INS) {
    insert_ = !insert_;
    return Outcome::Handled;
  }
  return numeric() ? numeric_key(code) : string_key(code);
}

// --- string fields ------------------------------------------------------------

Outcome EntryEditor::string_key(int code) {
  const int last = width_ - 1;
  switch (code) {
    case keys::BACKSPACE:
      // At the last position of a full field the character under the cursor
      // is the one just typed: take that one out.
      if (cursor_ == last && text_[last] != ' ') {
        // The cursor stays here. With ABCDE in five positions the first Backspace gives ABCD and a
        // blank; the next one finds that blank, takes out the D and moves left.
        text_[last] = ' ';
      } else if (cursor_ > 0) {
        // The erase shortens the text by one and the blank added at the end restores its width.
        text_.erase(cursor_ - 1, 1);
        text_.push_back(' ');
        --cursor_;
      }
      return Outcome::Handled;
    case keys::DEL:
      text_.erase(cursor_, 1);
      text_.push_back(' ');
      return Outcome::Handled;
    case keys::HOME:
      cursor_ = 0;
      return Outcome::Handled;
    case keys::END: {
      int n = static_cast<int>(text_.find_last_not_of(' ') + 1);  // npos + 1 == 0
      // The cursor goes just after the last character, or onto it when the field is full.
      cursor_ = std::min(n, last);
      return Outcome::Handled;
    }
    case keys::LEFT:
      if (cursor_ > 0) --cursor_;
      return Outcome::Handled;
    case keys::RIGHT:
      if (cursor_ < last) ++cursor_;
      return Outcome::Handled;
    case keys::TAB:
      // Tab stops are at 0, 8, 16 and so on: from 3 the cursor goes to 8, or to 5 in a field of
      // six positions.
      cursor_ = std::min((cursor_ / 8 + 1) * 8, last);
      return Outcome::Handled;
    case keys::SHIFT_TAB:
      // Back to the start of the current group of eight, or of the one before when already on a
      // stop: 11 goes to 8, 8 to 0.
      cursor_ = cursor_ % 8 ? cursor_ - cursor_ % 8 : std::max(cursor_ - 8, 0);
      return Outcome::Handled;
    case keys::CTRL_HOME:
      text_.assign(width_, ' ');
      cursor_ = 0;
      return Outcome::Handled;
    case keys::CTRL_END:
      std::fill(text_.begin() + cursor_, text_.end(), ' ');
      return Outcome::Handled;
    default:
      break;
  }
  int ch = typed_char(code);
  if (ch < 0) return Outcome::NotMine;
  return type_char(ch);
}

Outcome EntryEditor::type_char(int ch) {
  char c = static_cast<char>(ch);
  if (options_.upper) c = to_upper(c);
  if (insert_) {
    if (text_.back() != ' ') return Outcome::Beep;  // the last character would be lost
    // Room is made first, so the width holds. With the cursor on the last position, begin() +
    // cursor_ is then the end of the text, still a valid place to insert.
    text_.pop_back();
    text_.insert(text_.begin() + cursor_, c);
  } else {
    text_[cursor_] = c;
  }
  // The cursor stops at the last position, so in overwrite mode A, B, C, D typed into three
  // positions leave ABD.
  cursor_ = std::min(cursor_ + 1, width_ - 1);
  return Outcome::Handled;
}

// --- numeric fields -----------------------------------------------------------

int EntryEditor::first_editable() const { return integer_ > 0 ? 0 : integer_ + 1; }
// The point stands at index integer_ and the decimals follow it. With three integer digits and two
// decimals the digits are 0 to 2, the point 3, the decimals 4 and 5.
int EntryEditor::last_editable() const {
  return decimals_ > 0 ? integer_ + decimals_ : integer_ - 1;
}
int EntryEditor::units() const { return integer_ > 0 ? integer_ - 1 : integer_ + 1; }

// Steps over the point and the sign position, as neither counts as editable.
int EntryEditor::next_editable(int pos) const {
  for (int p = pos + 1; p < width_; ++p)
    if (editable(p)) return p;
  return -1;
}

int EntryEditor::prev_editable(int pos) const {
  for (int p = pos - 1; p >= 0; --p)
    if (editable(p)) return p;
  return -1;
}

Outcome EntryEditor::numeric_key(int code) {
  const int ch = typed_char(code);
  const bool starts_number = (ch >= '0' && ch <= '9') || ch == ' ' || (ch == '.' && decimals_ > 0);
  // Blanks the integer digits, zeroes the decimals and puts the cursor on the units digit; the key
  // itself is then handled below. With 42.50 shown, 7 gives 7.00.
  if (fresh_ && starts_number) {  // a new number replaces the one shown
    for (int p = 0; p < width_; ++p)
      if (editable(p)) text_[p] = is_decimal(p) ? '0' : ' ';
    negative_ = false;
    if (pic_.sign) text_[width_ - 1] = ' ';
    cursor_ = units();
    entering_ = true;
  } else if (!starts_number) {
    // Other keys end calculator entry. Further digits leave entering_ as it is, so 1, 2, 5 keep
    // pushing left until, say, an arrow is pressed.
    entering_ = false;
  }
  // Cleared by whatever key arrives first: after an arrow the number shown is edited, not
  // replaced.
  fresh_ = false;
  switch (code) {
    case keys::BACKSPACE:
      return numeric_backspace();
    case keys::DEL:
      if (is_integer(cursor_))
        pull_integer(cursor_);
      else
        delete_decimal(cursor_);
      return Outcome::Handled;
    case keys::HOME:
      cursor_ = first_editable();
      return Outcome::Handled;
    case keys::END:
      cursor_ = last_editable();
      return Outcome::Handled;
    case keys::LEFT: {
      int p = prev_editable(cursor_);
      if (p >= 0) cursor_ = p;
      return Outcome::Handled;
    }
    case keys::RIGHT: {
      int p = next_editable(cursor_);
      if (p >= 0) cursor_ = p;
      return Outcome::Handled;
    }
    case keys::TAB: {
      int target = (cursor_ / 8 + 1) * 8;
      // A stop may fall on the point: with eight integer digits, Tab from 3 aims at 8, the point,
      // and lands on 9, the first decimal.
      int p = editable(target) ? target : next_editable(target);
      cursor_ = p >= 0 ? p : last_editable();
      return Outcome::Handled;
    }
    case keys::SHIFT_TAB: {
      int target = cursor_ % 8 ? cursor_ - cursor_ % 8 : cursor_ - 8;
      // Searches leftward instead, so in that same field Shift-Tab from 10 aims at 8 and lands on
      // 7. A target before the field gives the first editable position.
      int p = target < 0 ? -1 : (editable(target) ? target : prev_editable(target));
      cursor_ = p >= 0 ? p : first_editable();
      return Outcome::Handled;
    }
    case keys::CTRL_HOME:
      // Decimals become blanks here, not zeros; parse_edited reads both as 0.
      for (int p = 0; p < width_; ++p)
        if (editable(p)) text_[p] = ' ';
      negative_ = false;
      if (pic_.sign) text_[width_ - 1] = ' ';
      cursor_ = units();
      return Outcome::Handled;
    case keys::CTRL_END:
      for (int p = cursor_; p < width_; ++p)
        if (editable(p)) text_[p] = ' ';
      return Outcome::Handled;
    default:
      break;
  }
  if (ch < 0) return Outcome::NotMine;
  if (ch == '-' || ch == '+') {
    // The sign is kept in negative_ even when the picture has no position to show it; parse_edited
    // takes it from there.
    negative_ = ch == '-';
    if (pic_.sign) text_[width_ - 1] = negative_ ? '-' : ' ';
    return Outcome::Complete;
  }
  if (ch == '.') {
    if (decimals_ == 0) return Outcome::Beep;
    cursor_ = integer_ + 1;
    return Outcome::Handled;
  }
  const char digit = ch == ' ' ? '0' : static_cast<char>(ch);
  if (!is_digit(digit)) return Outcome::Beep;
  return type_digit(digit);
}

Outcome EntryEditor::type_digit(char digit) {
  if (is_integer(cursor_)) {
    // Overwriting moves on, and from the units digit next_editable skips the point to the first
    // decimal.
    if (!insert_ && !entering_) {
      text_[cursor_] = digit;
      int p = next_editable(cursor_);
      if (p >= 0) cursor_ = p;
      return Outcome::Handled;
    }
    if (is_significant(text_[0])) return Outcome::Beep;  // the leading digit would be lost
    // Only the positions up to the cursor shift, and the cursor stays, so the next digit enters at
    // the same place.
    for (int p = 0; p < cursor_; ++p) text_[p] = text_[p + 1];
    text_[cursor_] = digit;
    return Outcome::Handled;
  }
  const int last = integer_ + decimals_;
  if (insert_) {
    if (is_significant(text_[last])) return Outcome::Beep;  // the last decimal would be lost
    // Runs from the right end down, so each decimal is copied before it is overwritten.
    for (int p = last; p > cursor_; --p) text_[p] = text_[p - 1];
  }
  text_[cursor_] = digit;
  // On the last decimal the cursor stays: with two decimals, .123 gives .13 in overwrite mode,
  // while insert mode refuses the 3.
  if (cursor_ < last) ++cursor_;
  return Outcome::Handled;
}

Outcome EntryEditor::numeric_backspace() {
  // From the second decimal of 12.50 this gives 12.00 with the cursor on the first decimal; the
  // next Backspace moves to the units digit and gives 1.00.
  if (is_decimal(cursor_) && cursor_ > integer_ + 1) {
    delete_decimal(cursor_ - 1);
    --cursor_;
    return Outcome::Handled;
  }
  if (is_decimal(cursor_)) {  // first decimal: back to the units digit
    if (integer_ == 0) return Outcome::Handled;
    cursor_ = units();
  }
  pull_integer(cursor_);
  return Outcome::Handled;
}

// Digits right of `at` stay where they are: taking the 2 out of 125 leaves 15.
void EntryEditor::pull_integer(int at) {
  for (int p = at; p > 0; --p) text_[p] = text_[p - 1];
  text_[0] = ' ';
}

void EntryEditor::delete_decimal(int at) {
  const int last = integer_ + decimals_;
  for (int p = at; p < last; ++p) text_[p] = text_[p + 1];
  // The freed place takes a 0, so .75 without its 7 becomes .50.
  text_[last] = '0';
}

// --- numbers ------------------------------------------------------------------

double parse_edited(const picture::Picture& pic, const std::string& text, bool negative) {
  std::string digits;
  const int integer = pic.integer;
  // Blanks and fill characters are skipped wherever they stand, so a gap closes up: 1, blank, 5
  // reads as 15.
  for (int p = 0; p < integer && p < static_cast<int>(text.size()); ++p)
    if (is_digit(text[p])) digits.push_back(text[p]);
  if (digits.empty()) digits.push_back('0');
  if (pic.decimals > 0) {
    digits.push_back('.');
    for (int p = integer + 1; p <= integer + pic.decimals; ++p) {
      char c = p < static_cast<int>(text.size()) ? text[p] : ' ';
      digits.push_back(is_digit(c) ? c : '0');
    }
  }
  double value = std::strtod(digits.c_str(), nullptr);
  if (negative) value = -value;
  return picture::round_to(pic, value);
}

std::string render_number(const picture::Picture& pic, double value) {
  std::string text = picture::format(pic, value);
  // Tested after rounding, so a small negative value that rounds to zero gets no minus. With no
  // free blank in front, the digits appear without one.
  if (!pic.sign && picture::round_to(pic, value) < 0) {
    std::size_t first = text.find_first_not_of(' ');
    if (first != std::string::npos && first > 0 && text[first] != '*') text[first - 1] = '-';
  }
  return text;
}

double parse_edited_date(const std::string& text, double previous) {
  if (text.find_first_not_of(' ') == std::string::npos) return 0;
  // Two positions each: month 1-2, day 4-5, year 7-8; a blank counts as 0.
  auto two_digits = [&](std::size_t at) {
    int n = 0;
    for (std::size_t p = at; p < at + 2; ++p) {
      const char c = p < text.size() ? text[p] : ' ';
      // The -1 fails the range test below, so a stray character leads to `previous`.
      if (c != ' ' && !is_digit(c)) return -1;
      n = n * 10 + (c == ' ' ? 0 : c - '0');
    }
    return n;
  };
  const int month = two_digits(0), day = two_digits(3), year = two_digits(6);
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0) return previous;
  const long before = previous >= 1 ? std::lround(previous) : 0;
  // 19850101 gives 1985, then 19, then 1900; with that date before, 12/31/99 becomes 19991231.
  const long century = before >= 10000 ? before / 10000 / 100 * 100 : 2000;
  return static_cast<double>((century + year) * 10000L + month * 100L + day);
}

// --- choices ------------------------------------------------------------------

namespace {

bool columns_overlap(const Choice& a, const Choice& b) {
  // Both ends count: a choice at column 5 of width 3 covers 5 to 7 and overlaps one starting at 7,
  // not at 8.
  return a.col <= b.col + b.width - 1 && b.col <= a.col + a.width - 1;
}

// Of the candidates accepted by `take`, the one with the best (lowest) score.
template <typename Take, typename Score>
int best_choice(const std::vector<Choice>& choices, int from, Take take, Score score) {
  int best = -1;
  long best_score = std::numeric_limits<long>::max();
  for (int j = 0; j < static_cast<int>(choices.size()); ++j) {
    if (j == from || !take(choices[j])) continue;
    long s = score(choices[j]);
    // Strictly less, so on equal scores the choice earlier in the list wins.
    if (s < best_score) {
      best = j;
      best_score = s;
    }
  }
  return best;
}

}  // namespace

int vertical_neighbour(const std::vector<Choice>& choices, int from, int dir, bool wrap) {
  const Choice& cur = choices[from];
  auto col_distance = [&](const Choice& c) { return static_cast<long>(std::abs(c.col - cur.col)); };
  auto on_side = [&](const Choice& c) {
    return columns_overlap(c, cur) && (c.row - cur.row) * dir > 0;
  };
  // Nearest row first, then nearest column.
  int j = best_choice(choices, from, on_side, [&](const Choice& c) {
    // A row weighs 1000 columns: one row away and 20 columns aside scores 1020 and beats two rows
    // away in the same column, 2000.
    return std::abs(c.row - cur.row) * 1000L + col_distance(c);
  });
  if (j >= 0 || !wrap) return j;
  auto other_side = [&](const Choice& c) {
    return columns_overlap(c, cur) && (c.row - cur.row) * dir < 0;
  };
  // Wrapping: the farthest row on the other side.
  return best_choice(choices, from, other_side, [&](const Choice& c) {
    // The negative row part makes the farthest row lowest (five rows -5000, one row -1000), while
    // the column distance still favours the nearest column.
    return -std::abs(c.row - cur.row) * 1000L + col_distance(c);
  });
}

int horizontal_neighbour(const std::vector<Choice>& choices, int from, int dir) {
  const Choice& cur = choices[from];
  auto same_row = [&](const Choice& c) { return c.row == cur.row; };
  int j = best_choice(
      choices, from, [&](const Choice& c) { return same_row(c) && (c.col - cur.col) * dir > 0; },
      [&](const Choice& c) { return static_cast<long>(std::abs(c.col - cur.col)); });
  if (j >= 0) return j;
  // With choices at columns 5, 20 and 40, going right from 40 scores -35 for column 5 and -20 for
  // column 20, so column 5 is reached.
  j = best_choice(
      choices, from, [&](const Choice& c) { return same_row(c) && (c.col - cur.col) * dir < 0; },
      [&](const Choice& c) { return -static_cast<long>(std::abs(c.col - cur.col)); });
  return j >= 0 ? j : from;
}

int search_choice(const std::vector<Choice>& choices, int from, char ch) {
  const int n = static_cast<int>(choices.size());
  const char wanted = to_upper(ch);
  for (int step = 1; step <= n; ++step) {
    // Of three choices, from index 1 the order is 2, 0, 1. An empty list skips the loop, so there
    // is no division by zero.
    int j = (from + step) % n;
    const std::string& t = choices[j].text;
    std::size_t first = t.find_first_not_of(' ');
    if (first != std::string::npos && to_upper(t[first]) == wanted) return j;
  }
  return -1;
}

}  // namespace screen::detail
