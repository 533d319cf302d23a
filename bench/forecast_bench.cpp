// The cost forecast of 100,000 job cost records against a raw loop over the
// same rows: plain SQLite reads of JOBCOST.DAT in key order, the figures and
// the bytes of `tavro forecast` written by hand (forecast_raw.h; the page in
// forecast_raw_html.h, the printed report in forecast_raw_print.h), the file
// synced and renamed into place as -o does (the printed report appended, as
// to the spool). The forecast should take at most 2x the raw loop's time in
// each of its five formats, and the raw loop's file must equal the
// program's byte for byte (the page's text in UTF-8, as the page says it is;
// the terminal table's and the printed report's in CP437, as the program
// writes them). As a record, each format is also set against `tavro export
// costs --format csv` of the same file, which reads it once in key order and
// writes one line per record. The program's side runs the command itself
// in-process (the command line parsed, the data folder opened, the output
// written with -o to a file and committed), each run replacing the previous
// run's file. The folder of the output files is in memory when the machine
// has /dev/shm, so that neither side waits for a disk. Each benchmark runs
// ten times, interleaved at random with the others, and the fastest run of
// each counts; a run whose file does not hold every line it should, or a raw
// loop's file that differs from the program's, makes its ratio say WRONG,
// and the program exits 1 when a ratio is wrong or one against the raw loop
// is over its bound.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "commands/commands.h"
#include "data/app.h"
#include "forecast_raw_html.h"
#include "forecast_raw_print.h"
#include "platform/screen/screen.h"
#include "platform/term/headless.h"

namespace {

constexpr long kRecords = 100000;
constexpr int kItems = 100;  // per job, each of kSubItems sub-items
constexpr int kSubItems = 4;
constexpr int kJobs = static_cast<int>(kRecords / (kItems * kSubItems));

// A small generator of its own, so that every run builds the same file.
class Numbers {
 public:
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  long below(long n) { return static_cast<long>(next() % static_cast<std::uint32_t>(n)); }
  double cents_below(long whole) { return static_cast<double>(below(whole * 100)) / 100; }

 private:
  std::uint64_t state_ = 20260105;
};

// The fraction completed: not started, done, reported past done, or under way.
double fraction_done(Numbers& n) {
  switch (n.below(10)) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return 1.15;
    default:
      return static_cast<double>(n.below(1000)) / 1000;
  }
}

// Descriptions with what the formats must quote or escape: a comma, quotes,
// HTML's specials and a CP437 letter above 0x7F.
const char* const kDescriptions[] = {
    "EXCAVATION", "GRAVEL, FINE", "FORMS \"A\" & TIES", "REBAR <#5>", "CAF\x82 FIT-OUT",
    "CONCRETE",   "FRAMING",      "ELECTRICAL",         "PLUMBING",   "PAINT & TRIM"};
const char* const kUnits[] = {"CY", "HR", "TN", "SF", "LS"};
const char kTypes[] = "ELMS";

// The expected lines of a forecast of the file: one per job cost record,
// one per cost type of each job, one per job.
struct Expected {
  long items = 0;
  long type_totals = 0;
  long jobs = 0;
  long rows() const { return items + type_totals + jobs; }
};

void fill_record(data::CosRecord& cos, Numbers& n, int job, int item, int sub, char type) {
  char number[8];
  std::snprintf(number, sizeof number, "%05d", 10000 + job * 37);
  cos.JOBNO = number;
  cos.ITEM = static_cast<int16_t>(item);
  cos.SUB = static_cast<int16_t>(sub);
  cos.TYPE = std::string(1, type);
  cos.NAME = "SUBCONTRACTOR";
  cos.DESCR = kDescriptions[n.below(std::size(kDescriptions))];
  cos.UNIT = kUnits[n.below(std::size(kUnits))];
  cos.ESTAMT = n.cents_below(50000);
  cos.ESTQTY = n.below(8) == 0 ? 0 : static_cast<double>(n.below(2000));
  cos.PRCENT = fraction_done(n);
  const bool nothing_spent = n.below(6) == 0;
  const double spend = 0.7 + static_cast<double>(n.below(60)) / 100;  // 0.70 - 1.29
  cos.ACTAMT = nothing_spent ? 0 : std::trunc(cos.ESTAMT * cos.PRCENT * spend * 100) / 100;
  cos.ACTQTY = nothing_spent ? 0 : static_cast<double>(n.below(2000));
  if (n.below(50) == 0) cos.ACTAMT = -n.cents_below(500);  // a credit
}

// The data folder: JOBCOST.DAT with kRecords job cost records of kJobs jobs,
// each item of one of the four cost types, built once and closed before the
// commands read it.
struct CostFolder {
  CostFolder() {
    term::Headless term;
    screen::Screen scr(term);
    data::App app(scr, dir.path());
    app.fs.set_durable(false);
    app.JOBCOST.open();
    if (app.fs.error_code() == 2) app.JOBCOST.create();
    Numbers n;
    files::Group group(app.fs);
    for (int job = 0; job < kJobs; ++job) {
      std::set<char> types;
      for (int item = 1; item <= kItems; ++item) {
        const char type = kTypes[n.below(4)];
        types.insert(type);
        for (int sub = 1; sub <= kSubItems; ++sub) {
          app.JOBCOST.blank();
          fill_record(app.COS, n, job, item, sub, type);
          app.JOBCOST.add();
          if (app.fs.error_code() != 0) throw std::runtime_error("cannot add a job cost record");
          ++expected.items;
        }
      }
      expected.type_totals += static_cast<long>(types.size());
      ++expected.jobs;
    }
    group.commit();
    app.JOBCOST.close();
    if (expected.items != kRecords) throw std::runtime_error("the file lacks records");
  }

  bench::TempDir dir{"forecast"};
  Expected expected;
};

std::unique_ptr<CostFolder> folder;
std::unique_ptr<bench::TempDir> sink;

CostFolder& cost_folder() {
  if (!folder) folder = std::make_unique<CostFolder>();
  return *folder;
}

std::string sink_file(const std::string& name) {
  if (!sink) sink = std::make_unique<bench::TempDir>("forecast-out", bench::memory_folder_base());
  return *sink / name;
}

// `tavro -C FOLDER ARGS...` run in-process, as main runs it: its exit status.
int tavro(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"tavro", "-C", cost_folder().dir.path()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return commands::run_command_line(static_cast<int>(words.size()), argv.data());
}

long count_of(const std::string& text, const std::string& what) {
  long n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Runs the command into `file` once per iteration; after the loop, checks
// that the last run's file holds `lines` occurrences of `marker`. A command
// that `appends` to its file finds it removed before each run, as a file
// written whole replaces the previous run's when it is renamed into place.
void run_into(benchmark::State& state, const std::vector<std::string>& args,
              const std::string& file, const std::string& marker, long lines,
              bool appends = false) {
  const std::string path = sink_file(file);
  std::vector<std::string> command = args;
  command.insert(command.end(), {"-o", path});
  long failed = 0;
  for (auto _ : state) {
    if (appends) std::filesystem::remove(path);
    failed += tavro(command) != 0;
  }
  const std::string written = bench::file_bytes(path);
  const long found = count_of(written, marker);
  bench::check_work(state, failed == 0 && found == lines,
                    std::to_string(failed) + " runs failed; the file has " + std::to_string(found) +
                        " of " + std::to_string(lines) + " lines");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written.size()));
}

void BM_ExportCostsCsv(benchmark::State& state) {
  const Expected& e = cost_folder().expected;
  run_into(state, {"export", "costs", "--format", "csv"}, "costs.csv", "\r\n", 1 + e.items);
}
BENCHMARK(BM_ExportCostsCsv)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ForecastCsv(benchmark::State& state) {
  const Expected& e = cost_folder().expected;
  run_into(state, {"forecast", "--format", "csv"}, "forecast.csv", "\r\n", 1 + e.rows());
}
BENCHMARK(BM_ForecastCsv)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ForecastJson(benchmark::State& state) {
  const Expected& e = cost_folder().expected;
  run_into(state, {"forecast", "--format", "json"}, "forecast.json", "\n{", e.rows());
}
BENCHMARK(BM_ForecastJson)->Unit(benchmark::kMillisecond)->UseRealTime();

// The terminal table: a heading, its lines, a blank line after each job.
void BM_ForecastText(benchmark::State& state) {
  const Expected& e = cost_folder().expected;
  run_into(state, {"forecast", "--format", "text"}, "forecast.txt", "\n", 1 + e.rows() + e.jobs);
}
BENCHMARK(BM_ForecastText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ForecastHtml(benchmark::State& state) {
  const Expected& e = cost_folder().expected;
  run_into(state, {"forecast", "--format", "html"}, "forecast.html", "<tr class=", e.rows());
}
BENCHMARK(BM_ForecastHtml)->Unit(benchmark::kMillisecond)->UseRealTime();

// The printed report, written with -o to a file of its own (PRINTER.PRN is
// not touched): every job's total there.
void BM_ForecastPrint(benchmark::State& state) {
  const Expected& e = cost_folder().expected;
  run_into(state, {"forecast", "--format", "print"}, "forecast.prn", "Total of job ", e.jobs, true);
}
BENCHMARK(BM_ForecastPrint)->Unit(benchmark::kMillisecond)->UseRealTime();

enum class Format { Csv, Json, Text, Html, Print };

// The raw loop's forecast of the JOBCOST.DAT at `costs` in `format`, written to `path`.
void raw_forecast(const std::string& costs, Format format, const std::string& path) {
  using namespace raw::forecast;
  std::string buffer;
  buffer.reserve(128 * 1024);
  if (format == Format::Print) {  // appended to its file, as to the printer spool
    AppendedFile file(path);
    PrintWriter writer(buffer);
    run(costs, writer, buffer, file);
    file.drain(buffer, true);
    file.commit();
    return;
  }
  SyncedFile file(path);
  if (format == Format::Text) {
    TextWriter writer(buffer);
    run(costs, writer, buffer, file);
  } else if (format == Format::Html) {
    HtmlWriter writer(buffer);
    run(costs, writer, buffer, file);
  } else {
    RowsWriter writer(buffer, format == Format::Json);
    run(costs, writer, buffer, file);
  }
  file.drain(buffer, true);
  file.commit();
}

// A few bytes from `at` on, line ends shown as \r and \n and the bytes
// above ASCII as \xNN.
std::string excerpt(const std::string& text, std::size_t at) {
  std::string out;
  for (std::size_t i = at; i < text.size() && i < at + 24; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    char shown[8] = {text[i], 0};
    if (b == '\n' || b == '\r') {
      std::snprintf(shown, sizeof shown, "\\%c", b == '\n' ? 'n' : 'r');
    } else if (b >= 0x80) {
      std::snprintf(shown, sizeof shown, "\\x%02x", b);
    }
    out += shown;
  }
  return out;
}

// The raw loop into its own file once per iteration; after the loop, the
// program's forecast is written once more beside it and the two files must
// be the same bytes.
void run_raw(benchmark::State& state, Format format, const std::string& name) {
  const std::string path = sink_file("raw-" + name);
  const std::string costs = cost_folder().dir / "JOBCOST.DAT";
  // The printed report is appended to its file: each run starts it anew.
  const bool appends = format == Format::Print;
  for (auto _ : state) {
    if (appends) std::filesystem::remove(path);
    raw_forecast(costs, format, path);
  }
  const std::string program = sink_file("program-" + name);
  if (appends) std::filesystem::remove(program);
  const char* const names[] = {"csv", "json", "text", "html", "print"};
  const char* format_name = names[static_cast<int>(format)];
  const bool ran = tavro({"forecast", "--format", format_name, "-o", program}) == 0;
  const std::string mine = bench::file_bytes(path), theirs = bench::file_bytes(program);
  std::string why;
  if (!ran) {
    why = "the program's forecast failed";
  } else if (mine != theirs) {
    const auto at = static_cast<std::size_t>(
        std::mismatch(mine.begin(), mine.end(), theirs.begin(), theirs.end()).first - mine.begin());
    why = "the raw loop's bytes differ from the program's at byte " + std::to_string(at) + ": \"" +
          excerpt(mine, at) + "\" against \"" + excerpt(theirs, at) + "\"";
  }
  bench::check_work(state, why.empty(), why);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mine.size()));
}

void BM_RawForecastCsv(benchmark::State& state) { run_raw(state, Format::Csv, "forecast.csv"); }
BENCHMARK(BM_RawForecastCsv)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawForecastJson(benchmark::State& state) { run_raw(state, Format::Json, "forecast.json"); }
BENCHMARK(BM_RawForecastJson)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawForecastText(benchmark::State& state) { run_raw(state, Format::Text, "forecast.txt"); }
BENCHMARK(BM_RawForecastText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawForecastHtml(benchmark::State& state) { run_raw(state, Format::Html, "forecast.html"); }
BENCHMARK(BM_RawForecastHtml)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawForecastPrint(benchmark::State& state) { run_raw(state, Format::Print, "forecast.prn"); }
BENCHMARK(BM_RawForecastPrint)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  bench::initialize_interleaved(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  bool over = false;
  for (const char* format : {"Csv", "Json", "Text", "Html", "Print"}) {
    const std::string what =
        "forecast of 100,000 records, " + std::string(format) + ", vs the raw loop";
    over |= bench::ratio(reporter, what.c_str(), std::string("BM_Forecast") + format,
                         std::string("BM_RawForecast") + format, 2.0);
  }
  std::printf("\nFor the record, against the costs export (not a bound of this program):\n");
  for (const char* format : {"Csv", "Json", "Text", "Html", "Print"}) {
    const std::string what =
        "forecast of 100,000 records, " + std::string(format) + ", vs the costs export as CSV";
    bench::ratio(reporter, what.c_str(), std::string("BM_Forecast") + format, "BM_ExportCostsCsv",
                 2.0);
  }
  std::fflush(stdout);
  benchmark::Shutdown();
  sink.reset();
  folder.reset();
  return bench::exit_status(reporter) != 0 || over ? 1 : 0;
}
