#include "commands/output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "commands/status.h"

namespace commands {

namespace {

[[noreturn]] void write_failed(const std::string& path, int error) {
  throw Failure(kDamaged, "cannot write " + path + ": " + std::strerror(error));
}

}  // namespace

Output::Output(std::string path) : path_(std::move(path)) {
  if (path_.empty() || path_ == "-") {
    to_stdout_ = true;
    file_ = stdout;
    return;
  }
  // A device or a FIFO (/dev/null, a pipe to a printer) is written as it
  // is: renamed over, it would be replaced by a plain file.
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_) write_failed(path_, errno);
    return;
  }
  temporary_ = path_ + ".tmp-" + std::to_string(getpid());
  file_ = std::fopen(temporary_.c_str(), "wb");
  if (!file_) write_failed(path_, errno);
}

Output::~Output() {
  if (to_stdout_ || !file_) return;
  std::fclose(file_);
  if (!temporary_.empty()) std::remove(temporary_.c_str());
}

void Output::write(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    write_failed(to_stdout_ ? "standard output" : path_, errno);
  }
}

void Output::commit() {
  if (std::fflush(file_) != 0) write_failed(to_stdout_ ? "standard output" : path_, errno);
  if (to_stdout_) return;
  if (temporary_.empty()) {  // a device or FIFO: nothing to sync or rename
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) write_failed(path_, errno);
    return;
  }
  const int fd = fileno(file_);
  if (fsync(fd) != 0) write_failed(path_, errno);
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (closed != 0 || std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    std::remove(temporary_.c_str());
    write_failed(path_, error);
  }
}

}  // namespace commands
