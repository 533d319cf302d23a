#pragma once
// Rows of named values as CSV (RFC 4180: a header row, CRLF line ends,
// fields with a comma, a quote or a line break quoted and their quotes
// doubled; a byte-order mark only when asked) or as JSON (an array of
// objects, numbers in their shortest form, a number not finite as null).
#include <string>
#include <vector>

#include "commands/fields.h"
#include "commands/output.h"

namespace commands {

enum class Format { Csv, Json };

class TableWriter {
 public:
  TableWriter(Output& out, Format format, std::vector<std::string> columns, bool bom = false);
  void row(const std::vector<Value>& values);
  // Ends the table (the JSON array's bracket).
  void finish();

 private:
  Output& out_;
  Format format_;
  std::vector<std::string> columns_;
  long rows_ = 0;
  std::string line_;
};

std::string csv_field(const std::string& text);
std::string json_string(const std::string& text);

}  // namespace commands
