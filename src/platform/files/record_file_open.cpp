// Opening, checking, upgrading and closing a record file.
//
// OPEN shares the file with other copies of the program (flock LOCK_SH; a
// CREATE holds it alone while it makes it), attaches it to the FileSystem's
// shared connection under a schema name of its own, checks that it is one of
// ours with this record description (47 when not, 46 when a key's index is
// missing), brings a file of the first format up to this one, and prepares
// the statements every operation runs. CREATE makes the file where there is
// none (or an empty one, left by a CREATE that never finished), and opens one
// that another copy made meanwhile. A failure at any step releases what the
// steps before took.
//
// Invariants (holds_all, holds_nothing):
// - A file is open exactly when it holds everything: its descriptor under
//   flock, its device and inode claimed in this process, its schema attached,
//   its statements prepared (one set per key, an UPDATE per set of keys), its
//   place among the FileSystem's open files, and its current keys sized to its
//   keys. A closed file holds none of them.
// - The descriptor is closed only after the schema is detached: closing any
//   descriptor of a file drops every POSIX lock the process has on it, SQLite's too.
// - A file opens and closes only outside a group: try_open refuses inside one
//   (37), and close rolls the group back first.
// - A file has between 1 and kMaxKeys keys.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/files/header_map.h"
#include "platform/files/record_file_impl.h"

namespace files {

using detail::kAlreadyOpen;
using detail::kFileNotOpen;
using detail::kInvalidDataFile;
using detail::kInvalidFilename;
using detail::kInvalidRecordDeclaration;
using detail::kKeyMustBeRebuilt;
using detail::OpenFailure;
using detail::Position;
using detail::SqlError;
using detail::Statement;

namespace {

constexpr const char* kInOpen = "ERROR IN OPEN";
constexpr std::size_t kHeaderBytes = 100;  // the database header
constexpr const char* kInCreate = "ERROR IN CREATE";

bool is_sqlite_header(int fd, off_t size) {
  static const char kMagic[16] = "SQLite format 3";  // with its closing zero byte
  char head[16];
  // A file shorter than one smallest page is not a database we wrote.
  return size >= 512 && pread(fd, head, sizeof head, 0) == sizeof head &&
         std::memcmp(head, kMagic, sizeof head) == 0;
}

// The file's name as an SQLite URI that opens it read-only.
std::string read_only_uri(const std::string& path) {
  std::string uri = "file:";
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c < 0x21 || c >= 0x7F) {
      static const char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    } else {
      uri += static_cast<char>(c);
    }
  }
  return uri + "?mode=ro";
}

// How long an OPEN waits for a copy that is making the file.
constexpr auto kWaitForCreate = std::chrono::seconds(2);

bool take_shared_flock(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitForCreate;
  while (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void sync_directory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

}  // namespace

RecordFile::Impl::Impl(FileSystem& owner, const FileDef& d, void* buf)
    : fs(owner),
      def(d),
      buffer(buf),
      codec(d),
      scratch_record(codec.buffer_size()),
      stored_fields(codec.column_count()) {
  current.snapshot.resize(codec.buffer_size());
}

// OPEN and CREATE: report 51 for a file already open, and what try_open
// reports; halt for what it says halts.
void RecordFile::Impl::open_or_create(bool create) {
  if (held.open) {
    fs.set_error(kAlreadyOpen);
    return;
  }
  fs.set_error(0);
  if (auto f = try_open(create)) {
    if (f->halts) {
      const std::string message = f->message.empty() ? (create ? kInCreate : kInOpen) : f->message;
      fs.halt({message, f->code, f->os_error, def.filename});
    }
    fs.set_error(f->code);
  }
}

// Opens (or with create: makes) the file: held against other programs,
// attached to the connection, its description checked and its statements
// prepared. On a failure everything is released again.
std::optional<OpenFailure> RecordFile::Impl::try_open(bool create) {
  if (fs.in_group()) return OpenFailure{kFileNotOpen, 0, true};
  if (create && fs.read_only()) return OpenFailure{5, EROFS, false};
  if (fs.read_only()) detail::play_back_journal(fs.impl(), path());
  std::optional<OpenFailure> failure = hold(create);
  // A missing file in a folder this program may not write in: the folder is
  // refused as one with its files is, not left for the first CREATE.
  if (failure && !fs.read_only() && (create || failure->code == 2)) {
    if (auto refused = detail::unwritable_folder(fs.impl())) failure = refused;
  }
  if (!failure) failure = attach();
  if (!failure && create) failure = make_tables();
  // Made: other copies may open it now.
  if (!failure && create && flock(held.lock_fd, LOCK_SH) != 0)
    failure = OpenFailure{detail::os_code(errno), errno, true};
  if (!failure) failure = check_and_prepare();
  if (!failure) map_header();
  if (failure) {
    release();
    assert(holds_nothing());
    return failure;
  }
  // Opening played back the file's journal if a crash had left one; a
  // super-journal that only it needed can go now.
  if (!fs.read_only()) detail::remove_orphan_super_journals(fs.impl().abs_dir);
  held.open = true;
  fs.impl().open_files.push_back(this);
  current.keys.assign(def.keys.size(), std::string());
  current.keys_pending = false;
  current.new_keys.assign(def.keys.size(), std::string());
  seq = 0;
  pos = Position{};
  eof_flag = bof_flag = false;
  current.recno = 0;
  assert(holds_all());
  return std::nullopt;
}

void RecordFile::Impl::claim(const struct stat& st) {
  held.claimed = true;
  held.dev = st.st_dev;
  held.ino = st.st_ino;
}

// Opens the descriptor that holds the file with flock while it is open (see
// take_file_lock; create becomes false when the file to make is there by
// then). Before any descriptor is opened, the file must not be held by
// another FileSystem of this process.
std::optional<OpenFailure> RecordFile::Impl::hold(bool& create) {
  const std::string file = path();
  struct stat st {};
  if (lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return symlink_refused();
  const bool exists = ::stat(file.c_str(), &st) == 0;
  if (!exists && (!create || errno != ENOENT)) {
    return OpenFailure{detail::os_code(errno), errno, false};
  }
  if (exists && S_ISDIR(st.st_mode)) return OpenFailure{5, EISDIR, false};
  if (exists) {
    if (!detail::claim_file(st.st_dev, st.st_ino)) return OpenFailure{5, EWOULDBLOCK, false};
    claim(st);
  }
  const int access = fs.read_only() ? O_RDONLY : O_RDWR;
  held.lock_fd =
      ::open(file.c_str(), access | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0666);
  if (held.lock_fd < 0) {
    const int e = errno;
    if (e == ELOOP) return symlink_refused();  // made a link since the lstat
    const bool bad_name = create && (e == EINVAL || e == ENAMETOOLONG || e == EILSEQ);
    return OpenFailure{bad_name ? kInvalidFilename : detail::os_code(e), e, false};
  }
  if (fstat(held.lock_fd, &st) != 0) return OpenFailure{detail::os_code(errno), errno, false};
  if (st.st_nlink > 1) {
    // A crash's rollback journal sits beside one of the names only: opened
    // by another, the file would keep a half-written commit.
    return OpenFailure{5, EMLINK, true, def.filename + " HAS OTHER HARD LINKS"};
  }
  if (!held.claimed) {
    if (!detail::claim_file(st.st_dev, st.st_ino)) {
      // Made by another FileSystem of ours since the stat: leave its descriptor alone.
      held.lock_fd = -1;
      return OpenFailure{5, EWOULDBLOCK, false};
    }
    claim(st);
  }
  if (!fs.read_only() && !take_file_lock(create)) return OpenFailure{5, errno, false};
  if (create) {
    // Nothing of an old file survives, not even a journal that would roll
    // its pages back into the new one.
    unlink((file + "-journal").c_str());
    if (fs.durable()) sync_directory(fs.impl().abs_dir);
    return std::nullopt;
  }
  // What the file holds now that no copy is making it.
  if (fstat(held.lock_fd, &st) != 0) return OpenFailure{detail::os_code(errno), errno, false};
  // An empty file is one whose CREATE never finished: not made yet.
  if (st.st_size == 0) return OpenFailure{2, ENOENT, false};
  if (!is_sqlite_header(held.lock_fd, st.st_size)) return OpenFailure{kInvalidDataFile, 0, true};
  return std::nullopt;
}

// A data file that is a symbolic link is refused, by OPEN and CREATE alike:
// SQLite would keep its journal beside the link's target, where a crash's
// recovery through the data folder does not look, and a CREATE through it
// would make or empty a file elsewhere.
OpenFailure RecordFile::Impl::symlink_refused() const {
  return OpenFailure{5, ELOOP, true, def.filename + " IS A SYMBOLIC LINK"};
}

// Copies of the program share the file (flock LOCK_SH). CREATE makes it
// holding it alone (LOCK_EX), and only where none was made: between the OPEN
// that found no file and this CREATE another copy may have made and filled
// it, and emptying it would lose that copy's records. A file with something
// in it, or one another copy holds, is opened instead, as OPEN opens it:
// create becomes false. An OPEN meanwhile waits a moment for a CREATE. A
// reader takes no flock.
bool RecordFile::Impl::take_file_lock(bool& create) {
  if (create) {
    if (flock(held.lock_fd, LOCK_EX | LOCK_NB) == 0) {
      struct stat st {};
      if (fstat(held.lock_fd, &st) != 0) return false;
      if (st.st_size == 0) return true;
      if (flock(held.lock_fd, LOCK_SH) != 0) return false;
      create = false;
      return true;
    }
    if (errno != EWOULDBLOCK) return false;
    create = false;
  }
  return take_shared_flock(held.lock_fd);
}

std::optional<OpenFailure> RecordFile::Impl::attach() {
  try {
    sqlite3* connection = fs.impl().connection();
    held.schema = fs.impl().new_schema_name();
    Statement attach(connection, "ATTACH DATABASE ?1 AS " + held.schema);
    attach.bind_text(1, fs.read_only() ? read_only_uri(path()) : path());
    attach.step();
    held.attached = true;
    // A file switched to WAL by hand would not commit atomically with the others.
    if (!fs.read_only()) detail::exec(connection, "PRAGMA " + held.schema + ".journal_mode = DELETE");
    detail::exec(connection, "PRAGMA " + held.schema + ".secure_delete = FAST");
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
    detail::exec(db(), detail::create_tables_sql(def, held.schema));
    Statement row(db(), "INSERT INTO " + held.schema +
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
    detail::exec(db(), detail::upgrade_from_1_sql(def, held.schema));
    detail::exec(db(), "COMMIT");
  } catch (const SqlError&) {
    if (!sqlite3_get_autocommit(db())) sqlite3_exec(db(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::optional<OpenFailure> RecordFile::Impl::check_and_prepare() {
  const OpenFailure not_ours{kInvalidRecordDeclaration, 0, true};
  try {
    Statement app_id(db(), "PRAGMA " + held.schema + ".application_id");
    Statement version(db(), "PRAGMA " + held.schema + ".user_version");
    if (!app_id.step() || app_id.column_int(0) != detail::kApplicationId) return not_ours;
    if (!version.step()) return not_ours;
    if (version.column_int(0) == 1) {
      app_id.reset();  // dropping a table waits for no statement
      version.reset();
      upgrade_from_1();
    } else if (version.column_int(0) != detail::kFormatVersion) {
      return not_ours;
    }
    Statement tables(db(), "SELECT count(*) FROM " + held.schema +
                               ".sqlite_schema WHERE type = 'table' AND name IN "
                               "('record_rows', 'file_info', 'free_recnos')");
    if (!tables.step() || tables.column_int(0) != 3) return not_ours;
    Statement layout(db(), "SELECT record_length, key_count, layout FROM " + held.schema +
                               ".file_info WHERE id = 1");
    if (!layout.step() || layout.column_int(0) != static_cast<std::int64_t>(def.record_length) ||
        layout.column_int(1) != static_cast<std::int64_t>(def.keys.size()) ||
        layout.column_text(2) != detail::layout_signature(def)) {
      return not_ours;
    }
    Statement index(
        db(), "SELECT 1 FROM " + held.schema + ".sqlite_schema WHERE type = 'index' AND name = ?1");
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
#ifndef NDEBUG
  try {
    numbers.agreed_at_open = file_numbers().rows_agree();
  } catch (const SqlError&) {
    numbers.agreed_at_open = false;
  }
#endif
  return std::nullopt;
}

void RecordFile::Impl::prepare_statements() {
  sqlite3* c = db();
  const std::string rows_table = table();
  const std::string fields = codec.column_list();
  const int nk = static_cast<int>(def.keys.size());
  assert(nk >= 1 && static_cast<std::size_t>(nk) <= detail::kMaxKeys);
  std::string key_list;
  for (int k = 0; k < nk; ++k) key_list += (k ? ", " : "") + detail::key_column(def, k);
  // The stepping statements leave the sort keys out: a record read builds
  // them again from its fields, and every column read costs a scan time.
  const std::string rows = "SELECT recno, " + fields + " FROM " + rows_table;
  const std::string rows_with_keys =
      "SELECT recno, " + fields + ", " + key_list + " FROM " + rows_table;
  reading.keys.clear();
  reading.keys.resize(def.keys.size());
  writing.keys.clear();
  writing.keys.resize(def.keys.size());
  for (int k = 0; k < nk; ++k) {
    const std::string key = detail::key_column(def, k);
    const std::string marks = "SELECT recno, " + key + " FROM " + rows_table;
    ReadStatements::Key& r = reading.keys[k];
    r.forward_from = Statement(c, rows + " WHERE " + key + " >= ?1 ORDER BY " + key);
    r.backward_all = Statement(c, rows + " ORDER BY " + key + " DESC");
    r.backward_to = Statement(c, rows + " WHERE " + key + " <= ?1 ORDER BY " + key + " DESC");
    r.backward_before = Statement(c, rows + " WHERE " + key + " < ?1 ORDER BY " + key + " DESC");
    r.find = Statement(c, rows_with_keys + " WHERE " + key + " >= ?1 ORDER BY " + key + " LIMIT 1");
    r.first = Statement(c, marks + " ORDER BY " + key + " LIMIT 1");
    r.last = Statement(c, marks + " ORDER BY " + key + " DESC LIMIT 1");
    WriteStatements::Key& w = writing.keys[k];
    w.before = Statement(c, marks + " WHERE " + key + " < ?1 ORDER BY " + key + " DESC LIMIT 1");
    w.after = Statement(c, marks + " WHERE " + key + " > ?1 ORDER BY " + key + " LIMIT 1");
    w.exists = Statement(c, "SELECT 1 FROM " + rows_table + " WHERE " + key + " = ?1");
    const std::string in_run = " WHERE " + key + " BETWEEN ?1 AND ?2";
    w.run_recnos =
        Statement(c, "SELECT recno, " + key + " FROM " + rows_table + in_run + " ORDER BY " + key);
    w.run_remove = Statement(c, "DELETE FROM " + rows_table + in_run);
  }
  reading.by_recno = Statement(c, rows_with_keys + " WHERE recno = ?1");
  reading.share = Statement(c, "SELECT id FROM " + held.schema + ".file_info WHERE id = 1");
  prepare_writes(fields, key_list);
}

// Parameters of the writes: ?1 the record number (INSERT), then the fields,
// then one sort key per key; the UPDATE's record is named by the last.
void RecordFile::Impl::prepare_writes(const std::string& fields, const std::string& key_list) {
  sqlite3* c = db();
  const std::string rows_table = table();
  const int nf = stored_fields;
  const int nk = static_cast<int>(def.keys.size());
  std::string field_params;
  std::string field_sets;
  std::string key_params;
  for (int i = 0; i < nf; ++i) {
    field_params += ", ?" + std::to_string(i + 2);
    field_sets += (i ? ", " : "") + codec.columns()[i] + " = ?" + std::to_string(i + 2);
  }
  for (int k = 0; k < nk; ++k) key_params += ", ?" + std::to_string(nf + 2 + k);
  const std::string first_key = detail::key_column(def, 0);
  writing.insert = Statement(c, "INSERT INTO " + rows_table + "(recno, " + fields + ", " +
                                    key_list + ") VALUES(?1" + field_params + key_params + ")");
  writing.updates.clear();
  for (unsigned changed = 0; changed < (1u << nk); ++changed) {
    std::string key_sets;
    for (int k = 0; k < nk; ++k)
      if (changed & (1u << k))
        key_sets += ", " + detail::key_column(def, k) + " = ?" + std::to_string(nf + 2 + k);
    writing.updates.emplace_back(c, "UPDATE " + rows_table + " SET " + field_sets + key_sets +
                                        " WHERE " + first_key + " = ?" +
                                        std::to_string(nf + 2 + nk));
  }
  writing.remove = Statement(c, "DELETE FROM " + rows_table + " WHERE " + first_key + " = ?1");
  const std::string free_list = held.schema + ".free_recnos";
  writing.free_last =
      Statement(c, "SELECT seq, recno FROM " + free_list + " ORDER BY seq DESC LIMIT 1");
  writing.free_take = Statement(c, "DELETE FROM " + free_list + " WHERE seq = ?1");
  writing.free_push = Statement(c, "INSERT INTO " + free_list + "(recno) VALUES(?1)");
  std::string many = "INSERT INTO " + free_list + "(recno) VALUES(?1)";
  for (int i = 2; i <= detail::kFreeBatch; ++i) many += ", (?" + std::to_string(i) + ")";
  writing.free_push_batch = Statement(c, many);
  const std::string info = held.schema + ".file_info";
  writing.info = Statement(c, "SELECT highest_recno, record_count FROM " + info + " WHERE id = 1");
  writing.info_write =
      Statement(c, "UPDATE " + info + " SET highest_recno = ?1, record_count = ?2 WHERE id = 1");
  // A write statement takes the write lock as it starts, whatever it changes.
  writing.lock = Statement(c, "UPDATE " + info + " SET highest_recno = highest_recno WHERE 0");
  if (!def.counter.empty()) {
    writing.counter_take = Statement(c, "UPDATE " + info + " SET " + def.counter + " = " +
                                            def.counter + " + 1 WHERE id = 1 RETURNING " +
                                            def.counter);
  }
}

// The file's first page, mapped for reading its change counter without a
// lock or a system call (change_counter). No copy of the program shrinks
// the file below it (CREATE makes only an empty file, holding it alone);
// another program that cuts it short under the mapping meets header_map's
// guard, and the next read of the file halts (changed_under_us).
void RecordFile::Impl::map_header() {
  held.header = detail::map_file_head(held.lock_fd, kHeaderBytes);
  seen_counter = change_counter();
}

// The file this copy holds is no longer the data file as it opened it: cut
// short under it (emptied, truncated, a copy written over it), or another
// file renamed into its place, or it is gone. Reading on would read nothing
// or an old file; writing would fail as if access were denied.
std::optional<Halt> RecordFile::Impl::changed_under_us() const {
  struct stat held_st {
  }, named{};
  if (fstat(held.lock_fd, &held_st) == 0 && held_st.st_size < static_cast<off_t>(kHeaderBytes))
    return Halt{def.filename + " WAS CUT SHORT BY ANOTHER PROGRAM", kInvalidDataFile, 0};
  if (::stat(path().c_str(), &named) != 0 || named.st_dev != held.dev || named.st_ino != held.ino)
    return Halt{def.filename + " WAS REPLACED BY ANOTHER FILE", detail::kInvalidHandle, 0};
  return std::nullopt;
}

void RecordFile::Impl::halt_if_changed_under_us() {
  if (auto h = changed_under_us()) fs.halt(*h);
}

void RecordFile::Impl::release() noexcept {
  drop_cursor();
  detail::unmap_file_head(held.header, kHeaderBytes);
  held.header = nullptr;
  reading.finalize();
  writing.finalize();
  if (held.attached) {
    const std::string sql = "DETACH DATABASE " + held.schema;
    sqlite3_exec(db(), sql.c_str(), nullptr, nullptr, nullptr);
    held.attached = false;
  }
  // Only now, with SQLite done with the file, may its descriptor be closed:
  // closing any descriptor of a file drops every POSIX lock the process has on it.
  if (held.lock_fd >= 0) ::close(held.lock_fd);
  held.lock_fd = -1;
  if (held.claimed) detail::release_file(held.dev, held.ino);
  held.claimed = false;
}

void RecordFile::Impl::close() noexcept {
  if (!held.open) return;
  assert(holds_all());
  fs.impl().abandon_group();  // a file cannot leave in the middle of a group
  auto& files = fs.impl().open_files;
  files.erase(std::remove(files.begin(), files.end(), this), files.end());
  release();
  held.open = false;
  assert(holds_nothing());
}

void RecordFile::Impl::ensure_open(const char* message) {
  if (held.open) return;
  if (auto f = try_open(false)) fs.halt({message, f->code, f->os_error, def.filename});
}

void RecordFile::Impl::apply_durability() noexcept {
  const std::string sql =
      "PRAGMA " + held.schema + ".synchronous = " + fs.impl().synchronous_mode();
  sqlite3_exec(db(), sql.c_str(), nullptr, nullptr, nullptr);
}

void RecordFile::Impl::fail(const char* message, const SqlError& e) {
  detail::BusyState& busy = fs.impl().busy;
  if (fs.reads_give_up() && busy.given_up(e)) {
    busy.rethrow_held();  // the user quit in the stop window over the wait
    drop_cursor();
    pos = Position{};
    eof_flag = bof_flag = false;
    fs.set_error(detail::kBusyFile);
    throw ReadGivenUp{};
  }
  halt_if_changed_under_us();  // the clearer reason for the failure
  const detail::SystemError se = detail::system_error(e);
  fs.halt({message, se.code, se.os_error, def.filename});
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

bool RecordFile::is_open() const { return impl_->held.open; }

#ifndef NDEBUG

bool RecordFile::Impl::holds_all() const {
  assert(held.open && held.attached && held.claimed && held.lock_fd >= 0);
  const auto& files = fs.impl().open_files;
  assert(std::count(files.begin(), files.end(), this) == 1);
  const std::size_t nk = def.keys.size();
  assert(nk >= 1 && nk <= detail::kMaxKeys);
  assert(reading.keys.size() == nk && writing.keys.size() == nk);
  assert(writing.updates.size() == (std::size_t{1} << nk));
  assert(reading.by_recno.valid() && writing.insert.valid() && writing.info_write.valid());
  assert(current.keys.size() == nk && current.new_keys.size() == nk);
  assert(seq >= 0 && static_cast<std::size_t>(seq) < nk);
  return true;
}

bool RecordFile::Impl::holds_nothing() const {
  assert(!held.open && !held.attached && !held.claimed && held.lock_fd == -1);
  const auto& files = fs.impl().open_files;
  assert(std::find(files.begin(), files.end(), this) == files.end());
  assert(reading.keys.empty() && writing.keys.empty() && writing.updates.empty());
  assert(!reading.by_recno.valid() && !writing.insert.valid() && !writing.info.valid());
  assert(!cursor.statement);
  return true;
}

#endif  // NDEBUG

}  // namespace files
