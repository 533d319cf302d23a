#pragma once
// Thin RAII over the SQLite C API for the record-file layer. A failing call
// throws SqlError; each record-file operation catches it at its boundary and
// turns it into the system's error code and a halt.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace files::detail {

struct SqlError {
  int rc;         // extended SQLite result code
  int sys_errno;  // errno of the failing system call, 0 when none
  std::string what;
};

// Throws SqlError for db's last error.
[[noreturn]] void throw_sql(sqlite3* db, int rc);

// Runs SQL without results (no parameters: only fixed text and our own
// generated schema names go here).
void exec(sqlite3* db, const std::string& sql);

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, const std::string& sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool valid() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

  // Steps once: true for a row, false when done. Throws on error.
  bool step();
  // Ends the statement's current run (releasing its read lock) and its bindings stay.
  void reset();
  void finalize();

  void bind_blob(int i, std::string_view bytes) { bind_bytes(i, bytes, false, true); }
  void bind_text(int i, std::string_view text) { bind_bytes(i, text, true, true); }
  // Bind without copying, for a run that steps and resets within the caller's
  // scope: the bytes must stay valid and unchanged until the statement is reset.
  // SQLite reads a binding only while stepping, so the pointer left behind
  // after the reset is never read (every run binds its parameters again).
  void bind_blob_ref(int i, std::string_view bytes) { bind_bytes(i, bytes, false, false); }
  void bind_text_ref(int i, std::string_view text) { bind_bytes(i, text, true, false); }
  void bind_int(int i, std::int64_t v);
  void bind_double(int i, double v);

  std::int64_t column_int(int i) const { return sqlite3_column_int64(stmt_, i); }
  std::string_view column_blob(int i) const;
  std::string_view column_text(int i) const;

 private:
  void bind_bytes(int i, std::string_view bytes, bool text, bool copy);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace files::detail
