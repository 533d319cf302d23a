#include "commands/csv_reader.h"

namespace commands {

namespace {

class Parser {
 public:
  Parser(std::string_view text, char separator) : text_(text), separator_(separator) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
  }

  CsvResult parse() {
    CsvResult result;
    while (at_ < text_.size()) {
      CsvRow row;
      row.line = line_;
      if (!read_row(row, result)) return result;
      // A blank line (a last line end, an empty line) holds no record.
      if (!(row.fields.size() == 1 && row.fields[0].empty())) result.rows.push_back(row);
    }
    return result;
  }

 private:
  bool fail(CsvResult& result, const std::string& message) {
    result.error = message;
    result.error_line = line_;
    return false;
  }

  // Ends at the line end after the row (taken), or at the end of the text.
  bool read_row(CsvRow& row, CsvResult& result) {
    for (;;) {
      std::string field;
      if (at_ < text_.size() && text_[at_] == '"') {
        if (!read_quoted(field, result)) return false;
      } else {
        while (at_ < text_.size() && text_[at_] != separator_ && text_[at_] != '\n' &&
               !(text_[at_] == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n')) {
          if (text_[at_] == '"') return fail(result, "a quote inside an unquoted field");
          field += text_[at_++];
        }
      }
      row.fields.push_back(field);
      if (at_ >= text_.size()) return true;
      if (text_[at_] == separator_) {
        ++at_;
        continue;
      }
      if (text_[at_] == '\r') ++at_;
      if (at_ < text_.size() && text_[at_] == '\n') {
        ++at_;
        ++line_;
        return true;
      }
      return fail(result, separator_ == ','
                              ? "a quoted field must end at a comma or a line end"
                              : "a quoted field must end at the separator or a line end");
    }
  }

  bool read_quoted(std::string& field, CsvResult& result) {
    ++at_;  // the opening quote
    const long start = line_;
    for (;;) {
      if (at_ >= text_.size()) {
        line_ = start;  // the line the field begins on
        return fail(result, "a quoted field is not closed");
      }
      const char c = text_[at_++];
      if (c == '"') {
        if (at_ < text_.size() && text_[at_] == '"') {
          field += '"';
          ++at_;
          continue;
        }
        return true;
      }
      if (c == '\n') ++line_;
      field += c;
    }
  }

  std::string_view text_;
  char separator_;
  std::size_t at_ = 0;
  long line_ = 1;
};

}  // namespace

CsvResult read_csv(std::string_view text, char separator) {
  return Parser(text, separator).parse();
}

char separator_of(std::string_view text) {
  const std::string_view first = text.substr(0, text.find('\n'));
  return first.find(';') != std::string_view::npos && first.find(',') == std::string_view::npos
             ? ';'
             : ',';
}

}  // namespace commands
