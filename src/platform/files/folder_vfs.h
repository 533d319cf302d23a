#pragma once
// The data folder's SQLite VFS: the default one (or another named one, for
// the fault tests) with the journals of a commit over several files found in
// the data folder, wherever the folder was when they were written.
//
// A commit over several attached files writes a super-journal beside the
// main database and names it, by its absolute path, in each file's rollback
// journal; the super-journal lists those journals by absolute path too. When
// a commit is cut short and the folder is then opened under another path
// (renamed, moved, copied whole, a USB stick mounted elsewhere), the default
// VFS does not find the super-journal, takes each journal for committed and
// deletes it: one file rolls back, another does not, pages are referenced
// twice. This VFS reads every journal and super-journal name through the data
// folder: whatever directory such a name gives, the file of that name in the
// data folder is meant, because every file of a group lives there.
//
// It also makes the group anchor (the connection's main database) safely:
// under its unpredictable name, created exclusively and never through a
// symlink, which sqlite3_open_v2 alone cannot do.
#include <sqlite3.h>

#include <mutex>
#include <set>
#include <string>

namespace files::detail {

class FolderVfs {
 public:
  // Registers a VFS for `folder` (an absolute path) over the VFS named
  // `below` (nullptr for the default one). Throws std::runtime_error when
  // that VFS is not registered.
  FolderVfs(std::string folder, const char* below);
  ~FolderVfs();  // REQUIRES: no connection uses it any more
  FolderVfs(const FolderVfs&) = delete;
  FolderVfs& operator=(const FolderVfs&) = delete;

  const char* name() const { return name_.c_str(); }

  // The name of a new group anchor in the folder: ".tavro-<pid>-<random>.grp".
  std::string new_anchor_path() const;

  // The file a journal or super-journal name means: the one of the same name
  // in the data folder. Any other name is returned as it is.
  std::string in_folder(const char* path) const;

 private:
  static FolderVfs& of(sqlite3_vfs* vfs);
  static int open(sqlite3_vfs*, sqlite3_filename, sqlite3_file*, int flags, int* out_flags);
  static int full_path(sqlite3_vfs*, const char* path, int n, char* out);
  static int remove(sqlite3_vfs*, const char* path, int sync_dir);
  static int access(sqlite3_vfs*, const char* path, int flags, int* out);
  // Keeps a translated name alive as long as a file opened by it may be:
  // SQLite's unix VFS keeps the pointer it was opened with.
  const char* kept(std::string path);

  std::string folder_;
  std::string name_;
  sqlite3_vfs* below_;
  sqlite3_vfs vfs_{};
  std::mutex mutex_;
  std::set<std::string> names_;
};

// True for the names of the files a group commit makes in the data folder:
// the anchor ".tavro-*.grp" and its super-journals ".tavro-*.grp-mj*".
bool is_anchor_name(const std::string& base);
bool is_super_journal_name(const std::string& base);

}  // namespace files::detail
