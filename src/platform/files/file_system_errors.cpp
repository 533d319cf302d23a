// The system's error codes: the code of an errno, the text of a code, and
// the halt that ends the program with one.
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "platform/display/halt_text.h"
#include "platform/files/file_system_impl.h"
#include "platform/files/record_file.h"

namespace files {

namespace detail {

// Folds an errno into the smaller set of codes that text_of() puts into words, so several causes
// share one code: EROFS and EBUSY both give 5, shown as ACCESS DENIED. Anything not listed, 0 and
// ENOSPC included, ends as 14.
int os_code(int e) {
  switch (e) {
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY:
      return 5;
    case EBADF:
      return 6;
    case ENOMEM:
      return 8;
    default:
      return 14;
  }
}

}  // namespace detail

namespace {

// A halt with no handler, in a program without a screen: the halt's lines on stderr.
void write_default_halt(const Halt& h) {
  const std::time_t now = std::time(nullptr);
  std::tm when{};
  localtime_r(&now, &when);
  const std::vector<std::string> lines =
      platform::halt_lines(when, h.message, h.code, FileSystem::text_of(h.code), h.os_error);
  std::cerr << "Program Halt  ";
  for (const std::string& line : lines) std::cerr << line << '\n';
  std::cerr.flush();
}

}  // namespace

// A code without a case reads the same as 14, so the text alone does not tell them apart; 0 gives
// an empty text.
std::string FileSystem::text_of(int code) {
  switch (code) {
    case 0:
      return "";
    case 1:
      return "INVALID FUNCTION NUMBER";
    case 2:
      return "FILE NOT FOUND";
    case 3:
      return "PATH NOT FOUND";
    case 4:
      return "TOO MANY OPEN FILES";
    case 5:
      return "ACCESS DENIED";
    case 6:
      return "INVALID HANDLE";
    case 7:
      return "MEMORY CORRUPTED";
    case 8:
      return "INSUFFICIENT MEMORY";
    case 9:
      return "INVALID MEMORY BLOCK ADDRESS";
    case 10:
      return "INVALID ENVIRONMENT";
    case 11:
      return "INVALID FORMAT";
    case 12:
      return "INVALID ACCESS CODE";
    case 13:
      return "INVALID DATA";
    case 14:
      return "UNKNOWN DOS ERROR";
    case 15:
      return "INVALID DRIVE";
    case 16:
      return "CAN'T DELETE CURRENT DIRECTORY";
    case 17:
      return "NOT SAME DEVICE";
    case 18:
      return "NO MORE FILES";
    case 33:
      return "RECORD NOT AVAILABLE";
    case 35:
      return "RECORD NOT FOUND";
    case 36:
      return "INVALID DATA FILE";
    case 37:
      return "FILE NOT OPEN";
    case 38:
      return "INVALID KEY FILE";
    case 40:
      return "CREATES DUPLICATE KEY";
    case 45:
      return "INVALID FILENAME";
    case 46:
      return "KEY FILE MUST BE REBUILT";
    case 47:
      return "INVALID RECORD DECLARATION";
    case 51:
      return "FILE ALREADY OPEN";
    case 90:
      return "RECORD CHANGED BY ANOTHER USER";
    default:
      return "UNKNOWN DOS ERROR";
  }
}

// An empty handler brings back the default, since halt() then writes its lines to stderr.
void FileSystem::set_halt_handler(HaltHandler handler) { halt_handler_ = std::move(handler); }

// Never returns to its caller: it ends by an exception or by the exit below. The catch blocks of
// begin_group() and rollback_group() rely on this, as they have no failure result to give.
void FileSystem::halt(const Halt& h) {
  error_code_ = h.code;
  // Rolls back the whole group at any depth, before the handler runs, so its locks are not kept
  // while a halt is shown. Ending a wait here can call the busy handler, and what that throws is
  // kept for the rethrow that follows.
  impl_->abandon_group();
  // The user ended the program in a wait (the stop window): that goes first.
  impl_->busy.rethrow_held();
  if (halt_handler_) {
    halt_handler_(h);
  } else {
    write_default_halt(h);
  }
  // Reached when the handler returns instead of throwing. exit() does not unwind the stack, so
  // local objects of the callers are not destroyed.
  std::exit(255);
}

}  // namespace files
