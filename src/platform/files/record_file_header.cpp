// The data file's header, its first page: mapped as the file opens, it gives
// the change counter without a lock or a system call, which tells whether
// another copy has committed since the cursor read its rows; and whether the
// file is still the one that was opened (not cut short nor replaced).
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "platform/files/header_map.h"
#include "platform/files/record_file_impl.h"

namespace files {

using detail::kHeaderBytes;
using detail::kInvalidDataFile;

namespace {

// Where the file's change counter is.
constexpr off_t kChangeCounterOffset = 24;

}  // namespace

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

// Bytes 24-27 of the file, big-endian: SQLite raises it at every commit that
// changed the file, before the commit is complete, and a crash's journal puts
// it back. Read without a lock from the mapped first page (a read() of it
// when it could not be mapped); a torn read only looks like a change. A page
// that no longer starts as a database does (a file cut short under the
// mapping reads as zeros there, see header_map.h) is not trusted: the file
// is read, and may have grown again since.
std::uint32_t RecordFile::Impl::change_counter() const {
  unsigned char b[4] = {};
  if (held.header && __atomic_load_n(held.header, __ATOMIC_ACQUIRE) == 'S') {
    const std::uint32_t raw =
        __atomic_load_n(reinterpret_cast<const std::uint32_t*>(held.header + kChangeCounterOffset),
                        __ATOMIC_ACQUIRE);
    std::memcpy(b, &raw, sizeof b);
  } else if (pread(held.lock_fd, b, sizeof b, kChangeCounterOffset) != sizeof b) {
    return seen_counter + 1;  // unknown: taken for a change
  }
  return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
         static_cast<std::uint32_t>(b[2]) << 8 | b[3];
}

// Another copy has committed to the file since the rows read ahead and what
// is known of the position (a record first) were read: they go.
void RecordFile::Impl::revalidate() {
  const std::uint32_t now = change_counter();
  if (now == seen_counter) return;
  halt_if_changed_under_us();  // a file cut short reads as a counter of zeros
  seen_counter = now;
  drop_cursor();
  ++writes;
}

}  // namespace files
