#pragma once
// Plain SQLite for the raw sides of the benchmarks, and the end state of a
// record file as one checksum, so that a benchmark can tell that the program
// and its raw side left the same thing behind.
#include <sqlite3.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_data.h"

namespace bench {

inline void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    const std::string msg = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error(sql + ": " + msg);
  }
}

inline sqlite3_stmt* prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
    throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
  return st;
}

// A connection that closes itself.
class Db {
 public:
  explicit Db(const std::string& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      const std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error(path + ": " + msg);
    }
  }
  ~Db() { sqlite3_close_v2(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// What a data file holds: its schema, its format marks and every row of every
// table in the order of its first column, as a checksum. Two files that give
// the same one hold the same records, free record numbers and file_info,
// however their pages lie.
inline std::string contents_checksum(const std::string& path) {
  Db db(path, SQLITE_OPEN_READONLY);
  Checksum sum;
  auto add_rows = [&](const std::string& sql) {
    sqlite3_stmt* st = prepare(db.get(), sql);
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const char type = static_cast<char>('0' + sqlite3_column_type(st, i));
        sum.add(&type, 1);
        if (type == '0' + SQLITE_INTEGER) {
          const sqlite3_int64 v = sqlite3_column_int64(st, i);
          sum.add(reinterpret_cast<const char*>(&v), sizeof v);
        } else if (type == '0' + SQLITE_FLOAT) {
          const double v = sqlite3_column_double(st, i);
          sum.add(reinterpret_cast<const char*>(&v), sizeof v);
        } else if (type != '0' + SQLITE_NULL) {
          const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
          const int n = sqlite3_column_bytes(st, i);
          sum.add(reinterpret_cast<const char*>(&n), sizeof n);
          sum.add(p, static_cast<std::size_t>(n));
        }
      }
    }
    sqlite3_finalize(st);
  };
  add_rows("PRAGMA user_version");
  add_rows("PRAGMA application_id");
  add_rows("SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name");
  sqlite3_stmt* tables =
      prepare(db.get(), "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name");
  while (sqlite3_step(tables) == SQLITE_ROW) {
    const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(tables, 0));
    add_rows("SELECT * FROM \"" + name + "\" ORDER BY 1");
  }
  sqlite3_finalize(tables);
  return sum.hex();
}

// The contents that the first run of a comparison left in its files, against
// which every later run's are checked: the program's side and the raw side
// must leave the same records, free record numbers and file_info.
class SameEndState {
 public:
  // Empty when the files hold what the first run's did (or this is the
  // first run); otherwise what is wrong. `who` names the run.
  std::string check(const std::string& who, const std::vector<std::string>& paths) {
    std::string state;
    for (const std::string& path : paths) state += contents_checksum(path) + " ";
    if (first_.empty()) {
      first_who_ = who;
      first_ = state;
      return "";
    }
    return state == first_ ? "" : "the files' contents differ from those " + first_who_ + " left";
  }

 private:
  std::string first_who_;
  std::string first_;
};

}  // namespace bench
