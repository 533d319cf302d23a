// tavro forecast: what each job will cost at completion, from its job cost
// records, as a terminal table, CSV, JSON, an HTML page with charts, or a
// printed report appended to the printer spool.
#include <cmath>
#include <memory>

#include "commands/commands.h"
#include "commands/fields.h"
#include "commands/session.h"
#include "commands/status.h"
#include "commands/table_writer.h"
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

// The forecast lines of every job, or of the one job asked for, in key order.
std::vector<forecast::Line> forecast_lines(data::App& app, const std::string& job) {
  forecast::Builder builder;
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
    builder.add(app.COS);
  }
  return builder.finish();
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

Value text(const std::string& s) { return Value{true, s, 0}; }

void write_table(Output& out, Format format, const std::vector<forecast::Line>& lines) {
  // A figure without a value: empty in CSV, null in JSON (a number not finite).
  const Value blank = format == Format::Json ? Value{false, "", std::nan("")} : text("");
  auto number = [&](forecast::Figure f) { return f ? Value{false, "", *f} : blank; };
  TableWriter table(out, format,
                    {"LINE",   "JOB",  "ITEM", "SUB",     "TYPE",    "DESCR", "UNIT", "BAC",
                     "AC",     "PC",   "EV",   "EAC",     "ETC",     "VAC",   "CPI",  "ESTQTY",
                     "ACTQTY", "QEAC", "QVAC", "ESTUNIT", "ACTUNIT", "OVER"});
  for (const forecast::Line& l : lines) {
    const forecast::ItemFigures& f = l.figures;
    const bool item = l.kind == forecast::Line::Kind::Item;
    auto item_only = [&](forecast::Figure x) { return item ? number(x) : blank; };
    table.row({text(kind_name(l.kind)),
               text(cp437_to_utf8(l.job)),
               item_only(double(l.item)),
               item_only(double(l.sub)),
               text(l.type),
               text(cp437_to_utf8(l.descr)),
               text(cp437_to_utf8(l.unit)),
               number(f.bac),
               number(f.ac),
               item_only(f.pc),
               number(f.ev),
               number(f.eac),
               number(f.etc),
               number(f.vac),
               number(f.cpi),
               item_only(f.est_qty),
               item_only(f.act_qty),
               item_only(f.qeac),
               item_only(f.qvac),
               item_only(f.est_unit_cost),
               item_only(f.act_unit_cost),
               text(l.over() ? "yes" : "no")});
  }
  table.finish();
}

// Appends the printed report to the printer spool (PRINTER.PRN, held under
// its lock while the report goes in), or writes it to -o FILE.
void print_forecast(data::App& app, const ForecastOptions& o,
                    const std::vector<forecast::Line>& lines) {
  if (!o.output.empty()) app.printer_file = o.output == "-" ? "/dev/stdout" : o.output;
  print::Spool spool(app.printer_path());
  forecast::print_report(lines, spool, print::local_date(app.clock()));
  spool.close();
  if (spool.failed()) throw Failure(kDamaged, spool.failure());
}

int run_forecast(const Context& context, const ForecastOptions& o) {
  Session session(context.folder);
  data::App& app = session.app();
  session.open(app.JOBCOST);
  if (!o.job.empty()) {
    session.open(app.JOBNAMES);
  }
  // The job on file and its job cost records of one moment.
  session.begin_moment();
  if (!o.job.empty()) {
    app.NAM.JOBNO = o.job;
    app.JOBNAMES.get(data::NAMKY);
    if (app.fs.error_code() != 0) throw Failure(kRefused, "job " + o.job + " is not on file");
  }
  const std::vector<forecast::Line> lines = forecast_lines(app, o.job);
  session.end_moment();  // before the output, which a pager may hold up
  if (o.format == "print") {
    print_forecast(app, o, lines);
    return kDone;
  }
  Output out(o.output);
  if (o.format == "text") {
    out.write(forecast::text_table(lines));
  } else if (o.format == "html") {
    out.write(forecast::html_page(lines, "Cost forecast"));
  } else {
    write_table(out, o.format == "json" ? Format::Json : Format::Csv, lines);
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
  sub->add_option("-o", o->output,
                  "Write to FILE (- for standard output); print: instead of "
                  "appending to PRINTER.PRN")
      ->type_name("FILE");
  sub->footer(
      "Per job cost record: EV = BAC x PC (PC within 0..1); EAC = AC / PC while under way, AC\n"
      "once done, else the larger of BAC and AC; ETC = EAC - AC; VAC = BAC - EAC (negative: it\n"
      "will run over); CPI = EV / AC. Totals per cost type and per job follow each job's items.\n"
      "A figure that is not finite is blank (empty in CSV, null in JSON).");
  return {sub, [&context, o] { return run_forecast(context, *o); }};
}

}  // namespace commands
