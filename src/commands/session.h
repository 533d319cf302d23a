#pragma once
// The data folder as a command reads it: an App on a headless screen (the
// reports need one; nothing is ever shown), its four files opened through
// the record-file layer, and a halt of the layer turned into a Failure with
// status 4 instead of the halt window.
#include <memory>
#include <optional>
#include <string>

#include "data/app.h"
#include "platform/screen/screen.h"
#include "platform/term/headless.h"

namespace commands {

class Session {
 public:
  // folder: the data folder (-C DIR). A reader (ReadOnly) takes no lock on the
  // files and makes nothing in the folder.
  explicit Session(const std::string& folder, files::Access access = files::Access::ReadOnly);
  ~Session();
  Session(const Session&) = delete;  // the halt handler holds `this`
  Session& operator=(const Session&) = delete;

  data::App& app() { return *app_; }

  // Opens one of the App's files (a writer creates it empty when it is
  // missing, as start-up does); a file that cannot be opened ends the
  // command (status 4, or 3 when another program holds it).
  void open(files::RecordFile& file);
  void open_all();
  // For a writing command: opens the four files, waiting up to 2 s for a
  // folder another program holds (then status 3); every later wait for a
  // busy file gives up after 2 s too.
  void open_all_for_writing();
  // For a writing command, after open_all_for_writing: one atomic group over
  // the four files, in which the command reads what it checks and writes
  // what it changes, so that no other copy writes in between. Status 3 when
  // the files stay held by another copy for more than 2 s.
  void begin_writing();
  // Commits that group; false when a wait was given up (nothing written).
  bool commit_writing();

  // The one moment a reading command sees the folder at: from begin_moment()
  // to end_moment() (or the session's end) every read of the open files finds
  // them as they all stood together at its start, never half of a group that
  // another copy of the program commits meanwhile; such a commit waits until
  // the moment ends, so a command ends it once it has read what it shows.
  // REQUIRES: a reader, the files it reads open (none opens inside it).
  void begin_moment();
  void end_moment();

 private:
  void refuse_half_changed(const std::string& file) const;

  // Failure (4) naming the file or folder when the user lacks the right to
  // read (a reader) or write (a writer) it.
  void refuse_without_permission(const std::string& file) const;
  void refuse_unwritable_folder() const;

  std::string folder_;
  term::Headless terminal_;
  std::unique_ptr<screen::Screen> screen_;
  std::unique_ptr<data::App> app_;
  std::string opening_;                  // the file being opened, for a halt's message
  std::optional<files::Group> writing_;  // a writer's group (begin_writing)
  std::optional<files::Group> moment_;   // a reader's; ends before the App's files close
};

// "JOBCOST.DAT: INVALID DATA FILE (error 36)", with the system's error text
// when there is one.
std::string file_error(const std::string& file, int code, int os_error);

// Refuses (status 1) a writing command in a folder that holds none of the
// four data files, naming the folder: a mistyped -C would otherwise start a
// second set of books. `what_then` follows the folder's name ("--create starts
// new books there").
void refuse_a_folder_without_books(const std::string& folder, const std::string& what_then);

}  // namespace commands
