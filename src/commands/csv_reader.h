#pragma once
// Reads CSV as RFC 4180 writes it (quoted fields with doubled quotes and line
// breaks inside them), with CRLF or LF line ends and an optional UTF-8
// byte-order mark, each row with the line it starts on.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace commands {

struct CsvRow {
  long line = 0;  // 1 for the first line of the file
  std::vector<std::string> fields;
};

// Every row of the text, its fields parted by `separator`; an error text
// (with its line) when a quote is not closed or a quoted field is followed by
// anything but the separator or a line end.
struct CsvResult {
  std::vector<CsvRow> rows;
  std::optional<std::string> error;
  long error_line = 0;
};
CsvResult read_csv(std::string_view text, char separator = ',');

// The separator a spreadsheet chose: ';' when the first line has semicolons
// and no commas (as spreadsheets write CSV where the comma is the decimal
// mark), ',' otherwise.
char separator_of(std::string_view text);

}  // namespace commands
