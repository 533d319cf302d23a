/*
 * Builds CSV or JSON rows in one string and hands it to the Output whenever a finished row has
 * brought it to 64 KiB. A value first goes through next_field, which writes what separates it from
 * the one before, and then appends its own bytes. Callers give a row's values in column order,
 * close the row with end_row, and call finish after the last one: until then the remainder stays
 * in the buffer. Committing the Output is left to the caller.
 */
#include "commands/row_writer.h"

#include <array>
#include <cassert>
#include <cmath>

#include "platform/cp437/cp437.h"
#include "platform/numbers/number_chars.h"

namespace commands {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Each CP437 byte's UTF-8 bytes, as cp437_to_utf8 writes them.
struct Utf8Of {
  std::array<std::array<char, 4>, 256> bytes{};
  std::array<unsigned char, 256> size{};
  Utf8Of() {
    for (int b = 0; b < 256; ++b) {
      const std::string s = cp437_to_utf8(std::string(1, static_cast<char>(b)));
      assert(s.size() <= 4);
      size[b] = static_cast<unsigned char>(s.size());
      for (std::size_t i = 0; i < s.size(); ++i) bytes[b][i] = s[i];
    }
  }
};

const Utf8Of& utf8_of() {
  // Built on the first call and kept, so the 256 conversions are done once.
  static const Utf8Of table;
  return table;
}

void append_utf8(std::string& out, std::string_view cp437_text) {
  const Utf8Of& table = utf8_of();
  for (const char c : cp437_text) {
    const auto b = static_cast<unsigned char>(c);
    out.append(table.bytes[b].data(), table.size[b]);
  }
}

bool has_byte_above_ascii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

}  // namespace

RowWriter::RowWriter(Output& out, Format format, const std::vector<std::string>& columns)
    : out_(out), format_(format) {
  if (format_ == Format::Json) {
    for (std::size_t i = 0; i < columns.size(); ++i)
      keys_.push_back((i ? "," : "") + json_string(columns[i]) + ":");
    buffer_ = "[";
    return;
  }
  // CSV never reads the keys' text, but their count is what next_field and end_row assert the
  // row's fields against.
  keys_.resize(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i)
    buffer_ += (i ? "," : "") + csv_field(columns[i]);
  buffer_ += "\r\n";
}

void RowWriter::next_field() {
  assert(field_ < keys_.size());
  if (format_ == Format::Json) {
    // rows_ counts finished rows, so only a later row puts a comma before its brace. With columns
    // A and B, a first row of 1 and 2 becomes {"A":1,"B":2}, the inner comma coming from the
    // second key.
    if (field_ == 0) buffer_ += rows_ ? ",\n{" : "\n{";
    buffer_ += keys_[field_];
  } else if (field_ > 0) {
    buffer_ += ',';
  }
  ++field_;
}

// The field written from `start` on, quoted when csv_field would quote it.
void RowWriter::quote_csv_from(std::size_t start) {
  const std::string_view field(buffer_.data() + start, buffer_.size() - start);
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return;
  // The copy must come before the resize: field is a view into the very bytes that are cut off. A
  // field a,b is taken out and put back as "a,b".
  const std::string quoted = csv_field(std::string(field));
  buffer_.resize(start);
  buffer_ += quoted;
}

// A character below 0x80 as json_string writes it: the two-character
// escapes, \u00XX for the other control characters, the rest as it is.
void RowWriter::json_char(char c) {
  static const char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      buffer_ += "\\\"";
      return;
    case '\\':
      buffer_ += "\\\\";
      return;
    case '\b':
      buffer_ += "\\b";
      return;
    case '\f':
      buffer_ += "\\f";
      return;
    case '\n':
      buffer_ += "\\n";
      return;
    case '\r':
      buffer_ += "\\r";
      return;
    case '\t':
      buffer_ += "\\t";
      return;
    default:
      if (static_cast<unsigned char>(c) >= 0x20) {
        buffer_ += c;
        return;
      }
      buffer_ += "\\u00";
      buffer_ += kHex[(c >> 4) & 0xF];
      buffer_ += kHex[c & 0xF];
  }
}

void RowWriter::cp437_text(std::string_view text) {
  next_field();
  if (format_ == Format::Csv) {
    const std::size_t start = buffer_.size();
    append_utf8(buffer_, text);
    quote_csv_from(start);
    return;
  }
  // Letters above 0x7F need no escape in JSON: their UTF-8 bytes go as they are.
  const Utf8Of& table = utf8_of();
  buffer_ += '"';
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      json_char(c);
    } else {
      buffer_.append(table.bytes[b].data(), table.size[b]);
    }
  }
  buffer_ += '"';
}

void RowWriter::text(std::string_view utf8) {
  next_field();
  if (format_ == Format::Csv) {
    const std::size_t start = buffer_.size();
    buffer_ += utf8;
    quote_csv_from(start);
  } else if (has_byte_above_ascii(utf8)) {
    buffer_ += json_string(std::string(utf8));  // which checks that it is UTF-8
  } else {
    buffer_ += '"';
    for (const char c : utf8) json_char(c);
    buffer_ += '"';
  }
}

void RowWriter::number(double v) {
  next_field();
  if (!std::isfinite(v)) {
    // JSON has no notation for NaN or infinity.
    buffer_ += format_ == Format::Json ? "null" : number_text(v);
    return;
  }
  char at[numbers::kCharsMax];
  buffer_.append(at, numbers::shortest_chars(at, v));
}

void RowWriter::blank() {
  next_field();
  // In CSV the comma from next_field, if there is one, is all an empty field needs.
  if (format_ == Format::Json) buffer_ += "null";
}

void RowWriter::end_row() {
  assert(field_ == keys_.size());
  buffer_ += format_ == Format::Json ? "}" : "\r\n";
  field_ = 0;
  ++rows_;
  // Tested only between rows, so a chunk handed on here ends with a whole row and may exceed 64
  // KiB by part of the last one.
  if (buffer_.size() >= kChunk) {
    out_.write(buffer_);
    buffer_.clear();
  }
}

void RowWriter::finish() {
  assert(field_ == 0);
  // With no rows the bracket closes at once, giving [] on one line.
  if (format_ == Format::Json) buffer_ += rows_ ? "\n]\n" : "]\n";
  out_.write(buffer_);
  buffer_.clear();
}

}  // namespace commands
