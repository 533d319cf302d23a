#pragma once
// How far a long command has come, on standard error as git shows it:
// "Exporting costs:  45% (450000/1000000)", redrawn in place a few times a
// second and ended with ", done." and a line end. Shown only when standard
// error is a terminal and the command line has no --quiet; otherwise it
// writes nothing.
//
// step() is called once per record: it counts, and only every 1024th call
// looks at the clock, so a command pays next to nothing for it.
#include <chrono>
#include <string>

#include "commands/commands.h"

namespace commands {

class Progress {
 public:
  // total: the records the command will step through. wanted: false keeps
  // it hidden (a command whose data goes to the same terminal).
  Progress(const Context& context, std::string title, long total, bool wanted = true);
  // Ends the line: ", done." after the last step, a bare line end when the
  // command is left by a failure (its message then starts a line of its own).
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void step() {
    // Only every 1024th step reads the clock.
    if ((++done_ & kClockEvery) == 0 && shown_) tick();
  }
  // Steps n records at once.
  void advance(long n);
  // Ends the line as a failure does and shows nothing more: the command goes
  // on to write its own lines (what it found wrong) on standard error.
  void stop();

  bool shown() const { return shown_; }

 private:
  static constexpr long kClockEvery = 1023;  // a power of two less one
  static constexpr std::chrono::milliseconds kRedrawEvery{200};

  void tick();
  void draw(const char* ending);

  std::string title_;
  long total_;
  long done_ = 0;
  bool shown_;
  int exceptions_at_start_;
  std::chrono::steady_clock::time_point drawn_at_;
};

}  // namespace commands
