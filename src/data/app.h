#pragma once
// The application object: the record buffers and their files, the
// global work variables, and the screen every procedure draws on. Procedures
// are functions taking App&; tests make a fresh App per case.
#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "data/records.h"
#include "platform/cp437/fixed_string.h"
#include "platform/files/record_file.h"

namespace screen {
class Screen;
}

namespace data {

struct WorkVariables {
  int16_t RECMODE = 0;  // 0 nothing pending, 1 add, 2 change, 3 delete, 4 select
  FixedString<30> FORMMSG;
  FixedString<5> SELJOB;
  FixedString<1> SELTYPE;
  FixedString<10> LASTREF;
  FixedString<1> REPLY;
};

class App {
 public:
  // directory: where the data files and PRINTER.PRN live ("." for the program).
  // access: ReadOnly for the command line's readers (export, print, check, backup).
  App(screen::Screen& scr, std::string directory = ".",
      files::Access access = files::Access::ReadWrite);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  screen::Screen& scr;
  files::FileSystem fs;

  NamRecord NAM;
  CosRecord COS;
  TrnRecord TRN;
  PstRecord PST;

  files::RecordFile JOBNAMES;
  files::RecordFile JOBCOST;
  files::RecordFile JOBTRANS;
  files::RecordFile JOBPOST;  // the posting journal

  // The four job files, always in this order (start-up opens them so).
  std::array<files::RecordFile*, 4> job_files() {
    return {&JOBNAMES, &JOBCOST, &JOBTRANS, &JOBPOST};
  }

  WorkVariables vars;
  int16_t& RECMODE = vars.RECMODE;
  FixedString<30>& FORMMSG = vars.FORMMSG;
  FixedString<5>& SELJOB = vars.SELJOB;
  FixedString<1>& SELTYPE = vars.SELTYPE;
  FixedString<10>& LASTREF = vars.LASTREF;
  FixedString<1>& REPLY = vars.REPLY;

  // The printer spool the reports append to: PRINTER.PRN of the data folder,
  // or printer_file when it is set (the command line's print -o FILE).
  std::string printer_path() const;
  std::string printer_file;
  // How a report waits for a printer that takes nothing: it looks for
  // Ctrl-Break after every poll interval at most, and asks the user once the
  // printer has taken nothing for the stall timeout. Tests shorten both.
  // A report that another copy's report keeps out of the spool waits the
  // same way when poll_spool_lock is set (the screens); else (the command
  // line, which has nobody to ask) it waits until the other report ends.
  struct PrinterWait {
    std::chrono::milliseconds poll_interval{100};
    std::chrono::milliseconds stall_timeout{5000};
    bool poll_spool_lock = true;
  };
  PrinterWait printer_wait;
  // The system clock the reports take today's date from, read after every
  // detail line; tests set a fixed moment. The coarse clock (a few
  // milliseconds' resolution, a quarter of the cost) is plenty for a date.
  std::function<std::chrono::system_clock::time_point()> clock = [] {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
  };
  const std::string& directory() const { return directory_; }

 private:
  std::string directory_;
};

}  // namespace data
