// The current record's snapshot that PUT and DELETE check the file against,
// so that a record another copy changed since is not written over (RECORD
// CHANGED BY ANOTHER USER), and the write lock under which none can have.
#include <cassert>
#include <cmath>
#include <cstring>

#include "platform/files/record_file_impl.h"

namespace files {

using detail::Run;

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

}  // namespace files
