// The soundness check of an open record file: what SQLite finds in the
// database itself, and what the layer keeps as invariants of its own.
#include <set>
#include <stdexcept>

#include "platform/files/record_file_impl.h"

namespace files {

using detail::Statement;

namespace {

// Three passes examine an open file and append each fault as a line of text to one shared vector,
// so an empty result means that no pass found anything. check() refuses a closed file, drops the
// cursor, then runs SQLite's own check, the record numbers and the sort keys in that order. A
// fault found in one pass does not keep the next from running. An SqlError does end the check: it
// leaves as a runtime_error, and the faults gathered until then are lost.
std::string count_text(std::int64_t n) { return std::to_string(n); }

// A stored column and what a sound row holds in it, as typeof() names it.
struct ColumnKind {
  std::string column;
  std::string field;  // as the fault names it
  const char* wanted;
  const char* also;  // a second kind allowed, or the same
  const char* wanted_text;
};

std::vector<ColumnKind> column_kinds(const FileDef& def) {
  std::vector<ColumnKind> kinds;
  bool texts = false;
  for (const FieldDef& field : def.fields) {
    if (field.type == FieldType::String) {
      if (!texts)
        kinds.push_back({detail::kTextFields, detail::kTextFields, "text", "text", "text"});
      texts = true;
    } else if (field.type == FieldType::Real) {
      kinds.push_back({field.name, field.name, "real", "integer", "a number"});
    } else {
      kinds.push_back({field.name, field.name, "integer", "integer", "a whole number"});
    }
  }
  return kinds;
}

std::string kind_text(std::string_view kind) {
  if (kind == "text") return "text";
  if (kind == "blob") return "bytes";
  if (kind == "null") return "nothing";
  if (kind == "real") return "a fraction";
  return "a whole number";
}

}  // namespace

// SQLite's integrity check of the file's database: every line but "ok".
static void sqlite_faults(RecordFile::Impl& f, std::vector<std::string>& faults) {
  // The schema prefix keeps the check to this file; without it SQLite would go through every
  // database attached to the connection.
  Statement check(f.db(), "PRAGMA " + f.held.schema + ".integrity_check");
  while (check.step()) {
    const std::string line(check.column_text(0));
    if (line != "ok") faults.push_back("SQLite: " + line);
  }
}

// The record count and the highest number against the rows and the free list:
// every number up to the highest is a record's or free, once.
static void number_faults(RecordFile::Impl& f, std::vector<std::string>& faults) {
  Statement info(f.db(), "SELECT highest_recno, record_count FROM " + f.held.schema +
                             ".file_info WHERE id = 1");
  if (!info.step()) {
    faults.push_back("the file's record count is missing");
    return;
  }
  const std::int64_t highest = info.column_int(0);
  const std::int64_t count = info.column_int(1);
  // An aggregate without GROUP BY gives one row even for an empty table, but max and min are then
  // NULL, so the range test below needs rows_count > 0.
  Statement rows(
      f.db(), "SELECT count(*), count(DISTINCT recno), max(recno), min(recno) FROM " + f.table());
  rows.step();
  const std::int64_t rows_count = rows.column_int(0);
  if (rows_count != count) {
    faults.push_back("the record count says " + count_text(count) + ", the file holds " +
                     count_text(rows_count) + " records");
  }
  if (rows.column_int(1) != rows_count) faults.push_back("a record number is given twice");
  if (rows_count > 0 && (rows.column_int(2) > highest || rows.column_int(3) < 1)) {
    faults.push_back("a record number lies outside 1.." + count_text(highest));
  }
  Statement free_list(f.db(), "SELECT recno FROM " + f.held.schema + ".free_recnos");
  Statement used(f.db(), "SELECT 1 FROM " + f.table() + " WHERE recno = ?1");
  std::set<std::int64_t> free_numbers;
  while (free_list.step()) {
    const std::int64_t n = free_list.column_int(0);
    if (!free_numbers.insert(n).second) {
      faults.push_back("free record number " + count_text(n) + " is listed twice");
    }
    if (n < 1 || n > highest)
      faults.push_back("free record number " + count_text(n) + " was never given");
    // SQLite refuses to bind a statement that has been stepped and not reset.
    used.reset();
    used.bind_int(1, n);
    if (used.step())
      faults.push_back("free record number " + count_text(n) + " belongs to a record");
  }
  // This finds numbers that are in neither place: with highest 5, records 1, 2, 4 and free number
  // 3, 1 + 3 is not 5, since 5 is lost.
  if (static_cast<std::int64_t>(free_numbers.size()) + rows_count != highest) {
    faults.push_back("record numbers up to " + count_text(highest) + ": " + count_text(rows_count) +
                     " records and " + count_text(static_cast<std::int64_t>(free_numbers.size())) +
                     " free numbers");
  }
}

// Every stored field holds a value of its kind: text, a whole number, a
// number. SQLite keeps what a hand edit puts in a column ('abc' in ESTAMT),
// which reading would take for 0.
static void kind_faults(RecordFile::Impl& f, std::vector<std::string>& faults) {
  const std::vector<ColumnKind> kinds = column_kinds(f.def);
  if (kinds.empty()) return;
  std::string types;
  std::string wrong;
  for (const ColumnKind& k : kinds) {
    types += ", typeof(" + k.column + ")";
    wrong += std::string(wrong.empty() ? "" : " OR ") + "typeof(" + k.column + ") NOT IN ('" +
             k.wanted + "', '" + k.also + "')";
  }
  Statement rows(f.db(), "SELECT recno" + types + " FROM " + f.table() + " WHERE " + wrong +
                             " ORDER BY recno");
  while (rows.step()) {
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      const std::string kind(rows.column_text(static_cast<int>(i) + 1));
      if (kind == kinds[i].wanted || kind == kinds[i].also) continue;
      faults.push_back("record " + count_text(rows.column_int(0)) + ": " + kinds[i].field +
                       " holds " + kind_text(kind) + ", not " + kinds[i].wanted_text);
    }
  }
}

// Every stored sort key is the one the record's fields make.
static void key_faults(RecordFile::Impl& f, std::vector<std::string>& faults) {
  std::string key_list;
  // The keys are selected after the fields, in def.keys order, where key_column(k) looks for them.
  for (std::size_t k = 0; k < f.def.keys.size(); ++k)
    key_list += ", " + detail::key_column(f.def, static_cast<int>(k));
  Statement rows(f.db(), "SELECT recno, " + f.codec.column_list() + key_list + " FROM " +
                             f.table() + " ORDER BY recno");
  std::vector<char> fields(f.codec.buffer_size());
  std::string rebuilt;
  while (rows.step()) {
    const std::int64_t recno = rows.column_int(0);
    f.codec.read(rows, 1, fields.data());
    for (std::size_t k = 0; k < f.def.keys.size(); ++k) {
      const int key = static_cast<int>(k);
      // The record number goes into the key too, which keeps records with equal key values apart.
      f.codec.sort_key(fields.data(), key, recno, rebuilt);
      if (rows.column_blob(f.key_column(key)) != rebuilt) {
        faults.push_back("record " + count_text(recno) + ": its " + f.def.keys[k].name +
                         " key is not the one its fields make");
      }
    }
  }
}

std::vector<std::string> RecordFile::check() {
  if (!impl_->held.open) throw std::runtime_error(def_.filename + ": FILE NOT OPEN");
  impl_->drop_cursor();
  std::vector<std::string> faults;
  try {
    sqlite_faults(*impl_, faults);
    number_faults(*impl_, faults);
    kind_faults(*impl_, faults);
    key_faults(*impl_, faults);
  } catch (const detail::SqlError& e) {
    throw std::runtime_error(def_.filename + ": " + e.what);
  }
  return faults;
}

}  // namespace files
