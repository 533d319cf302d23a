// The sequence, the position and the cursor that NEXT, PREVIOUS and SKIP
// step through it with (the operations themselves: record_file_read.cpp).
//
// A position is the edge, or a record named by its sort key in the sequence
// key and its number, so that a step after a write seeks from there. Stepping
// runs one statement (the cursor) through the sequence; its row is read a step
// ahead, which tells NEXT whether it read the last record and serves the next
// NEXT without a search. The stepping statements do not select the sort keys:
// a record read keeps a snapshot of its fields, and the keys are built from it
// only when something needs them (pos_key for a seek, keys_ready for PUT and
// DELETE); GET and the by-number read select them, and so does set_value's find.
//
// Invariants (position_holds at the end of each operation, look_ahead_holds
// at each step):
// - seq names one of the file's keys.
// - A position on no record is Position{}: no number, no marks, not known first.
// - A pending position key is built from the snapshot, which holds the
//   position's record (current.snapshot_recno == pos.recno): take_record builds
//   the key before it reads another record over the snapshot. The same goes for
//   the current record's pending keys (snapshot_recno == current.recno).
// - The cursor lives within one write count (cursor.as_of == writes): every
//   write and rollback drops it, so while it runs a record number names one
//   place in the sequence.
// - The cursor's look-ahead row follows cursor.after: when both are there, the
//   position is on record cursor.after, and the row is the record next to it in
//   the cursor's direction (by the stored sort keys), in the state both were
//   read in; when the row was read on in a later state (another copy's
//   commit), it is the one next to the position's key there. A position known to be
//   first (first_as_of == writes) has no record before it.
// - While the cursor reads on from the current record, the position carries
//   that record's sort key in the sequence key, as long as no other copy has
//   committed to the file since the change counter was last looked at: a GET
//   that reads the record anew may see a commit that landed after its look,
//   with the record's new key, and the next step, seeing the counter moved,
//   starts anew. Both keys are built from fields read from the file, which
//   give the sort keys they were written with (checked at every ADD and PUT).
//   Elsewhere a rollback may leave the position at a key the record no longer
//   has: the position is then a key value to seek from, as it is after a DELETE.
#include <algorithm>
#include <cassert>
#include <optional>

#include "platform/files/record_file_impl.h"

namespace files {

using detail::kRecordNotAvailable;
using detail::Position;
using detail::Run;
using detail::SqlError;
using detail::Statement;

namespace {

constexpr const char* kInNext = "ERROR IN NEXT";
constexpr const char* kInPrevious = "ERROR IN PREVIOUS";

// The rows a cursor reads at first (the record and the one after it, which
// is all a step needs), doubling with every read of a scan up to the most.
constexpr std::size_t kFirstRowsRead = 2;
constexpr std::size_t kMostRowsRead = 1024;

}  // namespace

// --- the cursor ---

void RecordFile::Impl::drop_cursor() noexcept {
  if (cursor.statement) cursor.statement->reset();
  cursor.statement = nullptr;
  cursor.after = 0;
  cursor.has_row = false;
  cursor.starts_first = false;
  cursor.recnos.clear();
  cursor.next = 0;
  cursor.ended = false;
}

// Reads the next rows of the cursor's statement, bound and not yet stepped,
// and resets it. The rows are known by the change counter read while the
// statement holds the file's read lock, after its first step: read before,
// the counter may be that of a commit cut short (the copy killed before its
// journal went), which that first step rolls back; the next real commit
// gives the file the same counter again, and the old rows would pass for its
// rows. Outside a transaction the lock would end with a step that finds no
// row, so the read runs in a transaction of its own.
void RecordFile::Impl::read_rows() {
  const bool own_read = sqlite3_get_autocommit(db()) != 0;
  if (own_read) detail::exec(db(), "BEGIN");
  Statement& st = *cursor.statement;
  const std::size_t size = codec.buffer_size();
  cursor.recnos.clear();
  cursor.next = 0;
  cursor.records.resize(cursor.batch * size);
  std::size_t n = 0;
  try {
    bool more = st.step();
    label_rows(change_counter());
    for (; n < cursor.batch && more; more = n < cursor.batch && st.step()) {
      cursor.recnos.push_back(st.column_int(0));
      codec.read(st, 1, &cursor.records[n * size]);
      ++n;
    }
  } catch (...) {
    st.reset();
    if (own_read) sqlite3_exec(db(), "COMMIT", nullptr, nullptr, nullptr);
    throw;
  }
  st.reset();
  if (own_read) detail::exec(db(), "COMMIT");
  cursor.ended = n < cursor.batch;
  cursor.has_row = n > 0;
  cursor.batch = std::min(cursor.batch * 2, kMostRowsRead);
}

// The rows being read are of the state with this change counter.
void RecordFile::Impl::label_rows(std::uint32_t counter) {
  if (counter == seen_counter) return;
  // What was known before (a record first) is not any more.
  seen_counter = counter;
  ++writes;
  cursor.as_of = writes;
  cursor.starts_first = cursor.starts_first && !pos.on;
}

// Moves the look-ahead on by one row, reading on after the last row read
// when they are used up.
void RecordFile::Impl::step_cursor() {
  ++cursor.next;
  if (cursor.next < cursor.recnos.size()) return;
  cursor.has_row = false;
  if (cursor.ended || cursor.recnos.empty()) return;
  const std::size_t last = cursor.recnos.size() - 1;
  std::string key;
  codec.sort_key(&cursor.records[last * codec.buffer_size()], seq, cursor.recnos[last], key);
  ReadStatements::Key& k = reading.keys[seq];
  if (cursor.dir > 0) {
    cursor.statement = &k.forward_from;
    cursor.statement->bind_blob(1, key + '\0');  // the smallest sort key after it
  } else {
    cursor.statement = &k.backward_before;
    cursor.statement->bind_blob(1, key);
  }
  read_rows();
}

// Starts the cursor in direction dir (+1 forward, -1 backward) from the
// position: from the edge over all records; from a record over the ones after
// (before) it, or from that record itself when inclusive.
void RecordFile::Impl::seek(int dir, bool inclusive) {
  drop_cursor();
  ReadStatements::Key& k = reading.keys[seq];
  if (dir > 0) {
    cursor.statement = &k.forward_from;
    if (!pos.on) {
      cursor.statement->bind_blob(1, std::string_view());
    } else if (inclusive) {
      cursor.statement->bind_blob(1, pos_key());
    } else {
      cursor.statement->bind_blob(1, pos_key() + '\0');  // the smallest sort key after it
    }
  } else if (!pos.on) {
    cursor.statement = &k.backward_all;
  } else {
    cursor.statement = inclusive ? &k.backward_to : &k.backward_before;
    cursor.statement->bind_blob(1, pos_key());
  }
  cursor.dir = dir;
  cursor.as_of = writes;
  if (pos.on && !inclusive) cursor.after = pos.recno;
  cursor.starts_first = dir > 0 && (!pos.on || (inclusive && known_first()));
  cursor.batch = kFirstRowsRead;
  read_rows();
}

// True when the cursor's next row is the one after (dir -1: before) the
// position's record. Every write drops the cursor, so while it runs a record
// number names one place in the sequence.
bool RecordFile::Impl::cursor_follows(int dir) const {
  assert(!cursor.statement || cursor.as_of == writes);
  return cursor.statement && cursor.dir == dir && pos.on && cursor.after != 0 &&
         cursor.after == pos.recno;
}

// Moves the position onto the cursor's row (reading it into the buffer when
// asked) and looks ahead to the row after it. Without the buffer read and
// without need_key, the position's key is left unset: only for a step that
// another one follows at once.
void RecordFile::Impl::take_row(bool read_buffer, bool need_key) {
  pos.on = true;
  if (read_buffer) {
    pos.key_pending = false;  // the position moves: its old record is not needed
    take_record(look_ahead_recno(), look_ahead_record());
    pos.recno = current.recno;
    pos.key_pending = true;
  } else {
    pos.recno = look_ahead_recno();
    pos.key_pending = false;
    if (need_key) codec.sort_key(look_ahead_record(), seq, pos.recno, pos.key);
  }
  pos.unread_forward = pos.unread_backward = false;
  cursor.after = pos.recno;
  const bool first_row = cursor.starts_first;
  cursor.starts_first = false;
  [[maybe_unused]] const std::uint32_t taken_in = seen_counter;  // the state of the row taken
  step_cursor();
  // Forward, only the row a run starts with can be known to be the first;
  // backward, the row is the first when nothing comes before it.
  pos.first_as_of = (cursor.dir > 0 ? first_row : !cursor.has_row) ? writes : 0;
  assert(look_ahead_holds(taken_in));
}

// Puts the position on the last record (dir +1), marked unread backward, or
// on the first (dir -1), marked unread forward; on the edge when the file is empty.
void RecordFile::Impl::place_on_end(int dir) {
  Run run(dir > 0 ? reading.keys[seq].last : reading.keys[seq].first);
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
  if (!held.open) {
    fs.set_error(kRecordNotAvailable);
    return;
  }
  fs.set_error(0);
  revalidate();
  try {
    step_in_sequence(dir);
  } catch (const SqlError& e) {
    fail(dir > 0 ? kInNext : kInPrevious, e);
  }
  assert(position_holds());
}

// The two are mirror images: each flag below is the end-of-file flag for NEXT
// and the beginning-of-file flag for PREVIOUS, and the other way round.
void RecordFile::Impl::step_in_sequence(int dir) {
  bool& end_flag = dir > 0 ? eof_flag : bof_flag;
  bool& other_flag = dir > 0 ? bof_flag : eof_flag;
  const bool unread = dir > 0 ? pos.unread_forward : pos.unread_backward;
  const bool inclusive = pos.on && unread;
  if (inclusive || !cursor_follows(dir)) seek(dir, inclusive);
  if (!cursor.has_row) {
    fs.set_error(kRecordNotAvailable);
    current.recno = 0;
    end_flag = true;
    // The position stays on the last (first) record. It is elsewhere only when
    // the record it was on is gone (a group rolled back), or the file is empty.
    if (!pos.on || unread) place_on_end(dir);
    return;
  }
  take_row(true);
  end_flag = !cursor.has_row;
  other_flag = false;
}

// SKIP n: both marks and flags are cleared. Forward, the first step from the
// edge lands on the first record; passing the last record leaves the edge with
// the end-of-file flag, ending on it sets that flag. Backward, from the edge
// the position first moves onto the last record without counting a step;
// passing the first record leaves the edge with the beginning-of-file flag,
// ending on it sets that flag. In an empty file: the edge, both flags set.
void RecordFile::Impl::skip_records(long n) {
  pos.unread_forward = pos.unread_backward = false;
  eof_flag = bof_flag = false;
  if (numbers.count == 0) {
    drop_cursor();
    pos = Position{};
    eof_flag = bof_flag = true;
    return;
  }
  const int dir = n > 0 ? 1 : -1;
  unsigned long steps = n > 0 ? static_cast<unsigned long>(n) : 0UL - static_cast<unsigned long>(n);
  if (!cursor_follows(dir)) {
    const bool from_edge = !pos.on;
    seek(dir, false);
    if (dir < 0 && from_edge) take_row(false);  // onto the last record, not counted
  }
  for (; steps > 0; --steps) {
    if (!cursor.has_row) {
      pos = Position{};
      (dir > 0 ? eof_flag : bof_flag) = true;
      return;
    }
    take_row(false, steps == 1);  // only where SKIP ends is the key needed
  }
  if (!cursor.has_row) (dir > 0 ? eof_flag : bof_flag) = true;
}

#ifndef NDEBUG

bool RecordFile::Impl::position_holds() const {
  assert(seq >= 0 && static_cast<std::size_t>(seq) < def.keys.size());
  if (!pos.on) {
    assert(pos.recno == 0 && !pos.key_pending && pos.first_as_of == 0);
    assert(!pos.unread_forward && !pos.unread_backward);
  }
  assert(pos.first_as_of <= writes);
  assert(!pos.key_pending || current.snapshot_recno == pos.recno);
  assert(current.recno == 0 || !current.keys_pending || current.snapshot_recno == current.recno);
  if (!cursor.statement) {
    assert(!cursor.has_row && cursor.after == 0 && !cursor.starts_first);
    return true;
  }
  assert(cursor.as_of == writes);
  assert(cursor.dir == 1 || cursor.dir == -1);
  assert(!cursor.starts_first || cursor.dir > 0);
  assert(!cursor.has_row || cursor.after == 0 || cursor_follows(cursor.dir));
  if (cursor_follows(cursor.dir) && current.recno != 0 && pos.recno == current.recno) {
    std::string position_key = pos.key;
    if (pos.key_pending) codec.sort_key(current.snapshot.data(), seq, pos.recno, position_key);
    std::string record_key = current.keys[seq];
    if (current.keys_pending)
      codec.sort_key(current.snapshot.data(), seq, current.recno, record_key);
    // A GET reads the record anew: another copy's commit that landed after
    // its look at the counter shows in the record and not in the position.
    // The file's counter has moved on then, and the next step starts anew.
    assert(position_key == record_key || change_counter() != seen_counter);
  }
  return true;
}

// Runs after take_row has stepped the cursor past the record it took, which
// was read in the state of change counter taken_in.
bool RecordFile::Impl::look_ahead_holds(std::uint32_t taken_in) {
  assert(cursor.statement && cursor.as_of == writes);
  assert(pos.on && cursor.after == pos.recno);
  // The rows were read a while ago: the file is read in one transaction, and
  // only while no other copy has committed since are they checked. When the
  // step read on (the rows read ahead were used up) and another copy had
  // committed since the record taken was read, the new rows are of that
  // commit's state, in which the record taken may be gone or elsewhere: the
  // position is then a key value that the scan goes on from.
  const bool own_read = !fs.in_group() && fs.impl().serial == 0;
  try {
    if (own_read) detail::exec(db(), "BEGIN");
    const std::optional<std::string> taken = stored_sort_key(seq, cursor.after);
    if (change_counter() == seen_counter && seen_counter == taken_in) {
      assert(taken);  // nothing was written since the cursor read it
      const std::int64_t next = neighbour(seq, *taken, cursor.dir);
      assert(next == (cursor.has_row ? look_ahead_recno() : 0));
      assert(pos.first_as_of != writes || neighbour(seq, *taken, -1) == 0);
    }
  } catch (const SqlError&) {
  }
  if (own_read) sqlite3_exec(db(), "COMMIT", nullptr, nullptr, nullptr);
  return true;
}

std::optional<std::string> RecordFile::Impl::stored_sort_key(int key, std::int64_t recno) {
  Statement st(db(),
               "SELECT " + detail::key_column(def, key) + " FROM " + table() + " WHERE recno = ?1");
  st.bind_int(1, recno);
  if (!st.step()) return std::nullopt;
  return std::string(st.column_blob(0));
}

// The number of the record next to sort_key in key's order (dir +1: after it,
// -1: before it); 0 when there is none.
std::int64_t RecordFile::Impl::neighbour(int key, const std::string& sort_key, int dir) {
  const std::string column = detail::key_column(def, key);
  Statement st(db(), "SELECT recno FROM " + table() + " WHERE " + column +
                         (dir > 0 ? " > ?1 ORDER BY " : " < ?1 ORDER BY ") + column +
                         (dir > 0 ? "" : " DESC") + " LIMIT 1");
  st.bind_blob(1, sort_key);
  return st.step() ? st.column_int(0) : 0;
}

#endif  // NDEBUG

}  // namespace files
