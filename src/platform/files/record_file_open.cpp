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
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <optional>

#include "platform/files/header_map.h"
#include "platform/files/record_file_impl.h"

namespace files {

using detail::kAlreadyOpen;
using detail::kFileNotOpen;
using detail::kHeaderBytes;
using detail::kInvalidDataFile;
using detail::kInvalidRecordDeclaration;
using detail::kKeyMustBeRebuilt;
using detail::OpenFailure;
using detail::Position;
using detail::SqlError;
using detail::Statement;

namespace {

constexpr const char* kInOpen = "ERROR IN OPEN";
constexpr const char* kInCreate = "ERROR IN CREATE";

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
