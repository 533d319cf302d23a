#include "platform/files/record_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/files/file_system_impl.h"
#include "platform/files/record_codec.h"
#include "platform/files/sqlite_util.h"

namespace files {

using detail::SqlError;
using detail::Statement;

namespace {

constexpr const char* kInOpen = "ERROR IN OPEN";
constexpr const char* kInCreate = "ERROR IN CREATE";
constexpr const char* kInSet = "ERROR IN SET";
constexpr const char* kInNext = "ERROR IN NEXT";
constexpr const char* kInPrevious = "ERROR IN PREVIOUS";
constexpr const char* kInSkip = "ERROR IN SKIP";
constexpr const char* kFromGet = "ERROR FROM GET";
constexpr const char* kInAdd = "ERROR IN ADD";
constexpr const char* kInPut = "ERROR IN PUT";
constexpr const char* kInDelete = "ERROR IN DELETE";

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

// Freed record numbers written by one statement at a group's end.
constexpr int kFreeBatch = 100;
// At most this many freed numbers wait in memory; more are written at once.
constexpr std::size_t kMaxKeptBackFreed = 4096;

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
  // The key is not built yet: the position is on the current record, as
  // read into the snapshot, and pos_key() builds it when it is needed.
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

// The statements of one key. Rows of the stepping ones are: recno, the fields,
// the sort key of every key (in key order).
struct KeyStatements {
  Statement forward_from;     // sort key >= ?1, ascending
  Statement backward_all;     // all, descending
  Statement backward_to;      // sort key <= ?1, descending
  Statement backward_before;  // sort key < ?1, descending
  Statement find;             // the first with sort key >= ?1
  Statement first;            // recno, sort key of the first record
  Statement last;             // recno, sort key of the last record
  Statement before;           // recno, sort key of the last with sort key < ?1
  Statement after;            // recno, sort key of the first with sort key > ?1
  Statement exists;           // a record with exactly sort key ?1
};

// A failed open: the system's code, errno, whether OPEN halts for it, and
// the halt's message when it is not the operation's own.
struct OpenFailure {
  int code;
  int os_error;
  bool halts;
  std::string message = {};
};

bool is_sqlite_header(int fd, off_t size) {
  static const char kMagic[16] = "SQLite format 3";  // with its closing zero byte
  char head[16];
  // A file shorter than one smallest page is not a database we wrote.
  return size >= 512 && pread(fd, head, sizeof head, 0) == sizeof head &&
         std::memcmp(head, kMagic, sizeof head) == 0;
}

void sync_directory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

}  // namespace

struct RecordFile::Impl final : detail::OpenFile {
  Impl(FileSystem& owner, const FileDef& d, void* buf)
      : fs(owner),
        def(d),
        buffer(buf),
        codec(d),
        scratch_record(codec.buffer_size()),
        stored_fields(codec.column_count()),
        snapshot(codec.buffer_size()) {}
  ~Impl() override { close(); }

  // --- opening and closing ---
  void open_or_create(bool create);
  std::optional<OpenFailure> try_open(bool create);
  std::optional<OpenFailure> hold(bool create);
  void claim(const struct stat& st);
  std::optional<OpenFailure> attach();
  std::optional<OpenFailure> make_tables();
  std::optional<OpenFailure> check_and_prepare();
  void upgrade_from_1();
  void prepare_statements();
  void release() noexcept;
  void close() noexcept;
  void ensure_open(const char* message);

  // --- the cursor ---
  void drop_cursor() noexcept override;
  void after_rollback() noexcept override;
  void apply_durability() noexcept override;
  void write_kept_back() override;
  const std::string& filename() const override { return def.filename; }
  bool held_elsewhere() const override { return detail::held_by_another_process(lock_fd); }
  bool read_numbers();
  void store_numbers(long new_count, std::int64_t new_highest);
  void free_number(std::int64_t recno);
  void write_freed();
  std::int64_t take_free_number();
  void seek(int dir, bool inclusive);
  bool cursor_follows(int dir) const;
  void take_row(bool read_buffer, bool need_key = true);
  void place_on_end(int dir);
  void step(int dir);
  void step_in_sequence(int dir);

  // --- the current record ---
  void take_record(const Statement& row);
  void keys_ready();
  const std::string& pos_key();
  void row_sort_key(const Statement& row, std::string& key) const;
  void take_current(const Statement& row);
  bool require_current();
  void take_found(const Statement* row);

  // --- the operations' shared steps ---
  void check_key(int key, const char* message);
  bool key_taken(int key, std::string_view sort_key);
  void bind_keys(Statement& st, const std::vector<std::string>& sort_keys, unsigned which);
  int where_param() const { return 2 + stored_fields + static_cast<int>(def.keys.size()); }
  bool changed_one_row();
  Beside known_beside() const;
  Position cursor_row() const;
  Position nearest(Statement& query, const std::string& key);
  Position beside(const std::string& gone_key, const Beside& known);
  bool known_first() const { return pos.on && pos.first_as_of == writes; }
  template <class Body>
  bool write(const char* message, Body&& body);
  [[noreturn]] void fail(const char* message, const SqlError& e);
  std::string path() const { return fs.impl().abs_dir + "/" + def.filename; }
  sqlite3* db() const { return fs.impl().db; }
  // The column of key k's sort key in a row of by_recno and find.
  int key_column(int k) const { return 1 + stored_fields + k; }

  FileSystem& fs;
  const FileDef& def;
  void* buffer;
  detail::RowCodec codec;
  mutable std::vector<char> scratch_record;  // a row read without touching the buffer
  const int stored_fields;  // columns the fields are stored in

  bool open = false;
  std::string schema;
  int lock_fd = -1;
  bool claimed = false;
  dev_t dev = 0;
  ino_t ino = 0;
  bool attached = false;

  // The record count and the highest number ever given, as the file holds
  // them once every write has been committed. Inside a group they (and the
  // numbers freed there) are written once, before the group's commit, rather
  // than with every write: a posting run deletes tens of thousands of records.
  long count = 0;
  std::int64_t highest = 0;
  bool numbers_kept_back = false;
  std::vector<std::int64_t> freed_in_group;  // oldest first; not in free_recnos yet

  std::vector<KeyStatements> keys;
  Statement by_recno;  // recno, the fields, every sort key
  Statement insert;    // recno, the fields, every sort key
  // updates[m] rewrites the fields and the sort keys of the keys in the bit set
  // m, found by its first key's sort key: a key left alone keeps its index
  // entry untouched, and a rewrite without a new first key stays in place.
  std::vector<Statement> updates;
  Statement remove;           // by the first key's sort key
  Statement free_last;        // seq, recno of the most recently freed number
  Statement free_take;        // by seq
  Statement free_push;        // recno
  Statement free_push_batch;  // kFreeBatch record numbers
  Statement info;             // highest_recno, record_count
  Statement info_write;       // highest_recno, record_count

  int seq = 0;
  Position pos;
  bool eof_flag = false;
  bool bof_flag = false;
  std::int64_t current = 0;
  // The stored sort keys of the current record, one per key, kept whenever
  // there is one, so that PUT and DELETE find it by its first key without a
  // lookup and PUT sees which keys it changes. Only a rollback can make them
  // stale, and after_rollback reads them again.
  // A scan needs them only when it writes or seeks again, so a record read
  // keeps a snapshot of itself and keys_ready() builds them from it.
  std::vector<std::string> current_keys;
  std::vector<char> snapshot;  // the current record as read
  bool keys_pending = false;   // current_keys are to be built from the snapshot
  std::vector<std::string> new_keys;  // PUT's scratch

  // The cursor steps one statement through the sequence and always holds the
  // row after the one last taken (looked ahead), which tells NEXT whether it
  // read the last record and serves the following NEXT without a new search.
  Statement* cursor = nullptr;
  int cursor_dir = 0;
  std::int64_t cursor_after = 0;  // number of the record the cursor's next row follows; 0: none
  bool cursor_has_row = false;
  bool cursor_starts_first = false;  // the cursor's next row is the first of the sequence

  // Counts the writes and rollbacks, for what is known only until the next one.
  std::uint64_t writes = 1;
};

// --- opening and closing ---

// OPEN and CREATE: report 51 for a file already open, and what try_open
// reports; halt for what it says halts.
void RecordFile::Impl::open_or_create(bool create) {
  if (open) {
    fs.set_error(kAlreadyOpen);
    return;
  }
  fs.set_error(0);
  if (auto f = try_open(create)) {
    if (f->halts) {
      const std::string message = f->message.empty() ? (create ? kInCreate : kInOpen) : f->message;
      fs.halt({message, f->code, f->os_error});
    }
    fs.set_error(f->code);
  }
}

// Opens (or with create: makes) the file: held against other programs,
// attached to the connection, its description checked and its statements
// prepared. On a failure everything is released again.
std::optional<OpenFailure> RecordFile::Impl::try_open(bool create) {
  if (fs.in_group()) return OpenFailure{kFileNotOpen, 0, true};
  std::optional<OpenFailure> failure = hold(create);
  if (!failure) failure = attach();
  if (!failure && create) failure = make_tables();
  if (!failure) failure = check_and_prepare();
  if (failure) {
    release();
    return failure;
  }
  // Opening played back the file's journal if a crash had left one; a
  // super-journal that only it needed can go now.
  detail::remove_orphan_super_journals(fs.impl().abs_dir);
  open = true;
  fs.impl().open_files.push_back(this);
  current_keys.assign(def.keys.size(), std::string());
  keys_pending = false;
  new_keys.assign(def.keys.size(), std::string());
  seq = 0;
  pos = Position{};
  eof_flag = bof_flag = false;
  current = 0;
  return std::nullopt;
}

void RecordFile::Impl::claim(const struct stat& st) {
  claimed = true;
  dev = st.st_dev;
  ino = st.st_ino;
}

// Opens the descriptor that holds the file with flock while it is open, so
// that a second copy of the program gets code 5. Before any descriptor is
// opened, the file must not be held by another FileSystem of this process.
std::optional<OpenFailure> RecordFile::Impl::hold(bool create) {
  const std::string file = path();
  struct stat st {};
  const bool exists = ::stat(file.c_str(), &st) == 0;
  if (!exists && (!create || errno != ENOENT)) {
    return OpenFailure{detail::os_code(errno), errno, false};
  }
  if (exists && S_ISDIR(st.st_mode)) return OpenFailure{5, EISDIR, false};
  if (exists) {
    if (!detail::claim_file(st.st_dev, st.st_ino)) return OpenFailure{5, EWOULDBLOCK, false};
    claim(st);
  }
  lock_fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
  if (lock_fd < 0) {
    const int e = errno;
    const bool bad_name = create && (e == EINVAL || e == ENAMETOOLONG || e == EILSEQ);
    return OpenFailure{bad_name ? kInvalidFilename : detail::os_code(e), e, false};
  }
  if (fstat(lock_fd, &st) != 0) return OpenFailure{detail::os_code(errno), errno, false};
  if (st.st_nlink > 1) {
    // A crash's rollback journal sits beside one of the names only: opened
    // by another, the file would keep a half-written commit.
    return OpenFailure{5, EMLINK, true, def.filename + " HAS OTHER HARD LINKS"};
  }
  if (!claimed) {
    if (!detail::claim_file(st.st_dev, st.st_ino)) {
      // Made by another FileSystem of ours since the stat: leave its descriptor alone.
      lock_fd = -1;
      return OpenFailure{5, EWOULDBLOCK, false};
    }
    claim(st);
  }
  if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) return OpenFailure{5, errno, false};
  if (create) {
    // Nothing of an old file survives, not even a journal that would roll
    // its pages back into the new one.
    unlink((file + "-journal").c_str());
    if (ftruncate(lock_fd, 0) != 0 || (fs.durable() && fsync(lock_fd) != 0)) {
      return OpenFailure{detail::os_code(errno), errno, false};
    }
    if (fs.durable()) sync_directory(fs.impl().abs_dir);
    return std::nullopt;
  }
  // An empty file is one whose CREATE never finished: not made yet.
  if (st.st_size == 0) return OpenFailure{2, ENOENT, false};
  if (!is_sqlite_header(lock_fd, st.st_size)) return OpenFailure{kInvalidDataFile, 0, true};
  return std::nullopt;
}

std::optional<OpenFailure> RecordFile::Impl::attach() {
  try {
    sqlite3* connection = fs.impl().connection();
    schema = fs.impl().new_schema_name();
    Statement attach(connection, "ATTACH DATABASE ?1 AS " + schema);
    attach.bind_text(1, path());
    attach.step();
    attached = true;
    // A file switched to WAL by hand would not commit atomically with the others.
    detail::exec(connection, "PRAGMA " + schema + ".journal_mode = DELETE");
    detail::exec(connection, "PRAGMA " + schema + ".secure_delete = FAST");
    apply_durability();
    return std::nullopt;
  } catch (const SqlError& e) {
    const detail::SystemError se = detail::system_error(e);
    return OpenFailure{se.code, se.os_error, se.code == kInvalidDataFile};
  } catch (const detail::AnchorError& e) {
    return OpenFailure{detail::os_code(e.os_error), e.os_error, true,
                       "CANNOT WRITE IN THE DATA FOLDER"};
  }
}

std::optional<OpenFailure> RecordFile::Impl::make_tables() {
  try {
    detail::exec(db(), "BEGIN");
    detail::exec(db(), detail::create_tables_sql(def, schema));
    Statement row(db(), "INSERT INTO " + schema +
                            ".file_info(id, record_length, key_count, layout, highest_recno, "
                            "record_count) VALUES(1, ?1, ?2, ?3, 0, 0)");
    row.bind_int(1, static_cast<std::int64_t>(def.record_length));
    row.bind_int(2, static_cast<std::int64_t>(def.keys.size()));
    row.bind_text(3, detail::layout_signature(def));
    row.step();
    detail::exec(db(), "COMMIT");
    return std::nullopt;
  } catch (const SqlError& e) {
    if (!sqlite3_get_autocommit(db())) sqlite3_exec(db(), "ROLLBACK", nullptr, nullptr, nullptr);
    const detail::SystemError se = detail::system_error(e);
    return OpenFailure{se.code, se.os_error, true};
  }
}

// A file of the first format (every field in a column of its own) is brought
// to the present one as it opens, in one transaction: it keeps its records.
void RecordFile::Impl::upgrade_from_1() {
  try {
    detail::exec(db(), "BEGIN");
    detail::exec(db(), detail::upgrade_from_1_sql(def, schema));
    detail::exec(db(), "COMMIT");
  } catch (const SqlError&) {
    if (!sqlite3_get_autocommit(db())) sqlite3_exec(db(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::optional<OpenFailure> RecordFile::Impl::check_and_prepare() {
  const OpenFailure not_ours{kInvalidRecordDeclaration, 0, true};
  try {
    Statement app_id(db(), "PRAGMA " + schema + ".application_id");
    Statement version(db(), "PRAGMA " + schema + ".user_version");
    if (!app_id.step() || app_id.column_int(0) != detail::kApplicationId) return not_ours;
    if (!version.step()) return not_ours;
    if (version.column_int(0) == 1) {
      app_id.reset();  // dropping a table waits for no statement
      version.reset();
      upgrade_from_1();
    } else if (version.column_int(0) != detail::kFormatVersion) {
      return not_ours;
    }
    Statement tables(db(), "SELECT count(*) FROM " + schema +
                               ".sqlite_schema WHERE type = 'table' AND name IN "
                               "('record_rows', 'file_info', 'free_recnos')");
    if (!tables.step() || tables.column_int(0) != 3) return not_ours;
    Statement layout(
        db(), "SELECT record_length, key_count, layout FROM " + schema + ".file_info WHERE id = 1");
    if (!layout.step() || layout.column_int(0) != static_cast<std::int64_t>(def.record_length) ||
        layout.column_int(1) != static_cast<std::int64_t>(def.keys.size()) ||
        layout.column_text(2) != detail::layout_signature(def)) {
      return not_ours;
    }
    Statement index(
        db(), "SELECT 1 FROM " + schema + ".sqlite_schema WHERE type = 'index' AND name = ?1");
    std::vector<std::string> needed{detail::kRecnoIndex};
    for (std::size_t k = 1; k < def.keys.size(); ++k)
      needed.push_back(detail::key_index_name(def, static_cast<int>(k)));
    for (const std::string& name : needed) {
      index.reset();
      index.bind_text(1, name);
      if (!index.step()) return OpenFailure{kKeyMustBeRebuilt, 0, false};
    }
  } catch (const SqlError& e) {
    const detail::SystemError se = detail::system_error(e);
    return OpenFailure{se.code, se.os_error, se.code == kInvalidDataFile};
  }
  try {
    prepare_statements();
  } catch (const SqlError&) {
    return not_ours;  // the tables lack our columns
  }
  try {
    if (!read_numbers()) return not_ours;
  } catch (const SqlError& e) {
    const detail::SystemError se = detail::system_error(e);
    return OpenFailure{se.code, se.os_error, se.code == kInvalidDataFile};
  }
  return std::nullopt;
}

void RecordFile::Impl::prepare_statements() {
  sqlite3* c = db();
  const std::string table = schema + "." + detail::kRowsTable;
  const std::string fields = codec.column_list();
  const int nf = stored_fields;
  const int nk = static_cast<int>(def.keys.size());
  std::string key_list;
  for (int k = 0; k < nk; ++k) key_list += (k ? ", " : "") + detail::key_column(def, k);
  // The stepping statements leave the sort keys out: a record read builds
  // them again from its fields, and every column read costs a scan time.
  const std::string rows = "SELECT recno, " + fields + " FROM " + table;
  const std::string rows_with_keys = "SELECT recno, " + fields + ", " + key_list + " FROM " + table;
  keys.clear();
  keys.resize(def.keys.size());
  for (int k = 0; k < nk; ++k) {
    const std::string key = detail::key_column(def, k);
    const std::string marks = "SELECT recno, " + key + " FROM " + table;
    KeyStatements& s = keys[k];
    s.forward_from = Statement(c, rows + " WHERE " + key + " >= ?1 ORDER BY " + key);
    s.backward_all = Statement(c, rows + " ORDER BY " + key + " DESC");
    s.backward_to = Statement(c, rows + " WHERE " + key + " <= ?1 ORDER BY " + key + " DESC");
    s.backward_before = Statement(c, rows + " WHERE " + key + " < ?1 ORDER BY " + key + " DESC");
    s.find =
        Statement(c, rows_with_keys + " WHERE " + key + " >= ?1 ORDER BY " + key + " LIMIT 1");
    s.first = Statement(c, marks + " ORDER BY " + key + " LIMIT 1");
    s.last = Statement(c, marks + " ORDER BY " + key + " DESC LIMIT 1");
    s.before = Statement(c, marks + " WHERE " + key + " < ?1 ORDER BY " + key + " DESC LIMIT 1");
    s.after = Statement(c, marks + " WHERE " + key + " > ?1 ORDER BY " + key + " LIMIT 1");
    s.exists = Statement(c, "SELECT 1 FROM " + table + " WHERE " + key + " = ?1");
  }
  // Parameters of the writes: ?1 the record number (INSERT), then the fields,
  // then one sort key per key; the UPDATE's record is named by the last.
  std::string field_params;
  std::string field_sets;
  std::string key_params;
  for (int i = 0; i < nf; ++i) {
    field_params += ", ?" + std::to_string(i + 2);
    field_sets += (i ? ", " : "") + codec.columns()[i] + " = ?" + std::to_string(i + 2);
  }
  for (int k = 0; k < nk; ++k) key_params += ", ?" + std::to_string(nf + 2 + k);
  const std::string first_key = detail::key_column(def, 0);
  by_recno = Statement(c, rows_with_keys + " WHERE recno = ?1");
  insert = Statement(c, "INSERT INTO " + table + "(recno, " + fields + ", " + key_list +
                            ") VALUES(?1" + field_params + key_params + ")");
  updates.clear();
  for (unsigned changed = 0; changed < (1u << nk); ++changed) {
    std::string key_sets;
    for (int k = 0; k < nk; ++k)
      if (changed & (1u << k))
        key_sets += ", " + detail::key_column(def, k) + " = ?" + std::to_string(nf + 2 + k);
    updates.emplace_back(c, "UPDATE " + table + " SET " + field_sets + key_sets + " WHERE " +
                                first_key + " = ?" + std::to_string(nf + 2 + nk));
  }
  remove = Statement(c, "DELETE FROM " + table + " WHERE " + first_key + " = ?1");
  free_last =
      Statement(c, "SELECT seq, recno FROM " + schema + ".free_recnos ORDER BY seq DESC LIMIT 1");
  free_take = Statement(c, "DELETE FROM " + schema + ".free_recnos WHERE seq = ?1");
  free_push = Statement(c, "INSERT INTO " + schema + ".free_recnos(recno) VALUES(?1)");
  std::string many = "INSERT INTO " + schema + ".free_recnos(recno) VALUES(?1)";
  for (int i = 2; i <= kFreeBatch; ++i) many += ", (?" + std::to_string(i) + ")";
  free_push_batch = Statement(c, many);
  info =
      Statement(c, "SELECT highest_recno, record_count FROM " + schema + ".file_info WHERE id = 1");
  info_write = Statement(
      c, "UPDATE " + schema + ".file_info SET highest_recno = ?1, record_count = ?2 WHERE id = 1");
}

void RecordFile::Impl::release() noexcept {
  drop_cursor();
  keys.clear();
  updates.clear();
  for (Statement* s : {&by_recno, &insert, &remove, &free_last, &free_take, &free_push,
                       &free_push_batch, &info, &info_write})
    s->finalize();
  if (attached) {
    const std::string sql = "DETACH DATABASE " + schema;
    sqlite3_exec(db(), sql.c_str(), nullptr, nullptr, nullptr);
    attached = false;
  }
  // Only now, with SQLite done with the file, may its descriptor be closed:
  // closing any descriptor of a file drops every POSIX lock the process has on it.
  if (lock_fd >= 0) ::close(lock_fd);
  lock_fd = -1;
  if (claimed) detail::release_file(dev, ino);
  claimed = false;
}

void RecordFile::Impl::close() noexcept {
  if (!open) return;
  fs.impl().abandon_group();  // a file cannot leave in the middle of a group
  auto& files = fs.impl().open_files;
  files.erase(std::remove(files.begin(), files.end(), this), files.end());
  release();
  open = false;
}

void RecordFile::Impl::ensure_open(const char* message) {
  if (open) return;
  if (auto f = try_open(false)) fs.halt({message, f->code, f->os_error});
}

// --- the cursor ---

void RecordFile::Impl::drop_cursor() noexcept {
  if (cursor) cursor->reset();
  cursor = nullptr;
  cursor_after = 0;
  cursor_has_row = false;
  cursor_starts_first = false;
}

void RecordFile::Impl::after_rollback() noexcept {
  drop_cursor();
  ++writes;
  freed_in_group.clear();
  numbers_kept_back = false;
  try {
    read_numbers();
    if (current != 0) {
      // The record may have been added inside the group, or its keys changed there.
      Run run(by_recno);
      run->bind_int(1, current);
      if (run.step()) {
        take_current(run.get());
      } else {
        current = 0;
      }
    }
  } catch (const SqlError&) {
    // The next operation meets the same fault and halts with its own message.
  }
}

bool RecordFile::Impl::read_numbers() {
  Run run(info);
  if (!run.step()) return false;
  highest = run->column_int(0);
  count = static_cast<long>(run->column_int(1));
  return true;
}

// Inside a group: noted, written by write_kept_back. Outside: written now, in
// the write's own transaction.
void RecordFile::Impl::store_numbers(long new_count, std::int64_t new_highest) {
  if (fs.in_group()) {
    numbers_kept_back = true;
    return;
  }
  Run run(info_write);
  run->bind_int(1, new_highest);
  run->bind_int(2, new_count);
  run.step();
}

void RecordFile::Impl::free_number(std::int64_t recno) {
  if (fs.in_group()) {
    freed_in_group.push_back(recno);
    if (freed_in_group.size() >= kMaxKeptBackFreed) write_freed();
    return;
  }
  Run push(free_push);
  push->bind_int(1, recno);
  push.step();
}

// The most recently freed number (0 when none is free), taken off the list.
std::int64_t RecordFile::Impl::take_free_number() {
  if (!freed_in_group.empty()) {
    const std::int64_t recno = freed_in_group.back();
    freed_in_group.pop_back();
    return recno;
  }
  std::int64_t free_seq = 0;
  std::int64_t recno = 0;
  {
    Run last(free_last);
    if (!last.step()) return 0;
    free_seq = last->column_int(0);
    recno = last->column_int(1);
  }
  Run take(free_take);
  take->bind_int(1, free_seq);
  take.step();
  return recno;
}

void RecordFile::Impl::write_kept_back() {
  write_freed();
  if (numbers_kept_back) {
    Run run(info_write);
    run->bind_int(1, highest);
    run->bind_int(2, count);
    run.step();
  }
  numbers_kept_back = false;
}

// Writes the numbers freed in the group to the free list, oldest first.
void RecordFile::Impl::write_freed() {
  std::size_t i = 0;
  for (; i + kFreeBatch <= freed_in_group.size(); i += kFreeBatch) {
    Run push(free_push_batch);
    for (int j = 0; j < kFreeBatch; ++j) push->bind_int(j + 1, freed_in_group[i + j]);
    push.step();
  }
  for (; i < freed_in_group.size(); ++i) {
    Run push(free_push);
    push->bind_int(1, freed_in_group[i]);
    push.step();
  }
  freed_in_group.clear();
}

void RecordFile::Impl::apply_durability() noexcept {
  const std::string sql = "PRAGMA " + schema + ".synchronous = " + fs.impl().synchronous_mode();
  sqlite3_exec(db(), sql.c_str(), nullptr, nullptr, nullptr);
}

// Starts the cursor in direction dir (+1 forward, -1 backward) from the
// position: from the edge over all records; from a record over the ones after
// (before) it, or from that record itself when inclusive.
void RecordFile::Impl::seek(int dir, bool inclusive) {
  drop_cursor();
  KeyStatements& k = keys[seq];
  if (dir > 0) {
    cursor = &k.forward_from;
    if (!pos.on) {
      cursor->bind_blob(1, std::string_view());
    } else if (inclusive) {
      cursor->bind_blob(1, pos_key());
    } else {
      cursor->bind_blob(1, pos_key() + '\0');  // the smallest sort key after it
    }
  } else if (!pos.on) {
    cursor = &k.backward_all;
  } else {
    cursor = inclusive ? &k.backward_to : &k.backward_before;
    cursor->bind_blob(1, pos_key());
  }
  cursor_dir = dir;
  if (pos.on && !inclusive) cursor_after = pos.recno;
  cursor_starts_first = dir > 0 && (!pos.on || (inclusive && known_first()));
  cursor_has_row = cursor->step();
}

// True when the cursor's next row is the one after (dir -1: before) the
// position's record. Every write drops the cursor, so while it runs a record
// number names one place in the sequence.
bool RecordFile::Impl::cursor_follows(int dir) const {
  return cursor && cursor_dir == dir && pos.on && cursor_after != 0 && cursor_after == pos.recno;
}

// Moves the position onto the cursor's row (reading it into the buffer when
// asked) and looks ahead to the row after it. Without the buffer read and
// without need_key, the position's key is left unset: only for a step that
// another one follows at once.
void RecordFile::Impl::take_row(bool read_buffer, bool need_key) {
  pos.on = true;
  if (read_buffer) {
    pos.key_pending = false;  // the position moves: its old record is not needed
    take_record(*cursor);
    pos.recno = current;
    pos.key_pending = true;
  } else {
    pos.recno = cursor->column_int(0);
    pos.key_pending = false;
    if (need_key) row_sort_key(*cursor, pos.key);
  }
  pos.unread_forward = pos.unread_backward = false;
  cursor_after = pos.recno;
  const bool first_row = cursor_starts_first;
  cursor_starts_first = false;
  cursor_has_row = cursor->step();
  // Forward, only the row a run starts with can be known to be the first;
  // backward, the row is the first when nothing comes before it.
  pos.first_as_of = (cursor_dir > 0 ? first_row : !cursor_has_row) ? writes : 0;
}

// Puts the position on the last record (dir +1), marked unread backward, or
// on the first (dir -1), marked unread forward; on the edge when the file is empty.
void RecordFile::Impl::place_on_end(int dir) {
  Run run(dir > 0 ? keys[seq].last : keys[seq].first);
  pos = Position{};
  if (!run.step()) return;
  pos.on = true;
  pos.recno = run->column_int(0);
  pos.key.assign(run->column_blob(1));
  (dir > 0 ? pos.unread_backward : pos.unread_forward) = true;
  if (dir < 0) pos.first_as_of = writes;
}

// NEXT (dir +1) and PREVIOUS (dir -1).
void RecordFile::Impl::step(int dir) {
  if (!open) {
    fs.set_error(kRecordNotAvailable);
    return;
  }
  fs.set_error(0);
  try {
    step_in_sequence(dir);
  } catch (const SqlError& e) {
    fail(dir > 0 ? kInNext : kInPrevious, e);
  }
}

// The two are mirror images: each flag below is the end-of-file flag for NEXT
// and the beginning-of-file flag for PREVIOUS, and the other way round.
void RecordFile::Impl::step_in_sequence(int dir) {
  bool& end_flag = dir > 0 ? eof_flag : bof_flag;
  bool& other_flag = dir > 0 ? bof_flag : eof_flag;
  const bool unread = dir > 0 ? pos.unread_forward : pos.unread_backward;
  const bool inclusive = pos.on && unread;
  if (inclusive || !cursor_follows(dir)) seek(dir, inclusive);
  if (!cursor_has_row) {
    fs.set_error(kRecordNotAvailable);
    current = 0;
    end_flag = true;
    // The position stays on the last (first) record. It is elsewhere only when
    // the record it was on is gone (a group rolled back), or the file is empty.
    if (!pos.on || unread) place_on_end(dir);
    return;
  }
  take_row(true);
  end_flag = !cursor_has_row;
  other_flag = false;
}

// --- the current record ---

// PUT and DELETE work on the current record: without one they report 33.
bool RecordFile::Impl::require_current() {
  const bool there = open && current != 0;
  fs.set_error(there ? 0 : kRecordNotAvailable);
  if (there) keys_ready();
  return there;
}

// The end of GET: the row found (nullptr: none, code 35) is read into the
// buffer and becomes the current record.
void RecordFile::Impl::take_found(const Statement* row) {
  if (!row) {
    fs.set_error(kRecordNotFound);
    current = 0;
    return;
  }
  take_record(*row);
}

// Reads the row (recno, then the fields) into the buffer and makes it the
// current record. Its sort keys are built again from the fields just
// read, which is what they were built from when it was written.
void RecordFile::Impl::take_record(const Statement& row) {
  if (pos.key_pending) pos_key();  // the snapshot it needs is about to go
  codec.read(row, 1, buffer);
  std::memcpy(snapshot.data(), buffer, snapshot.size());
  current = row.column_int(0);
  keys_pending = true;
}

void RecordFile::Impl::keys_ready() {
  if (!keys_pending) return;
  for (std::size_t k = 0; k < current_keys.size(); ++k)
    codec.sort_key(snapshot.data(), static_cast<int>(k), current, current_keys[k]);
  keys_pending = false;
}

const std::string& RecordFile::Impl::pos_key() {
  if (pos.key_pending) {
    codec.sort_key(snapshot.data(), seq, pos.recno, pos.key);
    pos.key_pending = false;
  }
  return pos.key;
}

// The sort key in the sequence of a stepping statement's row, built from its
// fields the way take_record builds it, leaving the buffer alone.
void RecordFile::Impl::row_sort_key(const Statement& row, std::string& key) const {
  codec.read(row, 1, scratch_record.data());
  codec.sort_key(scratch_record.data(), seq, row.column_int(0), key);
}

// Makes the row of by_recno (recno, the fields, every sort key) the current record.
void RecordFile::Impl::take_current(const Statement& row) {
  current = row.column_int(0);
  keys_pending = false;
  for (std::size_t k = 0; k < current_keys.size(); ++k)
    current_keys[k].assign(row.column_blob(key_column(static_cast<int>(k))));
}

// --- shared steps ---

void RecordFile::Impl::check_key(int key, const char* message) {
  if (key < 0 || key >= static_cast<int>(def.keys.size())) fs.halt({message, kInvalidKeyFile, 0});
}

bool RecordFile::Impl::key_taken(int key, std::string_view sort_key) {
  Run run(keys[key].exists);
  run->bind_blob_ref(1, sort_key);
  return run.step();
}

// Binds the sort keys in the bit set `which` to their parameters of the
// INSERT and UPDATE statements.
void RecordFile::Impl::bind_keys(Statement& st, const std::vector<std::string>& sort_keys,
                                 unsigned which) {
  const int first = 2 + stored_fields;
  for (std::size_t k = 0; k < sort_keys.size(); ++k)
    if (which & (1u << k)) st.bind_blob_ref(first + static_cast<int>(k), sort_keys[k]);
}

// True when the write just stepped found its record. It does not only when
// the record went with a rolled-back group; then there is no current record.
bool RecordFile::Impl::changed_one_row() {
  if (sqlite3_changes(db()) > 0) return true;
  fs.set_error(kRecordNotAvailable);
  current = 0;
  return false;
}

// The records beside the current one, as far as the position and the cursor
// know them: the cursor's next row when it reads on from the position's
// record, and nothing before a record known to be the first.
Beside RecordFile::Impl::known_beside() const {
  Beside b;
  if (!pos.on || pos.recno != current) return b;
  if (cursor_follows(+1)) b.after = cursor_row();
  if (cursor_follows(-1)) b.before = cursor_row();
  if (!b.before && known_first()) b.before = Position{};
  return b;
}

// The cursor's next row as a position (on no record when it has none).
Position RecordFile::Impl::cursor_row() const {
  Position p;
  if (!cursor_has_row) return p;
  p.on = true;
  p.recno = cursor->column_int(0);
  row_sort_key(*cursor, p.key);
  return p;
}

// The record that a mark query (before, after) finds from key.
Position RecordFile::Impl::nearest(Statement& query, const std::string& key) {
  Run near(query);
  near->bind_blob_ref(1, key);
  Position p;
  if (!near.step()) return p;
  p.on = true;
  p.recno = near->column_int(0);
  p.key.assign(near->column_blob(1));
  return p;
}

// Where the position goes when the record with sort key gone_key (in the
// sequence) is deleted (see del()); what `known` holds needs no search.
Position RecordFile::Impl::beside(const std::string& gone_key, const Beside& known) {
  Position before = known.before ? *known.before : nearest(keys[seq].before, gone_key);
  if (before.on) {
    before.unread_backward = true;
    return before;
  }
  Position after = known.after ? *known.after : nearest(keys[seq].after, gone_key);
  after.unread_forward = after.on;
  after.first_as_of = after.on ? writes : 0;  // nothing was before the deleted record
  return after;
}

void RecordFile::Impl::fail(const char* message, const SqlError& e) {
  const detail::SystemError se = detail::system_error(e);
  fs.halt({message, se.code, se.os_error});
}

// Runs one write: its own transaction, or a part of the open group. body
// returns false when it reported an error before writing anything. A wait for
// the busy file given up reports 5, with the write's own transaction rolled
// back (inside a group, the caller rolls the group back). Any other failure
// rolls back (the whole group, through halt) and halts with message.
template <class Body>
bool RecordFile::Impl::write(const char* message, Body&& body) {
  drop_cursor();
  ++writes;
  const bool own = !fs.in_group();
  if (!own) written_in_group = true;
  try {
    if (own) detail::exec(db(), "BEGIN");
    const bool wrote = body();
    if (own) detail::exec(db(), "COMMIT");
    return wrote;
  } catch (const SqlError& e) {
    if (own && !sqlite3_get_autocommit(db()))
      sqlite3_exec(db(), "ROLLBACK", nullptr, nullptr, nullptr);
    if (own) after_rollback();
    if (!fs.impl().busy.given_up(e)) fail(message, e);
    fs.impl().busy.rethrow_held();
    fs.set_error(detail::kBusyFile);
    return false;
  }
}

// --- RecordFile ---

RecordFile::RecordFile(FileSystem& fs, const FileDef& def, void* buffer)
    : fs_(fs), def_(def), buffer_(buffer), impl_(std::make_unique<Impl>(fs, def, buffer)) {}

RecordFile::~RecordFile() = default;

void RecordFile::open() {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  impl_->open_or_create(false);
}

void RecordFile::create() {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  impl_->open_or_create(true);
}

void RecordFile::close() { impl_->close(); }

bool RecordFile::is_open() const { return impl_->open; }

void RecordFile::set(int key) {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  Impl& f = *impl_;
  f.ensure_open(kInSet);
  f.check_key(key, kInSet);
  f.drop_cursor();
  f.seq = key;
  f.pos = Position{};
  f.eof_flag = f.bof_flag = false;
}

// The position goes onto the first record F whose key value is equal to or
// after the buffer's, marked unread forward, and also unread backward when
// F's value equals it. With no such record: on the last record, marked unread
// backward, with the end-of-file flag set. Both flags are cleared first, so a
// flag left by an earlier read cannot end the loop that follows the SET.
void RecordFile::set_value(int key) {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  set(key);
  Impl& f = *impl_;
  try {
    const std::string value = f.codec.key_value(buffer_, key);
    Run find(f.keys[key].find);
    find->bind_blob_ref(1, value);
    if (find.step()) {
      f.pos.on = true;
      f.pos.recno = find->column_int(0);
      f.pos.key.assign(find->column_blob(f.key_column(key)));
      f.pos.unread_forward = true;
      f.pos.unread_backward = detail::has_value(f.pos.key, value);
    } else {
      f.place_on_end(+1);
      f.eof_flag = true;
    }
  } catch (const SqlError& e) {
    f.fail(kInSet, e);
  }
}

void RecordFile::next() {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  impl_->step(+1);
}

void RecordFile::previous() {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  impl_->step(-1);
}

// SKIP n: both marks and flags are cleared. Forward, the first step from the
// edge lands on the first record; passing the last record leaves the edge with
// the end-of-file flag, ending on it sets that flag. Backward, from the edge
// the position first moves onto the last record without counting a step;
// passing the first record leaves the edge with the beginning-of-file flag,
// ending on it sets that flag. In an empty file: the edge, both flags set.
void RecordFile::skip(long n) {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  Impl& f = *impl_;
  if (!f.open || n == 0) return;
  try {
    f.pos.unread_forward = f.pos.unread_backward = false;
    f.eof_flag = f.bof_flag = false;
    if (f.count == 0) {
      f.drop_cursor();
      f.pos = Position{};
      f.eof_flag = f.bof_flag = true;
      return;
    }
    const int dir = n > 0 ? 1 : -1;
    unsigned long steps =
        n > 0 ? static_cast<unsigned long>(n) : 0UL - static_cast<unsigned long>(n);
    if (!f.cursor_follows(dir)) {
      const bool from_edge = !f.pos.on;
      f.seek(dir, false);
      if (dir < 0 && from_edge) f.take_row(false);  // onto the last record, not counted
    }
    for (; steps > 0; --steps) {
      if (!f.cursor_has_row) {
        f.pos = Position{};
        (dir > 0 ? f.eof_flag : f.bof_flag) = true;
        return;
      }
      f.take_row(false, steps == 1);  // only where SKIP ends is the key needed
    }
    if (!f.cursor_has_row) (dir > 0 ? f.eof_flag : f.bof_flag) = true;
  } catch (const SqlError& e) {
    f.fail(kInSkip, e);
  }
}

void RecordFile::get(int key) {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  Impl& f = *impl_;
  f.ensure_open(kFromGet);
  f.check_key(key, kFromGet);
  fs_.set_error(0);
  try {
    const std::string value = f.codec.key_value(buffer_, key);
    Run find(f.keys[key].find);
    find->bind_blob_ref(1, value);
    const bool found =
        find.step() && detail::has_value(find->column_blob(f.key_column(key)), value);
    f.take_found(found ? &find.get() : nullptr);
  } catch (const SqlError& e) {
    f.fail(kFromGet, e);
  }
}

void RecordFile::get_record(long recno) {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  Impl& f = *impl_;
  f.ensure_open(kFromGet);
  fs_.set_error(0);
  try {
    Run run(f.by_recno);
    run->bind_int(1, recno);
    const bool found = recno > 0 && run.step();
    f.take_found(found ? &run.get() : nullptr);
  } catch (const SqlError& e) {
    f.fail(kFromGet, e);
  }
}

void RecordFile::add() {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  Impl& f = *impl_;
  f.ensure_open(kInAdd);
  fs_.set_error(0);
  std::int64_t recno = 0;
  const bool added = f.write(kInAdd, [&] {
    for (std::size_t k = 0; k < def_.keys.size(); ++k) {
      const int key = static_cast<int>(k);
      if (!def_.keys[k].duplicates && f.key_taken(key, f.codec.key_value(buffer_, key))) {
        fs_.set_error(kDuplicateKey);
        return false;
      }
    }
    // The most recently freed number first, else one past the highest ever given.
    recno = f.take_free_number();
    if (recno == 0) recno = f.highest + 1;
    for (std::size_t k = 0; k < def_.keys.size(); ++k)
      f.codec.sort_key(buffer_, static_cast<int>(k), recno, f.new_keys[k]);
    Run insert(f.insert);
    insert->bind_int(1, recno);
    f.codec.bind(insert.get(), 2, buffer_);
    f.bind_keys(insert.get(), f.new_keys, ~0u);
    insert.step();
    f.store_numbers(f.count + 1, std::max(f.highest, recno));
    return true;
  });
  if (!added) return;
  f.current = recno;
  f.current_keys.swap(f.new_keys);
  f.keys_pending = false;
  ++f.count;
  f.highest = std::max(f.highest, recno);
}

// PUT: only the keys whose value changed are written, so a rewrite that keeps
// every key (posting into a job cost record) touches no index.
void RecordFile::put() {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  Impl& f = *impl_;
  if (!f.require_current()) return;
  const bool written = f.write(kInPut, [&] {
    unsigned changed = 0;
    for (std::size_t k = 0; k < def_.keys.size(); ++k) {
      const int key = static_cast<int>(k);
      f.codec.sort_key(buffer_, key, f.current, f.new_keys[k]);
      if (f.new_keys[k] == f.current_keys[k]) continue;
      changed |= 1u << k;
      if (!def_.keys[k].duplicates && f.key_taken(key, f.new_keys[k])) {
        fs_.set_error(kDuplicateKey);
        return false;
      }
    }
    Run update(f.updates[changed]);
    f.codec.bind(update.get(), 2, buffer_);
    f.bind_keys(update.get(), f.new_keys, changed);
    update->bind_blob_ref(f.where_param(), f.current_keys[0]);
    update.step();
    return f.changed_one_row();
  });
  if (!written) return;
  f.current_keys.swap(f.new_keys);
  // A position on the rewritten record stays on it, at its new place.
  if (f.pos.on && f.pos.recno == f.current) {
    f.pos.key = f.current_keys[f.seq];
    f.pos.key_pending = false;
  }
}

// DELETE: the position goes onto the record before the deleted one, marked
// unread backward; when the deleted record was the first, onto the one after
// it, marked unread forward; deleting the only record leaves the edge with
// both flags set.
void RecordFile::del() {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  Impl& f = *impl_;
  if (!f.require_current()) return;
  Position next_pos;
  const Beside known = f.known_beside();  // before the write drops the cursor
  const bool deleted = f.write(kInDelete, [&] {
    {
      Run remove(f.remove);
      remove->bind_blob_ref(1, f.current_keys[0]);
      remove.step();
      if (!f.changed_one_row()) return false;
    }
    next_pos = f.beside(f.current_keys[f.seq], known);
    f.free_number(f.current);
    f.store_numbers(f.count - 1, f.highest);
    return true;
  });
  // Nothing deleted: a record already gone left no current record, one whose
  // wait was given up stays the current record.
  if (!deleted) return;
  f.current = 0;
  --f.count;
  f.pos = next_pos;
  if (!next_pos.on) f.eof_flag = f.bof_flag = true;
}

long RecordFile::pointer() const { return impl_->open ? static_cast<long>(impl_->current) : 0; }

bool RecordFile::eof() const { return !impl_->open || impl_->count == 0 || impl_->eof_flag; }

bool RecordFile::bof() const { return !impl_->open || impl_->count == 0 || impl_->bof_flag; }

long RecordFile::records() {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  impl_->ensure_open(def_.filename.c_str());
  return impl_->count;
}

void RecordFile::blank() { detail::blank_fields(def_, buffer_); }

}  // namespace files
