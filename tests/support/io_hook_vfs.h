#pragma once
// A SQLite VFS over the default one that asks a hook before every open,
// read, write, sync, truncate, delete and lock, and tells it of every unlock
// after it. The tests use it to fail the Nth write, to land another copy's
// commit just before a read lock, or to kill a posting child at a chosen I/O
// call, so that a fault or a kill lands where it is meant by construction,
// however fast the machine and its disk are.
//
// Version 1 of the file methods: no shared memory (the files keep rollback
// journals) and no memory mapping, so every read and write goes through it.
#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <stdexcept>

namespace test_support {

enum class Io { Open, Read, Write, Sync, Truncate, Delete, Lock, Unlock };

// What the hook answers: SQLITE_OK passes the call on; kDone answers it
// SQLITE_OK without passing it on (a sync left out); any other code fails
// the call with that code. An unlock's answer is not asked for.
inline constexpr int kDone = -1;

// `path` is the file's name as SQLite opened it (for a delete, the name
// deleted). `arg` is, for an open, its SQLITE_OPEN_* flags (the
// super-journal of a commit over several files has SQLITE_OPEN_SUPER_JOURNAL);
// for a lock, the level asked for; for an unlock, the level left
// (SQLITE_LOCK_NONE: the file is let go); else 0.
using IoHook = std::function<int(Io, const char* path, int arg)>;

namespace io_hook_detail {

inline IoHook& hook() {
  static IoHook h;
  return h;
}

struct HookedFile {
  sqlite3_file base;
  sqlite3_file* real;
  const char* path;  // kept alive by SQLite while the file is open
};

inline sqlite3_vfs* real_vfs() { return sqlite3_vfs_find(nullptr); }
inline HookedFile& of(sqlite3_file* f) { return *reinterpret_cast<HookedFile*>(f); }
inline sqlite3_file* real_of(sqlite3_file* f) { return of(f).real; }

// The hook's answer for a call on `f`: SQLITE_OK when there is no hook.
inline int ask(Io io, sqlite3_file* f, int arg = 0) {
  return hook() ? hook()(io, of(f).path ? of(f).path : "", arg) : SQLITE_OK;
}

// Passes the call on unless the hook answered it.
template <class Call>
int asked(Io io, sqlite3_file* f, int arg, Call call) {
  const int rc = ask(io, f, arg);
  if (rc == kDone) return SQLITE_OK;
  return rc == SQLITE_OK ? call() : rc;
}

inline int h_close(sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); }
inline int h_read(sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
  return asked(Io::Read, f, 0, [&] { return real_of(f)->pMethods->xRead(real_of(f), p, n, o); });
}
inline int h_write(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
  return asked(Io::Write, f, 0, [&] { return real_of(f)->pMethods->xWrite(real_of(f), p, n, o); });
}
inline int h_truncate(sqlite3_file* f, sqlite3_int64 size) {
  return asked(Io::Truncate, f, 0,
               [&] { return real_of(f)->pMethods->xTruncate(real_of(f), size); });
}
inline int h_sync(sqlite3_file* f, int flags) {
  return asked(Io::Sync, f, 0, [&] { return real_of(f)->pMethods->xSync(real_of(f), flags); });
}
inline int h_size(sqlite3_file* f, sqlite3_int64* size) {
  return real_of(f)->pMethods->xFileSize(real_of(f), size);
}
inline int h_lock(sqlite3_file* f, int level) {
  return asked(Io::Lock, f, level, [&] { return real_of(f)->pMethods->xLock(real_of(f), level); });
}
inline int h_unlock(sqlite3_file* f, int level) {
  const int rc = real_of(f)->pMethods->xUnlock(real_of(f), level);
  ask(Io::Unlock, f, level);
  return rc;
}
inline int h_reserved(sqlite3_file* f, int* out) {
  return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
inline int h_control(sqlite3_file* f, int op, void* arg) {
  return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
inline int h_sector(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
inline int h_device(sqlite3_file* f) {
  return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
}

inline const sqlite3_io_methods kHookedMethods = {
    1,       h_close,  h_read,     h_write,   h_truncate, h_sync,   h_size,
    h_lock,  h_unlock, h_reserved, h_control, h_sector,   h_device, nullptr,
    nullptr, nullptr,  nullptr,    nullptr,   nullptr};

inline int v_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out) {
  HookedFile& f = of(file);
  f.real = reinterpret_cast<sqlite3_file*>(&f + 1);
  f.path = name;
  f.base.pMethods = nullptr;
  const int asked_rc = hook() ? hook()(Io::Open, name ? name : "", flags) : SQLITE_OK;
  if (asked_rc != SQLITE_OK && asked_rc != kDone) return asked_rc;
  const int rc = real_vfs()->xOpen(real_vfs(), name, f.real, flags, out);
  f.base.pMethods = f.real->pMethods ? &kHookedMethods : nullptr;
  return rc;
}
inline int v_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  const int rc = hook() ? hook()(Io::Delete, name, 0) : SQLITE_OK;
  if (rc == kDone) return SQLITE_OK;
  if (rc != SQLITE_OK) return rc;
  return real_vfs()->xDelete(real_vfs(), name, sync_dir);
}
inline int v_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return real_vfs()->xAccess(real_vfs(), name, flags, out);
}
inline int v_full_path(sqlite3_vfs*, const char* name, int n, char* out) {
  return real_vfs()->xFullPathname(real_vfs(), name, n, out);
}

}  // namespace io_hook_detail

// Registers the VFS (once per process) with `hook` as the hook from now on
// (nullptr: none), and returns its name for FileSystem::set_vfs.
inline const char* io_hook_vfs(IoHook hook) {
  using namespace io_hook_detail;
  static sqlite3_vfs vfs = [] {
    sqlite3_vfs v = *real_vfs();
    v.szOsFile = static_cast<int>(sizeof(HookedFile)) + real_vfs()->szOsFile;
    v.zName = "tavro-io-hook";
    v.pNext = nullptr;
    v.xOpen = v_open;
    v.xDelete = v_delete;
    v.xAccess = v_access;
    v.xFullPathname = v_full_path;
    return v;
  }();
  static const bool registered = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  if (!registered) throw std::runtime_error("cannot register the I/O hook VFS");
  io_hook_detail::hook() = std::move(hook);
  return vfs.zName;
}

// True for the name of a super-journal of the data folder.
inline bool is_super_journal(const char* path) { return std::strstr(path, ".grp-mj") != nullptr; }

}  // namespace test_support
