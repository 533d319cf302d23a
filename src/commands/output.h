#pragma once
// Where a command's data goes: standard output, or a file (-o FILE) that is
// written under a temporary name and renamed over FILE only once it is whole,
// so that a failed command never leaves half an export behind. A FILE that
// is a device or a FIFO is written as it is.
#include <cstdio>
#include <string>
#include <string_view>

namespace commands {

class Output {
 public:
  // path: empty or "-" for standard output.
  explicit Output(std::string path);
  ~Output();  // an output not committed is removed
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void write(std::string_view bytes);
  // Flushes, syncs and renames the file into place. Throws Failure (4).
  void commit();

 private:
  std::string path_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  bool to_stdout_ = false;
};

}  // namespace commands
