#pragma once
// The raw side of forecast_bench: JOBCOST.DAT read with plain SQLite in the
// order of its sort key (one read transaction on a connection without
// mutexes, the program's own table shape), the forecast figured as it goes,
// and its bytes written by hand into a buffer that goes to the file in
// chunks of 64 KiB; the file written beside its place, synced and renamed
// over it, as the command's -o does. Numbers are written by the platform's
// own number writers (the fastest exact printf there is here), so that the
// ratio measures what lies around them. The job numbers of the bench's file
// are digits, so a plain byte comparison finds a job's end; its cost types
// are E, L, M and S, the four a job's type totals are kept for.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commands/fields.h"
#include "files_raw.h"
#include "platform/numbers/number_chars.h"

namespace raw {

namespace forecast {

using Figure = std::optional<double>;

inline Figure known(double v) { return std::isfinite(v) ? Figure(v) : std::nullopt; }
inline Figure minus(Figure a, Figure b) { return a && b ? known(*a - *b) : std::nullopt; }
inline Figure plus(Figure a, Figure b) { return a && b ? known(*a + *b) : std::nullopt; }
inline Figure over(Figure a, Figure b) { return a && b && *b != 0 ? known(*a / *b) : std::nullopt; }

inline Figure at_completion(Figure estimate, Figure actual, Figure pc) {
  if (!actual || !pc) return std::nullopt;
  // Only a positive actual measures performance; a credit forecasts as nothing spent.
  if (*pc > 0 && *pc < 1 && *actual > 0) return known(*actual / *pc);
  if (*pc >= 1 && *actual > 0) return actual;
  if (!estimate) return std::nullopt;
  return std::max(*estimate, *actual);
}

enum class Kind { Item, TypeTotal, JobTotal };

struct Sums {
  Figure bac = 0.0, ac = 0.0, ev = 0.0, eac = 0.0, etc = 0.0, vac = 0.0;
};

// One line: an item's figures, or a total's (bac ... vac, cpi).
struct Line {
  Kind kind = Kind::Item;
  std::string_view job, type, descr, unit;
  int item = 0, sub = 0;
  Figure bac, ac, pc, ev, eac, etc, vac, cpi;
  Figure est_qty, act_qty, qeac, qvac, est_unit, act_unit;
  bool over() const { return vac && *vac < 0; }
};

inline void figure_item(Line& l, const data::CosRecord& c) {
  l.bac = known(c.ESTAMT);
  l.ac = known(c.ACTAMT);
  l.pc = known(c.PRCENT);
  l.ev = l.bac && l.pc ? known(*l.bac * std::clamp(*l.pc, 0.0, 1.0)) : std::nullopt;
  l.eac = at_completion(l.bac, l.ac, l.pc);
  l.etc = minus(l.eac, l.ac);
  l.vac = minus(l.bac, l.eac);
  l.cpi = l.ac && *l.ac > 0 ? over(l.ev, l.ac) : std::nullopt;
  l.est_qty = known(c.ESTQTY);
  l.act_qty = known(c.ACTQTY);
  l.qeac = at_completion(l.est_qty, l.act_qty, l.pc);
  l.qvac = minus(l.est_qty, l.qeac);
  l.est_unit = over(l.bac, l.est_qty);
  l.act_unit = over(l.ac, l.act_qty);
}

inline void add_to(Sums& s, const Line& l) {
  s.bac = plus(s.bac, l.bac);
  s.ac = plus(s.ac, l.ac);
  s.ev = plus(s.ev, l.ev);
  s.eac = plus(s.eac, l.eac);
  s.etc = plus(s.etc, l.etc);
  s.vac = plus(s.vac, l.vac);
}

inline Line total_line(Kind kind, std::string_view job, std::string_view type, const Sums& s) {
  Line l;
  l.kind = kind;
  l.job = job;
  l.type = type;
  l.bac = s.bac, l.ac = s.ac, l.ev = s.ev, l.eac = s.eac, l.etc = s.etc, l.vac = s.vac;
  l.cpi = s.ac && *s.ac > 0 ? over(s.ev, s.ac) : std::nullopt;
  return l;
}

inline std::string_view trimmed(const char* p, std::size_t n) {
  while (n > 0 && p[n - 1] == ' ') --n;
  return {p, n};
}

// --- the bytes ---

inline void append_shortest(std::string& out, double v) {
  char at[numbers::kCharsMax];
  out.append(at, numbers::shortest_chars(at, v));
}

inline void append_int(std::string& out, int n, std::size_t width = 0) {
  char at[16];
  const char* end = std::to_chars(at, at + sizeof at, n).ptr;
  const auto size = static_cast<std::size_t>(end - at);
  if (size < width) out.append(width - size, ' ');
  out.append(at, size);
}

// A character's CP437 byte from its UTF-8, by the program's own table;
// ASCII stands for itself.
class Cp437Of {
 public:
  Cp437Of() {
    for (int b = 0x80; b < 256; ++b)
      byte_[commands::cp437_to_utf8(std::string(1, char(b)))] = char(b);
  }
  // The text in CP437 into `out`, in place of what it held.
  std::string_view convert(std::string_view utf8, std::string& out) const {
    out.clear();
    for (std::size_t i = 0; i < utf8.size();) {
      std::size_t n = 1;
      while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80) ++n;
      if (n == 1) {
        out += utf8[i];
      } else {
        const auto found = byte_.find(std::string(utf8.substr(i, n)));
        out += found == byte_.end() ? '?' : found->second;
      }
      i += n;
    }
    return out;
  }

 private:
  std::map<std::string, char> byte_;
};

inline const Cp437Of& cp437_of() {
  static const Cp437Of table;
  return table;
}

const char* const kColumns[] = {
    "LINE", "JOB", "ITEM", "SUB", "TYPE",   "DESCR",  "UNIT", "BAC",  "AC",      "PC",      "EV",
    "EAC",  "ETC", "VAC",  "CPI", "ESTQTY", "ACTQTY", "QEAC", "QVAC", "ESTUNIT", "ACTUNIT", "OVER"};

inline const char* kind_name(Kind k) {
  return k == Kind::Item ? "item" : k == Kind::TypeTotal ? "type total" : "job total";
}

// CSV: a field with a comma, a quote or a line end quoted, its quotes doubled.
inline void csv_text(std::string& out, std::string_view utf8) {
  const std::size_t start = out.size();
  out += utf8;
  if (out.find_first_of(",\"\r\n", start) == std::string::npos) return;
  std::string field = out.substr(start);
  out.resize(start);
  out += '"';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

inline void json_text(std::string& out, std::string_view utf8) {
  out += '"';
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    const char* escape = c == '"'    ? "\\\""
                         : c == '\\' ? "\\\\"
                         : c == '\b' ? "\\b"
                         : c == '\f' ? "\\f"
                         : c == '\n' ? "\\n"
                         : c == '\r' ? "\\r"
                         : c == '\t' ? "\\t"
                                     : nullptr;
    if (escape) {
      out += escape;
    } else if (b < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", b);
      out += esc;
    } else {
      out += c;
    }
  }
  out += '"';
}

class RowsWriter {
 public:
  RowsWriter(std::string& out, bool json) : out_(out), json_(json) {
    if (json_) {
      for (const char* c : kColumns)
        keys_.push_back(std::string(c == kColumns[0] ? "\"" : ",\"") + c + "\":");
      out_ += '[';
      return;
    }
    for (const char* c : kColumns) out_ += std::string(c == kColumns[0] ? "" : ",") + c;
    out_ += "\r\n";
  }

  void line(const Line& l) {
    field_ = 0;
    if (json_) out_ += rows_ ? ",\n{" : "\n{";
    const bool item = l.kind == Kind::Item;
    text(kind_name(l.kind));
    text(l.job);
    number(item ? Figure(l.item) : std::nullopt);
    number(item ? Figure(l.sub) : std::nullopt);
    text(l.type);
    text(l.descr);
    text(l.unit);
    for (Figure f : {l.bac, l.ac}) number(f);
    number(item ? l.pc : std::nullopt);
    for (Figure f : {l.ev, l.eac, l.etc, l.vac, l.cpi}) number(f);
    for (Figure f : {l.est_qty, l.act_qty, l.qeac, l.qvac, l.est_unit, l.act_unit})
      number(item ? f : std::nullopt);
    text(l.over() ? "yes" : "no");
    out_ += json_ ? "}" : "\r\n";
    ++rows_;
  }

  void finish() {
    if (json_) out_ += rows_ ? "\n]\n" : "]\n";
  }

 private:
  void next() {
    if (json_) {
      out_ += keys_[field_];
    } else if (field_) {
      out_ += ',';
    }
    ++field_;
  }
  void text(std::string_view utf8) {
    next();
    json_ ? json_text(out_, utf8) : csv_text(out_, utf8);
  }
  void number(Figure f) {
    next();
    if (f) {
      append_shortest(out_, *f);
    } else if (json_) {
      out_ += "null";
    }
  }

  std::string& out_;
  bool json_;
  std::vector<std::string> keys_;  // JSON: each column's "NAME": and the comma before it
  std::size_t field_ = 0;
  long rows_ = 0;
};

constexpr std::size_t kLabel = 38;
constexpr std::size_t kAmount = 14;

inline void right(std::string& out, std::string_view s, std::size_t width) {
  if (s.size() < width) out.append(width - s.size(), ' ');
  out += s;
}

inline void column(std::string& out, Figure f, std::size_t width, int decimals) {
  if (!f) {
    out.append(width, ' ');
    return;
  }
  char at[numbers::kCharsMax];
  const char* end = numbers::fixed_chars(at, *f, decimals);
  const auto n = static_cast<std::size_t>(end - at);
  if (n > width) {
    out.append(width, '*');
  } else {
    out.append(width - n, ' ');
    out.append(at, n);
  }
}

class TextWriter {
 public:
  explicit TextWriter(std::string& out) : out_(out) {
    const std::size_t start = out_.size();
    out_ += "JOB    ITEM   SUB T DESCRIPTION";
    out_.resize(start + kLabel, ' ');
    right(out_, "ESTIMATE", kAmount);
    right(out_, "ACTUAL", kAmount);
    right(out_, "DONE", 7);
    right(out_, "EARNED", kAmount);
    right(out_, "AT COMPLETION", kAmount + 2);
    right(out_, "TO COMPLETE", kAmount);
    right(out_, "VARIANCE", kAmount);
    right(out_, "CPI", 6);
    out_ += '\n';
  }

  void line(const Line& l) {
    const std::size_t start = out_.size();
    label(l);
    column(out_, l.bac, kAmount, 2);
    column(out_, l.ac, kAmount, 2);
    if (l.kind == Kind::Item) {
      column(out_, l.pc, 7, 3);
    } else {
      out_.append(7, ' ');
    }
    column(out_, l.ev, kAmount, 2);
    column(out_, l.eac, kAmount + 2, 2);
    column(out_, l.etc, kAmount, 2);
    column(out_, l.vac, kAmount, 2);
    column(out_, l.cpi, 6, 2);
    if (l.over()) out_ += "  OVER";
    while (out_.size() > start && out_.back() == ' ') out_.pop_back();
    out_ += l.kind == Kind::JobTotal ? "\n\n" : "\n";
  }
  void finish() {}

 private:
  // The characters of UTF-8 text: its bytes but the continuation bytes.
  static std::size_t characters(std::string_view s) {
    std::size_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  }
  // UTF-8 text blank-padded to `width` characters, each in one column.
  void left(std::string_view s, std::size_t width) {
    out_ += s;
    const std::size_t n = characters(s);
    if (n < width) out_.append(width - n, ' ');
  }
  void label(const Line& l) {
    if (l.kind == Kind::Item) {
      left(l.job, 5);
      out_ += ' ';
      append_int(out_, l.item, 5);
      out_ += ' ';
      append_int(out_, l.sub, 5);
      out_ += ' ';
      left(l.type, 1);
      out_ += ' ';
      left(l.descr, 18);
      return;
    }
    const std::size_t start = out_.size();
    left(l.job, 5);  // a job number is at most 5 characters
    out_ += l.kind == Kind::TypeTotal ? "   total of type " : "   total of the job";
    out_ += l.type;
    const std::size_t n = characters(std::string_view(out_).substr(start));
    if (n < kLabel) out_.append(kLabel - n, ' ');
  }

  std::string& out_;
};

// The file written beside its place, synced, then renamed over it.
class SyncedFile {
 public:
  explicit SyncedFile(const std::string& path)
      : path_(path), temporary_(path + ".raw-" + std::to_string(getpid())) {
    file_ = std::fopen(temporary_.c_str(), "wb");
    if (!file_) throw std::runtime_error("cannot write " + temporary_);
  }
  ~SyncedFile() {
    if (file_) std::fclose(file_);
  }
  // Writes what `buffer` holds once it holds a chunk, or always when `all`.
  void drain(std::string& buffer, bool all = false) {
    if (buffer.size() < 64 * 1024 && !all) return;
    if (std::fwrite(buffer.data(), 1, buffer.size(), file_) != buffer.size())
      throw std::runtime_error("cannot write " + temporary_);
    buffer.clear();
  }
  void commit() {
    const bool ok = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!ok || !closed || std::rename(temporary_.c_str(), path_.c_str()) != 0)
      throw std::runtime_error("cannot commit " + path_);
  }

 private:
  std::string path_, temporary_;
  std::FILE* file_ = nullptr;
};

// A job cost record as its row holds it: the STRING fields cut out of
// text_fields (UTF-8, each field at its width in characters, the trailing
// blanks of the last ones left out) without their trailing blanks.
struct Row {
  std::string_view job, type, descr, unit;
  data::CosRecord numbers;
};

inline void read_row(sqlite3_stmt* st, Row& row) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(st, 1));
  std::size_t at = 0;
  auto cut = [&](int characters) {
    const std::size_t start = at;
    for (; characters > 0 && at < size; --characters)
      for (++at; at < size && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;) ++at;
    return trimmed(text + start, at - start);
  };
  row.job = cut(5);
  row.type = cut(1);
  cut(20);  // NAME
  row.descr = cut(18);
  row.unit = cut(2);
  data::CosRecord& c = row.numbers;
  c.ITEM = static_cast<int16_t>(sqlite3_column_int(st, 2));
  c.SUB = static_cast<int16_t>(sqlite3_column_int(st, 3));
  c.ESTQTY = sqlite3_column_double(st, 4);
  c.ESTAMT = sqlite3_column_double(st, 5);
  c.PRCENT = sqlite3_column_double(st, 6);
  c.ACTQTY = sqlite3_column_double(st, 7);
  c.ACTAMT = sqlite3_column_double(st, 8);
}

// Runs the forecast of the costs file into one writer: items as they are
// read, each job's type totals (E L M S) and total when its last is read.
template <class Writer, class File>
void run(const std::string& costs, Writer& writer, std::string& buffer, File& file) {
  bench::Db db(costs, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  sqlite3_stmt* st = bench::prepare(db.get(), std::string("SELECT recno, ") + kFieldColumns +
                                                  " FROM record_rows ORDER BY " + kSortKey);
  bench::exec(db.get(), "BEGIN");
  static constexpr std::string_view kTypes[] = {"E", "L", "M", "S"};
  Row row;
  std::array<Sums, 4> types{};
  std::array<bool, 4> met{};
  Sums job_sums;
  std::string job;
  bool open = false;
  auto close_job = [&] {
    for (std::size_t t = 0; t < 4; ++t)
      if (met[t]) writer.line(total_line(Kind::TypeTotal, job, kTypes[t], types[t]));
    writer.line(total_line(Kind::JobTotal, job, "", job_sums));
    types = {};
    met = {};
    job_sums = Sums{};
    file.drain(buffer);
  };
  while (sqlite3_step(st) == SQLITE_ROW) {
    read_row(st, row);
    if (open && row.job != job) close_job();
    job.assign(row.job);
    open = true;
    Line l;
    l.job = row.job;
    l.item = row.numbers.ITEM;
    l.sub = row.numbers.SUB;
    l.type = row.type;
    l.descr = row.descr;
    l.unit = row.unit;
    figure_item(l, row.numbers);
    const std::size_t t =
        row.type.size() == 1 ? std::string_view("ELMS").find(row.type[0]) : std::string_view::npos;
    if (t == std::string_view::npos) throw std::runtime_error("a cost type outside E L M S");
    met[t] = true;
    add_to(types[t], l);
    add_to(job_sums, l);
    writer.line(l);
  }
  if (open) close_job();
  writer.finish();
  sqlite3_finalize(st);
  bench::exec(db.get(), "COMMIT");
}

}  // namespace forecast

}  // namespace raw
