// Importing 1,000,000 job cost records from a CSV file, side by side: the
// command as a user runs it (`tavro import costs`, run in a child process
// as main runs it, every row checked as the forms check it, all rows in one
// group) against the sqlite3 shell's `.import` of the same file into a table
// of the same columns, whose CHECK constraints and foreign key make the same
// checks (the job on file, the key unique, the fields within their widths
// and pictures, the type one of E L M S), in one transaction, durable.
//
// Two bounds: the time within 1.5x of the shell's; the memory of the import
// (its peak resident set, the child's ru_maxrss) at most twice the program's
// idle memory (the same command importing a CSV of the header alone, in the
// same folder) plus a fixed 16 MB for the file layer's page caches and the
// reader's buffers, however many rows the CSV holds.
//
// After each run, outside its time, its work is checked: the file holds one
// record per row. Each benchmark runs three times, interleaved at random
// with the other, and the fastest run of each counts; the memory figure is
// the largest peak of the runs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_sqlite.h"
#include "bench_support.h"
#include "commands/commands.h"

namespace {

namespace fs = std::filesystem;

constexpr long kCosts = 1000000;
constexpr long kJobs = 1000;  // each of 250 items by 4 types
constexpr double kFixedBufferMb = 16;

bench::TempDir& folder() {
  static bench::TempDir dir("import");
  return dir;
}
std::string jobs_dir() { return folder() / "jobs"; }  // JOBNAMES.DAT alone
std::string run_dir() { return folder() / "run"; }
std::string costs_csv() { return folder() / "costs.csv"; }
std::string header_csv() { return folder() / "header.csv"; }
std::string jobs_csv() { return folder() / "jobs.csv"; }

constexpr const char* kHeader =
    "JOBNO,ITEM,SUB,TYPE,NAME,DESCR,UNIT,ESTQTY,ESTAMT,PRCENT,ACTQTY,ACTAMT";

// What a child process took: its status, its wall time, its peak memory.
struct ChildRun {
  int status = -1;
  double seconds = 0;
  long peak_kb = 0;
};

// Runs `child` in a process of its own, stdout and stderr to /dev/null.
template <class Child>
ChildRun in_child(Child child) {
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
    _exit(child());
  }
  int raw = 0;
  rusage usage{};
  wait4(pid, &raw, 0, &usage);
  ChildRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.peak_kb = usage.ru_maxrss;
  return run;
}

// The command line run as main runs it.
ChildRun tavro(std::vector<std::string> words) {
  return in_child([&] {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return commands::run_command_line(static_cast<int>(words.size()), argv.data());
  });
}

ChildRun tavro_import(const std::string& csv) {
  return tavro({"tavro", "-C", run_dir(), "--quiet", "import", "costs", csv});
}

// The sqlite3 shell's .import, after the schema.
ChildRun sqlite_import() {
  const std::string db = run_dir() + "/costs.db";
  return in_child([&] {
    execlp("sqlite3", "sqlite3", db.c_str(), "PRAGMA foreign_keys = ON",
           (".import --csv --skip 1 " + costs_csv() + " costs").c_str(), nullptr);
    return 127;
  });
}

// The forms' checks as the table's: text within the record's widths, the
// job number in capitals, ITEM and SUB whole in 1..999, the estimates
// within their pictures and the amount not 0.
constexpr const char* kSchema = R"(
CREATE TABLE jobs(
  JOBNO TEXT PRIMARY KEY CHECK (length(JOBNO) BETWEEN 1 AND 5 AND JOBNO = upper(JOBNO)),
  NAME TEXT NOT NULL CHECK (length(NAME) BETWEEN 1 AND 20),
  OWNER TEXT CHECK (length(OWNER) <= 25));
CREATE TABLE costs(
  JOBNO TEXT NOT NULL REFERENCES jobs(JOBNO)
    CHECK (length(JOBNO) BETWEEN 1 AND 5 AND JOBNO = upper(JOBNO)),
  ITEM INTEGER NOT NULL CHECK (typeof(ITEM) = 'integer' AND ITEM BETWEEN 1 AND 999),
  SUB INTEGER NOT NULL CHECK (typeof(SUB) = 'integer' AND SUB BETWEEN 1 AND 999),
  TYPE TEXT NOT NULL CHECK (TYPE IN ('E', 'L', 'M', 'S')),
  NAME TEXT CHECK (length(NAME) <= 20),
  DESCR TEXT NOT NULL CHECK (length(DESCR) BETWEEN 1 AND 18),
  UNIT TEXT CHECK (length(UNIT) <= 2),
  ESTQTY REAL CHECK (ESTQTY >= 0 AND ESTQTY < 1e7),
  ESTAMT REAL NOT NULL CHECK (ESTAMT > 0 AND ESTAMT < 1e9),
  PRCENT REAL, ACTQTY REAL, ACTAMT REAL,
  UNIQUE (JOBNO, ITEM, SUB, TYPE));
)";

std::string job_number(long n) {
  char text[8];
  std::snprintf(text, sizeof text, "J%04ld", n);
  return text;
}

// The CSVs: the jobs, the header alone, and 1,000,000 cost rows in key
// order, as export writes them.
void write_csvs() {
  std::FILE* jobs = std::fopen(jobs_csv().c_str(), "w");
  std::fprintf(jobs, "JOBNO,NAME,OWNER\n");
  for (long j = 0; j < kJobs; ++j)
    std::fprintf(jobs, "%s,JOB %ld,OWNER %ld\n", job_number(j).c_str(), j, j % 7);
  std::fclose(jobs);
  std::FILE* header = std::fopen(header_csv().c_str(), "w");
  std::fprintf(header, "%s\n", kHeader);
  std::fclose(header);
  std::FILE* costs = std::fopen(costs_csv().c_str(), "w");
  std::fprintf(costs, "%s\n", kHeader);
  const char* types = "ELMS";
  for (long n = 0; n < kCosts; ++n) {
    std::fprintf(costs, "%s,%ld,1,%c,,COST ITEM %ld,HR,%ld.5,%ld.25,,,\n",
                 job_number(n / (kCosts / kJobs)).c_str(), (n / 4) % 250 + 1, types[n % 4],
                 n % 1000, n % 100, 1 + n % 10000);
  }
  std::fclose(costs);
}

// jobs/ holds the jobs, imported by the command (and the sqlite side's
// jobs table); made once.
void make_folders() {
  static bool made = false;
  if (made) return;
  write_csvs();
  fs::create_directories(jobs_dir());
  const ChildRun jobs =
      tavro({"tavro", "-C", jobs_dir(), "--quiet", "import", "jobs", "--create", jobs_csv()});
  if (jobs.status != 0) throw std::runtime_error("the jobs could not be imported");
  bench::Db db(jobs_dir() + "/costs.db");
  bench::exec(db.get(), kSchema);
  bench::exec(db.get(), "BEGIN");
  for (long j = 0; j < kJobs; ++j) {
    bench::exec(db.get(), "INSERT INTO jobs VALUES ('" + job_number(j) + "', 'JOB', '')");
  }
  bench::exec(db.get(), "COMMIT");
  made = true;
}

void fresh_run_dir() {
  fs::remove_all(run_dir());
  fs::copy(jobs_dir(), run_dir());
}

long rows_in(const std::string& file, const char* table) {
  bench::Db db(file, SQLITE_OPEN_READONLY);
  sqlite3_stmt* st = bench::prepare(db.get(), std::string("SELECT count(*) FROM ") + table);
  const long n = sqlite3_step(st) == SQLITE_ROW ? long(sqlite3_column_int64(st, 0)) : -1;
  sqlite3_finalize(st);
  return n;
}

long& idle_peak_kb() {
  static long kb = 0;
  return kb;
}
long& import_peak_kb() {
  static long kb = 0;
  return kb;
}

// Runs `side` on a fresh copy of jobs/, times it by its child's wall time,
// and keeps the first fault found in its work.
template <class Side>
void time_side(benchmark::State& state, Side side) {
  make_folders();
  std::string wrong;
  for (auto _ : state) {
    fresh_run_dir();
    const ChildRun run = side();
    state.SetIterationTime(run.seconds);
    const std::string w = run.status != 0 ? "status " + std::to_string(run.status) : "";
    if (wrong.empty()) wrong = w;
  }
  bench::check_work(state, wrong.empty(), wrong);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kCosts),
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void BM_TavroImport(benchmark::State& state) {
  std::string wrong;
  time_side(state, [&] {
    const ChildRun idle = tavro_import(header_csv());
    if (idle.status != 0) return idle;
    idle_peak_kb() = std::max(idle_peak_kb(), idle.peak_kb);
    ChildRun run = tavro_import(costs_csv());
    import_peak_kb() = std::max(import_peak_kb(), run.peak_kb);
    if (run.status == 0 && rows_in(run_dir() + "/JOBCOST.DAT", "record_rows") != kCosts)
      run.status = -2;
    return run;
  });
}
BENCHMARK(BM_TavroImport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_SqliteShellImport(benchmark::State& state) {
  time_side(state, [] {
    ChildRun run = sqlite_import();
    if (run.status == 0 && rows_in(run_dir() + "/costs.db", "costs") != kCosts) run.status = -2;
    return run;
  });
}
BENCHMARK(BM_SqliteShellImport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The peak memory against its bound, when the import ran.
void judge_memory() {
  if (import_peak_kb() == 0 || idle_peak_kb() == 0) return;
  const double idle_mb = double(idle_peak_kb()) / 1024;
  const double peak_mb = double(import_peak_kb()) / 1024;
  const double bound = 2 + kFixedBufferMb / idle_mb;
  char note[96];
  std::snprintf(note, sizeof note, "peak %.1f MB, idle %.1f MB, bound 2 x idle + %.0f MB", peak_mb,
                idle_mb, kFixedBufferMb);
  bench::judge("import of 1,000,000 rows: peak memory vs idle", peak_mb / idle_mb, bound, "", note);
}

}  // namespace

int main(int argc, char** argv) {
  bench::initialize_interleaved(&argc, argv, 3);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  bench::ratio(reporter, "import of 1,000,000 cost rows vs sqlite3 .import with the checks",
               "BM_TavroImport", "BM_SqliteShellImport", 1.5);
  judge_memory();
  std::fflush(stdout);
  benchmark::Shutdown();
  return bench::exit_status(reporter);
}
