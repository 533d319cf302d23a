#pragma once
// The keys a dry run of an import has seen, kept where a dry run may write:
// a record file of the same layout in a temporary folder of its own (never
// the data folder), so that the memory they take does not grow with the
// rows. The folder is removed when the dry run ends.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/record_file.h"

namespace commands {

// A new file for reading and writing in $TMPDIR (else /tmp), with no name
// in any folder: it is gone when it is closed or the program ends, however.
std::FILE* temporary_file();

class ScratchKeys {
 public:
  explicit ScratchKeys(const files::FileDef& def);
  ~ScratchKeys();
  ScratchKeys(const ScratchKeys&) = delete;
  ScratchKeys& operator=(const ScratchKeys&) = delete;

  // Whether a record of the first key of `record` (a record buffer of the
  // file's layout) has been added.
  bool holds(const std::vector<char>& record);
  void add(const std::vector<char>& record);

 private:
  void require_done(const char* what);

  std::string folder_;
  std::unique_ptr<files::FileSystem> fs_;
  std::vector<char> buffer_;
  std::unique_ptr<files::RecordFile> file_;
  std::optional<files::Group> group_;
};

}  // namespace commands
