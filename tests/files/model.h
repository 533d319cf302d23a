/*
 * Plays the record-file operations on a map and leaves the expected error code, edge flags, counts
 * and buffer for a test to compare. Field bytes travel through the caller's buffer: reads copy a
 * record out to it, writes and key lookups gather them back from it. Stepping follows the position
 * in the chosen sequence, while put and del act on the current record. The two can differ: get
 * moves only the current record, set only the position. A failed next or previous clears the
 * current record but keeps the position.
 */
#pragma once
// An in-memory model of one keyed record file, written straight from the
// rules of the record-file operations and as plainly as possible: records in
// a map by number, the sequence sorted afresh for every step, the position
// kept as a record number. The SQLite layer must behave exactly like it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/files/record_file.h"

namespace files_test {

class ModelFile {
 public:
  // Neither argument is copied, so the definition and the buffer must outlive the model.
  ModelFile(const files::FileDef& def, void* buffer) : def_(def), buffer_(buffer) {}

  // The functions set, set_value and skip leave it alone, so it still holds the code of an earlier
  // operation after them.
  int error = 0;  // the error code the model expects after each operation

  // Closing and opening the file again: the records and their numbers stay;
  // the sequence is the first key, at the edge, without a current record.
  void reopen() {
    set(0);
    // A plain change of sequence keeps the current record, so it is cleared separately.
    current_ = 0;
  }

  // With on_ false, next starts at the first record of the sequence and previous at the last.
  void set(int key) {
    seq_ = key;
    on_ = false;
    uf_ = ub_ = false;
    eof_ = bof_ = false;
  }

  // Stops at the first record whose key is not below the buffer's. With keys A and C and the value
  // B it stands on C, unread forward only: next reads C, previous reads A. For the value C both
  // directions read C.
  void set_value(int key) {
    seq_ = key;
    eof_ = bof_ = false;
    const std::string v = fields_of_buffer();
    const std::vector<long> ord = order();
    for (long r : ord) {
      const int c = compare_values(key, recs_.at(r), v);
      if (c >= 0) {
        place(r, true, c == 0);
        return;
      }
    }
    if (ord.empty()) {
      on_ = false;
      uf_ = ub_ = false;
    } else {
      // The value is above every key: next fails with 33 and previous reads the last record.
      place(ord.back(), false, true);
    }
    eof_ = true;
  }

  void next() {
    error = 0;
    const std::vector<long> ord = order();
    // A record still unread is its own target. After reading the last of 3 records the target is
    // 3, which is the size, hence 33; the position stays, so previous then reads index 1.
    const long target = !on_ ? 0 : index_of(ord, pos_) + (uf_ ? 0 : 1);
    if (target >= static_cast<long>(ord.size())) {
      error = 33;
      current_ = 0;
      eof_ = true;
      return;
    }
    read(ord[target]);
    eof_ = target == static_cast<long>(ord.size()) - 1;
    bof_ = false;
  }

  void previous() {
    error = 0;
    const std::vector<long> ord = order();
    const long target =
        !on_ ? static_cast<long>(ord.size()) - 1 : index_of(ord, pos_) - (ub_ ? 0 : 1);
    if (target < 0) {
      error = 33;
      current_ = 0;
      bof_ = true;
      return;
    }
    read(ord[target]);
    bof_ = target == 0;
    eof_ = false;
  }

  // Moves the position only: buffer, current record and error stay. The record it lands on counts
  // as read, so next goes on to the one after it.
  void skip(long n) {
    if (n == 0) return;
    uf_ = ub_ = false;
    eof_ = bof_ = false;
    const std::vector<long> ord = order();
    const long size = static_cast<long>(ord.size());
    if (size == 0) {
      on_ = false;
      eof_ = bof_ = true;
      return;
    }
    long i;
    if (n > 0) {
      // Without a position the count starts before the first record: skip(1) lands on index 0.
      i = on_ ? index_of(ord, pos_) : -1;
      for (long s = 0; s < n; ++s) {
        // Running off the end drops the position, unlike a failed next, so a following next starts
        // over at the first record.
        if (i + 1 >= size) {
          on_ = false;
          eof_ = true;
          return;
        }
        ++i;
      }
      eof_ = i == size - 1;
    } else {
      // Without a position the count starts on the last record itself: of 3 records, skip(-1)
      // lands on index 1, where previous would read index 2.
      i = on_ ? index_of(ord, pos_) : size - 1;
      for (long s = 0; s < -n; ++s) {
        if (i - 1 < 0) {
          on_ = false;
          bof_ = true;
          return;
        }
        --i;
      }
      bof_ = i == 0;
    }
    on_ = true;
    pos_ = ord[i];
  }

  // Searches by the given key without touching the sequence or its position. Among equal keys the
  // lowest record number wins.
  void get(int key) {
    error = 0;
    const std::string v = fields_of_buffer();
    for (long r : order_by(key)) {
      if (compare_values(key, recs_.at(r), v) == 0) {
        load(r);
        current_ = r;
        return;
      }
    }
    error = 35;
    current_ = 0;
  }

  void get_record(long recno) {
    error = 0;
    if (!recs_.count(recno)) {
      error = 35;
      current_ = 0;
      return;
    }
    load(recno);
    current_ = recno;
  }

  // A refused add leaves the records and the current record as they were. Numbers start at 1, so 0
  // as self excludes no record.
  void add() {
    error = 0;
    const std::string v = fields_of_buffer();
    if (collides(v, 0)) {
      error = 40;
      return;
    }
    long recno;
    // The number freed last is given out first.
    if (!free_.empty()) {
      recno = free_.back();
      free_.pop_back();
    } else {
      recno = ++highest_;
    }
    recs_[recno] = v;
    current_ = recno;
  }

  // The position is a record number, so it follows the record when a changed key moves it in the
  // sequence.
  void put() {
    error = 0;
    if (current_ == 0) {
      error = 33;
      return;
    }
    const std::string v = fields_of_buffer();
    if (collides(v, current_)) {
      error = 40;
      return;
    }
    recs_[current_] = v;
  }

  // The new position is chosen before the erase, while the record can still be found in the order.
  // After deleting B from A, B, C it stands on A, unread backward: next reads C, previous reads A.
  void del() {
    error = 0;
    if (current_ == 0) {
      error = 33;
      return;
    }
    const std::vector<long> ord = order();
    const long i = index_of(ord, current_);
    if (i > 0) {
      place(ord[i - 1], false, true);
    } else if (ord.size() > 1) {
      place(ord[1], true, false);
    } else {
      on_ = false;
      uf_ = ub_ = false;
      eof_ = bof_ = true;
    }
    recs_.erase(current_);
    free_.push_back(current_);
    current_ = 0;
  }

  long pointer() const { return current_; }
  bool eof() const { return recs_.empty() || eof_; }
  bool bof() const { return recs_.empty() || bof_; }
  long records() const { return static_cast<long>(recs_.size()); }
  const std::map<long, std::string>& contents() const { return recs_; }

  // The field bytes of the buffer, concatenated in field order.
  std::string fields_of_buffer() const {
    std::string out;
    for (const files::FieldDef& f : def_.fields)
      out.append(static_cast<const char*>(buffer_) + f.offset, f.width);
    return out;
  }

 private:
  // A set flag means that a step in that direction reads this record itself instead of its
  // neighbour.
  void place(long recno, bool unread_forward, bool unread_backward) {
    on_ = true;
    pos_ = recno;
    uf_ = unread_forward;
    ub_ = unread_backward;
  }

  void read(long recno) {
    load(recno);
    place(recno, false, false);
    current_ = recno;
  }

  void load(long recno) {
    const std::string& bytes = recs_.at(recno);
    // Stored bytes have no gaps, so this runs over the widths while f.offset finds the place in
    // the buffer.
    std::size_t at = 0;
    for (const files::FieldDef& f : def_.fields) {
      std::memcpy(static_cast<char*>(buffer_) + f.offset, bytes.data() + at, f.width);
      at += f.width;
    }
  }

  std::string field(const std::string& bytes, int index) const {
    std::size_t at = 0;
    for (int i = 0; i < index; ++i) at += def_.fields[i].width;
    return bytes.substr(at, def_.fields[index].width);
  }

  static char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

  // Compares the key values of two records' fields: <0, 0, >0.
  int compare_values(int key, const std::string& a, const std::string& b) const {
    for (int index : def_.keys[key].components) {
      const std::string fa = field(a, index);
      const std::string fb = field(b, index);
      // Compared as numbers, since by bytes -1 would sort above 1.
      if (def_.fields[index].type == files::FieldType::Short) {
        int16_t x, y;
        std::memcpy(&x, fa.data(), 2);
        std::memcpy(&y, fb.data(), 2);
        if (x != y) return x < y ? -1 : 1;
        continue;
      }
      for (std::size_t i = 0; i < fa.size(); ++i) {
        // Unsigned, so that bytes above 127 sort after the letters.
        const auto x = static_cast<unsigned char>(fold(fa[i]));
        const auto y = static_cast<unsigned char>(fold(fb[i]));
        if (x != y) return x < y ? -1 : 1;
      }
    }
    return 0;
  }

  std::vector<long> order_by(int key) const {
    std::vector<long> ord;
    for (const auto& [recno, bytes] : recs_) ord.push_back(recno);
    std::stable_sort(ord.begin(), ord.end(), [&](long a, long b) {
      return compare_values(key, recs_.at(a), recs_.at(b)) < 0;  // ties stay in number order
    });
    return ord;
  }
  std::vector<long> order() const { return order_by(seq_); }

  // Gives the size when recno is absent. The position does not go stale, because del moves it off
  // the record it erases.
  static long index_of(const std::vector<long>& ord, long recno) {
    return static_cast<long>(std::find(ord.begin(), ord.end(), recno) - ord.begin());
  }

  // True when a key without duplicates of v belongs to a record other than self.
  bool collides(const std::string& v, long self) const {
    for (std::size_t k = 0; k < def_.keys.size(); ++k) {
      if (def_.keys[k].duplicates) continue;
      for (const auto& [recno, bytes] : recs_)
        if (recno != self && compare_values(static_cast<int>(k), bytes, v) == 0) return true;
    }
    return false;
  }

  const files::FileDef& def_;
  void* buffer_;
  std::map<long, std::string> recs_;
  std::vector<long> free_;
  long highest_ = 0;
  int seq_ = 0;
  bool on_ = false;
  long pos_ = 0;
  bool uf_ = false;
  bool ub_ = false;
  bool eof_ = false;
  bool bof_ = false;
  long current_ = 0;
};

}  // namespace files_test
