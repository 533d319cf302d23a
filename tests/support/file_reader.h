#pragma once
// Another program at the data files, for the tests of waiting for a busy
// file: a plain SQLite connection of its own on one .DAT file, the way the
// sqlite3 shell opens it, holding a transaction open until it ends.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace busy_test {

class OtherProgram {
 public:
  // A reader: BEGIN; SELECT ... with the transaction left open, as a paged
  // query or an interactive BEGIN in the sqlite3 shell leaves it.
  static OtherProgram reading(const std::string& path) {
    return OtherProgram(path, "BEGIN; SELECT count(*) FROM records;");
  }
  // A writer that has begun a write and not committed (programs must not
  // write to the files; the program must still not fail because of one).
  static OtherProgram writing(const std::string& path) {
    return OtherProgram(path, "BEGIN IMMEDIATE;");
  }

  OtherProgram(OtherProgram&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  OtherProgram& operator=(OtherProgram&&) = delete;
  ~OtherProgram() { end(); }

  // Ends the transaction and closes the connection.
  void end() {
    if (!db_) return;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
  }
  bool running() const { return db_ != nullptr; }

 private:
  OtherProgram(const std::string& path, const char* sql) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // The statement's result rows are not needed: stepping it once takes the lock.
    EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
  }
  sqlite3* db_ = nullptr;
};

}  // namespace busy_test
