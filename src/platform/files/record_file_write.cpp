// ADD, PUT and DELETE, and the write locks they take: each write is its own
// transaction, or a part of the open group (the numbers they change are kept
// in record_file_numbers.cpp).
//
// Invariants:
// - Every write drops the cursor and bumps `writes`, so the look-ahead and a
//   record known to be first are never trusted across a write.
// - A record written reads back with the sort keys it was written with, and
//   its fields as read build those keys again (written_row_holds): that is
//   what lets the stepping statements leave the key columns out.
#include <algorithm>
#include <cassert>
#include <optional>

#include "platform/files/record_file_impl.h"

namespace files {

using detail::Beside;
using detail::kDuplicateKey;
using detail::kRecordNotAvailable;
using detail::Position;
using detail::Run;
using detail::SqlError;
using detail::Statement;

namespace {

constexpr const char* kInAdd = "ERROR IN ADD";
constexpr const char* kInPut = "ERROR IN PUT";
constexpr const char* kInDelete = "ERROR IN DELETE";
constexpr const char* kInCounter = "ERROR IN COUNTER";

}  // namespace

// --- the locks ---

void RecordFile::Impl::lock_for_writing() {
  {
    Run lock(writing.lock);
    lock.step();
  }
  write_locked_in = fs.impl().serial;
  read_numbers();
}

void RecordFile::Impl::lock_for_reading() {
  Run share(reading.share);
  share.step();
  read_numbers();
}

// --- the writes ---

bool RecordFile::Impl::key_taken(int key, std::string_view sort_key) {
  Run run(writing.keys[key].exists);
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
  current.recno = 0;
  return false;
}

// Runs one write: its own transaction, or a part of the open group. body
// returns false when it reported an error before writing anything. A wait for
// the busy file given up reports 5, with the write's own transaction rolled
// back (inside a group, the caller rolls the group back). Any other failure
// rolls back (the whole group, through halt) and halts with message.
template <class Body>
bool RecordFile::Impl::write(const char* message, Body&& body) {
  drop_cursor();
  ++writes;  // what was known until now (the look-ahead, a first record) is not any more
  FileSystem::Impl& shared = fs.impl();
  const bool own = !fs.in_group();
  assert(!own || nothing_kept_back());
  if (!own) written_in_group = true;
  try {
    if (own) {
      detail::exec(db(), "BEGIN");
      shared.transaction_begun();
    }
    // Taken before anything is read for the write, and waited for here with
    // nothing else held: the numbers are then read again as the file has them.
    if (held_lock() == 0) lock_for_writing();
    const bool wrote = body();
    if (own) {
      detail::wait_for_readers(shared, *this);
      detail::exec(db(), "COMMIT");
      shared.serial = write_locked_in = 0;
    }
    return wrote;
  } catch (const SqlError& e) {
    if (own && !sqlite3_get_autocommit(db()))
      sqlite3_exec(db(), "ROLLBACK", nullptr, nullptr, nullptr);
    if (own) {
      after_rollback();  // while the lock's serial still tells what was read under it
      shared.serial = write_locked_in = 0;
    }
    if (!fs.impl().busy.given_up(e)) fail(message, e);
    fs.impl().busy.rethrow_held();
    fs.set_error(detail::kBusyFile);
    return false;
  }
}

// --- ADD, PUT, DELETE ---

namespace {

// The number an ADD gives, without taking it (0: one past the highest ever
// given): the most recently freed first. With as many records as the highest
// number given, every number up to it is a record's (numbers_hold), so the
// free list need not be looked at.
std::int64_t free_number_to_reuse(RecordFile::Impl& f) {
  if (!f.numbers.freed.empty()) return f.numbers.freed.back();
  if (f.numbers.count >= f.numbers.highest) return 0;
  Run last(f.writing.free_last);
  return last.step() ? last->column_int(1) : 0;
}

// True for an INSERT that failed on a unique index: a key or the record
// number that another record has. It failed before writing anything.
bool unique_conflict(const SqlError& e) {
  return e.rc == SQLITE_CONSTRAINT_PRIMARYKEY || e.rc == SQLITE_CONSTRAINT_UNIQUE;
}

bool has_record(RecordFile::Impl& f, std::int64_t recno) {
  Run run(f.reading.by_recno);
  run->bind_int(1, recno);
  return run.step();
}

}  // namespace

// ADD: the record goes in with its number and keys; a unique key that
// another record has fails the INSERT itself (the keys are the table's
// primary key and unique indexes), so the keys are looked up only then, to
// tell a duplicate key (reported) from any other failure (a halt). The number
// is taken off the free list only once the record is in.
// An ADD in a group runs one statement (the numbers wait in memory); what a
// long group of ADDs costs beyond that is the page cache: records that come
// in no key order land all over the table, whose pages then go out to the
// file and come back many times over, where records in key order would fill
// one page after the other.
void RecordFile::add() {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  Impl& f = *impl_;
  f.ensure_open(kInAdd);
  fs_.set_error(0);
  std::int64_t recno = 0;
  const bool added = f.write(kInAdd, [&] {
    const std::int64_t reused = free_number_to_reuse(f);
    recno = reused != 0 ? reused : f.numbers.highest + 1;
    for (std::size_t k = 0; k < def_.keys.size(); ++k)
      f.codec.sort_key(buffer_, static_cast<int>(k), recno, f.current.new_keys[k]);
    Run insert(f.writing.insert);
    insert->bind_int(1, recno);
    f.codec.bind(insert.get(), 2, buffer_);
    f.bind_keys(insert.get(), f.current.new_keys, ~0u);
    try {
      insert.step();
    } catch (const SqlError& e) {
      if (!unique_conflict(e)) throw;
      // A unique key's sort key is its value alone, whatever the number.
      for (std::size_t k = 0; k < def_.keys.size(); ++k) {
        if (def_.keys[k].duplicates || !f.key_taken(static_cast<int>(k), f.current.new_keys[k]))
          continue;
        fs_.set_error(kDuplicateKey);
        return false;
      }
      throw;
    }
    if (reused != 0) {
      [[maybe_unused]] const std::int64_t taken = f.take_free_number();
      assert(taken == reused);
    }
    assert(f.written_row_holds(recno, f.current.new_keys));
    f.store_numbers(f.numbers.count + 1, std::max(f.numbers.highest, recno));
    return true;
  });
  if (!added) return;
  f.current.recno = recno;
  f.current.keys.swap(f.current.new_keys);
  f.current.keys_pending = false;
  f.take_written();
  ++f.numbers.count;
  f.numbers.highest = std::max(f.numbers.highest, recno);
  assert(f.fs.in_group() || f.numbers_hold());
  assert(f.position_holds());
}

// PUT: only the keys whose value changed are written, so a rewrite that keeps
// every key (posting into a job cost record) touches no index.
void RecordFile::put() {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  Impl& f = *impl_;
  if (!f.require_current()) return;
  const bool written = f.write(kInPut, [&] {
    if (!f.current_locked() && !f.current_unchanged()) {
      fs_.set_error(detail::kRecordChanged);
      return false;
    }
    unsigned changed = 0;
    for (std::size_t k = 0; k < def_.keys.size(); ++k) {
      const int key = static_cast<int>(k);
      f.codec.sort_key(buffer_, key, f.current.recno, f.current.new_keys[k]);
      if (f.current.new_keys[k] == f.current.keys[k]) continue;
      changed |= 1u << k;
      if (!def_.keys[k].duplicates && f.key_taken(key, f.current.new_keys[k])) {
        fs_.set_error(kDuplicateKey);
        return false;
      }
    }
    Run update(f.writing.updates[changed]);
    f.codec.bind(update.get(), 2, buffer_);
    f.bind_keys(update.get(), f.current.new_keys, changed);
    update->bind_blob_ref(f.where_param(), f.current.keys[0]);
    update.step();
    if (!f.changed_one_row()) return false;
    assert(f.written_row_holds(f.current.recno, f.current.new_keys));
    return true;
  });
  if (!written) return;
  f.current.keys.swap(f.current.new_keys);
  f.take_written();
  // A position on the rewritten record stays on it, at its new place.
  if (f.pos.on && f.pos.recno == f.current.recno) {
    f.pos.key = f.current.keys[f.seq];
    f.pos.key_pending = false;
  }
  assert(f.position_holds());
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
  f.revalidate();
  const Beside known = f.known_beside();  // before the write drops the cursor
  const bool deleted = f.write(kInDelete, [&] {
    if (!f.current_locked() && !f.current_unchanged()) {
      fs_.set_error(detail::kRecordChanged);
      return false;
    }
    {
      Run remove(f.writing.remove);
      remove->bind_blob_ref(1, f.current.keys[0]);
      remove.step();
      if (!f.changed_one_row()) return false;
    }
    assert(f.known_sides_hold(known, f.current.keys[f.seq]));
    next_pos = f.beside(f.current.keys[f.seq], known);
    f.free_number(f.current.recno);
    f.store_numbers(f.numbers.count - 1, f.numbers.highest);
    return true;
  });
  // Nothing deleted: a record already gone left no current record, one whose
  // wait was given up stays the current record.
  if (!deleted) return;
  f.current.recno = 0;
  --f.numbers.count;
  f.pos = next_pos;
  if (!next_pos.on) f.eof_flag = f.bof_flag = true;
  assert(f.fs.in_group() || f.numbers_hold());
  assert(f.position_holds());
}

void RecordFile::del_run(long first, long last) {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  Impl& f = *impl_;
  f.ensure_open(kInDelete);
  fs_.set_error(0);
  // The run's ends by number: their sort keys in the sequence key.
  std::string from, to;
  try {
    for (auto [recno, key] : {std::pair<long, std::string*>{first, &from}, {last, &to}}) {
      Run run(f.reading.by_recno);
      run->bind_int(1, recno);
      if (!run.step()) {
        fs_.set_error(kRecordNotAvailable);
        return;
      }
      key->assign(run->column_blob(f.key_column(f.seq)));
    }
  } catch (const SqlError& e) {
    f.fail(kInDelete, e);
  }
  assert(from <= to);
  long removed = 0;
  bool current_gone = false;
  const bool deleted = f.write(kInDelete, [&] {
    const long in_run = f.free_run_numbers(from, to);
    removed = in_run == f.numbers.count ? f.remove_all() : f.remove_run(from, to);
    assert(removed == in_run);
    f.store_numbers(f.numbers.count - removed, f.numbers.highest);
    current_gone = f.current.recno != 0 && !has_record(f, f.current.recno);
    return true;
  });
  if (!deleted) return;
  f.numbers.count -= removed;
  if (current_gone) f.current.recno = 0;
  assert(f.fs.in_group() || f.numbers_hold());
}

// The numbers of the run from the sort key `from` to `to` in the sequence
// key go on the free list in key order, after those freed before them; how
// many they are.
long RecordFile::Impl::free_run_numbers(const std::string& from, const std::string& to) {
  write_freed();
  Run free_run(writing.keys[seq].run_free);
  free_run->bind_blob_ref(1, from);
  free_run->bind_blob_ref(2, to);
  free_run.step();
  return sqlite3_changes(db());
}

// A run of every record empties the table at once: SQLite frees its pages
// without visiting a row.
long RecordFile::Impl::remove_all() {
  Run remove(writing.remove_all);
  remove.step();
  return sqlite3_changes(db());
}

// The run's records go in pieces of kRunPiece in key order, each piece one by
// one in number order: the record-number index (and a key that follows the
// numbers, as references entered in turn do) is then walked from one end to
// the other once per piece. In key order each of its pages would be read and
// written back many times over. A piece held in memory is the most a run
// takes, however long it is.
long RecordFile::Impl::remove_run(const std::string& from, const std::string& to) {
  constexpr int kRunPiece = 4096;
  WriteStatements::Key& w = writing.keys[seq];
  std::vector<std::pair<std::int64_t, std::string>> piece;
  long removed = 0;
  for (;;) {
    piece.clear();
    {
      Run rows(w.run_first);  // the records deleted so far are no longer in it
      rows->bind_blob_ref(1, from);
      rows->bind_blob_ref(2, to);
      rows->bind_int(3, kRunPiece);
      while (rows.step()) piece.emplace_back(rows->column_int(0), rows->column_blob(1));
    }
    if (piece.empty()) return removed;
    std::sort(piece.begin(), piece.end());
    for (const auto& [recno, key] : piece) {
      Run remove(w.run_remove);  // the run from its sort key to itself
      remove->bind_blob_ref(1, key);
      remove->bind_blob_ref(2, key);
      remove.step();
      removed += sqlite3_changes(db());
    }
  }
}

long RecordFile::take_counter() {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  Impl& f = *impl_;
  f.ensure_open(kInCounter);
  assert(f.writing.counter_take.valid());
  fs_.set_error(0);
  long number = 0;
  f.write(kInCounter, [&] {
    Run take(f.writing.counter_take);
    if (!take.step()) return false;
    number = static_cast<long>(take->column_int(0));
    return true;
  });
  return number;
}

long RecordFile::records() {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  impl_->ensure_open(def_.filename.c_str());
  // Outside a group another copy may have added or deleted since.
  if (!fs_.in_group()) {
    try {
      impl_->read_numbers();
    } catch (const SqlError& e) {
      impl_->fail(def_.filename.c_str(), e);
    }
  }
  return impl_->numbers.count;
}

void RecordFile::blank() { detail::blank_fields(def_, buffer_); }

#ifndef NDEBUG

bool RecordFile::Impl::written_row_holds(std::int64_t recno,
                                         const std::vector<std::string>& sort_keys) {
  try {
    std::string key_list;
    for (std::size_t k = 0; k < def.keys.size(); ++k)
      key_list += ", " + detail::key_column(def, static_cast<int>(k));
    Statement row(db(), "SELECT recno, " + codec.column_list() + key_list + " FROM " + table() +
                            " WHERE recno = ?1");
    row.bind_int(1, recno);
    assert(row.step());
    std::vector<char> fields(codec.buffer_size());
    codec.read(row, 1, fields.data());
    std::string rebuilt;
    for (std::size_t k = 0; k < sort_keys.size(); ++k) {
      const int key = static_cast<int>(k);
      assert(row.column_blob(key_column(key)) == sort_keys[k]);
      codec.sort_key(fields.data(), key, recno, rebuilt);
      assert(rebuilt == sort_keys[k]);
    }
  } catch (const SqlError&) {
  }
  return true;
}

#endif  // NDEBUG

}  // namespace files
