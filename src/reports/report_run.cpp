#include "reports/report_run.h"

#include <climits>

#include "platform/files/key_text.h"
#include "platform/screen/screen.h"

namespace reports {

picture::Picture num(int integer, int decimals) {
  return picture::Picture::numeric(integer, decimals);
}
picture::Picture signed_num(int integer, int decimals) {
  return picture::Picture::numeric(integer, decimals, true);
}

double divide(double dividend, double divisor) { return divisor == 0 ? 0 : dividend / divisor; }

// ---------------------------------------------------------------------------

ReportRun::ReportRun(data::App& app, const print::Layout& layout, print::Computed& date)
    : app_(app),
      spool_(app.printer_path(), {}, printer_waiting()),
      frame_(layout, spool_, [&app] { app.scr.check_break(); }),
      today_(app.clock),
      date_(date) {
  spool_.send("\r");  // outside the layout: it counts as no line
}

// The hooks run only while the spool waits inside this run, so `this` is alive.
print::Waiting ReportRun::printer_waiting() {
  print::Waiting w;
  w.poll_interval = app_.printer_wait.poll_interval;
  w.stall_timeout = app_.printer_wait.stall_timeout;
  w.poll_lock = app_.printer_wait.poll_spool_lock;
  w.on_wait = [this] { app_.scr.check_break(); };
  w.on_stall = [this] { return keep_waiting_for_printer(app_, spool_.name()); };
  return w;
}

void ReportRun::refresh_date() {
  print::Date d = today_();
  date_.store_date(d);
}

void ReportRun::end() {
  spool_.close();
  // A report stopped at the "PRINTER NOT READY" window was told there.
  if (spool_.failed() && !spool_.stopped()) tell_printer_failure(app_, spool_.failure());
}

// ---------------------------------------------------------------------------

bool FileReader::read_ahead() {
  if (file_.eof()) return false;
  file_.next();
  // A NEXT that finds no record leaves the buffer as it was: nothing more to print.
  return app_.fs.error_code() == 0;
}

JobCostReader::JobCostReader(data::App& app, bool by_type, std::function<void()> compute)
    : app_(app), by_type_(by_type), compute_(std::move(compute)) {}

bool JobCostReader::qualifies() const {
  return app_.COS.JOBNO == app_.SELJOB && (!by_type_ || app_.COS.TYPE == app_.SELTYPE);
}

// Records of the job (its number compared as the key compares it) come
// together; once a record past them is read, nothing later can qualify.
bool JobCostReader::past_the_job() const {
  return files::compare_key_text(app_.COS.JOBNO.view(), app_.SELJOB.view()) != 0;
}

void JobCostReader::position() {
  // SET by the lowest key value of the job: its number, the lowest item and
  // sub-item, the lowest type byte.
  data::CosRecord saved = app_.COS;
  app_.COS.JOBNO = app_.SELJOB;
  data::set_at_first_cost_of_job(app_.JOBCOST, app_.COS);
  app_.COS = saved;
  if (app_.JOBCOST.eof()) leave_at_end_of_file();
}

// A read through the whole file ends on its last record: buffer, position and
// end-of-file flag as NEXT leaves them there. An empty file leaves the buffer.
void JobCostReader::leave_at_end_of_file() {
  files::RecordFile& file = app_.JOBCOST;
  file.set(data::COSNDX);
  if (file.records() == 0) return;
  file.skip(-1);
  file.next();
}

bool JobCostReader::read_ahead() {
  files::RecordFile& file = app_.JOBCOST;
  for (;;) {
    if (file.eof()) return false;
    file.next();
    if (app_.fs.error_code() != 0) return false;
    if (past_the_job()) {
      leave_at_end_of_file();
      return false;
    }
    if (compute_) compute_();
    if (qualifies()) return true;
  }
}

// ---------------------------------------------------------------------------

namespace {

// The start of every run: the file positioned, the date stored before and
// after the first read-ahead, the first page header. False when no record
// qualifies (the end flag).
bool start_run(ReportRun& run, Reader& reader) {
  reader.position();
  run.refresh_date();
  bool more = reader.read_ahead();
  run.refresh_date();
  run.frame().start();
  return more;
}

}  // namespace

void run_grouped(ReportRun& run, Reader& reader, const GroupedReport& r) {
  print::Frame& frame = run.frame();
  bool more = start_run(run, reader);
  while (more) {
    r.start_group();
    frame.print(r.group_line);
    while (more) {
      frame.print(r.detail);
      r.add_detail();
      run.refresh_date();
      more = reader.read_ahead();
      if (more && !r.same_group()) break;
    }
    frame.print(r.group_total);
  }
  frame.print(r.report_total);
  frame.finish();
}

void run_marked(ReportRun& run, Reader& reader, const MarkedReport& r) {
  print::Frame& frame = run.frame();
  bool more = start_run(run, reader);
  while (more) {
    frame.print(r.opening);
    while (more) {
      frame.print(r.detail);
      if (r.add_detail) r.add_detail();
      run.refresh_date();
      more = reader.read_ahead();
    }
    frame.print(r.closing);
  }
  frame.print(r.final_section);
  frame.finish();
}

}  // namespace reports
