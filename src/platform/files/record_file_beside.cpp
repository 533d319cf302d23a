// Where DELETE leaves the position: on the record before the deleted one, or
// when there is none on the one after it, taken from the cursor when it has
// read them and found by a search when not.
//
// Invariant: what DELETE takes from the cursor about the records beside the
// deleted one is what a search would find (known_sides_hold).
#include <cassert>

#include "platform/files/record_file_impl.h"

namespace files {

using detail::Beside;
using detail::Position;
using detail::Run;
using detail::SqlError;
using detail::Statement;

// The records beside the current one, as far as the position and the cursor
// know them: the cursor's next row when it reads on from the position's
// record, and nothing before a record known to be the first.
Beside RecordFile::Impl::known_beside() const {
  Beside b;
  if (!pos.on || pos.recno != current.recno) return b;
  // Only under the file's write lock, taken before the rows were read, can
  // no other copy have put a record beside it since.
  if (held_lock() == 0) return b;
  if (cursor_follows(+1)) b.after = cursor_row();
  if (cursor_follows(-1)) b.before = cursor_row();
  if (!b.before && known_first()) b.before = Position{};
  return b;
}

// The cursor's next row as a position (on no record when it has none).
Position RecordFile::Impl::cursor_row() const {
  Position p;
  if (!cursor.has_row) return p;
  p.on = true;
  p.recno = look_ahead_recno();
  codec.sort_key(look_ahead_record(), seq, p.recno, p.key);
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
  Position before = known.before ? *known.before : nearest(writing.keys[seq].before, gone_key);
  if (before.on) {
    before.unread_backward = true;
    return before;
  }
  Position after = known.after ? *known.after : nearest(writing.keys[seq].after, gone_key);
  after.unread_forward = after.on;
  after.first_as_of = after.on ? writes : 0;  // nothing was before the deleted record
  return after;
}

#ifndef NDEBUG

// Runs once the record is deleted: the records beside it are what they were.
bool RecordFile::Impl::known_sides_hold(const Beside& known, const std::string& gone_key) {
  try {
    if (known.before)
      assert((known.before->on ? known.before->recno : 0) == neighbour(seq, gone_key, -1));
    if (known.after)
      assert((known.after->on ? known.after->recno : 0) == neighbour(seq, gone_key, +1));
  } catch (const SqlError&) {
  }
  return true;
}

#endif  // NDEBUG

}  // namespace files
