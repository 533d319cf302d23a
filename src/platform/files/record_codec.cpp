#include "platform/files/record_codec.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/files/cp437.h"

namespace files::detail {
namespace {

const char* field_at(const void* buffer, const FieldDef& f) {
  return static_cast<const char*>(buffer) + f.offset;
}
char* field_at(void* buffer, const FieldDef& f) { return static_cast<char*>(buffer) + f.offset; }

void append_big_endian(std::string& out, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::string key_value(const FileDef& def, const void* buffer, int key) {
  std::string out;
  for (int index : def.keys[key].components) {
    const FieldDef& f = def.fields[index];
    const char* p = field_at(buffer, f);
    switch (f.type) {
      case FieldType::String:
        for (std::size_t i = 0; i < f.width; ++i) {
          const char c = p[i];
          out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        break;
      case FieldType::Short: {
        std::int16_t v;
        std::memcpy(&v, p, sizeof v);
        append_big_endian(out, static_cast<std::uint16_t>(v) ^ 0x8000u, 2);
        break;
      }
      case FieldType::Real: {  // not used by this system's keys; ordered like SQLite would
        double v;
        std::memcpy(&v, p, sizeof v);
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        bits = (bits >> 63) ? ~bits : bits ^ (std::uint64_t{1} << 63);
        append_big_endian(out, bits, 8);
        break;
      }
    }
  }
  return out;
}

std::string sort_key(const FileDef& def, const void* buffer, int key, std::int64_t recno) {
  std::string out = key_value(def, buffer, key);
  if (def.keys[key].duplicates)
    append_big_endian(out, static_cast<std::uint64_t>(recno), kRecnoBytes);
  return out;
}

bool has_value(std::string_view sort_key, std::string_view value) {
  return sort_key.substr(0, value.size()) == value &&
         (sort_key.size() == value.size() || sort_key.size() == value.size() + kRecnoBytes);
}

std::string key_column(const FileDef& def, int key) { return "key_" + def.keys[key].name; }

std::string field_columns(const FileDef& def) {
  std::string out;
  for (const FieldDef& f : def.fields) {
    if (!out.empty()) out += ", ";
    out += f.name;
  }
  return out;
}

void bind_fields(Statement& st, int first, const FileDef& def, const void* buffer) {
  std::string text;
  int i = first;
  for (const FieldDef& f : def.fields) {
    const char* p = field_at(buffer, f);
    switch (f.type) {
      case FieldType::String: {
        // Stored without its trailing blanks; reading pads them back. ASCII
        // text is bound straight from the buffer, which outlives the run.
        std::size_t n = f.width;
        while (n > 0 && p[n - 1] == ' ') --n;
        const std::string_view cp437(p, n);
        if (is_ascii(cp437)) {
          st.bind_text_ref(i, cp437);
        } else {
          text.clear();
          cp437_to_utf8(cp437, text);
          st.bind_text(i, text);
        }
        break;
      }
      case FieldType::Short: {
        std::int16_t v;
        std::memcpy(&v, p, sizeof v);
        st.bind_int(i, v);
        break;
      }
      case FieldType::Real: {
        double v;
        std::memcpy(&v, p, sizeof v);
        st.bind_double(i, v);  // SQLite stores a NaN as NULL; reading turns it back
        break;
      }
    }
    ++i;
  }
}

void read_fields(const Statement& st, int first, const FileDef& def, void* buffer) {
  int i = first;
  for (const FieldDef& f : def.fields) {
    char* p = field_at(buffer, f);
    switch (f.type) {
      case FieldType::String:
        utf8_to_cp437(st.column_text(i), p, f.width);
        break;
      case FieldType::Short: {
        const auto v = static_cast<std::int16_t>(st.column_int(i));
        std::memcpy(p, &v, sizeof v);
        break;
      }
      case FieldType::Real: {
        // A NULL (a NaN as SQLite stores it) reads as 0, so only a 0 needs its type looked at.
        double v = sqlite3_column_double(st.get(), i);
        if (v == 0 && sqlite3_column_type(st.get(), i) == SQLITE_NULL)
          v = std::numeric_limits<double>::quiet_NaN();
        std::memcpy(p, &v, sizeof v);
        break;
      }
    }
    ++i;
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
    } else {
      const double zero = 0;
      std::memcpy(p, &zero, sizeof zero);
    }
  }
}

std::string key_index_name(const FileDef& def, int key) {
  return "records_" + key_column(def, key);
}

std::string create_tables_sql(const FileDef& def, const std::string& schema) {
  const std::string s = schema + ".";
  // The records are clustered on the first key, so a scan in its order reads
  // the table itself; the other keys and the record numbers are indexes.
  // (No NOT NULL before the primary key column: SQLite 3.40's integrity_check
  // misreads such columns of a WITHOUT ROWID table and reports false NULLs.)
  std::string sql = "CREATE TABLE " + s + "records(recno INTEGER";
  for (const FieldDef& f : def.fields) {
    sql += ", " + f.name;
    sql += f.type == FieldType::String  ? " TEXT"
           : f.type == FieldType::Short ? " INTEGER"
                                        : " REAL";
  }
  for (std::size_t k = 0; k < def.keys.size(); ++k) {
    sql += ", " + key_column(def, static_cast<int>(k)) + " BLOB NOT NULL";
    if (k == 0) sql += " PRIMARY KEY";
  }
  sql += ") WITHOUT ROWID;\n";
  sql += "CREATE UNIQUE INDEX " + s + kRecnoIndex + " ON records(recno);\n";
  for (std::size_t k = 1; k < def.keys.size(); ++k) {
    const int key = static_cast<int>(k);
    sql += "CREATE UNIQUE INDEX " + s + key_index_name(def, key) + " ON records(" +
           key_column(def, key) + ");\n";
  }
  // Free record numbers, the most recently freed with the highest seq.
  sql += "CREATE TABLE " + s + "free_recnos(seq INTEGER PRIMARY KEY, recno INTEGER NOT NULL);\n";
  // One row: the record description checked at OPEN, the highest record
  // number ever given and the record count, kept with every write.
  sql += "CREATE TABLE " + s +
         "file_info(id INTEGER PRIMARY KEY CHECK (id = 1), record_length INTEGER NOT NULL, "
         "key_count INTEGER NOT NULL, layout TEXT NOT NULL, highest_recno INTEGER NOT NULL, "
         "record_count INTEGER NOT NULL);\n";
  sql += "PRAGMA " + s + "application_id = " + std::to_string(kApplicationId) + ";\n";
  sql += "PRAGMA " + s + "user_version = " + std::to_string(kFormatVersion) + ";\n";
  return sql;
}

std::string layout_signature(const FileDef& def) {
  std::string out;
  for (const FieldDef& f : def.fields) {
    out += f.name + ":";
    out += f.type == FieldType::String ? "S" : f.type == FieldType::Short ? "H" : "R";
    out += std::to_string(f.width) + ";";
  }
  for (const KeyDef& k : def.keys) {
    out += k.name + "(";
    for (int c : k.components) out += std::to_string(c) + ",";
    out += k.duplicates ? ")D;" : ")U;";
  }
  return out;
}

}  // namespace files::detail
