#pragma once
// What the nine reports share: the printer for one run, the page frame, the
// date in the page header, the read-ahead over a record file, and the two
// shapes of a run (groups with totals; one block between two marks).
#include <cstdint>
#include <functional>
#include <string>

#include "data/app.h"
#include "platform/print/frame.h"
#include "platform/print/spool.h"
#include "platform/print/today.h"

namespace reports {

// Pictures the layouts use, written as the layouts name them.
picture::Picture num(int integer, int decimals);
picture::Picture signed_num(int integer, int decimals);

// A quotient that is 0 when the divisor is 0.
double divide(double dividend, double divisor);

// One run of a report on the printer. Opening it opens the printer and sends
// the single CR that precedes every report; end() releases the printer and,
// when the printer failed, tells the user once. Leaving by an exception (the
// user ending the program at the "Program Stop" window) flushes and closes
// the printer on the way out.
//
// While the printer takes nothing, Ctrl-Break is looked for as between
// sections; once it has taken nothing for the stall timeout, the "PRINTER NOT
// READY" window asks whether to wait on or stop the report. A stopped report
// runs to its end sending nothing more, and is not told a second time.
class ReportRun {
 public:
  // date: the page header's date field.
  ReportRun(data::App& app, const print::Layout& layout, print::Computed& date);
  print::Frame& frame() { return frame_; }
  // Stores today's date into the page header's date field.
  void refresh_date();
  void end();

 private:
  print::Waiting printer_waiting();

  data::App& app_;
  print::Spool spool_;
  print::Frame frame_;
  print::Today today_;
  print::Computed& date_;
};

// The read-ahead: the next record that qualifies for the report.
class Reader {
 public:
  virtual ~Reader() = default;
  // Positions the file before the first record the report reads.
  virtual void position() = 0;
  // Reads on to the next qualifying record into the buffer; false when the
  // end of the file is reached (the end flag).
  virtual bool read_ahead() = 0;
};

// A whole file in one key's order; every record qualifies.
class FileReader : public Reader {
 public:
  FileReader(data::App& app, files::RecordFile& file, int key)
      : app_(app), file_(file), key_(key) {}
  void position() override { file_.set(key_); }
  bool read_ahead() override;

 private:
  data::App& app_;
  files::RecordFile& file_;
  int key_;
};

// The job cost records of the job in SELJOB (and of the cost type in SELTYPE
// when by_type), in COS:COSNDX order. The qualifying records of one job lie
// together in that order, so the reader starts at the job's first record and
// stops after its last; it then leaves the file, its flags and the record
// buffer as a read through to the end of the file would have left them.
class JobCostReader : public Reader {
 public:
  // compute: the detail line's computed fields, from each record read.
  JobCostReader(data::App& app, bool by_type, std::function<void()> compute = {});
  void position() override;
  bool read_ahead() override;

 private:
  bool qualifies() const;
  bool past_the_job() const;
  void leave_at_end_of_file();

  data::App& app_;
  bool by_type_;
  std::function<void()> compute_;
};

// The sections and steps of a report with groups (the run of a report with
// item groups and totals): one pass per group value.
struct GroupedReport {
  print::Section& group_line;
  print::Section& detail;
  print::Section& group_total;
  print::Section& report_total;
  std::function<void()> start_group;  // remember the group value, store 0 into group totals
  std::function<bool()> same_group;   // the record in the buffer has the remembered value
  std::function<void()> add_detail;   // add the record's amounts into the totals
};
void run_grouped(ReportRun& run, Reader& reader, const GroupedReport& r);

// A report without groups: the detail lines between an opening and a closing
// mark (printed only when there are records), then the final section.
struct MarkedReport {
  print::Section& opening;
  print::Section& detail;
  print::Section& closing;
  print::Section& final_section;
  std::function<void()> add_detail;
};
void run_marked(ReportRun& run, Reader& reader, const MarkedReport& r);

// Shown once after a report whose printer failed: a window naming the reason,
// waiting for a key.
void tell_printer_failure(data::App& app, const std::string& reason);

// Shown while the printer `printer` (its file name) has taken nothing for the
// stall timeout: true when the user chooses to wait on (Enter), false to stop
// the report (Esc). Keys typed before the window opened do not answer it.
bool keep_waiting_for_printer(data::App& app, const std::string& printer);

}  // namespace reports
