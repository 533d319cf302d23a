/*
 * Wraps SQLite's C calls so that a failed prepare, bind, step or exec leaves as a thrown SqlError
 * with its code, system error number and message. A Statement owns one prepared handle: parameters
 * are bound, step() runs it, columns are read while step() returns true, and reset() readies it
 * for another run.
 */
#include "platform/files/sqlite_util.h"

#include <utility>

namespace files::detail {

void throw_sql(sqlite3* db, int rc) {
  throw SqlError{rc, db ? sqlite3_system_errno(db) : 0,
                 db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
}

void exec(sqlite3* db, const std::string& sql) {
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw_sql(db, sqlite3_extended_errcode(db));
}

Statement::Statement(sqlite3* db, const std::string& sql) : db_(db) {
  // On failure SQLite leaves stmt_ null, so throwing here, where the destructor will not run,
  // leaks nothing.
  const int rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  if (rc != SQLITE_OK) throw_sql(db, sqlite3_extended_errcode(db));
}

Statement::~Statement() { finalize(); }

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this test a self-move would finalize the very handle it is meant to keep.
  if (this != &other) {
    finalize();
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Code, errno and text are taken before the reset, which can change them; `what` copies the text
  // because SQLite owns that buffer.
  const int ext = sqlite3_extended_errcode(db_);
  const int sys = sqlite3_system_errno(db_);
  std::string what = sqlite3_errmsg(db_);
  sqlite3_reset(stmt_);
  throw SqlError{ext, sys, what};
}

// Bound values survive a reset.
void Statement::reset() {
  if (stmt_) sqlite3_reset(stmt_);
}

void Statement::finalize() {
  if (stmt_) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
}

namespace {

// A zero-length blob or text must still bind as one, not as NULL.
const char* non_null(std::string_view bytes) { return bytes.empty() ? "" : bytes.data(); }

}  // namespace

// Without copy, the bytes must stay alive and unchanged until the parameter is bound again or the
// statement finalized.
void Statement::bind_bytes(int i, std::string_view bytes, bool text, bool copy) {
  const auto destructor = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
  const int n = static_cast<int>(bytes.size());
  const int rc = text ? sqlite3_bind_text(stmt_, i, non_null(bytes), n, destructor)
                      : sqlite3_bind_blob(stmt_, i, non_null(bytes), n, destructor);
  if (rc != SQLITE_OK) throw_sql(db_, rc);
}

void Statement::bind_int(int i, std::int64_t v) {
  const int rc = sqlite3_bind_int64(stmt_, i, v);
  if (rc != SQLITE_OK) throw_sql(db_, rc);
}

void Statement::bind_double(int i, double v) {
  const int rc = sqlite3_bind_double(stmt_, i, v);
  if (rc != SQLITE_OK) throw_sql(db_, rc);
}

// The view points into SQLite's memory and ends with the next step, reset or finalize; NULL and a
// zero-length blob both come back empty.
std::string_view Statement::column_blob(int i) const {
  sqlite3_value* v = sqlite3_column_value(stmt_, i);
  const void* p = sqlite3_value_blob(v);
  const int n = sqlite3_value_bytes(v);
  return p ? std::string_view(static_cast<const char*>(p), static_cast<std::size_t>(n))
           : std::string_view();
}

std::string_view Statement::column_text(int i) const {
  sqlite3_value* v = sqlite3_column_value(stmt_, i);
  // Fetching the text may convert the value, so its length is asked for afterwards.
  const unsigned char* p = sqlite3_value_text(v);
  const int n = sqlite3_value_bytes(v);
  return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n))
           : std::string_view();
}

}  // namespace files::detail
