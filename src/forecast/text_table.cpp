/*
 * Lays out forecast lines as text columns of fixed width in a Chunked buffer. TextTable writes the
 * heading when constructed; line() then appends the label, the figures and the mark, trims the end
 * and converts the result to UTF-8. Widths are counted in bytes, which holds only while the line
 * is still in CP437, so conversion comes after all padding.
 */
#include "forecast/text_table.h"

#include <algorithm>
#include <cstring>

#include "platform/cp437/cp437.h"

namespace forecast {

namespace {

constexpr int kAmount = 14;  // a blank, then up to -9999999999.99
// The item label adds up to this: 5 + 1 + 5 + 1 + 5 + 1 + 1 + 1 + 18 = 38. Another field width in
// append_label needs another value here.
constexpr std::size_t kLabel = 38;

// The text as a C string has it: up to its first NUL, as printf's %s reads it.
std::string_view as_c_string(const std::string& s) { return {s.c_str(), std::strlen(s.c_str())}; }

// printf's %-*s: the text, then blanks up to the width; never cut.
void append_left(std::string& out, std::string_view s, std::size_t width) {
  out += s;
  if (s.size() < width) out.append(width - s.size(), ' ');
}

// printf's %*d.
void append_right(std::string& out, int n, std::size_t width) {
  const std::size_t start = out.size();
  append_int(out, n);
  const std::size_t length = out.size() - start;
  // The digits are already at the end of out, so the blanks are put in before them: 42 in width 5
  // becomes three blanks and 42.
  if (length < width) out.insert(start, width - length, ' ');
}

// The label cut or blank-padded to exactly kLabel columns.
void append_total_label(std::string& out, const Line& l, const char* what) {
  const std::size_t start = out.size();
  out.append(l.job, 0, 5);
  // Pads the job number, cut to five characters above, back to five: "12" gets three blanks.
  out.append(start + 5 - out.size(), ' ');
  out += what;
  out += l.type;
  out.resize(start + kLabel, ' ');
}

void append_label(std::string& out, const Line& l) {
  switch (l.kind) {
    case Line::Kind::Item:
      append_left(out, as_c_string(l.job), 5);
      out += ' ';
      append_right(out, l.item, 5);
      out += ' ';
      append_right(out, l.sub, 5);
      out += ' ';
      append_left(out, as_c_string(l.type), 1);
      out += ' ';
      append_left(out, as_c_string(l.descr), 18);
      return;
    case Line::Kind::TypeTotal:
      append_total_label(out, l, "   total of type ");
      return;
    case Line::Kind::JobTotal:
      append_total_label(out, l, "   total of the job");
      return;
  }
}

// Adds exactly `width` characters in each case, so the columns after it stay aligned. In width 6
// with two decimals 12.5 becomes a blank and 12.50, while 1234.56 needs seven characters and turns
// into six asterisks.
void append_column(std::string& out, Figure f, int width, int decimals) {
  const auto w = static_cast<std::size_t>(width);
  if (!f) {
    out.append(w, ' ');
    return;
  }
  char text[numbers::kCharsMax];
  // fixed_chars returns the end of what it wrote, and the difference is the length; the buffer is
  // not read as a C string.
  const auto n = static_cast<std::size_t>(numbers::fixed_chars(text, *f, decimals) - text);
  if (n > w) {
    out.append(w, '*');
    return;
  }
  out.append(w - n, ' ');
  out.append(text, n);
}

// Right-aligned like the figures below it. A name wider than its column is not cut and would push
// the later headings to the right.
void append_heading(std::string& out, const char* name, int width) {
  const std::size_t n = std::strlen(name);
  if (n < static_cast<std::size_t>(width)) out.append(static_cast<std::size_t>(width) - n, ' ');
  out += name;
}

// The line from `start` on, laid out in CP437 bytes (one a column), made
// UTF-8 for the terminal.
void as_utf8_from(std::string& out, std::size_t start) {
  const std::string_view line(out.data() + start, out.size() - start);
  // A line of plain ASCII is the same in both encodings and stays as it is.
  if (std::none_of(line.begin(), line.end(), [](char c) { return c & 0x80; })) return;
  // The converted text is built apart, because line is a view into out and must stay valid until
  // it has been read.
  std::string text;
  cp437::append_text_as_utf8(text, line);
  out.replace(start, out.size() - start, text);
}

}  // namespace

std::string column(Figure f, int width, int decimals) {
  std::string out;
  append_column(out, f, width, decimals);
  return out;
}

// The widths here must match those in line(), column by column: 7 for the share done, 6 for the
// CPI and two more than kAmount for the estimate at completion.
TextTable::TextTable(Chunked& out) : out_(out) {
  std::string& text = out_.text();
  const std::size_t start = text.size();
  text += "JOB    ITEM   SUB T DESCRIPTION";
  text.resize(start + kLabel, ' ');
  append_heading(text, "ESTIMATE", kAmount);
  append_heading(text, "ACTUAL", kAmount);
  append_heading(text, "DONE", 7);
  append_heading(text, "EARNED", kAmount);
  append_heading(text, "AT COMPLETION", kAmount + 2);
  append_heading(text, "TO COMPLETE", kAmount);
  append_heading(text, "VARIANCE", kAmount);
  append_heading(text, "CPI", 6);
  text += '\n';
}

void TextTable::line(const Line& l) {
  std::string& out = out_.text();
  const std::size_t start = out.size();
  const ItemFigures& f = l.figures;
  append_label(out, l);
  append_column(out, f.bac, kAmount, 2);
  append_column(out, f.ac, kAmount, 2);
  if (l.kind == Line::Kind::Item) {
    append_column(out, f.pc, 7, 3);
  } else {
    // Totals show no share done; the blanks keep the columns after it in place.
    out.append(7, ' ');
  }
  append_column(out, f.ev, kAmount, 2);
  append_column(out, f.eac, kAmount + 2, 2);
  append_column(out, f.etc, kAmount, 2);
  append_column(out, f.vac, kAmount, 2);
  append_column(out, f.cpi, 6, 2);
  // Added before the trim below, which thus removes trailing blanks only from lines without the
  // mark. The trim stops at start and cannot reach into earlier lines.
  if (l.over()) out += "  OVER";
  while (out.size() > start && out.back() == ' ') out.pop_back();
  as_utf8_from(out, start);
  out += '\n';
  // A blank line sets the next job apart.
  if (l.kind == Line::Kind::JobTotal) out += '\n';
  out_.line_done();
}

std::string text_table(const std::vector<Line>& lines) {
  Chunked out;
  TextTable table(out);
  for (const Line& l : lines) table.line(l);
  // Moves the string out of the local buffer instead of copying it; the table needs no closing
  // step.
  return std::move(out.text());
}

}  // namespace forecast
