#pragma once
// The printer: the spool file PRINTER.PRN, opened for appending for one
// report run. When the user has made it a FIFO or a link to a device, the
// bytes go there unchanged. A printer that fails never stops the report: the
// first failure is kept (for the notice after the report) and later bytes are
// dropped.
//
// The descriptor is non-blocking: a FIFO whose reader stalls, or a device
// that is off line, never holds the program in a write. The spool then waits
// for the printer in short polls, giving the caller a turn after each (to
// look for Ctrl-Break) and asking it, once the printer has taken nothing for
// the stall timeout, whether to wait on or stop the report. A regular file
// never makes a write wait, so its path is one write(2) per chunk as ever;
// it is held under flock(LOCK_EX) from open to close, so that two reports
// appended at once never interleave.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/print/frame.h"

namespace print {

// The write(2) the spool uses; tests replace it to inject short writes,
// interruptions and errors.
using WriteCall = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

// How the spool waits for a printer that takes nothing. The hooks belong to
// the report run (they show windows); the spool knows nothing of the screen.
struct Waiting {
  // The longest single wait for the printer; on_wait runs after each.
  std::chrono::milliseconds poll_interval{100};
  // Waiting this long with nothing taken (time spent in the hooks not
  // counted) makes a stall: on_stall decides.
  std::chrono::milliseconds stall_timeout{5000};
  // Runs after every wait; may throw (the "Program Stop" window ending the
  // program), leaving the spool sound.
  std::function<void()> on_wait;
  // True: wait on, the stall timeout starting again. False: the report is
  // stopped, and everything not yet taken is dropped. None: wait on.
  std::function<bool()> on_stall;
  // A spool that another report holds (a regular file under its lock) is
  // waited for in the same polls, the same hooks deciding; else in one
  // plain wait until the lock is free.
  bool poll_lock = false;
};

// The path that names the standard output the program was given (the command
// line's -o -): its descriptor is written as it is, at its offset, never
// reopened by name, and left blocking and unlocked (it belongs to the caller).
inline constexpr const char* kStandardOutput = "-";

class Spool : public Output {
 public:
  // Opens path with O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK (never
  // truncating). A FIFO without a reader fails at once instead of waiting.
  explicit Spool(std::string path, WriteCall write_call = {}, Waiting waiting = {});
  // Flushes and closes (also when a report is left by an exception). Leaving
  // so, it runs no hook: it waits only while the printer keeps taking bytes,
  // and drops the rest once it has taken nothing for one poll interval.
  ~Spool() override;
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Buffers the bytes, writing in large chunks. False once the printer has
  // failed (open or an earlier write) or the report was stopped at a stall:
  // the bytes are dropped.
  bool send(std::string_view bytes) override;
  // The same for a section, rendered straight into the buffer.
  bool send_section(const Section& s, std::string& scratch) override;
  // Writes what is buffered; false when the printer has failed or the report
  // was stopped. The buffer is empty afterwards either way.
  bool flush();
  // Flushes and releases the printer. Sending after close fails.
  void close();

  bool failed() const { return error_ != 0; }
  // The report was stopped at a stall (on_stall said so): not a failure.
  bool stopped() const { return stopped_; }
  // errno of the first failure, 0 when none.
  int error_number() const { return error_; }
  // The reason for the user: "cannot write to PRINTER.PRN: No space left on device".
  std::string failure() const;
  // The printer's file name for the user: "PRINTER.PRN".
  std::string name() const;

  static constexpr std::size_t kChunk = 64 * 1024;

 private:
  class Idle;
  void take_lock();

  bool sending() const { return error_ == 0 && !stopped_ && !closed_; }
  void fail(const char* what, int error);
  bool write_all(const char* data, std::size_t size);
  bool wait_for_printer(Idle& idle);

  std::string path_;
  WriteCall write_;
  Waiting waiting_;
  int fd_ = -1;
  bool closed_ = false;
  bool stopped_ = false;
  bool leaving_ = false;  // in the destructor: no hooks
  int error_ = 0;
  std::string what_;
  std::unique_ptr<char[]> buffer_;  // kChunk bytes
  std::size_t used_ = 0;
};

}  // namespace print
