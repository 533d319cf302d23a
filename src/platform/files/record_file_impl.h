#pragma once
// RecordFile::Impl: one open record file, shared by the files that make it.
//
// The layer's own bookkeeping, which runs the prepared statements but knows
// nothing of how the file holds its rows:
//   record_file_read.cpp        SET, NEXT, PREVIOUS, SKIP, GET, EOF, BOF
//   record_file_current.cpp     the current record, its snapshot and the check that no
//                               other copy changed it; POINTER, the kept reading
//   record_file_beside.cpp      where DELETE leaves the position
//   record_file_numbers.cpp     the record count, the highest record number and the
//                               freed numbers kept back in a group
// The file as SQLite holds it:
//   record_file_open.cpp        opening it: attaching it, checking its description,
//                               upgrading it; closing it
//   record_file_hold.cpp        the descriptor, flock and claim that hold it while open
//   record_file_statements.cpp  the statements prepared as it opens
//   record_file_header.cpp      the mapped header: the change counter, and whether the
//                               file is still the one opened
//   record_file_cursor.cpp      the sequence, the position and the cursor that steps it
//   record_file_write.cpp       ADD, PUT, DELETE and the write locks
//
// Each part owns one group of the state below; its invariants are written at the
// top of its file and checked with assert in debug builds, by the functions at
// the end of Impl (they exist only there, and run only inside assert).
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file_system_impl.h"
#include "platform/files/record_codec.h"
#include "platform/files/record_file.h"
#include "platform/files/sqlite_util.h"

namespace files {
namespace detail {

// The system's error codes that record-file operations report or halt with.
constexpr int kInvalidHandle = 6;
constexpr int kRecordNotAvailable = 33;
constexpr int kRecordNotFound = 35;
constexpr int kInvalidDataFile = 36;
constexpr int kFileNotOpen = 37;
constexpr int kInvalidKeyFile = 38;
constexpr int kDuplicateKey = 40;
constexpr int kInvalidFilename = 45;
constexpr int kKeyMustBeRebuilt = 46;
constexpr int kInvalidRecordDeclaration = 47;
constexpr int kAlreadyOpen = 51;
constexpr int kRecordChanged = 90;

// The halt of GET, and of a reading resumed on a file not open.
constexpr const char* kFromGet = "ERROR FROM GET";

// A file has at least one key (PUT and DELETE find a record by its first), and
// few enough that a set of them fits the bits of an unsigned (the UPDATEs).
constexpr std::size_t kMaxKeys = 16;

// The data file's header: the bytes of its first page that are mapped.
constexpr std::size_t kHeaderBytes = 100;

// Freed record numbers written by one statement at a group's end.
constexpr int kFreeBatch = 100;

// Steps a statement and resets it when the scope ends, so that no statement
// but the file's cursor is left running between operations.
class Run {
 public:
  explicit Run(Statement& s) : s_(s) {}
  ~Run() { s_.reset(); }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  Statement* operator->() { return &s_; }
  Statement& get() { return s_; }
  bool step() { return s_.step(); }

 private:
  Statement& s_;
};

// Where a file stands in its sequence: the edge, or on a record, identified by
// its sort key in the sequence key (unique per record) and its number.
struct Position {
  bool on = false;
  std::string key;  // see key_pending
  // The key is not built yet: the position is on the record whose fields the
  // snapshot holds, and pos_key() builds it from them when it is needed.
  bool key_pending = false;
  std::int64_t recno = 0;
  bool unread_forward = false;
  bool unread_backward = false;
  // The file's write count at which the record was known to be the first of
  // the sequence (0: not known). Any later write may put one before it.
  std::uint64_t first_as_of = 0;
};

// What DELETE knows of the records beside the current one without a search:
// a side is nullopt when unknown, and a Position on no record when there is none.
struct Beside {
  std::optional<Position> before;
  std::optional<Position> after;
};

// A failed open: the system's code, errno, whether OPEN halts for it, and
// the halt's message when it is not the operation's own.
struct OpenFailure {
  int code;
  int os_error;
  bool halts;
  std::string message = {};
};

// The halt of a writer's OPEN in a folder it may not write in ("CANNOT
// WRITE IN THE DATA FOLDER"); nullopt when it may (file_system.cpp).
std::optional<OpenFailure> unwritable_folder(FileSystem::Impl& fs);

}  // namespace detail

struct RecordFile::Impl final : detail::OpenFile {
  using Statement = detail::Statement;
  using Position = detail::Position;
  using Beside = detail::Beside;
  using OpenFailure = detail::OpenFailure;

  Impl(FileSystem& owner, const FileDef& d, void* buf);
  ~Impl() override { close(); }

  // --- the state, by the part that owns it ---

  // record_file_open.cpp: what an open file holds.
  struct Held {
    bool open = false;
    std::string schema;    // its name on the shared connection ("file3")
    int lock_fd = -1;      // the descriptor under flock (LOCK_SH; LOCK_EX while CREATE makes it)
    bool claimed = false;  // dev/ino are registered as held by this process
    dev_t dev = 0;
    ino_t ino = 0;
    bool attached = false;
    // The file's first bytes mapped for reading (the change counter at 24);
    // nullptr when they could not be.
    const unsigned char* header = nullptr;
  };

  // Made by prepare_statements (record_file_statements.cpp); stepped by the cursor part.
  struct ReadStatements {
    // The statements of one key. The stepping ones (forward_from, backward_*)
    // select recno and the stored field columns only, not the sort keys: a
    // record read builds its keys again from its fields when they are needed
    // (keys_ready, pos_key, row_sort_key), and every column read costs a scan
    // time. find's rows carry every sort key besides (key_column(k)); the rows
    // of first and last are recno and this key's sort key.
    struct Key {
      Statement forward_from;     // sort key >= ?1, ascending
      Statement backward_all;     // all, descending
      Statement backward_to;      // sort key <= ?1, descending
      Statement backward_before;  // sort key < ?1, descending
      Statement find;             // the first with sort key >= ?1
      Statement first;            // the first record
      Statement last;             // the last record
    };
    std::vector<Key> keys;
    Statement by_recno;  // recno = ?1; rows: recno, the fields, every sort key
    Statement share;     // reads the file: its read lock, in a transaction

    void finalize() noexcept {
      keys.clear();
      by_recno.finalize();
      share.finalize();
    }
  };

  // Made by prepare_statements (record_file_statements.cpp); run by the write part.
  struct WriteStatements {
    struct Key {
      Statement exists;  // a record with exactly sort key ?1
      Statement before;  // recno, sort key of the last with sort key < ?1
      Statement after;   // recno, sort key of the first with sort key > ?1
      // Frees the numbers of those with ?1 <= sort key <= ?2, in key order.
      Statement run_free;
      // recno, sort key of the first ?3 with ?1 <= sort key <= ?2, in key order
      Statement run_first;
      Statement run_remove;  // deletes those with ?1 <= sort key <= ?2
    };
    std::vector<Key> keys;
    Statement insert;  // ?1 recno, then the fields, then every sort key
    // updates[m] rewrites the fields and the sort keys of the keys in the bit set
    // m, found by its first key's sort key: a key left alone keeps its index
    // entry untouched, and a rewrite without a new first key stays in place.
    std::vector<Statement> updates;
    Statement remove;           // by the first key's sort key
    Statement remove_all;       // every record
    Statement free_last;        // seq, recno of the most recently freed number
    Statement free_take;        // by seq
    Statement free_push;        // recno
    Statement free_push_batch;  // kFreeBatch record numbers
    Statement info;             // highest_recno, record_count
    Statement info_write;       // highest_recno, record_count
    Statement counter_take;     // the counter's next number (FileDef::counter), when it has one
    Statement lock;             // writes nothing: the file's write lock, in a transaction

    void finalize() noexcept {
      keys.clear();
      updates.clear();
      for (Statement* s : {&insert, &remove, &remove_all, &free_last, &free_take, &free_push,
                           &free_push_batch, &info, &info_write, &counter_take, &lock})
        s->finalize();
    }
  };

  // record_file_cursor.cpp: the cursor reads the sequence through one
  // stepping statement, a few rows at a time (more as a scan goes on), and
  // resets it after each read, so that no read lock stays between
  // operations. It always holds the row after the one last taken (looked
  // ahead), which tells NEXT whether it read the last record and serves the
  // following NEXT without a new search. The rows are trusted only while the
  // file's change counter is what it was when they were read (revalidate).
  struct Cursor {
    Statement* statement = nullptr;  // a stepping statement of the sequence key; nullptr: none
    int dir = 0;                     // +1 forward, -1 backward
    std::int64_t after = 0;          // number of the record the cursor's next row follows; 0: none
    bool has_row = false;            // the look-ahead row is there: rows[next]
    bool starts_first = false;       // the cursor's next row is the first of the sequence
    std::uint64_t as_of = 0;         // the write count when it started
    std::vector<std::int64_t> recnos;  // the rows read ahead: numbers and fields
    std::vector<char> records;         // (each as the record buffer holds it)
    std::size_t next = 0;              // the look-ahead row among them
    bool ended = false;                // the statement had no row after them
    std::size_t batch = 0;             // rows the next read takes
  };

  // The current record, shared by the cursor part (which reads it) and the
  // write part (which writes it). Its stored sort keys, one per key, are kept
  // whenever there is one, so that PUT and DELETE find it by its first key
  // without a lookup and PUT sees which keys it changes. Only a rollback can
  // make them stale, and after_rollback reads them again. A scan needs them
  // only for PUT and DELETE, so a record read keeps a snapshot of its fields
  // and keys_ready() builds them from it.
  struct CurrentRecord {
    std::int64_t recno = 0;  // 0: none
    std::vector<std::string> keys;
    bool keys_pending = false;  // keys are to be built from the snapshot
    // The current record as this copy last read or wrote it (snapshot_recno
    // is then current.recno): what PUT and DELETE check the file against.
    std::vector<char> snapshot;         // the last record read into the buffer, as read
    std::int64_t snapshot_recno = 0;    // its number
    std::vector<std::string> new_keys;  // ADD's and PUT's, swapped in once written
    // The transaction (FileSystem::Impl::serial) in whose write lock the
    // record was read or written; 0 when it was not under one.
    std::uint64_t locked_in = 0;
  };

  // record_file_numbers.cpp: the record count and the highest number ever given,
  // as the file holds them once every write has been committed. Inside a group
  // they (and the numbers freed there) are written once, before the group's
  // commit, rather than with every write: a posting run deletes tens of
  // thousands of records.
  struct Numbers {
    long count = 0;
    std::int64_t highest = 0;
    bool kept_back = false;           // count and highest are to be written before the commit
    std::vector<std::int64_t> freed;  // freed in the group, oldest first; not in free_recnos yet
    // Debug builds: the file's rows and free list agreed with its count and
    // highest number when it opened, as they do in every file this layer wrote.
    bool agreed_at_open = false;
    // Debug builds: the file's data_version when they were read.
    std::int64_t version = 0;
  };

  FileSystem& fs;
  const FileDef& def;
  void* buffer;
  detail::RowCodec codec;
  mutable std::vector<char> scratch_record;  // a row read without touching the buffer
  const int stored_fields;                   // columns the fields are stored in

  Held held;
  ReadStatements reading;
  WriteStatements writing;

  int seq = 0;  // the sequence key: index into def.keys
  Position pos;
  bool eof_flag = false;
  bool bof_flag = false;
  Cursor cursor;
  CurrentRecord current;

  Numbers numbers;
  // The change counter that `writes` and the position's knowledge are of.
  std::uint32_t seen_counter = 0;
  // Counts the writes and rollbacks, for what is known only until the next one:
  // the cursor and its look-ahead (every write drops it), a record known first.
  std::uint64_t writes = 1;

  // --- opening and closing (record_file_open.cpp, record_file_hold.cpp,
  // record_file_statements.cpp) ---
  void open_or_create(bool create);
  std::optional<OpenFailure> try_open(bool create);
  std::optional<OpenFailure> hold(bool& create);
  bool take_file_lock(bool& create);
  OpenFailure symlink_refused() const;
  void claim(const struct stat& st);
  std::optional<OpenFailure> attach();
  std::optional<OpenFailure> make_tables();
  std::optional<OpenFailure> check_and_prepare();
  void upgrade_from_1();
  void prepare_statements();
  void map_header();
  std::optional<Halt> changed_under_us() const;
  void halt_if_changed_under_us();
  void prepare_writes(const std::string& fields, const std::string& key_list);
  void release() noexcept;
  void close() noexcept;
  void ensure_open(const char* message);
  void apply_durability() noexcept override;
  const std::string& filename() const override { return def.filename; }
  bool held_elsewhere() const override { return detail::held_by_another_process(held.lock_fd); }
  [[noreturn]] void fail(const char* message, const detail::SqlError& e);
  std::string path() const { return fs.impl().abs_dir + "/" + def.filename; }
  sqlite3* db() const { return fs.impl().db; }
  std::string table() const { return held.schema + "." + detail::kRowsTable; }

  // --- the cursor and the position (record_file_cursor.cpp, record_file_read.cpp) ---
  void drop_cursor() noexcept override;
  // The file's change counter, which SQLite raises with every commit to it:
  // what the cursor and a record known first were read at.
  std::uint32_t change_counter() const;
  void revalidate();
  void read_rows();
  void label_rows(std::uint32_t counter);
  void step_cursor();
  const char* look_ahead_record() const {
    return &cursor.records[cursor.next * codec.buffer_size()];
  }
  std::int64_t look_ahead_recno() const { return cursor.recnos[cursor.next]; }
  void seek(int dir, bool inclusive);
  bool cursor_follows(int dir) const;
  void take_row(bool read_buffer, bool need_key = true);
  void place_on_end(int dir);
  void step(int dir);
  void step_in_sequence(int dir);
  void skip_records(long n);
  void check_key(int key, const char* message);
  bool known_first() const { return pos.on && pos.first_as_of == writes; }
  // The current record (record_file_current.cpp).
  void take_record(const Statement& row);
  void take_record(std::int64_t recno, const char* record);
  void keys_ready();
  const std::string& pos_key();
  void row_sort_key(const Statement& row, std::string& key) const;
  void take_current(const Statement& row);
  bool require_current();
  void take_found(const Statement* row);
  // The column of key k's sort key in a row of by_recno and find.
  int key_column(int k) const { return 1 + stored_fields + k; }

  // --- writes (record_file_write.cpp, record_file_current.cpp, record_file_beside.cpp)
  // and the numbers kept back (record_file_numbers.cpp) ---
  void lock_for_writing() override;
  void lock_for_reading() override;
  // The open transaction's serial number while this file holds its write
  // lock in it; 0 when it holds none.
  std::uint64_t held_lock() const;
  // True when the current record was read or written under this file's
  // write lock in the open transaction: no other copy can have changed it.
  bool current_locked() const;
  // The current record in the file is still as this copy last read or wrote
  // it (the snapshot): else another copy changed or deleted it.
  bool current_unchanged();
  // The buffer just written by ADD or PUT is the current record as this copy knows it.
  void take_written();
  void after_rollback() noexcept override;
  void write_kept_back() override;
  bool read_numbers();
  void store_numbers(long new_count, std::int64_t new_highest);
  void free_number(std::int64_t recno);
  void write_freed();
  // record_file_write.cpp: the parts of del_run, in its transaction.
  long free_run_numbers(const std::string& from, const std::string& to);
  long remove_all();
  long remove_run(const std::string& from, const std::string& to);
  std::int64_t take_free_number();
  bool key_taken(int key, std::string_view sort_key);
  void bind_keys(Statement& st, const std::vector<std::string>& sort_keys, unsigned which);
  int where_param() const { return 2 + stored_fields + static_cast<int>(def.keys.size()); }
  bool changed_one_row();
  Beside known_beside() const;
  Position cursor_row() const;
  Position nearest(Statement& query, const std::string& key);
  Position beside(const std::string& gone_key, const Beside& known);
  template <class Body>
  bool write(const char* message, Body&& body);

#ifndef NDEBUG
  // Debug builds only, called inside assert: each asserts its part's
  // invariants and returns true. Those that read the file check nothing when
  // the read fails: the operation meets the fault itself.
  bool holds_all() const;      // open: everything an open file holds
  bool holds_nothing() const;  // closed: nothing held
  bool position_holds() const;
  bool look_ahead_holds(std::uint32_t taken_in);
  bool nothing_kept_back() const;
  bool numbers_hold();
  struct FileNumbers {
    std::int64_t highest, count, rows, free;
    // The rows are as many as the count says, and the free list holds every
    // number up to the highest that no record has.
    bool rows_agree() const { return rows == count && free + count == highest; }
  };
  FileNumbers file_numbers();
  std::int64_t data_version();
  bool written_row_holds(std::int64_t recno, const std::vector<std::string>& sort_keys);
  bool known_sides_hold(const Beside& known, const std::string& gone_key);
  std::optional<std::string> stored_sort_key(int key, std::int64_t recno);
  std::int64_t neighbour(int key, const std::string& sort_key, int dir);
#endif
};

}  // namespace files
