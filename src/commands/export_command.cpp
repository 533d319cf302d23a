// tavro export jobs|costs|transactions|journal: every record of one file in
// the order of its first key, as CSV or JSON.
#include <unistd.h>

#include <memory>

#include "commands/commands.h"
#include "commands/progress.h"
#include "commands/session.h"
#include "commands/status.h"
#include "commands/table_writer.h"

namespace commands {

namespace {

struct ExportOptions {
  std::string file;
  std::string format = "csv";
  std::string output;
  bool bom = false;
};

files::RecordFile& file_named(data::App& app, const std::string& name) {
  if (name == "jobs") return app.JOBNAMES;
  if (name == "costs") return app.JOBCOST;
  if (name == "transactions") return app.JOBTRANS;
  return app.JOBPOST;
}

int run_export(const Context& context, const ExportOptions& o) {
  if (o.bom && o.format != "csv") throw Failure(kUsage, "--bom is for CSV only");
  Session session(context.folder);
  files::RecordFile& file = file_named(session.app(), o.file);
  session.open(file);
  const files::FileDef& def = file.def();
  std::vector<std::string> columns;
  for (const files::FieldDef& f : def.fields) columns.push_back(f.name);
  Output out(o.output);
  TableWriter table(out, o.format == "json" ? Format::Json : Format::Csv, columns, o.bom);
  // Records shown on the terminal are their own progress.
  const bool to_terminal = (o.output.empty() || o.output == "-") && ::isatty(STDOUT_FILENO);
  Progress progress(context, "Exporting " + o.file, file.records(), !to_terminal);
  file.set(0);
  for (;;) {
    file.next();
    if (session.app().fs.error_code() != 0) break;  // 33: past the last record
    table.row(record_values(def, file.buffer()));
    progress.step();
  }
  table.finish();
  out.commit();
  return kDone;
}

}  // namespace

Added add_export(CLI::App& app, const Context& context) {
  auto o = std::make_shared<ExportOptions>();
  CLI::App* sub = app.add_subcommand(
      "export", "Write every record of a data file, in the order of its first key, as CSV or JSON");
  sub->add_option("FILE", o->file,
                  "jobs (JOBNAMES.DAT), costs (JOBCOST.DAT), transactions (JOBTRANS.DAT) or "
                  "journal (JOBPOST.DAT)")
      ->required()
      ->check(CLI::IsMember({"jobs", "costs", "transactions", "journal"}));
  sub->add_option("--format", o->format, "csv (the default) or json")
      ->check(CLI::IsMember({"csv", "json"}));
  sub->add_option("-o,--output", o->output, "Write to FILE instead of standard output")
      ->type_name("FILE");
  sub->add_flag("--bom", o->bom, "Begin the CSV with a UTF-8 byte-order mark (for spreadsheets)");
  sub->footer(
      "CSV: a header row, CRLF line ends, RFC 4180 quoting, UTF-8. Text without its trailing\n"
      "blanks; numbers in the shortest form that reads back to the same value.");
  return {sub, [&context, o] { return run_export(context, *o); }};
}

}  // namespace commands
