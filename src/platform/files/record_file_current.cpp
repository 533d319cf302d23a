// The current record: the one the last read or write left in the buffer, its
// sort keys, and the snapshot of it that PUT and DELETE check the file
// against, so that a record another copy changed since is not written over
// (RECORD CHANGED BY ANOTHER USER). A form keeps its reading and resumes it.
#include <cassert>
#include <cmath>
#include <cstring>

#include "platform/files/record_file_impl.h"

namespace files {

using detail::kFromGet;
using detail::kRecordNotAvailable;
using detail::kRecordNotFound;
using detail::Run;
using detail::Statement;

std::uint64_t RecordFile::Impl::held_lock() const {
  const std::uint64_t serial = fs.impl().serial;
  return serial != 0 && write_locked_in == serial ? serial : 0;
}

bool RecordFile::Impl::current_locked() const {
  return held_lock() != 0 && current.locked_in == held_lock();
}

// Field by field: a number the file gives back for one written may differ in
// its bits (a NaN, which SQLite keeps as NULL; a negative zero) but not in its value.
bool RecordFile::Impl::current_unchanged() {
  assert(current.snapshot_recno == current.recno);
  Run run(reading.by_recno);
  run->bind_int(1, current.recno);
  if (!run.step()) return false;
  codec.read(run.get(), 1, scratch_record.data());
  const char* now = scratch_record.data();
  const char* then = current.snapshot.data();
  for (const FieldDef& field : def.fields) {
    const char* a = now + field.offset;
    const char* b = then + field.offset;
    if (field.type == FieldType::Real) {
      double x, y;
      std::memcpy(&x, a, sizeof x);
      std::memcpy(&y, b, sizeof y);
      if (!(x == y || (std::isnan(x) && std::isnan(y)))) return false;
    } else if (std::memcmp(a, b, field.width) != 0) {
      return false;
    }
  }
  return true;
}

// --- the current record ---

// PUT and DELETE work on the current record: without one they report 33.
bool RecordFile::Impl::require_current() {
  const bool there = held.open && current.recno != 0;
  fs.set_error(there ? 0 : kRecordNotAvailable);
  if (there) keys_ready();
  return there;
}

// The end of GET: the row found (nullptr: none, code 35) is read into the
// buffer and becomes the current record.
void RecordFile::Impl::take_found(const Statement* row) {
  if (!row) {
    fs.set_error(kRecordNotFound);
    current.recno = 0;
    return;
  }
  take_record(*row);
}

// Reads the row (recno, then the fields) into the buffer and makes it the
// current record. Its sort keys are built again from the fields just
// read, which is what they were built from when it was written.
void RecordFile::Impl::take_record(std::int64_t recno, const char* record) {
  if (pos.key_pending) pos_key();  // the snapshot it needs is about to go
  std::memcpy(buffer, record, current.snapshot.size());
  std::memcpy(current.snapshot.data(), record, current.snapshot.size());
  current.recno = recno;
  current.snapshot_recno = recno;
  current.keys_pending = true;
  current.locked_in = held_lock();
}

void RecordFile::Impl::take_record(const Statement& row) {
  codec.read(row, 1, scratch_record.data());
  take_record(row.column_int(0), scratch_record.data());
}

void RecordFile::Impl::take_written() {
  if (pos.key_pending) pos_key();  // the snapshot it needs is about to go
  std::memcpy(current.snapshot.data(), buffer, current.snapshot.size());
  current.snapshot_recno = current.recno;
  current.locked_in = held_lock();
}

void RecordFile::Impl::keys_ready() {
  if (!current.keys_pending) return;
  for (std::size_t k = 0; k < current.keys.size(); ++k)
    codec.sort_key(current.snapshot.data(), static_cast<int>(k), current.recno, current.keys[k]);
  current.keys_pending = false;
}

const std::string& RecordFile::Impl::pos_key() {
  if (pos.key_pending) {
    codec.sort_key(current.snapshot.data(), seq, pos.recno, pos.key);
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

// Makes the row of by_recno (recno, the fields, every sort key) the current
// record, as the file now holds it, leaving the buffer alone.
void RecordFile::Impl::take_current(const Statement& row) {
  if (pos.key_pending) pos_key();
  current.recno = row.column_int(0);
  codec.read(row, 1, current.snapshot.data());
  current.snapshot_recno = current.recno;
  current.locked_in = 0;
  current.keys_pending = false;
  for (std::size_t k = 0; k < current.keys.size(); ++k)
    current.keys[k].assign(row.column_blob(key_column(static_cast<int>(k))));
}

RecordFile::Reading RecordFile::reading() const {
  const Impl& f = *impl_;
  if (!f.held.open || f.current.recno == 0) return {};
  assert(f.current.snapshot_recno == f.current.recno);
  return {static_cast<long>(f.current.recno), f.current.snapshot};
}

void RecordFile::resume(const Reading& reading) {
  if (reading.recno == 0) {
    get_record(0);
    return;
  }
  Impl& f = *impl_;
  f.ensure_open(kFromGet);
  assert(reading.record.size() == f.current.snapshot.size());
  fs_.set_error(0);
  f.take_record(reading.recno, reading.record.data());
  f.current.locked_in = 0;  // read before, not under this lock
  assert(f.position_holds());
}

long RecordFile::pointer() const {
  return impl_->held.open ? static_cast<long>(impl_->current.recno) : 0;
}

}  // namespace files
