#include "commands/import_scratch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "commands/import_check.h"
#include "commands/status.h"

namespace commands {

namespace {

std::string temporary_folder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavro-dry-run-XXXXXX";
  if (!mkdtemp(name.data())) {
    throw Failure(kDamaged, "cannot make a temporary folder for the dry run: " +
                                std::string(std::strerror(errno)));
  }
  return name;
}

}  // namespace

ScratchKeys::ScratchKeys(const files::FileDef& def) : folder_(temporary_folder()) {
  try {
    fs_ = std::make_unique<files::FileSystem>(folder_);
    fs_->set_halt_handler([](const files::Halt& h) {
      throw Failure(kDamaged, "the dry run's temporary file: " + h.message);
    });
    fs_->set_durable(false);  // thrown away at the end
    buffer_.assign(std::max(record_size(def), def.record_length), '\0');
    file_ = std::make_unique<files::RecordFile>(*fs_, def, buffer_.data());
    file_->create();
    require_done("cannot be made");
    group_.emplace(*fs_);
  } catch (...) {
    file_.reset();
    fs_.reset();
    std::filesystem::remove_all(folder_);
    throw;
  }
}

ScratchKeys::~ScratchKeys() {
  group_.reset();  // rolled back: nothing of it is kept
  if (file_) file_->close();
  file_.reset();
  fs_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void ScratchKeys::require_done(const char* what) {
  if (fs_->error_code() != 0) {
    throw Failure(kDamaged,
                  "the dry run's temporary file " + std::string(what) + ": " + fs_->error_text());
  }
}

bool ScratchKeys::holds(const std::vector<char>& record) {
  std::memcpy(buffer_.data(), record.data(), std::min(record.size(), buffer_.size()));
  file_->get(0);
  return fs_->error_code() == 0;
}

void ScratchKeys::add(const std::vector<char>& record) {
  std::memcpy(buffer_.data(), record.data(), std::min(record.size(), buffer_.size()));
  file_->add();
  require_done("cannot be written");
}

}  // namespace commands
