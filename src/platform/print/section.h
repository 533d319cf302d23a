#pragma once
// Sections of a report layout: fixed text with fields at a line and column.
//
// The bytes of a section: each line is sent at its full width (trailing blanks
// included) and ended by LF; a blank line (width 0) is the bare LF. A CR
// follows an LF when the next line of the section carries characters, and
// after the last line; then the section ends with one more CR. A section
// without lines is a single CR. Lines and columns count from 1; a column counts
// from the CR that starts its line.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/picture/picture.h"

namespace print {

struct Date {
  int year = 0;
  int month = 1;
  int day = 1;
};

// A field the report stores a number into. It keeps the number only as its
// printed text; reading it gives the rounded number that text shows (with the
// sign an unsigned picture hides, and the size of a number shown as asterisks).
class Computed {
 public:
  explicit Computed(picture::Picture p);
  void store(double value);
  // target := target + value, in double precision, then rounded again.
  void add(double value) { store(value_ + value); }
  // For a field with the date picture.
  void store_date(const Date& d);
  double value() const { return value_; }
  const std::string& text() const { return text_; }
  const picture::Picture& pic() const { return pic_; }

 private:
  picture::Picture pic_;
  double value_ = 0;
  Date date_{0, 0, 0};  // the date last stored, when the field holds one
  std::string text_;
};

class Section {
 public:
  // The width of each line in characters; 0 for a blank line. An empty list
  // makes a section without lines (a single CR).
  explicit Section(std::vector<int> line_widths = {});
  Section(Section&&) = default;
  Section& operator=(Section&&) = default;

  // Literal text of the layout. Throws std::logic_error when it does not fit
  // its line, as do the field adders below: a layout is fixed when it is built.
  Section& text(int line, int column, std::string_view literal);
  Section& repeat(int line, int column, int count, char c);

  // A string source field: the variable's bytes, copied when the section is
  // printed. The variable must outlive the section.
  Section& source_text(int line, int column, const char* bytes, int width);
  template <class Text>
  Section& source(int line, int column, const Text& var) {
    return source_text(line, column, var.data(), static_cast<int>(var.size()));
  }
  // Numeric source fields, formatted by their picture when printed.
  Section& source(int line, int column, const picture::Picture& p, const int16_t& var);
  Section& source(int line, int column, const picture::Picture& p, const double& var);

  // A computed field; the reference stays valid as long as the section.
  Computed& computed(int line, int column, const picture::Picture& p);

  int lines() const { return static_cast<int>(widths_.size()); }
  // The number of bytes render appends.
  std::size_t size() const { return bytes_.size(); }

  // Appends the section's bytes, with its fields filled now.
  void render(std::string& out) const;
  // The same into at[0..size()).
  void render_at(char* at) const;

 private:
  struct Field {
    enum class Kind { Text, Short, Real, Computed };
    Kind kind;
    int line;
    int column;
    int width;
    picture::Picture pic;
    const void* var;  // bytes, int16_t, double or Computed
  };
  // Where each field goes in bytes_, in the order of fields_: what render
  // reads for every line it prints, kept small.
  struct Slot {
    std::size_t offset;
    std::size_t width;
    const char* text;  // the bytes of a string source field; nullptr for the others
  };
  void check_fits(int line, int column, int width) const;
  void add_field(Field f);
  void fill(const Field& f, char* at) const;

  std::vector<int> widths_;
  std::string bytes_;                     // the section's bytes with its literal text
  std::vector<std::size_t> line_offset_;  // where each line starts in bytes_
  std::vector<Field> fields_;
  std::vector<Slot> slots_;
  std::vector<std::unique_ptr<Computed>> computed_;
};

}  // namespace print
