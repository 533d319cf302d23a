// The numbers a file keeps: its record count, the highest record number ever
// given and the freed numbers, most recently freed given again first.
//
// Outside a group each write is its own transaction and writes the numbers
// with the record. Inside a group the count and the highest number are kept
// back in memory and the freed numbers gather in numbers.freed; all of them
// are written once, by write_kept_back, before the group's commit or a
// savepoint inside it (a posting run deletes tens of thousands of records).
// A rollback forgets what was kept back and reads the numbers again.
//
// Invariants:
// - Outside a group nothing is kept back (nothing_kept_back): the count and
//   the highest number are the file's, and no freed number waits in memory.
// - At a commit, and after each write outside a group, the file holds the
//   count and highest number kept (numbers_hold); in a file whose rows and free
//   list agreed with them when it opened (any file this layer wrote), the count
//   is the number of rows, and every number up to the highest is either a
//   record's or on the free list.
// - At most kMaxKeptBackFreed - 1 freed numbers wait in memory.
#include <cassert>

#include "platform/files/record_file_impl.h"

namespace files {

using detail::kFreeBatch;
using detail::Run;
using detail::SqlError;
using detail::Statement;

namespace {

// At most this many freed numbers wait in memory; more are written at once.
constexpr std::size_t kMaxKeptBackFreed = 4096;

}  // namespace

// --- the numbers kept back ---

void RecordFile::Impl::after_rollback() noexcept {
  drop_cursor();
  ++writes;
  numbers.freed.clear();
  numbers.kept_back = false;
  try {
    read_numbers();
    // A record read or written under this file's write lock in the
    // transaction rolled back may be one of its writes (added there, its keys
    // changed there): it is read again. Any other was read before, and stays
    // as this copy read it: a write tried again after a given-up wait is
    // checked against that, not against what another copy has made of it since.
    if (current.recno != 0 && current_locked()) {
      Run run(reading.by_recno);
      run->bind_int(1, current.recno);
      if (run.step()) {
        take_current(run.get());
      } else {
        current.recno = 0;
      }
    }
  } catch (const SqlError&) {
    // The next operation meets the same fault and halts with its own message.
  }
}

bool RecordFile::Impl::read_numbers() {
#ifndef NDEBUG
  // Read first: a commit of another copy before the numbers are read makes
  // the version older than them, and numbers_hold then trusts them no more.
  numbers.version = data_version();
#endif
  Run run(writing.info);
  if (!run.step()) return false;
  numbers.highest = run->column_int(0);
  numbers.count = static_cast<long>(run->column_int(1));
  return true;
}

// Inside a group: noted, written by write_kept_back. Outside: written now, in
// the write's own transaction.
void RecordFile::Impl::store_numbers(long new_count, std::int64_t new_highest) {
  if (fs.in_group()) {
    numbers.kept_back = true;
    return;
  }
  assert(nothing_kept_back());
  Run run(writing.info_write);
  run->bind_int(1, new_highest);
  run->bind_int(2, new_count);
  run.step();
}

void RecordFile::Impl::free_number(std::int64_t recno) {
  if (fs.in_group()) {
    numbers.freed.push_back(recno);
    if (numbers.freed.size() >= kMaxKeptBackFreed) write_freed();
    assert(numbers.freed.size() < kMaxKeptBackFreed);
    return;
  }
  Run push(writing.free_push);
  push->bind_int(1, recno);
  push.step();
}

// The most recently freed number (0 when none is free), taken off the list.
std::int64_t RecordFile::Impl::take_free_number() {
  if (!numbers.freed.empty()) {
    const std::int64_t recno = numbers.freed.back();
    numbers.freed.pop_back();
    return recno;
  }
  std::int64_t free_seq = 0;
  std::int64_t recno = 0;
  {
    Run last(writing.free_last);
    if (!last.step()) return 0;
    free_seq = last->column_int(0);
    recno = last->column_int(1);
  }
  Run take(writing.free_take);
  take->bind_int(1, free_seq);
  take.step();
  return recno;
}

void RecordFile::Impl::write_kept_back() {
  write_freed();
  if (numbers.kept_back) {
    Run run(writing.info_write);
    run->bind_int(1, numbers.highest);
    run->bind_int(2, numbers.count);
    run.step();
  }
  numbers.kept_back = false;
  assert(fs.impl().busy.gave_up || numbers_hold());
}

// Writes the numbers freed in the group to the free list, oldest first.
void RecordFile::Impl::write_freed() {
  std::size_t i = 0;
  for (; i + kFreeBatch <= numbers.freed.size(); i += kFreeBatch) {
    Run push(writing.free_push_batch);
    for (int j = 0; j < kFreeBatch; ++j) push->bind_int(j + 1, numbers.freed[i + j]);
    push.step();
  }
  for (; i < numbers.freed.size(); ++i) {
    Run push(writing.free_push);
    push->bind_int(1, numbers.freed[i]);
    push.step();
  }
  numbers.freed.clear();
}

#ifndef NDEBUG

bool RecordFile::Impl::nothing_kept_back() const {
  assert(!numbers.kept_back && numbers.freed.empty());
  return true;
}

// What this copy knows of its numbers holds only while no other copy has
// committed to the file since it read them: SQLite's data_version tells.
bool RecordFile::Impl::numbers_hold() {
  assert(nothing_kept_back());
  const bool own_read = !fs.in_group() && fs.impl().serial == 0;
  try {
    // The numbers and the version read at one moment: in one read transaction.
    if (own_read) detail::exec(db(), "BEGIN");
    const FileNumbers now = file_numbers();
    if (data_version() == numbers.version) {
      assert(now.highest == numbers.highest && now.count == numbers.count);
      assert(!numbers.agreed_at_open || now.rows_agree());
    }
  } catch (const SqlError&) {
  }
  if (own_read) sqlite3_exec(db(), "COMMIT", nullptr, nullptr, nullptr);
  return true;
}

// The numbers and what they count, read at one moment. Throws SqlError.
RecordFile::Impl::FileNumbers RecordFile::Impl::file_numbers() {
  const std::string info = held.schema + ".file_info WHERE id = 1";
  Statement st(db(), "SELECT (SELECT highest_recno FROM " + info + "), (SELECT record_count FROM " +
                         info + "), (SELECT count(*) FROM " + table() +
                         "), (SELECT count(*) FROM " + held.schema + ".free_recnos)");
  assert(st.step());
  return {st.column_int(0), st.column_int(1), st.column_int(2), st.column_int(3)};
}

std::int64_t RecordFile::Impl::data_version() {
  Statement st(db(), "PRAGMA " + held.schema + ".data_version");
  return st.step() ? st.column_int(0) : -1;
}

#endif  // NDEBUG

}  // namespace files
