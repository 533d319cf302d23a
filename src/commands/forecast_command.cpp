// tavro forecast: what each job will cost at completion, from its job cost
// records, as a terminal table, CSV, JSON, an HTML page with charts, or a
// printed report appended to the printer spool.
#include <memory>
#include <optional>

#include "commands/commands.h"
#include "commands/fields.h"
#include "commands/row_writer.h"
#include "commands/session.h"
#include "commands/status.h"
#include "forecast/chunked.h"
#include "forecast/forecast.h"
#include "forecast/html_page.h"
#include "forecast/print_report.h"
#include "forecast/text_table.h"
#include "platform/files/key_text.h"
#include "platform/print/spool.h"
#include "platform/print/today.h"

namespace commands {

namespace {

struct ForecastOptions {
  std::string job;
  std::string format = "text";
  std::string output;
};

// The forecast of every job, or of the one job asked for, from the job cost
// records in key order: its lines go to `sink` as the records are read.
void run_lines(data::App& app, const std::string& job, forecast::LineSink& sink) {
  forecast::Forecaster forecaster(sink);
  files::RecordFile& costs = app.JOBCOST;
  cp437::FixedString<5> wanted(job);
  if (job.empty()) {
    costs.set(data::COSNDX);
  } else {
    app.COS.JOBNO = wanted;
    data::set_at_first_cost_of_job(costs, app.COS);
  }
  for (costs.next(); app.fs.error_code() == 0; costs.next()) {
    if (!job.empty() && files::compare_key_text(app.COS.JOBNO.view(), wanted.view()) != 0) break;
    forecaster.add(app.COS);
  }
  forecaster.finish();
}

const char* kind_name(forecast::Line::Kind kind) {
  switch (kind) {
    case forecast::Line::Kind::Item:
      return "item";
    case forecast::Line::Kind::TypeTotal:
      return "type total";
    case forecast::Line::Kind::JobTotal:
      return "job total";
  }
  return "";
}

// The forecast as CSV or JSON rows, each written as its line comes.
class TableLines : public forecast::LineSink {
 public:
  TableLines(Output& out, Format format)
      : rows_(out, format,
              {"LINE",   "JOB",  "ITEM", "SUB",     "TYPE",    "DESCR", "UNIT", "BAC",
               "AC",     "PC",   "EV",   "EAC",     "ETC",     "VAC",   "CPI",  "ESTQTY",
               "ACTQTY", "QEAC", "QVAC", "ESTUNIT", "ACTUNIT", "OVER"}) {}

  void line(const forecast::Line& l) override {
    const forecast::ItemFigures& f = l.figures;
    item_ = l.kind == forecast::Line::Kind::Item;
    rows_.text(kind_name(l.kind));
    rows_.cp437_text(l.job);
    item_only(double(l.item));
    item_only(double(l.sub));
    rows_.text(l.type);
    rows_.cp437_text(l.descr);
    rows_.cp437_text(l.unit);
    for (const forecast::Figure& x : {f.bac, f.ac}) figure(x);
    item_only(f.pc);
    for (const forecast::Figure& x : {f.ev, f.eac, f.etc, f.vac, f.cpi}) figure(x);
    for (const forecast::Figure& x :
         {f.est_qty, f.act_qty, f.qeac, f.qvac, f.est_unit_cost, f.act_unit_cost})
      item_only(x);
    rows_.text(l.over() ? "yes" : "no");
    rows_.end_row();
  }
  void finish() { rows_.finish(); }

 private:
  // A figure without a value: empty in CSV, null in JSON.
  void figure(forecast::Figure f) {
    if (f) {
      rows_.number(*f);
    } else {
      rows_.blank();
    }
  }
  // The figures of a job cost record alone: blank on a total's line.
  void item_only(forecast::Figure f) { figure(item_ ? f : std::nullopt); }

  RowWriter rows_;
  bool item_ = false;
};

// Appends the printed report to the printer spool (PRINTER.PRN, held under
// its lock while the report goes in), or writes it to -o FILE.
void print_forecast(data::App& app, const ForecastOptions& o, const std::string& job) {
  if (!o.output.empty()) app.printer_file = o.output;  // "-" is print::kStandardOutput
  print::Spool spool(app.printer_path());
  forecast::PrintedForecast report(spool, print::local_date(app.clock()));
  run_lines(app, job, report);
  report.finish();
  spool.close();
  if (spool.failed()) throw Failure(kDamaged, spool.failure());
}

int run_forecast(const Context& context, const ForecastOptions& o) {
  std::string job;  // as the files hold it
  if (!o.job.empty()) {
    const std::optional<std::string> text = job_number_text(o.job);
    if (!text) throw Failure(kRefused, "job " + o.job + " is not on file");
    job = *text;
  }
  Session session(context.folder);
  data::App& app = session.app();
  session.open(app.JOBCOST);
  if (!o.job.empty()) {
    session.open(app.JOBNAMES);
  }
  // The job on file and its job cost records of one moment, which lasts
  // while the lines are written as they are read.
  session.begin_moment();
  if (!o.job.empty()) {
    app.NAM.JOBNO = job;
    app.JOBNAMES.get(data::NAMKY);
    if (app.fs.error_code() != 0) throw Failure(kRefused, "job " + o.job + " is not on file");
  }
  if (o.format == "print") {
    print_forecast(app, o, job);
    return kDone;
  }
  Output out(o.output);
  if (o.format == "text" || o.format == "html") {
    forecast::Chunked chunks([&out](std::string_view bytes) { out.write(bytes); });
    if (o.format == "text") {
      forecast::TextTable table(chunks);
      run_lines(app, job, table);
    } else {
      forecast::HtmlPage page(chunks, "Cost forecast");
      run_lines(app, job, page);
      page.finish();
    }
    chunks.flush();
  } else {
    TableLines table(out, o.format == "json" ? Format::Json : Format::Csv);
    run_lines(app, job, table);
    table.finish();
  }
  out.commit();
  return kDone;
}

}  // namespace

Added add_forecast(CLI::App& app, const Context& context) {
  auto o = std::make_shared<ForecastOptions>();
  CLI::App* sub = app.add_subcommand(
      "forecast", "What each job will cost at completion: estimate, actual, earned, at completion");
  sub->add_option("--job", o->job, "Only this job (default: every job, in key order)")
      ->type_name("JOB");
  sub->add_option("--format", o->format, "text (the default), csv, json, html or print")
      ->check(CLI::IsMember({"text", "csv", "json", "html", "print"}));
  sub->add_option("-o,--output", o->output,
                  "Write to FILE (- for standard output); print: instead of "
                  "appending to PRINTER.PRN")
      ->type_name("FILE");
  sub->footer(
      "Per job cost record: EV = BAC x PC (PC within 0..1); with AC above 0, EAC = AC / PC while\n"
      "under way and AC once done; else EAC is the larger of BAC and AC; ETC = EAC - AC; VAC =\n"
      "BAC - EAC (negative: it will run over); CPI = EV / AC (blank unless AC is above 0).\n"
      "Totals per cost type and per job follow each job's items.\n"
      "A figure that is not finite is blank (empty in CSV, null in JSON).");
  return {sub, [&context, o] { return run_forecast(context, *o); }};
}

}  // namespace commands
