// The reading operations: SET, GET, NEXT, PREVIOUS, SKIP, EOF and BOF, which
// move the position and the cursor (record_file_cursor.cpp) and leave the
// record they read as the current record (record_file_current.cpp).
#include <cassert>

#include "platform/files/record_file_impl.h"

namespace files {

using detail::kFromGet;
using detail::kInvalidKeyFile;
using detail::Position;
using detail::Run;
using detail::SqlError;
using detail::Statement;

namespace {

constexpr const char* kInSet = "ERROR IN SET";
constexpr const char* kInSkip = "ERROR IN SKIP";

}  // namespace

void RecordFile::Impl::check_key(int key, const char* message) {
  if (key < 0 || key >= static_cast<int>(def.keys.size()))
    fs.halt({message, kInvalidKeyFile, 0, def.filename});
}

void RecordFile::set(int key) {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  Impl& f = *impl_;
  f.ensure_open(kInSet);
  f.check_key(key, kInSet);
  f.drop_cursor();
  f.seq = key;
  f.pos = Position{};
  f.eof_flag = f.bof_flag = false;
  // The count tells an empty file; outside a group another copy may have changed it.
  if (!fs_.in_group()) {
    try {
      f.read_numbers();
    } catch (const SqlError& e) {
      f.fail(kInSet, e);
    }
  }
  assert(f.position_holds());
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
    Run find(f.reading.keys[key].find);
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
  assert(f.position_holds());
}

void RecordFile::next() {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  impl_->step(+1);
}

void RecordFile::previous() {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  impl_->step(-1);
}

void RecordFile::skip(long n) {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  Impl& f = *impl_;
  if (!f.held.open || n == 0) return;
  f.revalidate();
  try {
    f.skip_records(n);
  } catch (const SqlError& e) {
    f.fail(kInSkip, e);
  }
  assert(f.position_holds());
}

void RecordFile::get(int key) {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  Impl& f = *impl_;
  f.ensure_open(kFromGet);
  f.check_key(key, kFromGet);
  fs_.set_error(0);
  f.revalidate();  // a record read anew must not follow rows of an older state
  try {
    const std::string value = f.codec.key_value(buffer_, key);
    Run find(f.reading.keys[key].find);
    find->bind_blob_ref(1, value);
    const bool found =
        find.step() && detail::has_value(find->column_blob(f.key_column(key)), value);
    f.take_found(found ? &find.get() : nullptr);
  } catch (const SqlError& e) {
    f.fail(kFromGet, e);
  }
  assert(f.position_holds());
}

void RecordFile::get_record(long recno) {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  Impl& f = *impl_;
  f.ensure_open(kFromGet);
  fs_.set_error(0);
  f.revalidate();
  try {
    Run run(f.reading.by_recno);
    run->bind_int(1, recno);
    const bool found = recno > 0 && run.step();
    f.take_found(found ? &run.get() : nullptr);
  } catch (const SqlError& e) {
    f.fail(kFromGet, e);
  }
  assert(f.position_holds());
}

std::vector<bool> RecordFile::record_numbers() {
  const detail::BusyScope busy(fs_.impl(), impl_.get());
  Impl& f = *impl_;
  f.ensure_open(kInSet);
  std::vector<bool> numbers;
  try {
    if (!fs_.in_group()) f.read_numbers();
    numbers.assign(static_cast<std::size_t>(f.numbers.highest) + 1, false);
    Statement all(f.db(), "SELECT recno FROM " + f.table());
    while (all.step()) {
      const std::int64_t recno = all.column_int(0);
      if (recno > 0 && recno <= f.numbers.highest) numbers[static_cast<std::size_t>(recno)] = true;
    }
  } catch (const SqlError& e) {
    f.fail(kInSet, e);
  }
  return numbers;
}

bool RecordFile::eof() const {
  return !impl_->held.open || impl_->numbers.count == 0 || impl_->eof_flag;
}

bool RecordFile::bof() const {
  return !impl_->held.open || impl_->numbers.count == 0 || impl_->bof_flag;
}

}  // namespace files
