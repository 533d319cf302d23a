#pragma once
// Reads CSV as RFC 4180 writes it (quoted fields with doubled quotes and line
// breaks inside them), with CRLF or LF line ends and an optional UTF-8
// byte-order mark, each row with the line it starts on. The rows are read
// one at a time from a stream, so that a file of any length takes the
// memory of its longest row.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace commands {

struct CsvRow {
  long line = 0;  // 1 for the first line of the file
  std::vector<std::string> fields;
};

class CsvReader {
 public:
  // Reads `in` from where it stands; it stays open, the caller's.
  CsvReader(std::FILE* in, char separator = ',');
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // The next row that holds a record (a blank line holds none), its fields
  // parted by the separator; false at the end of the text, or at an error:
  // a quote not closed, or a quoted field followed by anything but the
  // separator or a line end (error() then tells it, at error_line()), or a
  // failed read (read_failed()).
  bool next(CsvRow& row);

  const std::optional<std::string>& error() const { return error_; }
  long error_line() const { return error_line_; }
  bool read_failed() const { return read_failed_; }

 private:
  int peek(std::size_t ahead = 0);
  bool fill(std::size_t need);
  bool at_end() { return peek() == kEnd; }
  char take() { return buffer_[at_++]; }
  bool is_line_end();
  bool read_row(CsvRow& row);
  bool read_quoted(std::string& field);
  bool fail(const std::string& message);

  static constexpr int kEnd = -1;
  std::FILE* in_;
  char separator_;
  std::vector<char> buffer_;
  std::size_t at_ = 0;   // the next byte in buffer_
  std::size_t end_ = 0;  // one past the last byte read into buffer_
  long line_ = 1;
  std::optional<std::string> error_;
  long error_line_ = 0;
  bool read_failed_ = false;
};

// The separator a spreadsheet chose: ';' when the first line has semicolons
// and no commas (as spreadsheets write CSV where the comma is the decimal
// mark), ',' otherwise. Reads the first line and puts `in` back where it
// was; `in` must be seekable.
char separator_of(std::FILE* in);

}  // namespace commands
