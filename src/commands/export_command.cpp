// tavro export jobs|costs|transactions|journal: every record of one file in
// the order of its first key, as CSV or JSON.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "commands/commands.h"
#include "commands/session.h"
#include "commands/status.h"
#include "commands/table_writer.h"

namespace commands {

namespace {

struct ExportOptions {
  std::string file;
  std::string format = "csv";
  // Empty means standard output.
  std::string output;
  bool bom = false;
};

// The last return serves "journal" without a test of its own; the option's IsMember check lets no
// name through but the four.
files::RecordFile& file_named(data::App& app, const std::string& name) {
  if (name == "jobs") return app.JOBNAMES;
  if (name == "costs") return app.JOBCOST;
  if (name == "transactions") return app.JOBTRANS;
  return app.JOBPOST;
}

// The bytes of a record buffer its fields span.
std::size_t record_extent(const files::FileDef& def) {
  std::size_t extent = 0;
  for (const files::FieldDef& f : def.fields) extent = std::max(extent, f.offset + f.width);
  return extent;
}

// The records of one moment, kept aside in an unnamed temporary file while
// they are read: the moment then lasts only as long as the read, however
// slowly the output is taken (a pipe, a pager), and no other copy's change
// waits for the reader of the output.
class Spool {
 public:
  explicit Spool(std::size_t record_length) : record_(record_length) {
    file_ = std::tmpfile();
    if (!file_)
      throw Failure(kDamaged, std::string("cannot make a temporary file: ") + std::strerror(errno));
  }
  ~Spool() { std::fclose(file_); }
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  void keep(const void* record) {
    if (std::fwrite(record, 1, record_.size(), file_) != record_.size()) failed();
  }
  // Back to the first record kept.
  void rewind() {
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) failed();
  }
  // The next record kept, nullptr after the last.
  const void* next() {
    const std::size_t n = std::fread(record_.data(), 1, record_.size(), file_);
    if (n == record_.size()) return record_.data();
    if (std::ferror(file_)) failed();
    return nullptr;
  }

 private:
  [[noreturn]] static void failed() {
    throw Failure(kDamaged, std::string("cannot write a temporary file: ") + std::strerror(errno));
  }
  std::FILE* file_ = nullptr;
  std::vector<char> record_;
};

int run_export(const Context& context, const ExportOptions& o) {
  if (o.bom && o.format != "csv") throw Failure(kUsage, "--bom is for CSV only");
  Session session(context.folder);
  files::RecordFile& file = file_named(session.app(), o.file);
  session.open(file);
  const files::FileDef& def = file.def();
  std::vector<std::string> columns;
  for (const files::FieldDef& f : def.fields) columns.push_back(f.name);
  Output out(o.output);
  Spool spool(record_extent(def));
  session.begin_moment();
  file.set(0);
  for (;;) {
    file.next();
    if (session.app().fs.error_code() != 0) break;  // 33: past the last record
    spool.keep(file.buffer());
  }
  session.end_moment();
  spool.rewind();
  TableWriter table(out, o.format == "json" ? Format::Json : Format::Csv, columns, o.bom);
  while (const void* record = spool.next()) table.row(record_values(def, record));
  table.finish();
  out.commit();
  return kDone;
}

}  // namespace

Added add_export(CLI::App& app, const Context& context) {
  // Shared with the runner, because CLI11 writes the options when it parses, after this function
  // has returned. The initial values in the struct stand for options not given.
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
