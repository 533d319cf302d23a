/*
 * Formats rows of values as CSV or JSON and writes each to the Output as soon as it is built. The
 * constructor writes the header or opening bracket, so finish must follow the last row to close a
 * JSON array. RowWriter uses the same two quoting functions, so a change to them alters its output
 * too.
 */
#include "commands/table_writer.h"

#include <cassert>
#include <cmath>
#include <nlohmann/json.hpp>

namespace commands {

std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    // An inner quote is written twice: a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string json_string(const std::string& text) {
  // Text made by cp437_to_utf8 is always valid UTF-8.
  return nlohmann::json(text).dump();
}

TableWriter::TableWriter(Output& out, Format format, std::vector<std::string> columns, bool bom)
    : out_(out), format_(format), columns_(std::move(columns)) {
  if (format_ == Format::Json) {
    out_.write("[");
    return;
  }
  // The mark has to be the first bytes of the output; JSON has returned above and never gets one.
  if (bom) out_.write("\xEF\xBB\xBF");
  std::string header;
  for (std::size_t i = 0; i < columns_.size(); ++i)
    header += (i ? "," : "") + csv_field(columns_[i]);
  out_.write(header + "\r\n");
}

void TableWriter::row(const std::vector<Value>& values) {
  assert(values.size() == columns_.size());
  line_.clear();
  if (format_ == Format::Csv) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) line_ += ',';
      const Value& v = values[i];
      line_ += v.is_text ? csv_field(v.text) : number_text(v.number);
    }
    line_ += "\r\n";
  } else {
    // The comma goes before a row, not after it, because row cannot know whether another follows.
    line_ += rows_ ? ",\n{" : "\n{";
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) line_ += ',';
      const Value& v = values[i];
      line_ += json_string(columns_[i]) + ':';
      if (v.is_text) {
        line_ += json_string(v.text);
      } else {
        line_ += std::isfinite(v.number) ? number_text(v.number) : "null";
      }
    }
    line_ += '}';
  }
  out_.write(line_);
  ++rows_;
}

void TableWriter::finish() {
  if (format_ == Format::Json) out_.write(rows_ ? "\n]\n" : "]\n");
}

}  // namespace commands
