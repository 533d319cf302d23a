#pragma once
// What FileSystem and RecordFile share inside the record-file layer.
#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/busy_wait.h"
#include "platform/files/folder_vfs.h"
#include "platform/files/record_file.h"
#include "platform/files/sqlite_util.h"

namespace files {
namespace detail {

// An open record file as the FileSystem sees it.
class OpenFile {
 public:
  virtual ~OpenFile() = default;
  // Ends the file's running statements (before a rollback or a detach).
  virtual void drop_cursor() = 0;
  // The data may have gone back to an earlier state: reload what is cached
  // and forget what was kept back for the group.
  virtual void after_rollback() = 0;
  // Writes what the file keeps back while a group is open (its record count,
  // highest record number and freed numbers); runs before every commit and
  // savepoint of the group. Throws SqlError.
  virtual void write_kept_back() = 0;
  // Sets the file's synchronous mode from FileSystem::durable().
  virtual void apply_durability() = 0;
  // The file's name ("JOBTRANS.DAT"), for the busy window.
  virtual const std::string& filename() const = 0;
  // Inside the open transaction: takes the file's write lock (SQLite's
  // RESERVED lock; no other copy may write it until the transaction ends),
  // or its read lock (SHARED: no other copy may commit to it). Then reads
  // again what the file keeps in memory of its numbers, which another copy
  // may have changed since. Throws SqlError (SQLITE_BUSY when held).
  virtual void lock_for_writing() = 0;
  virtual void lock_for_reading() = 0;
  // True when another program holds a lock on the file (see busy_wait.h).
  virtual bool held_elsewhere() const = 0;

  // Written in the open group: its commit has to wait for the file.
  bool written_in_group = false;
  // The serial number of the transaction in which the file holds its write
  // lock (FileSystem::Impl::serial); 0 when it holds none.
  std::uint64_t write_locked_in = 0;
};

// The group anchor could not be made in the data folder (errno).
struct AnchorError {
  int os_error;
};

// The system's error code and errno for a failed SQLite call.
struct SystemError {
  int code;
  int os_error;
};
SystemError system_error(const SqlError& e);
// The system's code for an errno of the operating system (2, 3, 4, 5, 6, 8, else 14).
int os_code(int errno_value);

// Files held open by this process, by device and inode. A second FileSystem
// of the same process must not open another descriptor of a file that SQLite
// has open (closing it would drop SQLite's POSIX locks), so it asks here first.
bool claim_file(dev_t dev, ino_t ino);
void release_file(dev_t dev, ino_t ino);

// Removes the super-journals in dir that no journal needs any more (see
// file_system_journal.cpp).
void remove_orphan_super_journals(const std::string& dir);

// For a reader's OPEN: plays back the rollback journal that a copy killed in
// the middle of a commit left beside the file at `path`, when this process
// may write the folder and the file (see file_system_journal.cpp). Does
// nothing otherwise.
void play_back_journal(FileSystem::Impl& fs, const std::string& path);

}  // namespace detail

struct FileSystem::Impl {
  explicit Impl(FileSystem& owner);
  ~Impl();

  // The shared connection, made at the first open. Its main database, the
  // group anchor, is an unlinked file in the data directory: SQLite names the
  // super-journal of a commit spanning several attached files after it, and
  // commits atomically across them only when the main database is a named
  // file. Throws AnchorError when the anchor cannot be made.
  sqlite3* connection();
  sqlite3* read_only_connection();
  // The folder's VFS, made when first needed.
  detail::FolderVfs& folder();
  std::string new_schema_name();
  const char* synchronous_mode() const;

  // Rolls back the whole group, ignoring errors; used by halt and destruction.
  void abandon_group() noexcept;
  // The group is over (committed or rolled back): no file is written in it,
  // none holds a lock, and no statement runs on.
  void group_ended() noexcept;
  // The outermost transaction begins: the next serial number.
  void transaction_begun() { serial = ++serials; }
  // Begins the outermost group: takes the write lock of every file in
  // `writes` and the read lock of every file in `reads`, all of them or
  // none: when one is held by another copy, all are let go again and the
  // wait goes through the busy handler, so that two copies never each hold
  // what the other waits for. False when the wait was given up (the group
  // is then open with no lock, and its commit fails).
  bool take_locks(const std::vector<detail::OpenFile*>& writes,
                  const std::vector<detail::OpenFile*>& reads);
  // Every open file writes what it kept back in the group. Throws SqlError.
  void write_kept_back();

  FileSystem& fs;
  std::string abs_dir;
  std::string vfs;  // the VFS below the folder's, empty for the default
  std::unique_ptr<detail::FolderVfs> folder_vfs;
  sqlite3* db = nullptr;
  int group_depth = 0;
  // The open transaction's serial number (an outermost group, or a single
  // write's own); 0 when none is open. A record read under the file's write
  // lock in the same transaction cannot have changed since.
  std::uint64_t serial = 0;
  std::uint64_t serials = 0;
  long schema_counter = 0;
  std::vector<detail::OpenFile*> open_files;
  detail::BusyState busy;
};

}  // namespace files
