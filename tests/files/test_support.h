#pragma once
// Fixtures of the record-file tests: a temporary directory per test, a halt
// handler that throws, and record builders.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "data/records.h"
#include "platform/files/record_file.h"

namespace files_test {

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tavro-files-XXXXXX";
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Thrown by the tests' halt handler so that a halt can be caught and checked.
struct Halted {
  files::Halt halt;
};

inline void throw_on_halt(files::FileSystem& fs) {
  fs.set_halt_handler([](const files::Halt& h) { throw Halted{h}; });
}

// Runs f and returns the halt it raised; fails the test when it did not halt.
template <class F>
files::Halt expect_halt(F&& f) {
  try {
    f();
  } catch (const Halted& h) {
    return h.halt;
  }
  ADD_FAILURE() << "expected a halt";
  return {};
}

inline data::NamRecord nam(const std::string& jobno, const std::string& name = "",
                           const std::string& owner = "") {
  data::NamRecord r;
  r.JOBNO = jobno;
  r.NAME = name;
  r.OWNER = owner;
  return r;
}

inline data::CosRecord cos(const std::string& jobno, int item, int sub, const std::string& type,
                           double estamt = 0) {
  data::CosRecord r;
  r.JOBNO = jobno;
  r.ITEM = static_cast<int16_t>(item);
  r.SUB = static_cast<int16_t>(sub);
  r.TYPE = type;
  r.ESTAMT = estamt;
  return r;
}

inline data::TrnRecord trn(const std::string& jobno, int item, int sub, const std::string& type,
                           const std::string& ref, double amt = 0) {
  data::TrnRecord r;
  r.TJOBNO = jobno;
  r.TITEM = static_cast<int16_t>(item);
  r.TSUB = static_cast<int16_t>(sub);
  r.TTYPE = type;
  r.TREF = ref;
  r.TAMT = amt;
  return r;
}

// Runs one query on a file through a separate plain SQLite connection, the way
// the sqlite3 shell reads it, and returns the first column of the first row.
inline std::string query_file(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out = "<error>";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      const int rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(st, 0);
        out = t ? reinterpret_cast<const char*>(t) : "";
      } else if (rc == SQLITE_DONE) {
        out = "";
      }
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

inline std::string integrity(const std::string& path) {
  return query_file(path, "PRAGMA integrity_check");
}

}  // namespace files_test
