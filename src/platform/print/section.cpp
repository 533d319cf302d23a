/*
 * Builds a block of printer lines once as a byte template, then stamps current values into copies
 * of it. The constructor lays out blank lines with their line ends, literals are written into the
 * template itself, and each source or computed field records a position and the address its value
 * is read from. Rendering copies the template and overwrites the recorded positions, so a field
 * shows what its variable holds at render time, not at declaration.
 */
#include "platform/print/section.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace print {

Computed::Computed(picture::Picture p) : pic_(p) { store(0); }

void Computed::store(double value) {
  // Forgets the last date, so that storing it again after a number rewrites the text and is not
  // skipped as unchanged.
  date_ = Date{0, 0, 0};
  text_ = picture::format(pic_, value);
  // A numeric value is kept as shown: with two decimals, 1.005 is held as 1.01.
  value_ = pic_.kind == picture::Picture::Kind::Numeric ? picture::round_to(pic_, value) : value;
}

void Computed::store_date(const Date& d) {
  // Refreshed after every line: mostly unchanged.
  if (d.day == date_.day && d.month == date_.month && d.year == date_.year) return;
  date_ = d;
  text_ = picture::format_date(d.year, d.month, d.day);
  value_ = d.year * 10000.0 + d.month * 100.0 + d.day;
}

Section::Section(std::vector<int> line_widths) : widths_(std::move(line_widths)) {
  for (std::size_t i = 0; i < widths_.size(); ++i) {
    line_offset_.push_back(bytes_.size());
    bytes_.append(static_cast<std::size_t>(widths_[i]), ' ');
    bytes_ += '\n';
    // Widths 3, 0, 2 give three blanks, LF, LF, CR, two blanks, LF, CR, CR: no return is spent
    // before an empty line.
    bool next_carries = i + 1 < widths_.size() && widths_[i + 1] > 0;
    if (next_carries || i + 1 == widths_.size()) bytes_ += '\r';
  }
  bytes_ += '\r';
}

void Section::check_fits(int line, int column, int width) const {
  // Columns count from 1: in a line of 10, width 3 fits at column 8 (7 + 3 = 10) but not at 9.
  if (line < 1 || line > lines() || column < 1 || width < 0 ||
      column - 1 + width > widths_[line - 1]) {
    throw std::logic_error("report layout: a field at line " + std::to_string(line) + ", column " +
                           std::to_string(column) + " does not fit its line");
  }
}

Section& Section::text(int line, int column, std::string_view literal) {
  check_fits(line, column, static_cast<int>(literal.size()));
  // Swaps equal lengths, so the recorded offsets stay right.
  bytes_.replace(line_offset_[line - 1] + (column - 1), literal.size(), literal);
  return *this;
}

Section& Section::repeat(int line, int column, int count, char c) {
  return text(line, column, std::string(static_cast<std::size_t>(count), c));
}

Section& Section::source_text(int line, int column, const char* bytes, int width) {
  check_fits(line, column, width);
  // Only the pointer is kept: width bytes must be readable there at every render, and no
  // terminator is looked for.
  add_field({Field::Kind::Text, line, column, width, picture::Picture::string(width), bytes});
  return *this;
}

Section& Section::source(int line, int column, const picture::Picture& p, const int16_t& var) {
  check_fits(line, column, p.width());
  // Holds the address of var, which must outlive the section's last render.
  add_field({Field::Kind::Short, line, column, p.width(), p, &var});
  return *this;
}

Section& Section::source(int line, int column, const picture::Picture& p, const double& var) {
  check_fits(line, column, p.width());
  add_field({Field::Kind::Real, line, column, p.width(), p, &var});
  return *this;
}

Computed& Section::computed(int line, int column, const picture::Picture& p) {
  check_fits(line, column, p.width());
  // Allocated separately, so the returned reference and the field's pointer survive growth of
  // computed_.
  computed_.push_back(std::make_unique<Computed>(p));
  add_field({Field::Kind::Computed, line, column, p.width(), p, computed_.back().get()});
  return *computed_.back();
}

void Section::fill(const Field& f, char* at) const {
  switch (f.kind) {
    case Field::Kind::Text:
      std::memcpy(at, f.var, static_cast<std::size_t>(f.width));
      return;
    case Field::Kind::Short: {
      std::string s = picture::format(f.pic, *static_cast<const int16_t*>(f.var));
      std::memcpy(at, s.data(), s.size());
      return;
    }
    case Field::Kind::Real: {
      std::string s = picture::format(f.pic, *static_cast<const double*>(f.var));
      std::memcpy(at, s.data(), s.size());
      return;
    }
    case Field::Kind::Computed: {
      const std::string& s = static_cast<const Computed*>(f.var)->text();
      // A stored date has eight characters whatever the picture, so a narrower field takes only
      // the first ones.
      std::memcpy(at, s.data(), std::min(s.size(), static_cast<std::size_t>(f.width)));
      return;
    }
  }
}

void Section::add_field(Field f) {
  const std::size_t offset = line_offset_[f.line - 1] + (f.column - 1);
  const char* text = f.kind == Field::Kind::Text ? static_cast<const char*>(f.var) : nullptr;
  // Pushed in step with fields_: render_at uses one index for both.
  slots_.push_back({offset, static_cast<std::size_t>(f.width), text});
  fields_.push_back(std::move(f));
}

void Section::render(std::string& out) const {
  const std::size_t start = out.size();
  out.resize(start + bytes_.size());
  render_at(out.data() + start);
}

void Section::render_at(char* base) const {
  std::memcpy(base, bytes_.data(), bytes_.size());
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Slot& slot = slots_[i];
    if (slot.text) {
      std::memcpy(base + slot.offset, slot.text, slot.width);
    } else {
      fill(fields_[i], base + slot.offset);
    }
  }
}

}  // namespace print
