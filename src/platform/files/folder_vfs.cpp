/*
 * Registers an SQLite VFS that passes its work to the one below and steps in only where file names
 * matter. Opening, deleting and testing for a journal all send its name through in_folder(), so
 * the three agree on which file is meant. Anchor names take their own path: new_anchor_path()
 * makes one, full_path() leaves it unresolved and open() insists on creating the file. The
 * callbacks are static and find their object through pAppData.
 */
#include "platform/files/folder_vfs.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace files::detail {

namespace {

constexpr const char* kAnchorPrefix = ".tavro-";
constexpr const char* kAnchorSuffix = ".grp";
constexpr const char* kSuperJournalMark = ".grp-mj";
constexpr const char* kJournalSuffix = "-journal";

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Empty for a name without a slash, so a bare journal name never equals the folder and is moved
// into it.
std::string dir_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool is_journal_name(const std::string& base) {
  return ends_with(base, kJournalSuffix) || is_super_journal_name(base);
}

}  // namespace

// rfind with position 0 tests only the start of the name. ".tavro-12-ab.grp" is an anchor;
// ".tavro-12-ab.grp-mj0" is not, because the suffix must end the name.
bool is_anchor_name(const std::string& base) {
  return base.rfind(kAnchorPrefix, 0) == 0 && ends_with(base, kAnchorSuffix);
}

bool is_super_journal_name(const std::string& base) {
  return base.rfind(kAnchorPrefix, 0) == 0 && base.find(kSuperJournalMark) != std::string::npos;
}

FolderVfs::FolderVfs(std::string folder, const char* below_name)
    : folder_(std::move(folder)), below_(sqlite3_vfs_find(below_name)) {
  if (!below_) throw std::runtime_error("no SQLite VFS named " + std::string(below_name));
  // SQLite finds a VFS by name in a list for the whole process, so each object needs a name of its
  // own.
  static std::atomic<long> counter{0};
  name_ = "tavro-folder-" + std::to_string(counter.fetch_add(1));
  vfs_.iVersion = 2;
  // The VFS below fills in the sqlite3_file itself, so SQLite must allocate as much room as that
  // one asks for.
  vfs_.szOsFile = below_->szOsFile;
  vfs_.mxPathname = below_->mxPathname;
  // SQLite keeps this pointer and the address of vfs_, so the object must stay where it is while
  // registered.
  vfs_.zName = name_.c_str();
  vfs_.pAppData = this;
  vfs_.xOpen = &FolderVfs::open;
  vfs_.xDelete = &FolderVfs::remove;
  vfs_.xAccess = &FolderVfs::access;
  // The calls that need no translation go to the VFS below, passed as
  // itself: its own methods may read its pAppData.
  vfs_.xFullPathname = &FolderVfs::full_path;
  vfs_.xDlOpen = [](sqlite3_vfs* v, const char* path) {
    return of(v).below_->xDlOpen(of(v).below_, path);
  };
  vfs_.xDlError = [](sqlite3_vfs* v, int n, char* out) {
    of(v).below_->xDlError(of(v).below_, n, out);
  };
  vfs_.xDlSym = [](sqlite3_vfs* v, void* handle, const char* symbol) {
    return of(v).below_->xDlSym(of(v).below_, handle, symbol);
  };
  vfs_.xDlClose = [](sqlite3_vfs* v, void* handle) {
    of(v).below_->xDlClose(of(v).below_, handle);
  };
  vfs_.xRandomness = [](sqlite3_vfs* v, int n, char* out) {
    return of(v).below_->xRandomness(of(v).below_, n, out);
  };
  vfs_.xSleep = [](sqlite3_vfs* v, int us) { return of(v).below_->xSleep(of(v).below_, us); };
  vfs_.xCurrentTime = [](sqlite3_vfs* v, double* out) {
    return of(v).below_->xCurrentTime(of(v).below_, out);
  };
  vfs_.xGetLastError = [](sqlite3_vfs* v, int n, char* out) {
    return of(v).below_->xGetLastError(of(v).below_, n, out);
  };
  vfs_.xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* out) {
    sqlite3_vfs* b = of(v).below_;
    // A version 1 VFS has no integer clock. Its time in days is turned into milliseconds: 1.5 days
    // gives 129600000.
    if (b->iVersion >= 2 && b->xCurrentTimeInt64) return b->xCurrentTimeInt64(b, out);
    double days = 0;
    const int rc = b->xCurrentTime(b, &days);
    *out = static_cast<sqlite3_int64>(days * 86400000.0);
    return rc;
  };
  // The 0 keeps the process's default VFS as it is; a connection gets this one only by name.
  if (sqlite3_vfs_register(&vfs_, 0) != SQLITE_OK) {
    throw std::runtime_error("cannot register the data folder's SQLite VFS");
  }
}

FolderVfs::~FolderVfs() { sqlite3_vfs_unregister(&vfs_); }

FolderVfs& FolderVfs::of(sqlite3_vfs* vfs) {
  assert(vfs->pAppData);
  return *static_cast<FolderVfs*>(vfs->pAppData);
}

std::string FolderVfs::new_anchor_path() const {
  unsigned char bytes[8] = {};
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on from what it has.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      // No kernel randomness: SQLite's own generator still makes the name hard to guess.
      sqlite3_randomness(static_cast<int>(sizeof bytes), bytes);
      break;
    }
  }
  // Sixteen digits and the final NUL. Each snprintf also writes a NUL, which the next pair
  // overwrites.
  char hex[17];
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
  return folder_ + "/" + kAnchorPrefix + std::to_string(getpid()) + "-" + hex + kAnchorSuffix;
}

std::string FolderVfs::in_folder(const char* path) const {
  const std::string p(path ? path : "");
  const std::string base = base_name(p);
  // With the folder "/data", "/old/A.DAT-journal" becomes "/data/A.DAT-journal", while
  // "/old/A.DAT" stays as it is.
  if (!is_journal_name(base) || dir_name(p) == folder_) return p;
  return folder_ + "/" + base;
}

const char* FolderVfs::kept(std::string path) {
  std::lock_guard lock(mutex_);
  // A set's nodes do not move on insertion, so pointers given out earlier stay valid. A repeated
  // name reuses its entry, and entries go only with the object.
  return names_.insert(std::move(path)).first->c_str();
}

int FolderVfs::open(sqlite3_vfs* v, sqlite3_filename name, sqlite3_file* file, int flags,
                    int* out_flags) {
  FolderVfs& self = of(v);
  const std::string base = base_name(name ? name : "");
  if ((flags & SQLITE_OPEN_MAIN_DB) && is_anchor_name(base)) {
    // A fresh file of our own or nothing: never one planted under the name,
    // never through a symlink. Checked before the open because the VFS below
    // falls back to opening an existing file read-only when O_EXCL fails.
    struct stat st {};
    // lstat does not follow links, so even a symlink that leads nowhere counts as existing and is
    // refused.
    if (lstat(name, &st) == 0) return SQLITE_CANTOPEN;
    flags |= SQLITE_OPEN_EXCLUSIVE | SQLITE_OPEN_CREATE | SQLITE_OPEN_READWRITE;
    int got = 0;
    const int rc = self.below_->xOpen(self.below_, name, file, flags, &got);
    if (rc == SQLITE_OK && (got & SQLITE_OPEN_READONLY)) {
      file->pMethods->xClose(file);
      // SQLite calls xClose after a failed xOpen when pMethods is set; clearing it prevents a
      // second close.
      file->pMethods = nullptr;
      return SQLITE_CANTOPEN;
    }
    if (out_flags) *out_flags = got;
    return rc;
  }
  if (name && (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL))) {
    std::string mapped = self.in_folder(name);
    // Only a translated name is stored; otherwise SQLite's own pointer goes on unchanged.
    if (mapped != name) name = self.kept(std::move(mapped));
  }
  return self.below_->xOpen(self.below_, name, file, flags, out_flags);
}

// An anchor's name is already absolute and must be opened as it is: the VFS
// below would resolve a symlink planted under it to its target.
int FolderVfs::full_path(sqlite3_vfs* v, const char* path, int n, char* out) {
  FolderVfs& self = of(v);
  const std::string p(path);
  if (p.rfind(self.folder_ + "/", 0) == 0 && is_anchor_name(base_name(p))) {
    // A path of n - 1 bytes is the longest that fits, as the NUL needs the last one.
    if (static_cast<int>(p.size()) >= n) return SQLITE_CANTOPEN;
    std::memcpy(out, p.c_str(), p.size() + 1);
    return SQLITE_OK;
  }
  return self.below_->xFullPathname(self.below_, path, n, out);
}

int FolderVfs::remove(sqlite3_vfs* v, const char* path, int sync_dir) {
  FolderVfs& self = of(v);
  // The translated name is needed only during this call, so it is not put in names_.
  const std::string mapped = self.in_folder(path);
  return self.below_->xDelete(self.below_, mapped.c_str(), sync_dir);
}

int FolderVfs::access(sqlite3_vfs* v, const char* path, int flags, int* out) {
  FolderVfs& self = of(v);
  // Recovery asks here whether a super-journal still exists, and the answer decides whether a
  // journal is rolled back.
  const std::string mapped = self.in_folder(path);
  return self.below_->xAccess(self.below_, mapped.c_str(), flags, out);
}

}  // namespace files::detail
