#pragma once
// What a command ends with: its exit status, one meaning each, and the
// failure that carries a status and its message up to the command line.
#include <stdexcept>
#include <string>

namespace commands {

enum Status : int {
  kDone = 0,     // done
  kRefused = 1,  // the data refused what was asked; the message says why
  kUsage = 2,    // the command line is wrong; usage on stderr
  kInUse = 3,    // the folder is in use by another program
  kDamaged = 4,  // a file is damaged, unreadable or cannot be written
};

// Thrown by a command (and by the record files' halt handler) to end it with
// a status; the message goes to stderr after "tavro: ".
class Failure : public std::runtime_error {
 public:
  Failure(Status status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  Status status() const { return status_; }

 private:
  Status status_;
};

}  // namespace commands
