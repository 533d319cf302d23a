#pragma once
// Rows written field by field straight into one buffer, byte for byte as
// TableWriter writes the same values (CSV or JSON), without a string or a
// Value per field, and handed to the output in chunks of about 64 KiB: for
// a command whose rows are many and wide.
#include <string>
#include <string_view>
#include <vector>

#include "commands/output.h"
#include "commands/table_writer.h"

namespace commands {

class RowWriter {
 public:
  // Writes the CSV header row, or the JSON array's bracket.
  RowWriter(Output& out, Format format, const std::vector<std::string>& columns);

  // The row's next field, in the order of the columns:
  void cp437_text(std::string_view text);  // CP437 text, written as UTF-8
  void text(std::string_view utf8);        // text as it is
  void number(double v);                   // as number_text; JSON: null when not finite
  void blank();                            // no value: empty in CSV, null in JSON
  // REQUIRES: every column given
  void end_row();
  // Ends the table (the JSON array's bracket) and hands on the rest.
  void finish();

 private:
  void next_field();
  void quote_csv_from(std::size_t start);
  void json_char(char c);

  Output& out_;
  Format format_;
  std::vector<std::string> keys_;  // JSON: each column's "NAME": and the comma before it
  std::size_t field_ = 0;
  long rows_ = 0;
  std::string buffer_;
};

}  // namespace commands
