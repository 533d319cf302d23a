#pragma once
// The raw sides of files_bench: JOBCOST.DAT's own table shape (record_rows:
// the record number, text_fields, the numeric columns, the sort key) read and
// written with plain SQLite, taking exactly the columns the program takes.
#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_sqlite.h"
#include "data/records.h"
#include "platform/files/record_codec.h"

namespace raw {

using data::CosRecord;

// The field columns of record_rows as the layer's codec names them (main
// checks that the two agree), and the sort key's column.
constexpr const char* kFieldColumns =
    "text_fields, ITEM, SUB, ESTQTY, ESTAMT, PRCENT, ACTQTY, ACTAMT";
constexpr const char* kSortKey = "key_COSNDX";

inline bool same_columns_as_the_layer() {
  return files::detail::RowCodec(data::jobcost_def()).column_list() == kFieldColumns;
}

// text_fields holds JOBNO, then TYPE to UNIT, which lie side by side in the record.
static_assert(offsetof(CosRecord, NAME) == offsetof(CosRecord, TYPE) + 1);
static_assert(offsetof(CosRecord, DESCR) == offsetof(CosRecord, NAME) + 20);
static_assert(offsetof(CosRecord, UNIT) == offsetof(CosRecord, DESCR) + 18);
constexpr std::size_t kTextBytes = 5 + 1 + 20 + 18 + 2;

// A JOBCOST.DAT read directly, each row decoded as a plain program would:
// the text copied into the fields it spans and blank-padded, the numbers
// into theirs. `where` follows FROM record_rows.
struct Reader {
  Reader(const std::string& path, const std::string& where)
      : db(path, SQLITE_OPEN_READONLY),
        st(bench::prepare(db.get(), std::string("SELECT recno, ") + kFieldColumns +
                                        " FROM record_rows " + where)) {}
  ~Reader() { sqlite3_finalize(st); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The row st stands on into c; its record number.
  long read_row(CosRecord& c) const {
    char text[kTextBytes];
    const auto n = static_cast<std::size_t>(sqlite3_column_bytes(st, 1));
    std::memset(text, ' ', kTextBytes);
    std::memcpy(text, sqlite3_column_blob(st, 1), std::min(n, kTextBytes));
    std::memcpy(c.JOBNO.data(), text, 5);
    std::memcpy(c.TYPE.data(), text + 5, kTextBytes - 5);
    c.ITEM = static_cast<int16_t>(sqlite3_column_int(st, 2));
    c.SUB = static_cast<int16_t>(sqlite3_column_int(st, 3));
    c.ESTQTY = sqlite3_column_double(st, 4);
    c.ESTAMT = sqlite3_column_double(st, 5);
    c.PRCENT = sqlite3_column_double(st, 6);
    c.ACTQTY = sqlite3_column_double(st, 7);
    c.ACTAMT = sqlite3_column_double(st, 8);
    return static_cast<long>(sqlite3_column_int64(st, 0));
  }

  bench::Db db;
  sqlite3_stmt* st;
};

// The sort key the layer stores for COSNDX (unique, so without a record
// number): job, then item and sub with the sign bit flipped, big-endian, then type.
inline std::string sort_key(const CosRecord& c) {
  std::string k(c.JOBNO.view());
  for (int16_t v : {c.ITEM, c.SUB}) {
    const auto u = static_cast<uint16_t>(static_cast<uint16_t>(v) ^ 0x8000u);
    k += static_cast<char>(u >> 8);
    k += static_cast<char>(u & 0xFF);
  }
  return k + std::string(c.TYPE.view());
}

// A new JOBCOST.DAT of the program's own shape, made with the layer's own
// table definitions, in the rollback journal with synchronous EXTRA and
// secure_delete FAST as the program has it.
class Writer {
 public:
  explicit Writer(const std::string& path) : db_(path) {
    sqlite3* c = db_.get();
    bench::exec(c, "PRAGMA journal_mode = DELETE");
    bench::exec(c, "PRAGMA synchronous = EXTRA");
    bench::exec(c, "PRAGMA secure_delete = FAST");
    const files::FileDef& def = data::jobcost_def();
    bench::exec(c, "BEGIN");
    bench::exec(c, files::detail::create_tables_sql(def, "main"));
    sqlite3_stmt* info =
        bench::prepare(c,
                       "INSERT INTO file_info(id, record_length, key_count, layout, highest_recno, "
                       "record_count) VALUES(1, ?1, ?2, ?3, 0, 0)");
    const std::string layout = files::detail::layout_signature(def);
    sqlite3_bind_int64(info, 1, static_cast<sqlite3_int64>(def.record_length));
    sqlite3_bind_int64(info, 2, static_cast<sqlite3_int64>(def.keys.size()));
    sqlite3_bind_text(info, 3, layout.c_str(), -1, SQLITE_STATIC);
    sqlite3_step(info);
    sqlite3_finalize(info);
    bench::exec(c, "COMMIT");
  }

  // The records make(i) for each {i, record number} of rows, in that order,
  // in one durable transaction: the same rows (text_fields without its
  // trailing blanks, the numbers, the sort key) with the same record numbers
  // as ADDs into an empty file give, and file_info's numbers set once at the
  // end. REQUIRES: the record numbers are 1 ... rows.size()
  template <class Make>
  void add_all(const std::vector<std::pair<long, long>>& rows, Make make) {
    sqlite3* c = db_.get();
    sqlite3_stmt* st =
        bench::prepare(c, std::string("INSERT INTO record_rows(recno, ") + kFieldColumns + ", " +
                              kSortKey + ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    sqlite3_stmt* numbers = bench::prepare(
        c, "UPDATE file_info SET highest_recno = ?1, record_count = ?1 WHERE id = 1");
    bench::exec(c, "BEGIN");
    std::string text;
    for (const auto& [i, recno] : rows) {
      const CosRecord r = make(i);
      text.assign(r.JOBNO.view());
      for (std::string_view field : {r.TYPE.view(), r.NAME.view(), r.DESCR.view(), r.UNIT.view()})
        text.append(field);
      text.erase(text.find_last_not_of(' ') + 1);
      const std::string k = sort_key(r);
      sqlite3_bind_int64(st, 1, recno);
      sqlite3_bind_text(st, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
      sqlite3_bind_int(st, 3, r.ITEM);
      sqlite3_bind_int(st, 4, r.SUB);
      const double amounts[] = {r.ESTQTY, r.ESTAMT, r.PRCENT, r.ACTQTY, r.ACTAMT};
      for (int a = 0; a < 5; ++a) sqlite3_bind_double(st, 5 + a, amounts[a]);
      sqlite3_bind_blob(st, 10, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_bind_int64(numbers, 1, static_cast<sqlite3_int64>(rows.size()));
    sqlite3_step(numbers);
    bench::exec(c, "COMMIT");
    sqlite3_finalize(st);
    sqlite3_finalize(numbers);
  }

 private:
  bench::Db db_;
};

}  // namespace raw
