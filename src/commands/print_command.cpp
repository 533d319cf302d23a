// tavro print REPORT: one of the nine reports, with exactly the bytes the
// screens print for the same job, type and date, appended to PRINTER.PRN of
// the data folder (or written to -o FILE, "-" for standard output). A job
// cost report prints for one job, several (--job more than once) or every
// job on file (--all-jobs): one report after the other, in the jobs' order.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "commands/commands.h"
#include "commands/fields.h"
#include "commands/session.h"
#include "commands/status.h"
#include "platform/files/key_text.h"
#include "platform/print/spool.h"
#include "platform/screen/field_editor.h"
#include "procedures/procedures.h"

namespace commands {

namespace {

// What a report needs before it runs: the job cost reports a job, the two by
// type a cost type too; the listings nothing.
enum class Needs { Nothing, Job, JobAndType };

struct Report {
  const char* name;
  const char* system_name;
  Needs needs;
  void (*print)(data::App&);
};

constexpr Report kReports[] = {
    {"quantities", "QTYPRRPT", Needs::Job, reports::QTYPRRPT},
    {"percentages", "PRCNTPRT", Needs::Job, reports::PRCNTPRT},
    {"type-quantities", "TYQPRT", Needs::JobAndType, reports::TYQPRT},
    {"type-percentages", "TPCPRT", Needs::JobAndType, reports::TPCPRT},
    {"amounts", "AMTPRT", Needs::Job, reports::AMTPRT},
    {"cost-listing", "JCLSTPRT", Needs::Job, reports::JCLSTPRT},
    {"names", "NAMLST", Needs::Nothing, reports::NAMLST},
    {"transactions-by-job", "TRNLST", Needs::Nothing, reports::TRNLST},
    {"transactions-by-reference", "TRANREFLST", Needs::Nothing, reports::TRANREFLST},
};

struct PrintOptions {
  std::string report;
  std::vector<std::string> jobs;  // --job, each time it is given
  bool all_jobs = false;
  std::string type;
  std::string date;
  std::string output;
};

const Report* report_named(const std::string& name) {
  for (const Report& r : kReports) {
    if (name == r.name) return &r;
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == r.system_name) return &r;
  }
  return nullptr;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void check_usage(const Report& r, const PrintOptions& o) {
  const bool job = r.needs != Needs::Nothing;
  const bool type = r.needs == Needs::JobAndType;
  if (o.all_jobs && !o.jobs.empty())
    throw Failure(kUsage, "--all-jobs prints every job: give it without --job");
  if (job && o.jobs.empty() && !o.all_jobs)
    throw Failure(kUsage, "the report " + o.report + " needs --job or --all-jobs");
  if (!job && !o.jobs.empty()) throw Failure(kUsage, "the report " + o.report + " takes no --job");
  if (!job && o.all_jobs) throw Failure(kUsage, "the report " + o.report + " takes no --all-jobs");
  if (type && o.type.empty()) throw Failure(kUsage, "the report " + o.report + " needs --type");
  if (!type && !o.type.empty())
    throw Failure(kUsage, "the report " + o.report + " takes no --type");
}

// Noon of the day, local time: the same date whatever the zone's offset.
std::chrono::system_clock::time_point day_of(const std::string& date) {
  std::tm t{};
  char end = 0;
  if (std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &t.tm_year, &t.tm_mon, &t.tm_mday, &end) != 3 ||
      date.size() != 10) {
    throw Failure(kUsage, "--date wants YYYY-MM-DD, not " + date);
  }
  const int year = t.tm_year;
  const int month = t.tm_mon;
  const int day = t.tm_mday;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  const std::time_t when = std::mktime(&t);
  if (when == -1 || t.tm_year != year - 1900 || t.tm_mon != month - 1 || t.tm_mday != day) {
    throw Failure(kUsage, "--date " + date + " is no date");
  }
  return std::chrono::system_clock::from_time_t(when);
}

// A job number as the job number field of the screens takes it: in capitals.
std::string capitals(std::string job) {
  for (char& c : job) c = screen::detail::to_upper(c);
  return job;
}

// The JOBNAMES record of the job the user named, read as the job prompt
// reads it; refused when the job is not on file.
data::NamRecord job_on_file(data::App& app, const std::string& named) {
  const std::optional<std::string> job = job_number_text(named);
  if (!job) throw Failure(kRefused, "job " + named + " is not on file");
  app.NAM.JOBNO = capitals(*job);
  app.JOBNAMES.get(data::NAMKY);
  if (app.fs.error_code() != 0) throw Failure(kRefused, "job " + named + " is not on file");
  return app.NAM;
}

bool before_in_key_order(const data::NamRecord& a, const data::NamRecord& b) {
  return files::compare_key_text(a.JOBNO.view(), b.JOBNO.view()) < 0;
}

bool same_job(const data::NamRecord& a, const data::NamRecord& b) {
  return files::compare_key_text(a.JOBNO.view(), b.JOBNO.view()) == 0;
}

// Every JOBNAMES record, in key order.
std::vector<data::NamRecord> every_job(data::App& app) {
  std::vector<data::NamRecord> jobs;
  files::RecordFile& file = app.JOBNAMES;
  file.set(data::NAMKY);
  while (!file.eof()) {
    file.next();
    if (app.fs.error_code() != 0) break;
    jobs.push_back(app.NAM);
  }
  return jobs;
}

// The jobs the report prints, each once, in key order; all of them are on
// file before anything prints.
std::vector<data::NamRecord> jobs_to_print(data::App& app, const PrintOptions& o) {
  if (o.all_jobs) return every_job(app);
  std::vector<data::NamRecord> jobs;
  for (const std::string& named : o.jobs) jobs.push_back(job_on_file(app, named));
  std::stable_sort(jobs.begin(), jobs.end(), before_in_key_order);
  jobs.erase(std::unique(jobs.begin(), jobs.end(), same_job), jobs.end());
  return jobs;
}

// The cost type of the two reports by type: one of E L M S.
void choose_type(data::App& app, const PrintOptions& o) {
  const std::string type = upper(o.type);
  if (type.size() != 1 || std::string("ELMS").find(type[0]) == std::string::npos) {
    throw Failure(kRefused, "cost type " + o.type + " is not one of E L M S");
  }
  app.SELTYPE = type;
}

// The printer is there to take the report: opened as the spool opens it. A
// file given with -o holds this report alone. Standard output is there.
void check_printer(const std::string& path, bool replace) {
  if (path == print::kStandardOutput) return;
  const int flags =
      O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | (replace ? O_TRUNC : 0);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) throw Failure(kDamaged, "cannot open " + path + ": " + std::strerror(errno));
  ::close(fd);
}

// One report on the printer, with the job (if any) in NAM and SELJOB.
void print_report(data::App& app, const Report& r) {
  app.RECMODE = 2;
  try {
    r.print(app);
  } catch (const term::KeysExhausted&) {
    // The report's notice of a printer that failed waits for a key.
    const std::string printer = app.printer_path();
    throw Failure(kDamaged, "cannot write the report to " +
                                (printer == print::kStandardOutput ? "standard output" : printer));
  }
}

int run_print(const Context& context, PrintOptions o) {
  const Report* r = report_named(o.report);
  if (!r) throw Failure(kUsage, "no report is named " + o.report);
  check_usage(*r, o);
  Session session(context.folder);
  data::App& app = session.app();
  if (!o.date.empty()) {
    const auto day = day_of(o.date);
    app.clock = [day] { return day; };
  }
  app.printer_file = o.output;  // "-" is print::kStandardOutput
  session.open_all();
  // The jobs' names and their records, or a listing's records, of one
  // moment; the reports print as they read, so the moment lasts until the
  // last is printed.
  session.begin_moment();
  std::vector<data::NamRecord> jobs;
  if (r->needs != Needs::Nothing) jobs = jobs_to_print(app, o);
  if (r->needs == Needs::JobAndType) choose_type(app, o);
  check_printer(app.printer_path(), !o.output.empty());
  if (r->needs == Needs::Nothing) print_report(app, *r);
  for (const data::NamRecord& job : jobs) {
    app.NAM = job;
    app.SELJOB = capitals(job.JOBNO.str());
    print_report(app, *r);
  }
  session.end_moment();
  return kDone;
}

}  // namespace

Added add_print(CLI::App& app, const Context& context) {
  auto o = std::make_shared<PrintOptions>();
  CLI::App* sub = app.add_subcommand(
      "print", "Print a report as the screens print it, appended to PRINTER.PRN");
  std::string names;
  for (const Report& r : kReports)
    names += std::string("\n  ") + r.name + " (" + r.system_name + ")";
  sub->add_option("REPORT", o->report, "The report, one of:" + names)->required();
  sub->add_option("--job", o->jobs,
                  "The job the six job cost reports print; given more than once, each job's "
                  "report once, in the jobs' key order")
      ->type_name("JOB")
      ->allow_extra_args(false);
  sub->add_flag("--all-jobs", o->all_jobs,
                "Print the job cost report of every job on file, in the jobs' key order");
  sub->add_option("--type", o->type, "The cost type (E, L, M or S) of the two reports by type")
      ->type_name("T");
  sub->add_option("--date", o->date, "The date in the page headers (default: today)")
      ->type_name("YYYY-MM-DD");
  sub->add_option("-o,--output", o->output,
                  "Write the report to FILE instead of PRINTER.PRN; - for standard output")
      ->type_name("FILE");
  return {sub, [&context, o] { return run_print(context, *o); }};
}

}  // namespace commands
