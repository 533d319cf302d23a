#pragma once
// Keyed record files on SQLite.
//
// Each data file is one SQLite database holding one table of records, with the
// record number, the fields (the STRING fields together in one column, see
// record_codec.h; a view shows each field as a readable column), and one
// BLOB sort key column per key, built so that SQLite's plain byte order is
// the key order:
//   STRING: the bytes with a-z folded to A-Z, full width (trailing blanks count)
//   SHORT:  two big-endian bytes with the sign bit flipped
//   keys with duplicates end with the record number (four big-endian bytes).
// Beside it the file keeps its free record numbers (most recently freed used
// first), the highest number ever given and the record count, all updated in
// the same transaction as the record (inside an atomic group: kept back and
// written before the group commits), and the record description that OPEN checks.
//
// Every operation sets the shared error code (FileSystem::error_code) the way
// the record-file operations of the system do; failures that are not reported
// halt through the FileSystem's halt handler. A file that another program
// holds (a reader's open transaction) is waited for through the busy handler.
//
// All open files of one FileSystem share one SQLite connection, each file
// attached under its own schema name, so that an atomic group can span them.
// A file is held with flock(LOCK_SH) while open, shared by every copy of the
// program on the folder; CREATE holds it alone (LOCK_EX) while it makes it,
// and an OPEN meanwhile waits for it a moment. The copies' writes are kept
// apart by SQLite's locks, and a PUT or DELETE of a record that another copy
// changed since this one read it reports RECORD CHANGED BY ANOTHER USER (90).
// Within one process a file is open in one FileSystem at a time: another
// FileSystem of the process gets code 5.
//
// A FileSystem made for reading only (Access::ReadOnly) opens its files with
// SQLITE_OPEN_READONLY and takes no flock at all, so that it reads a folder
// the screen program holds, or one it may not write; it makes no group
// anchor in the folder, cannot CREATE (code 5), and a write to one of its
// files halts with code 5. Each statement reads a committed state; a group
// (begin_group) holds one state of every open file, the one they stood in
// together at its start, until it ends: begin_group reads each open file at
// once (its record count again, for EOF, BOF and records), in the order they
// were opened, and a commit of another program to any of them waits until
// the group ends.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace files {

// STRING: CP437 bytes, blank-padded; SHORT: int16_t; LONG: int32_t; REAL: double.
enum class FieldType { String, Short, Long, Real };

struct FieldDef {
  std::string name;  // column name, for example "JOBNO"
  FieldType type;
  std::size_t offset;  // offset of the field in the record buffer struct
  std::size_t width;   // bytes of a STRING field; 2 for SHORT, 4 for LONG, 8 for REAL
};

struct KeyDef {
  std::string name;             // for example "COSNDX"
  std::vector<int> components;  // indexes into FileDef::fields, in key order
  bool duplicates;
};

struct FileDef {
  std::string filename;       // "JOBCOST.DAT"
  std::size_t record_length;  // 50, 90, 84: stored in the file and checked at OPEN (47)
  std::vector<FieldDef> fields;
  std::vector<KeyDef> keys;
  // A number series the file keeps beside its records (the posting runs'
  // numbers), named by its column in file_info; none when empty.
  std::string counter = {};
};

// What the halt window needs to know.
struct Halt {
  std::string message;  // "ERROR IN SET", "ERROR FROM GET", or the file name
  int code;             // the system's error code (36, 47, 5, ...)
  int os_error;         // errno of the operating system, 0 when none
  std::string file{};   // the record file's name ("JOBCOST.DAT"); empty for a group's
};


// A halt handler must not return (it shows the halt window and throws
// platform::ProgramExit); when it does return, the program exits with 255.
using HaltHandler = std::function<void(const Halt&)>;

// A wait for a data file that another program holds. A reader in the sqlite3
// shell with a read transaction open (BEGIN; SELECT, or a query whose output
// is paged) makes every commit to its file wait until it ends.
struct BusyWait {
  std::string file;                     // "JOBTRANS.DAT", or "the data files"
  std::chrono::milliseconds waited{0};  // since the wait began
  bool over = false;                    // the wait has ended: the file came free or it was given up
  // What is waited for, when it is not a file another program holds (a
  // FolderLock's text); empty for a file.
  std::string message = {};
};

// Called every few milliseconds while a file is busy, and once more with
// `over` when the wait ends. Returning false gives up: the write fails with
// code 5 and nothing of it is written (ADD, PUT and DELETE report it,
// commit_group returns false). The handler may throw (the stop window's
// ProgramExit): that gives up too, and the operation throws it again once its
// transaction is rolled back. It must not use the record files.
using BusyHandler = std::function<bool(const BusyWait&)>;

class RecordFile;

// Thrown, while FileSystem::set_reads_give_up is on, by a read (SET, NEXT,
// PREVIOUS, SKIP, GET, the record count) whose wait for a busy file was given
// up: nothing was read, the file is at its edge as after SET, and the error
// code is 5. Otherwise such a read halts.
struct ReadGivenUp {};

// State shared by all record files of a run: the error code of the last
// record-file operation, the halt handler and the atomic group.
enum class Access { ReadWrite, ReadOnly };

class FileSystem {
 public:
  explicit FileSystem(std::string directory = ".", Access access = Access::ReadWrite);
  ~FileSystem();  // rolls back a group still open
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  int error_code() const { return error_code_; }
  std::string error_text() const { return text_of(error_code_); }
  // The text of an error code; empty for 0, "UNKNOWN DOS ERROR" for a code of no text.
  static std::string text_of(int code);

  // The default handler writes the four halt lines to standard error and exits 255.
  void set_halt_handler(HaltHandler handler);
  // Rolls back an open group, then calls the handler.
  [[noreturn]] void halt(const Halt& h);

  // Without a handler a busy file is waited for 2 s, then the operation
  // halts with code 5.
  void set_busy_handler(BusyHandler handler);
  // True when the handler gave up a wait in the last operation, or in the
  // open group: every later wait of the group gives up at once, and its
  // commit fails, so that a group given up is never half committed.
  bool wait_given_up() const;
  // Whether a read whose wait was given up throws ReadGivenUp (on) or halts
  // (off, the default). Returns the setting it replaces.
  bool set_reads_give_up(bool on) { return std::exchange(reads_give_up_, on); }
  bool reads_give_up() const { return reads_give_up_; }

  // The atomic group: every ADD, PUT and DELETE between begin and commit, on
  // any open file, becomes durable together or not at all; reads inside the
  // group see its writes. A group still open when the FileSystem is destroyed
  // (halt, stop, crash) is rolled back. Groups nest: an inner commit keeps its
  // writes in the outer group, an inner rollback undoes only its own.
  // Commit and rollback outside a group do nothing. Opening or closing a file
  // inside a group is not possible: close rolls the whole group back first.
  // A write inside a group that reports a given-up wait leaves the group to
  // be rolled back. commit_group returns false when a wait for a busy file
  // was given up: this level of the group is rolled back and the error code
  // is 5; any other failure halts.
  // The outermost begin takes the locks of the group's files, all at once
  // (see FileSystem::Impl::take_locks): by default the write lock of every
  // open file (a reader's: the read lock of every file); given `writes` and
  // `reads`, the write locks of those it writes and the read locks of those
  // it only reads, and no lock on the rest, whose writers then need not wait
  // for the group. Other copies' writes to a locked file wait until the group
  // ends; what the group reads of its files stays as it read it.
  void begin_group();
  void begin_group(const std::vector<RecordFile*>& writes, const std::vector<RecordFile*>& reads);
  bool commit_group();
  void rollback_group();
  bool in_group() const;

  // Test-only: relax fsync (synchronous=OFF) for fast model-based tests.
  void set_durable(bool durable);
  bool durable() const { return durable_; }

  // Test-only: the name of a registered SQLite VFS to use for all files, for
  // injecting I/O faults. REQUIRES: no file of this FileSystem was opened yet.
  void set_vfs(std::string name);

  // Between two groups of a long piece of work (a posting run): lets a copy
  // that waits for the files take them before the next group does. Returns
  // at once when none waits, after at most a moment when one does.
  void let_waiting_copies_in();

  const std::string& directory() const { return directory_; }
  bool read_only() const { return access_ == Access::ReadOnly; }

  // Copies the open files `files`, as they all stand at one moment, into the
  // folder `dir` under their own names through SQLite's backup API: each is
  // written under a temporary name, synced and then renamed, the folder synced
  // last. Empty when done; else the file's name and the error, and no file of
  // the copy is left under a temporary name. REQUIRES: not in a group.
  std::string backup(const std::vector<RecordFile*>& files, const std::string& dir);

  // Used by RecordFile.
  void set_error(int code) { error_code_ = code; }
  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::string directory_;
  Access access_;
  int error_code_ = 0;
  bool durable_ = true;
  bool reads_give_up_ = false;
  HaltHandler halt_handler_;
  std::unique_ptr<Impl> impl_;
};

// One keyed record file with its record buffer. The buffer is the caller's
// struct (NamRecord, CosRecord, TrnRecord); FileDef's offsets describe it.
//
// Position: the edge, or on a record (kept as its sort key and record number,
// so that a step after ADD, PUT or DELETE seeks from there), possibly marked
// unread forward or unread backward; plus the end-of-file and beginning-of-file
// flags and the current record. GET, ADD and PUT leave position, marks and flags
// as they were; a position on the record that PUT rewrites follows its new key.
class RecordFile {
 public:
  RecordFile(FileSystem& fs, const FileDef& def, void* buffer);
  ~RecordFile();  // closes the file
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // OPEN: reports 2, OS codes (5 when open in another FileSystem of this
  // process, or still being made by a CREATE of another copy), 46, 51; halts 36, 47
  void open();
  // CREATE: makes the file, empty, and opens it; a file that another copy
  // made since this copy's OPEN found none is opened as it is, its records kept.
  void create();
  void close();
  bool is_open() const;

  // A file that stays closed: set, set_value, get, get_record, add and records
  // first try to open it again and halt when that fails; next, previous, put
  // and del report 33; eof and bof are true; pointer is 0; skip does nothing.
  void set(int key);            // SET key: sequence := key, position := the edge, flags cleared
  void set_value(int key);      // SET key, key: position at the buffer's key value (see .cpp)
  void next();                  // NEXT: reports 33 at the end
  void previous();              // PREVIOUS: reports 33 at the beginning
  void skip(long n);            // SKIP n records without reading
  void get(int key);            // GET by key value built from the buffer: reports 35
  void get_record(long recno);  // GET by record number: reports 35
  void add();                   // ADD: reports 40
  void put();                   // PUT: reports 33, 40
  void del();                   // DELETE: reports 33
  // Deletes the records from the one numbered `first` to the one numbered
  // `last` in the order of the sequence key, both included, as DELETE of each
  // in that order would: their numbers are freed in that order, and the
  // current record, if among them, is gone. The position stays where it is
  // (a NEXT after it reads on from there). Reports 33 when either is gone.
  // REQUIRES: first and last are in this order in the sequence key.
  void del_run(long first, long last);
  // The next number of the file's counter (FileDef::counter): one past the
  // highest it ever gave, in the open group's transaction (a rollback gives
  // it back; a committed number is never given again).
  long take_counter();
  // One flag per record number up to the highest given, set for each
  // record in the file now (a posting run notes what was pending as it began).
  std::vector<bool> record_numbers();
  // The current record as this copy last read or wrote it: its number and
  // its fields as they were then. A form keeps it while it reads other
  // records of its file (the duplicate-key check) and takes it up again with
  // resume, so that its PUT or DELETE is still checked against the record as
  // the form began from it, not as the file holds it by then.
  struct Reading {
    long recno = 0;  // 0: no current record
    std::vector<char> record;
  };
  Reading reading() const;
  // Makes the reading the current record again, its fields in the buffer,
  // without reading the file (the position stays); a reading of no record
  // does what get_record(0) does.
  void resume(const Reading& reading);
  long pointer() const;         // POINTER: number of the current record, 0 when none
  bool eof() const;             // EOF: also true when empty or not open
  bool bof() const;             // BOF: also true when empty or not open
  long records();               // the record count, O(1)
  // Checks the open file without changing it: SQLite's integrity check, the
  // record count and the free numbers against the rows, every stored sort key
  // against the one its fields make. One line per fault found; empty when
  // sound. Throws std::runtime_error when the file cannot be read.
  std::vector<std::string> check();
  void blank();                 // blanks the record buffer

  const FileDef& def() const { return def_; }
  void* buffer() { return buffer_; }

  struct Impl;
  Impl* impl() { return impl_.get(); }  // used inside the layer

 private:
  FileSystem& fs_;
  const FileDef& def_;
  void* buffer_;
  std::unique_ptr<Impl> impl_;
};

// Runs a block as one atomic group; rolls back when it leaves by an exception.
class Group {
 public:
  explicit Group(FileSystem& fs) : fs_(fs) { fs_.begin_group(); }
  Group(FileSystem& fs, const std::vector<RecordFile*>& writes,
        const std::vector<RecordFile*>& reads)
      : fs_(fs) {
    fs_.begin_group(writes, reads);
  }
  ~Group() {
    if (!done_) fs_.rollback_group();
  }
  bool commit() {
    done_ = true;
    return fs_.commit_group();
  }
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

 private:
  FileSystem& fs_;
  bool done_ = false;
};

}  // namespace files
