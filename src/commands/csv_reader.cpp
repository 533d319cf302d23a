/*
 * Splits CSV text into rows, pulling bytes through one buffer instead of loading the whole text.
 * Parsing looks ahead with peek, which refills the buffer when it runs short; take and the steps
 * of at_ only pass bytes that peek has already seen. The first parse error is kept and makes next
 * return false from then on. Since a reader reads ahead as soon as it is built, separator_of has
 * to run on the stream before that.
 */
#include "commands/csv_reader.h"

#include <cstring>

namespace commands {

namespace {
constexpr std::size_t kChunk = 65536;
}  // namespace

CsvReader::CsvReader(std::FILE* in, char separator)
    : in_(in), separator_(separator), buffer_(kChunk) {
  if (peek(0) == 0xEF && peek(1) == 0xBB && peek(2) == 0xBF) at_ += 3;
}

// Keeps at least `need` bytes past at_ in the buffer when the stream has them.
bool CsvReader::fill(std::size_t need) {
  if (end_ - at_ >= need) return true;
  // Unread bytes move to the front, so the whole buffer is free behind them. Callers need at most
  // 3 bytes, far below kChunk, so fread always has room.
  std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
  end_ -= at_;
  at_ = 0;
  while (end_ < need && !read_failed_) {
    const std::size_t n = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, in_);
    end_ += n;
    if (n == 0) {
      read_failed_ = std::ferror(in_) != 0;
      break;
    }
  }
  return end_ - at_ >= need;
}

int CsvReader::peek(std::size_t ahead) {
  if (at_ + ahead < end_) return static_cast<unsigned char>(buffer_[at_ + ahead]);
  return fill(ahead + 1) ? static_cast<unsigned char>(buffer_[at_ + ahead]) : kEnd;
}

bool CsvReader::fail(const std::string& message) {
  error_ = message;
  error_line_ = line_;
  return false;
}

// A '\r' without '\n' after it is plain text in an unquoted field.
bool CsvReader::is_line_end() { return peek() == '\n' || (peek() == '\r' && peek(1) == '\n'); }

bool CsvReader::next(CsvRow& row) {
  while (!error_ && !at_end()) {
    row.line = line_;
    row.fields.clear();
    if (!read_row(row)) return false;
    // A blank line (a last line end, an empty line) holds no record.
    if (!(row.fields.size() == 1 && row.fields[0].empty())) return !read_failed_;
  }
  return false;
}

// Ends at the line end after the row (taken), or at the end of the text.
bool CsvReader::read_row(CsvRow& row) {
  for (;;) {
    std::string field;
    if (peek() == '"') {
      if (!read_quoted(field)) return false;
    } else {
      while (!at_end() && peek() != static_cast<unsigned char>(separator_) && !is_line_end()) {
        if (peek() == '"') return fail("a quote inside an unquoted field");
        field += take();
      }
    }
    row.fields.push_back(std::move(field));
    if (at_end()) return true;
    if (peek() == static_cast<unsigned char>(separator_)) {
      // A separator at the very end still yields one more, empty field: "a," gives "a" and "".
      ++at_;
      continue;
    }
    if (peek() == '\r') ++at_;
    if (peek() == '\n') {
      ++at_;
      ++line_;
      return true;
    }
    return fail(separator_ == ',' ? "a quoted field must end at a comma or a line end"
                                  : "a quoted field must end at the separator or a line end");
  }
}

bool CsvReader::read_quoted(std::string& field) {
  ++at_;  // the opening quote
  const long start = line_;
  for (;;) {
    if (at_end()) {
      line_ = start;  // the line the field begins on
      return fail("a quoted field is not closed");
    }
    const char c = take();
    if (c == '"') {
      if (peek() == '"') {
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

char separator_of(std::FILE* in) {
  const long start = std::ftell(in);
  bool semicolon = false;
  bool comma = false;
  for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) {
    semicolon = semicolon || c == ';';
    comma = comma || c == ',';
  }
  std::clearerr(in);
  std::fseek(in, start, SEEK_SET);
  return semicolon && !comma ? ';' : ',';
}

}  // namespace commands
