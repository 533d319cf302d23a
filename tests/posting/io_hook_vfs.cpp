/*
 * Passes SQLite's file calls on to the default VFS and reports some of them to a single
 * process-wide hook. io_hook_vfs registers a copy of the default VFS whose open is v_open; that
 * gives each file kHookedMethods, whose functions find the real file behind the wrapper and
 * forward to it. The result SQLite sees is the real VFS's; the hook can only watch, block or end
 * the process.
 */
#include "posting/io_hook_vfs.h"

#include <sqlite3.h>

#include <cstring>
#include <stdexcept>

namespace posting_test {
namespace {

IoHook& hook() {
  static IoHook h;
  return h;
}

// SQLite hands back a pointer to base, which of() casts to the whole struct, so base must stay the
// first member.
struct HookedFile {
  sqlite3_file base;
  sqlite3_file* real;
  const char* path;  // kept alive by SQLite while the file is open
};

// Looked up by default status, so the hook VFS must not become the default: its calls would then
// forward to themselves.
sqlite3_vfs* real_vfs() { return sqlite3_vfs_find(nullptr); }
HookedFile& of(sqlite3_file* f) { return *reinterpret_cast<HookedFile*>(f); }
sqlite3_file* real_of(sqlite3_file* f) { return of(f).real; }

// An empty hook makes this a no-op; a file opened without a name is reported as "".
void tell(Io io, sqlite3_file* f, int arg = 0) {
  if (hook()) hook()(io, of(f).path ? of(f).path : "", arg);
}

int h_close(sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); }
int h_read(sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
  tell(Io::Read, f);
  return real_of(f)->pMethods->xRead(real_of(f), p, n, o);
}
int h_write(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
  tell(Io::Write, f);
  return real_of(f)->pMethods->xWrite(real_of(f), p, n, o);
}
int h_truncate(sqlite3_file* f, sqlite3_int64 size) {
  tell(Io::Truncate, f);
  return real_of(f)->pMethods->xTruncate(real_of(f), size);
}
int h_sync(sqlite3_file* f, int flags) {
  tell(Io::Sync, f);
  return real_of(f)->pMethods->xSync(real_of(f), flags);
}
int h_size(sqlite3_file* f, sqlite3_int64* size) {
  return real_of(f)->pMethods->xFileSize(real_of(f), size);
}
int h_lock(sqlite3_file* f, int l) { return real_of(f)->pMethods->xLock(real_of(f), l); }
int h_unlock(sqlite3_file* f, int l) {
  const int rc = real_of(f)->pMethods->xUnlock(real_of(f), l);
  // Reported whether or not the unlock succeeded. As the lock is already lowered, another process
  // can take it while the hook blocks here.
  tell(Io::Unlock, f, l);
  return rc;
}
int h_reserved(sqlite3_file* f, int* out) {
  return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int h_control(sqlite3_file* f, int op, void* arg) {
  return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int h_sector(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int h_device(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }

// Version 1: no shared memory (the files keep rollback journals) and no
// memory mapping, so every read and write goes through the hook.
const sqlite3_io_methods kHookedMethods = {1,         h_close,  h_read,   h_write,  h_truncate,
                                           h_sync,    h_size,   h_lock,   h_unlock, h_reserved,
                                           h_control, h_sector, h_device, nullptr,  nullptr,
                                           nullptr,   nullptr,  nullptr,  nullptr};

int v_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out) {
  HookedFile& f = of(file);
  // The real file's object starts right behind the wrapper, in the same block that SQLite
  // allocates.
  f.real = reinterpret_cast<sqlite3_file*>(&f + 1);
  f.path = name;
  if (hook()) hook()(Io::Open, name ? name : "", flags);
  const int rc = real_vfs()->xOpen(real_vfs(), name, f.real, flags, out);
  // SQLite calls xClose even after a failed open if pMethods is set, so this mirrors what the real
  // open left.
  f.base.pMethods = f.real->pMethods ? &kHookedMethods : nullptr;
  return rc;
}
int v_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  if (hook()) hook()(Io::Delete, name, 0);
  return real_vfs()->xDelete(real_vfs(), name, sync_dir);
}
int v_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return real_vfs()->xAccess(real_vfs(), name, flags, out);
}
int v_full_path(sqlite3_vfs*, const char* name, int n, char* out) {
  return real_vfs()->xFullPathname(real_vfs(), name, n, out);
}

}  // namespace

const char* io_hook_vfs(IoHook h) {
  static sqlite3_vfs vfs = [] {
    sqlite3_vfs v = *real_vfs();
    // Room for both objects: with a wrapper of 24 bytes and a real file of 120, SQLite allocates
    // 144.
    v.szOsFile = static_cast<int>(sizeof(HookedFile)) + real_vfs()->szOsFile;
    v.zName = "tavro-io-hook";
    v.pNext = nullptr;
    v.xOpen = v_open;
    v.xDelete = v_delete;
    v.xAccess = v_access;
    v.xFullPathname = v_full_path;
    return v;
  }();
  // Runs once, so a failed registration makes later calls throw too. The hook below is replaced on
  // each call, also for files already open.
  static const bool registered = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  if (!registered) throw std::runtime_error("cannot register the I/O hook VFS");
  hook() = std::move(h);
  return vfs.zName;
}

// Matches anywhere in the path, folder names included.
bool is_super_journal(const char* path) { return std::strstr(path, ".grp-mj") != nullptr; }

}  // namespace posting_test
