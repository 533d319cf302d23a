#pragma once
// The printer: the spool file PRINTER.PRN, opened for appending for one
// report run. When the user has made it a FIFO or a link to a device, the
// bytes go there unchanged. A printer that fails never stops the report: the
// first failure is kept (for the notice after the report) and later bytes are
// dropped.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/print/frame.h"

namespace print {

// The write(2) the spool uses; tests replace it to inject short writes,
// interruptions and errors.
using WriteCall = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

class Spool : public Output {
 public:
  // Opens path with O_WRONLY | O_APPEND | O_CREAT (never truncating). A FIFO
  // without a reader fails at once instead of waiting for one.
  explicit Spool(std::string path, WriteCall write_call = {});
  // Flushes and closes (also when a report is left by an exception).
  ~Spool() override;
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Buffers the bytes, writing in large chunks. False once the printer has
  // failed (open or an earlier write): the bytes are dropped.
  bool send(std::string_view bytes) override;
  // The same for a section, rendered straight into the buffer.
  bool send_section(const Section& s, std::string& scratch) override;
  // Writes what is buffered; false when the printer has failed.
  bool flush();
  // Flushes and releases the printer. Sending after close fails.
  void close();

  bool failed() const { return error_ != 0; }
  // errno of the first failure, 0 when none.
  int error_number() const { return error_; }
  // The reason for the user: "cannot write to PRINTER.PRN: No space left on device".
  std::string failure() const;

  static constexpr std::size_t kChunk = 64 * 1024;

 private:
  void fail(const char* what, int error);
  bool write_all(const char* data, std::size_t size);

  std::string path_;
  WriteCall write_;
  int fd_ = -1;
  bool closed_ = false;
  int error_ = 0;
  std::string what_;
  std::unique_ptr<char[]> buffer_;  // kChunk bytes
  std::size_t used_ = 0;
};

}  // namespace print
