#pragma once
// The first bytes of a data file mapped for reading, so that its change
// counter is read without a system call, and safely: a file cut short under
// the mapping (emptied, truncated by another program, a backup copied over it)
// would end the process with SIGBUS at the next read. A handler of SIGBUS puts
// a page of zeros in place of such a mapping instead, and the read goes on,
// seeing zeros: the caller then finds the file changed and looks at it.
#include <cstddef>

namespace files::detail {

// Maps the first `bytes` of the file open as fd; nullptr when it cannot.
const unsigned char* map_file_head(int fd, std::size_t bytes);
// Unmaps what map_file_head mapped (nothing for nullptr).
void unmap_file_head(const unsigned char* head, std::size_t bytes);

}  // namespace files::detail
