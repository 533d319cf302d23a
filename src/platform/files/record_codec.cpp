#include "platform/files/record_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/files/cp437.h"
#include "platform/files/key_text.h"

namespace files::detail {
namespace {

const char* field_at(const void* buffer, const FieldDef& f) {
  return static_cast<const char*>(buffer) + f.offset;
}
char* field_at(void* buffer, const FieldDef& f) { return static_cast<char*>(buffer) + f.offset; }

// a-z folded to A-Z in one 64-bit word of bytes, all eight at once: a byte
// gets 0x20 taken off when it is at least 'a' and at most 'z' (and below 0x80).
std::uint64_t fold_word(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const std::uint64_t low7 = w & ~kHigh;
  const std::uint64_t from_a = low7 + (0x80 - 'a') * kOnes;      // high bit: >= 'a'
  const std::uint64_t past_z = low7 + (0x80 - 'z' - 1) * kOnes;  // high bit: > 'z'
  const std::uint64_t lower = from_a & ~past_z & ~w & kHigh;
  return w - (lower >> 2);
}

// Copies n bytes with a-z folded to A-Z: eight at a time, the last eight
// overlapping the ones before (folding twice changes nothing); byte by byte
// when there are fewer than eight.
void fold_copy(const char* from, char* to, std::size_t n) {
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) to[i] = fold_key_char(from[i]);
    return;
  }
  std::uint64_t w;
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::memcpy(&w, from + i, 8);
    w = fold_word(w);
    std::memcpy(to + i, &w, 8);
  }
  std::memcpy(&w, from + n - 8, 8);
  w = fold_word(w);
  std::memcpy(to + n - 8, &w, 8);
}

void put_big_endian(char* out, std::uint64_t v, std::size_t bytes) {
  for (std::size_t i = bytes; i > 0; --i, v >>= 8) out[i - 1] = static_cast<char>(v & 0xFF);
}

}  // namespace

bool has_value(std::string_view sort_key, std::string_view value) {
  return sort_key.substr(0, value.size()) == value &&
         (sort_key.size() == value.size() || sort_key.size() == value.size() + kRecnoBytes);
}

std::string key_column(const FileDef& def, int key) { return "key_" + def.keys[key].name; }

namespace {

bool has_text(const FileDef& def) {
  for (const FieldDef& f : def.fields)
    if (f.type == FieldType::String) return true;
  return false;
}

}  // namespace

RowCodec::RowCodec(const FileDef& def) {
  if (has_text(def)) columns_.emplace_back(kTextFields);
  for (const FieldDef& f : def.fields) {
    buffer_size_ = std::max(buffer_size_, f.offset + f.width);
    if (f.type != FieldType::String) {
      columns_.push_back(f.name);
      numbers_.push_back(&f);
      continue;
    }
    texts_.push_back(&f);
    // STRING fields that follow one another in the buffer are copied as one.
    if (!runs_.empty() && runs_.back().offset + runs_.back().width == f.offset) {
      runs_.back().width += f.width;
    } else {
      runs_.push_back({f.offset, f.width});
    }
  }
  for (const KeyDef& k : def.keys) {
    KeyPlan plan{{}, 0, k.duplicates};
    for (int index : k.components) {
      const FieldDef& f = def.fields[index];
      plan.parts.push_back({f.offset, f.width, f.type});
      plan.size += f.width;
    }
    keys_.push_back(std::move(plan));
  }
}

std::string RowCodec::column_list() const {
  std::string out;
  for (const std::string& name : columns_) out += (out.empty() ? "" : ", ") + name;
  return out;
}

void RowCodec::bind(Statement& st, int first, const void* buffer) {
  int i = first;
  if (!texts_.empty()) {
    scratch_.clear();
    for (const Run& r : runs_) scratch_.append(static_cast<const char*>(buffer) + r.offset, r.width);
    while (!scratch_.empty() && scratch_.back() == ' ') scratch_.pop_back();
    if (is_ascii(scratch_)) {
      st.bind_text_ref(i, scratch_);
    } else {
      std::string utf8;
      cp437_to_utf8(scratch_, utf8);
      st.bind_text(i, utf8);
    }
    ++i;
  }
  for (const FieldDef* f : numbers_) {
    const char* p = field_at(buffer, *f);
    if (f->type == FieldType::Short) {
      std::int16_t v;
      std::memcpy(&v, p, sizeof v);
      st.bind_int(i++, v);
    } else if (f->type == FieldType::Long) {
      std::int32_t v;
      std::memcpy(&v, p, sizeof v);
      st.bind_int(i++, v);
    } else {
      double v;
      std::memcpy(&v, p, sizeof v);
      st.bind_double(i++, v);  // SQLite stores a NaN as NULL; reading turns it back
    }
  }
}

// Spreads text_fields over the STRING fields: plain ASCII (the common case)
// by copying, anything else character by character.
void RowCodec::read_texts(std::string_view text, void* buffer) const {
  char* base = static_cast<char*>(buffer);
  std::size_t at = 0;
  bool ascii = true;
  for (const Run& r : runs_) {
    const std::string_view part = at < text.size() ? text.substr(at, r.width) : std::string_view();
    if (!copy_ascii(part, base + r.offset, r.width)) {
      ascii = false;
      break;
    }
    at += r.width;
  }
  if (ascii) return;
  at = 0;
  for (const FieldDef* f : texts_) at = utf8_to_cp437_at(text, at, base + f->offset, f->width);
}

void RowCodec::read(const Statement& st, int first, void* buffer) const {
  int i = first;
  if (!texts_.empty()) read_texts(st.column_blob(i++), buffer);
  for (const FieldDef* f : numbers_) {
    char* p = field_at(buffer, *f);
    if (f->type == FieldType::Short) {
      const auto v = static_cast<std::int16_t>(st.column_int(i));
      std::memcpy(p, &v, sizeof v);
    } else if (f->type == FieldType::Long) {
      const auto v = static_cast<std::int32_t>(st.column_int(i));
      std::memcpy(p, &v, sizeof v);
    } else {
      // A NULL (a NaN as SQLite stores it) reads as 0, so only a 0 needs its type looked at.
      double v = sqlite3_column_double(st.get(), i);
      if (v == 0 && sqlite3_column_type(st.get(), i) == SQLITE_NULL)
        v = std::numeric_limits<double>::quiet_NaN();
      std::memcpy(p, &v, sizeof v);
    }
    ++i;
  }
}

void RowCodec::key_value(const void* buffer, int key, std::string& out) const {
  const KeyPlan& plan = keys_[key];
  out.resize(plan.size);
  char* d = out.data();
  const char* base = static_cast<const char*>(buffer);
  for (const KeyPart& part : plan.parts) {
    const char* p = base + part.offset;
    switch (part.type) {
      case FieldType::String:
        fold_copy(p, d, part.width);
        break;
      case FieldType::Short: {
        std::int16_t v;
        std::memcpy(&v, p, sizeof v);
        put_big_endian(d, static_cast<std::uint16_t>(v) ^ 0x8000u, 2);
        break;
      }
      case FieldType::Long: {
        std::int32_t v;
        std::memcpy(&v, p, sizeof v);
        put_big_endian(d, static_cast<std::uint32_t>(v) ^ 0x80000000u, 4);
        break;
      }
      case FieldType::Real: {  // not used by this system's keys; ordered like SQLite would
        double v;
        std::memcpy(&v, p, sizeof v);
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        bits = (bits >> 63) ? ~bits : bits ^ (std::uint64_t{1} << 63);
        put_big_endian(d, bits, 8);
        break;
      }
    }
    d += part.width;
  }
}

std::string RowCodec::key_value(const void* buffer, int key) const {
  std::string out;
  key_value(buffer, key, out);
  return out;
}

void RowCodec::sort_key(const void* buffer, int key, std::int64_t recno, std::string& out) const {
  key_value(buffer, key, out);
  if (keys_[key].duplicates) {
    out.resize(out.size() + kRecnoBytes);
    put_big_endian(out.data() + out.size() - kRecnoBytes, static_cast<std::uint64_t>(recno),
                   kRecnoBytes);
  }
}

void blank_fields(const FileDef& def, void* buffer) {
  for (const FieldDef& f : def.fields) {
    char* p = field_at(buffer, f);
    if (f.type == FieldType::String) {
      std::memset(p, ' ', f.width);
    } else if (f.type == FieldType::Short) {
      const std::int16_t zero = 0;
      std::memcpy(p, &zero, sizeof zero);
    } else if (f.type == FieldType::Long) {
      const std::int32_t zero = 0;
      std::memcpy(p, &zero, sizeof zero);
    } else {
      const double zero = 0;
      std::memcpy(p, &zero, sizeof zero);
    }
  }
}

std::string key_index_name(const FileDef& def, int key) {
  return "records_" + key_column(def, key);
}

namespace {

// The records are clustered on the first key, so a scan in its order reads
// the table itself; the other keys and the record numbers are indexes.
// (No NOT NULL before the primary key column: SQLite 3.40's integrity_check
// misreads such columns of a WITHOUT ROWID table and reports false NULLs.)
std::string rows_table_sql(const FileDef& def, const std::string& s) {
  std::string sql = "CREATE TABLE " + s + kRowsTable + "(recno INTEGER";
  if (has_text(def)) sql += ", " + std::string(kTextFields) + " TEXT";
  for (const FieldDef& f : def.fields) {
    if (f.type == FieldType::String) continue;
    sql += ", " + f.name + (f.type == FieldType::Real ? " REAL" : " INTEGER");
  }
  for (std::size_t k = 0; k < def.keys.size(); ++k) {
    sql += ", " + key_column(def, static_cast<int>(k)) + " BLOB NOT NULL";
    if (k == 0) sql += " PRIMARY KEY";
  }
  return sql + ") WITHOUT ROWID;\n";
}

std::string indexes_sql(const FileDef& def, const std::string& s) {
  std::string sql =
      "CREATE UNIQUE INDEX " + s + kRecnoIndex + " ON " + kRowsTable + "(recno);\n";
  for (std::size_t k = 1; k < def.keys.size(); ++k) {
    const int key = static_cast<int>(k);
    sql += "CREATE UNIQUE INDEX " + s + key_index_name(def, key) + " ON " + kRowsTable + "(" +
           key_column(def, key) + ");\n";
  }
  return sql;
}

// The view `records` shows each record as it is, every field in its place,
// the STRING fields cut out of text_fields without trailing blanks. The
// program never reads it, so the cutting costs only whoever looks.
std::string view_sql(const FileDef& def, const std::string& s) {
  std::string sql = "CREATE VIEW " + s + "records AS SELECT recno";
  std::size_t start = 1;
  for (const FieldDef& f : def.fields) {
    if (f.type == FieldType::String) {
      sql += ", rtrim(substr(" + std::string(kTextFields) + ", " + std::to_string(start) + ", " +
             std::to_string(f.width) + ")) AS " + f.name;
      start += f.width;
    } else {
      sql += ", " + f.name;
    }
  }
  for (std::size_t k = 0; k < def.keys.size(); ++k)
    sql += ", " + key_column(def, static_cast<int>(k));
  return sql + " FROM " + kRowsTable + ";\n";
}

std::string version_sql(const std::string& s) {
  return "PRAGMA " + s + "user_version = " + std::to_string(kFormatVersion) + ";\n";
}

}  // namespace

std::string create_tables_sql(const FileDef& def, const std::string& schema) {
  const std::string s = schema + ".";
  std::string sql = rows_table_sql(def, s) + indexes_sql(def, s) + view_sql(def, s);
  // Free record numbers, the most recently freed with the highest seq.
  sql += "CREATE TABLE " + s + "free_recnos(seq INTEGER PRIMARY KEY, recno INTEGER NOT NULL);\n";
  // One row: the record description checked at OPEN, the highest record
  // number ever given and the record count, kept with every write.
  sql += "CREATE TABLE " + s +
         "file_info(id INTEGER PRIMARY KEY CHECK (id = 1), record_length INTEGER NOT NULL, "
         "key_count INTEGER NOT NULL, layout TEXT NOT NULL, highest_recno INTEGER NOT NULL, "
         "record_count INTEGER NOT NULL" +
         (def.counter.empty() ? "" : ", " + def.counter + " INTEGER NOT NULL DEFAULT 0") + ");\n";
  sql += "PRAGMA " + s + "application_id = " + std::to_string(kApplicationId) + ";\n";
  return sql + version_sql(s);
}

// Format 1 kept every field in a column of the table `records`, the STRING
// fields without trailing blanks. Its rows move into record_rows with each
// STRING field padded to its width in characters (printf's '!' flag), and
// `records` becomes the view; the free numbers and file_info stay as they are.
std::string upgrade_from_1_sql(const FileDef& def, const std::string& schema) {
  const std::string s = schema + ".";
  std::string columns = "recno";
  std::string values = "recno";
  if (has_text(def)) {
    std::string format;
    std::string args;
    for (const FieldDef& f : def.fields) {
      if (f.type != FieldType::String) continue;
      const std::string w = std::to_string(f.width);
      format += "%!-" + w + "." + w + "s";
      args += ", ifnull(" + f.name + ", '')";
    }
    columns += ", " + std::string(kTextFields);
    values += ", rtrim(printf('" + format + "'" + args + "))";
  }
  for (const FieldDef& f : def.fields) {
    if (f.type == FieldType::String) continue;
    columns += ", " + f.name;
    values += ", " + f.name;
  }
  for (std::size_t k = 0; k < def.keys.size(); ++k) {
    columns += ", " + key_column(def, static_cast<int>(k));
    values += ", " + key_column(def, static_cast<int>(k));
  }
  return rows_table_sql(def, s) + "INSERT INTO " + s + kRowsTable + "(" + columns + ") SELECT " +
         values + " FROM " + s + "records;\n" + "DROP TABLE " + s + "records;\n" +
         indexes_sql(def, s) + view_sql(def, s) + version_sql(s);
}

std::string layout_signature(const FileDef& def) {
  std::string out;
  for (const FieldDef& f : def.fields) {
    out += f.name + ":";
    out += f.type == FieldType::String  ? "S"
           : f.type == FieldType::Short ? "H"
           : f.type == FieldType::Long  ? "L"
                                        : "R";
    out += std::to_string(f.width) + ";";
  }
  for (const KeyDef& k : def.keys) {
    out += k.name + "(";
    for (int c : k.components) out += std::to_string(c) + ",";
    out += k.duplicates ? ")D;" : ")U;";
  }
  if (!def.counter.empty()) out += "counter:" + def.counter + ";";
  return out;
}

}  // namespace files::detail
