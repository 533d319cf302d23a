#pragma once
// Waiting for a data file that another program holds.
//
// A reader of a .DAT file (the sqlite3 shell) that keeps a read transaction
// open holds a shared lock on it; a commit needs the file to itself, so SQLite
// reports it busy and calls on_busy() over and over until it may go on or
// on_busy() gives up. on_busy() asks the FileSystem's busy handler (the
// program's waiting window) and pauses a few milliseconds between tries. It
// never calls into the connection: SQLite is in the middle of a statement.
//
// SQLite does not say which file is busy. Each record-file operation names
// its file for the time it runs (BusyScope); a group's commit looks for the
// one of the files written in the group that another program has locked.
#include <chrono>
#include <exception>

#include "platform/files/record_file.h"
#include "platform/files/sqlite_util.h"

namespace files::detail {

class OpenFile;

// The code of a write whose wait was given up: ACCESS DENIED, as for a file
// that another copy of the program holds.
inline constexpr int kBusyFile = 5;

struct BusyState {
  BusyHandler handler;             // none: a wait gives up after 2 s and the operation halts
  const OpenFile* file = nullptr;  // the running operation's file; nullptr: the group's files
  int scopes = 0;                  // BusyScopes alive (operations nest)
  bool waiting = false;            // a wait has begun in the running operation
  std::chrono::steady_clock::time_point since;
  // The handler gave up: every wait fails at once until the operation ends,
  // or, inside a group, until the group ends.
  bool gave_up = false;
  // The locks of a group are being tried all at once: a busy file fails at
  // once, without a wait (the group lets go of all and waits then).
  bool no_wait = false;
  // The text of what a FolderLock waits for; empty for a file.
  std::string message;
  // A FolderLock is waited for, not a file: the waiting file is not taken,
  // since a run lets in only copies that wait for the files.
  bool for_folder_lock = false;
  // A descriptor of the folder's waiting file (.tavro-waiting): a copy holds
  // it shared while it waits for a file, so that a long run can tell and let it in
  // (FileSystem::let_waiting_copies_in). -1 until first needed, -2 when it
  // cannot be made (a folder nobody writes in).
  int waiting_fd = -1;
  // What the handler threw, thrown again once SQLite has returned.
  std::exception_ptr held;

  // True when e is the failure of a wait the handler gave up.
  bool given_up(const SqlError& e) const { return gave_up && (e.rc & 0xFF) == SQLITE_BUSY; }
  // Throws what the handler threw, if anything.
  void rethrow_held();
};

// The connection's busy handler (sqlite3_busy_handler); arg is the FileSystem::Impl.
int on_busy(void* arg, int count);

// Ends a wait that has begun: the handler is told it is over. Never throws.
void end_wait(FileSystem::Impl& fs) noexcept;

// The folder's waiting file, opened when first needed; -1 when it cannot be.
int waiting_file(FileSystem::Impl& fs) noexcept;

// Before a commit takes `file` to itself: waits through the busy handler
// while another process reads it (holds its SHARED lock), holding no more
// than the file's RESERVED lock meanwhile. SQLite would wait for the reader
// holding the PENDING lock, which keeps every other copy's reads of the file
// waiting too. Throws SqlError (SQLITE_BUSY) when the wait is given up. A
// reader that comes in the moment after is waited for by SQLite itself.
void wait_for_readers(FileSystem::Impl& fs, const OpenFile& file);

// True when a process other than this one holds a lock on the database open
// as fd. SQLite's locks in the rollback-journal mode are POSIX locks on fixed
// bytes at 1 GiB (the pending byte, the reserved byte and the shared range),
// and POSIX locks of this process never show here.
bool held_by_another_process(int fd);

// Set up by every record-file operation for the time it runs: names its file
// (nullptr: the files written in the group) and ends a wait when it returns.
// The outermost one first throws what a handler threw in a wait that did not
// fail its statement (a page spill inside a group goes on in memory).
class BusyScope {
 public:
  BusyScope(FileSystem::Impl& fs, const OpenFile* file);
  ~BusyScope();
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  FileSystem::Impl& fs_;
  const OpenFile* outer_;
};

}  // namespace files::detail
