// The journals a copy killed in the middle of a commit leaves in the data
// folder: the rollback journal played back for a reader's OPEN, and the
// super-journals of a group that no journal needs any more.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files/file_system_impl.h"
#include "platform/files/folder_vfs.h"

namespace files {

namespace {

constexpr const char* kAnchorPrefix = ".tavro-";

bool process_alive(const std::string& pid_text) {
  const long pid = std::atol(pid_text.c_str());
  return pid <= 0 || kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// True when the rollback journal names the super-journal and SQLite would
// play it back: a journal whose header still lacks its magic number was never
// synced, the database was not touched, and SQLite leaves it unused.
bool needs_super_journal(const std::filesystem::path& journal, const std::string& super) {
  static const std::string kJournalMagic("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
  std::ifstream in(journal, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.compare(0, kJournalMagic.size(), kJournalMagic) == 0 &&
         bytes.find(super) != std::string::npos;
}

}  // namespace

namespace detail {

// A program killed in the middle of a commit over several files can leave
// its super-journal behind without any journal that SQLite would play back
// naming it; SQLite then never removes it. One is removed here when the
// program that made it (its process id is in the name) is gone and no such
// journal in the folder names it. A super-journal that one names is needed to
// roll that journal back, and SQLite removes it itself when it has done so.
void remove_orphan_super_journals(const std::string& dir) {
  std::error_code ec;
  std::vector<std::filesystem::path> journals;
  std::vector<std::filesystem::path> supers;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 8 && name.compare(name.size() - 8, 8, "-journal") == 0) {
      journals.push_back(entry.path());
    } else if (is_super_journal_name(name)) {
      supers.push_back(entry.path());
    }
  }
  for (const auto& super : supers) {
    const std::string name = super.filename().string();
    const std::size_t start = std::strlen(kAnchorPrefix);
    if (process_alive(name.substr(start, name.find('-', start) - start))) continue;
    const bool named = std::any_of(journals.begin(), journals.end(),
                                   [&](const auto& j) { return needs_super_journal(j, name); });
    if (!named) std::filesystem::remove(super, ec);
  }
}

// A copy killed in the middle of a commit leaves the file's rollback journal
// behind, and the file must be rolled back before anyone reads it; a reader's
// connection, opened read-only, cannot (SQLITE_READONLY_ROLLBACK), and a copy
// that stays open rolls back only the files it reads again. So whoever finds
// the journal first and may write plays it back, as a writer's OPEN does: a
// connection of its own that may write reads the file once, and SQLite rolls
// the file back (a group's through its super-journal, which the folder's VFS
// finds). The journal of a commit still going on is not one SQLite plays back.
void play_back_journal(FileSystem::Impl& fs, const std::string& path) {
  struct stat st {};
  if (::stat((path + "-journal").c_str(), &st) != 0 || st.st_size == 0) return;
  if (::access(fs.abs_dir.c_str(), W_OK | X_OK) != 0 || ::access(path.c_str(), W_OK) != 0) return;
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  if (sqlite3_open_v2(path.c_str(), &db, flags, fs.folder().name()) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  }
  sqlite3_close_v2(db);
  remove_orphan_super_journals(fs.abs_dir);
}

}  // namespace detail

}  // namespace files
