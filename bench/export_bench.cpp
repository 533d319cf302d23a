// `tavro export costs` against the fastest honest raw writer of the same
// bytes: one read transaction of plain SQLite over JOBCOST.DAT's rows in key
// order, each row formatted by hand into a 64 KiB buffer and written to the
// same kind of file. Both sides write 100,000 job cost records, in CSV and in
// JSON; the program runs the command itself in-process (the command line
// parsed, the folder opened, the output written with -o and committed). The
// raw side's bytes must equal the program's, or the figure says WRONG.
// Output goes to /dev/shm when the machine has it, so neither side waits for
// a disk. Each benchmark runs ten times, interleaved at random, the fastest
// run of each counting. Bounds: JSON within 1.5x of its raw writer, CSV
// within 1.3x.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench_sqlite.h"
#include "bench_support.h"
#include "commands/commands.h"

namespace {

constexpr long kRecords = 100000;

// A small generator of its own, so that every run builds the same file.
class Numbers {
 public:
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  long below(long n) { return static_cast<long>(next() % static_cast<std::uint32_t>(n)); }

 private:
  std::uint64_t state_ = 20270103;
};

// Text the formats must quote or escape: a comma, quotes, a backslash and
// a CP437 letter above 0x7F (\x82: é).
const char* const kDescriptions[] = {"EXCAVATION", "GRAVEL, FINE",    "FORMS \"A\" & TIES",
                                     "REBAR <#5>", "CAF\x82 FIT-OUT", "BACK\\SLASH",
                                     "CONCRETE",   "FRAMING"};
const char* const kUnits[] = {"CY", "HR", "TN", "", "LS"};
const char kTypes[] = "ELMS";

// A figure as posting and estimates make them: whole, cents, an unending
// binary fraction, a large whole amount.
double figure(Numbers& n) {
  switch (n.below(5)) {
    case 0:
      return static_cast<double>(n.below(100000));
    case 1:
      return static_cast<double>(n.below(5000000)) / 100;
    case 2:
      return 0.1 * static_cast<double>(n.below(1000));
    case 3:
      return 1000000.0 * static_cast<double>(n.below(50));
    default:
      return -static_cast<double>(n.below(100000)) / 8;
  }
}

struct CostFolder {
  CostFolder() {
    bench::BenchApp b;
    data::App& app = b.app;
    Numbers n;
    files::Group group(app.fs);
    for (long r = 0; r < kRecords; ++r) {
      app.JOBCOST.blank();
      char job[8];
      std::snprintf(job, sizeof job, "%05ld", 10000 + r / 400);
      app.COS.JOBNO = job;
      app.COS.ITEM = static_cast<int16_t>(1 + (r % 400) / 4);
      app.COS.SUB = static_cast<int16_t>(1 + r % 4);
      app.COS.TYPE = std::string(1, kTypes[n.below(4)]);
      app.COS.NAME = "SUBCONTRACTOR";
      app.COS.DESCR = kDescriptions[n.below(std::size(kDescriptions))];
      app.COS.UNIT = kUnits[n.below(std::size(kUnits))];
      app.COS.ESTQTY = figure(n);
      app.COS.ESTAMT = figure(n);
      app.COS.PRCENT = static_cast<double>(n.below(1200)) / 1000;
      app.COS.ACTQTY = figure(n);
      app.COS.ACTAMT = figure(n);
      app.JOBCOST.add();
      if (app.fs.error_code() != 0) throw std::runtime_error("cannot add a job cost record");
    }
    if (!group.commit()) throw std::runtime_error("cannot commit the job cost records");
    for (const char* f : {"JOBNAMES.DAT", "JOBCOST.DAT", "JOBTRANS.DAT", "JOBPOST.DAT"}) {
      std::error_code ignored;
      if (std::filesystem::exists(b.dir / f))
        std::filesystem::copy_file(b.dir / f, dir / f, ignored);
    }
  }
  bench::TempDir dir{"export"};
};

std::unique_ptr<CostFolder> folder;
std::unique_ptr<bench::TempDir> sink;

CostFolder& cost_folder() {
  if (!folder) folder = std::make_unique<CostFolder>();
  return *folder;
}

std::string sink_file(const std::string& name) {
  if (!sink) sink = std::make_unique<bench::TempDir>("export-out", bench::memory_folder_base());
  return *sink / name;
}

// --- the raw writer ---

// The output file, written in pieces of 64 KiB.
class RawFile {
 public:
  explicit RawFile(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
    if (!file_) throw std::runtime_error("cannot write " + path);
    buffer_.reserve(kPiece + 4096);
  }
  ~RawFile() {
    flush();
    std::fclose(file_);
  }
  std::string& buffer() { return buffer_; }
  void row_done() {
    if (buffer_.size() >= kPiece) flush();
  }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  void flush() {
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
      throw std::runtime_error("cannot write the raw output");
    buffer_.clear();
  }
  std::FILE* file_;
  std::string buffer_;
};

void put_number(std::string& out, double v) {
  char digits[64];
  char* end = std::abs(v) < 9007199254740992.0 && v == std::trunc(v)
                  ? std::to_chars(digits, digits + sizeof digits, static_cast<long long>(v)).ptr
                  : std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, end);
}

void put_csv_text(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void put_json_text(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// The next `chars` characters of UTF-8 text, from `at` on, blanks at their
// end dropped; `at` moves past them.
std::string_view take_chars(std::string_view text, std::size_t& at, int chars) {
  const std::size_t start = at;
  for (int c = 0; c < chars && at < text.size(); ++c) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  std::string_view field = text.substr(start, at - start);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  return field;
}

const char* const kColumns[] = {"JOBNO", "ITEM",   "SUB",    "TYPE",   "NAME",   "DESCR",
                                "UNIT",  "ESTQTY", "ESTAMT", "PRCENT", "ACTQTY", "ACTAMT"};
constexpr int kTextWidths[] = {5, 1, 20, 18, 2};  // JOBNO, TYPE, NAME, DESCR, UNIT

void raw_export(const std::string& data_file, const std::string& out_path, bool json) {
  bench::Db db(data_file, SQLITE_OPEN_READONLY);
  sqlite3_stmt* st = bench::prepare(db.get(),
                                    "SELECT text_fields, ITEM, SUB, ESTQTY, ESTAMT, PRCENT, "
                                    "ACTQTY, ACTAMT FROM record_rows ORDER BY key_COSNDX");
  RawFile file(out_path);
  std::string& out = file.buffer();
  std::string keys[std::size(kColumns)];
  for (std::size_t i = 0; i < std::size(kColumns); ++i) {
    keys[i] = std::string(i ? "," : "") +
              (json ? "\"" + std::string(kColumns[i]) + "\":" : std::string(kColumns[i]));
    if (!json) out += keys[i];
  }
  out += json ? "[" : "\r\n";
  long rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
    std::size_t at = 0;
    std::string_view parts[5];
    for (int i = 0; i < 5; ++i) parts[i] = take_chars(text, at, kTextWidths[i]);
    auto put_text = [&](int column, std::string_view t) {
      out += json ? keys[column] : std::string_view(column ? "," : "");
      json ? put_json_text(out, t) : put_csv_text(out, t);
    };
    auto put_num = [&](int column, double v) {
      out += json ? keys[column] : std::string_view(",");
      put_number(out, v);
    };
    if (json) out += rows ? ",\n{" : "\n{";
    put_text(0, parts[0]);
    put_num(1, sqlite3_column_int(st, 1));
    put_num(2, sqlite3_column_int(st, 2));
    for (int i = 1; i < 5; ++i) put_text(2 + i, parts[i]);
    for (int c = 3; c < 8; ++c) put_num(4 + c, sqlite3_column_double(st, c));
    out += json ? "}" : "\r\n";
    ++rows;
    file.row_done();
  }
  out += json ? (rows ? "\n]\n" : "]\n") : "";
  sqlite3_finalize(st);
}

// --- the benchmarks ---

void run_program(benchmark::State& state, const std::string& format) {
  const std::string path = sink_file("program." + format);
  std::vector<std::string> words = {"tavro",  "-C",       cost_folder().dir.path(),
                                    "export", "costs",    "--format",
                                    format,   "--output", path};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  long failed = 0;
  for (auto _ : state)
    failed += commands::run_command_line(static_cast<int>(words.size()), argv.data()) != 0;
  bench::check_work(state, failed == 0, std::to_string(failed) + " runs failed");
}

void run_raw(benchmark::State& state, const std::string& format) {
  const std::string path = sink_file("raw." + format);
  const std::string data_file = cost_folder().dir / "JOBCOST.DAT";
  for (auto _ : state) raw_export(data_file, path, format == "json");
  const std::string program_path = sink_file("program." + format);
  const std::string program = bench::file_bytes(program_path);
  bench::check_work(state, program.empty() || bench::file_bytes(path) == program,
                    "the raw writer's bytes differ from the program's");
}

void BM_ExportCsv(benchmark::State& state) { run_program(state, "csv"); }
void BM_RawCsv(benchmark::State& state) { run_raw(state, "csv"); }
void BM_ExportJson(benchmark::State& state) { run_program(state, "json"); }
void BM_RawJson(benchmark::State& state) { run_raw(state, "json"); }
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawCsv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportJson)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawJson)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both sides' bytes, compared once the program has written its file: the
// raw side may have run first in the interleaving.
std::string bytes_differ(const std::string& format) {
  const std::string program = bench::file_bytes(sink_file("program." + format));
  raw_export(cost_folder().dir / "JOBCOST.DAT", sink_file("raw." + format), format == "json");
  const std::string raw = bench::file_bytes(sink_file("raw." + format));
  if (program.empty()) return "the program wrote nothing";
  if (raw != program) return "the raw writer's bytes differ from the program's";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  bench::initialize_interleaved(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  bool over = false;
  for (const auto& [format, name, bound] :
       {std::tuple{"csv", "Csv", 1.3}, std::tuple{"json", "Json", 1.5}}) {
    const std::string differ = bytes_differ(format);
    if (!differ.empty()) reporter.wrong.emplace(std::string("BM_Raw") + name, differ);
    const std::string what = "export of 100,000 job cost records, " + std::string(format) +
                             ", vs the raw writer of the same bytes";
    over |= bench::ratio(reporter, what.c_str(), std::string("BM_Export") + name,
                         std::string("BM_Raw") + name, bound);
  }
  std::fflush(stdout);
  benchmark::Shutdown();
  sink.reset();
  folder.reset();
  return bench::exit_status(reporter) != 0 || over ? 1 : 0;
}
