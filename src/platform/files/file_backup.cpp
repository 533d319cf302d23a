// The copy of a folder's record files at one moment, through SQLite's
// backup API, for the backup command.
//
// One read transaction over every file holds their shared locks together, so
// no group commit can land between the copy of one file and the next: the
// copy never holds half of a group. Each copy is written beside its final
// name, synced, and renamed over it only when every file has been copied.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/record_file_impl.h"

namespace files {

namespace {

bool sync_path(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Copies one attached schema into a new database file at `to`. Empty when done.
std::string copy_schema(sqlite3* from, const std::string& schema, const std::string& to) {
  // Nothing of an earlier try may roll pages into the new copy.
  unlink(to.c_str());
  unlink((to + "-journal").c_str());
  sqlite3* dest = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
  if (sqlite3_open_v2(to.c_str(), &dest, flags, nullptr) != SQLITE_OK) {
    std::string error = dest ? sqlite3_errmsg(dest) : "out of memory";
    sqlite3_close_v2(dest);
    return error;
  }
  std::string error;
  sqlite3_backup* copy = sqlite3_backup_init(dest, "main", from, schema.c_str());
  if (!copy) {
    error = sqlite3_errmsg(dest);
  } else {
    const int rc = sqlite3_backup_step(copy, -1);
    sqlite3_backup_finish(copy);
    if (rc != SQLITE_DONE) error = sqlite3_errstr(rc);
  }
  if (error.empty() &&
      sqlite3_exec(dest, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(dest);
  }
  sqlite3_close_v2(dest);
  if (error.empty() && !sync_path(to, O_RDONLY)) error = std::strerror(errno);
  return error;
}

}  // namespace

std::string FileSystem::backup(const std::vector<RecordFile*>& files, const std::string& dir) {
  const detail::BusyScope busy(*impl_, nullptr);
  sqlite3* db = impl_->db;
  if (!db || impl_->group_depth != 0) return "the data files are not open";
  std::vector<std::string> temporary;
  std::string failure;
  // The read transaction: a read of each file takes its shared lock, kept to the end.
  try {
    detail::exec(db, "BEGIN");
    for (RecordFile* f : files) {
      RecordFile::Impl& file = *f->impl();
      if (!file.held.open) throw detail::SqlError{SQLITE_MISUSE, 0, "FILE NOT OPEN"};
      file.drop_cursor();
      detail::Statement read(db, "SELECT count(*) FROM " + file.held.schema + ".file_info");
      read.step();
    }
  } catch (const detail::SqlError& e) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return e.what;
  }
  for (RecordFile* f : files) {
    const std::string name = f->def().filename;
    const std::string tmp = dir + "/." + name + ".tmp-" + std::to_string(getpid());
    temporary.push_back(tmp);
    const std::string error = copy_schema(db, f->impl()->held.schema, tmp);
    if (!error.empty()) {
      failure = name + ": " + error;
      break;
    }
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  for (std::size_t i = 0; failure.empty() && i < files.size(); ++i) {
    const std::string name = files[i]->def().filename;
    if (std::rename(temporary[i].c_str(), (dir + "/" + name).c_str()) != 0) {
      failure = name + ": " + std::strerror(errno);
    }
  }
  if (!failure.empty()) {
    for (const std::string& tmp : temporary) {
      unlink(tmp.c_str());
      unlink((tmp + "-journal").c_str());
    }
    return failure;
  }
  if (!sync_path(dir, O_RDONLY | O_DIRECTORY)) return dir + ": " + std::strerror(errno);
  return "";
}

}  // namespace files
