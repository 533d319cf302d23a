#pragma once
// A SQLite VFS over the default one that tells a hook of every open, read,
// write, sync, truncate and delete before passing it on, and of every unlock
// after it. The crash tests give
// a posting child a hook that kills it at a chosen I/O call, so that a kill
// lands inside a run or inside a commit by construction, however fast the
// machine and its disk are.
#include <functional>

namespace posting_test {

enum class Io { Open, Read, Write, Sync, Truncate, Delete, Unlock };

// `path` is the file's name as SQLite opened it. `arg` is, for an open, its
// SQLITE_OPEN_* flags (the super-journal of a commit over several files has
// SQLITE_OPEN_SUPER_JOURNAL); for an unlock, the lock level left
// (SQLITE_LOCK_NONE: the file is let go); else 0.
using IoHook = std::function<void(Io, const char* path, int arg)>;

// Registers the VFS (once per process) with `hook` as the hook from now on,
// and returns its name for FileSystem::set_vfs.
const char* io_hook_vfs(IoHook hook);

// True for the name of a super-journal of the data folder.
bool is_super_journal(const char* path);

}  // namespace posting_test
