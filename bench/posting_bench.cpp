// Posting speed and memory, with the ratios that matter printed at the end:
//  - a posting run of 100,000 transactions into 10,000 job cost records, with
//    the files durable and every commit atomic across both files, against a
//    minimal raw SQLite loop doing the same read, update and delete on the
//    same files in one transaction with the same durability (within 1.5x);
//  - the same run as one single group, to show what the commits cost;
//  - peak memory during the run against the same process idle with the same
//    files open (within 2x), measured in a fresh process.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "data/app.h"
#include "platform/screen/screen.h"
#include "platform/term/headless.h"
#include "posting/posting.h"

namespace {

namespace fs = std::filesystem;

constexpr long kCosts = 10000;
constexpr long kTransactions = 100000;

const std::string kTemplate = "/tmp/tavro-bench-posting-template";
const std::string kWork = "/tmp/tavro-bench-posting-run";

// The three files opened as start-up opens them, on a headless screen.
struct Session {
  Session(const std::string& dir, bool durable) : app(scr, dir) {
    app.fs.set_durable(durable);
    for (files::RecordFile* f : {&app.JOBNAMES, &app.JOBCOST, &app.JOBTRANS}) {
      f->open();
      if (app.fs.error_code() == 2) f->create();
    }
  }
  term::Headless term;
  screen::Screen scr{term};
  data::App app;
};

// 10,000 job cost records (250 jobs of 40) and 100,000 transactions spread
// over them by a fixed sequence, written once and copied for each run.
void make_template() {
  static bool made = false;
  if (made) return;
  fs::remove_all(kTemplate);
  fs::create_directories(kTemplate);
  Session s(kTemplate, false);
  data::App& app = s.app;
  const char* types[] = {"E", "L", "M", "S"};
  auto key = [&](long n, auto& rec_job, int16_t& item, int16_t& sub, auto& type) {
    char job[16];
    std::snprintf(job, sizeof job, "J%04ld", n / 40);
    rec_job = job;
    item = static_cast<int16_t>((n / 4) % 10 + 1);
    sub = 1;
    type = types[n % 4];
  };
  files::Group group(app.fs);
  for (long n = 0; n < kCosts; ++n) {
    app.JOBCOST.blank();
    key(n, app.COS.JOBNO, app.COS.ITEM, app.COS.SUB, app.COS.TYPE);
    app.COS.DESCR = "COST ITEM";
    app.JOBCOST.add();
  }
  unsigned long x = 12345;
  for (long n = 0; n < kTransactions; ++n) {
    x = x * 6364136223846793005UL + 1442695040888963407UL;
    app.JOBTRANS.blank();
    key(static_cast<long>((x >> 33) % kCosts), app.TRN.TJOBNO, app.TRN.TITEM, app.TRN.TSUB,
        app.TRN.TTYPE);
    app.TRN.TREF = "REF";
    app.TRN.TPCNT = 0.0625;
    app.TRN.TQTY = 1.5;
    app.TRN.TAMT = 12.25;
    app.JOBTRANS.add();
  }
  group.commit();
  made = true;
}

void fresh_copy() {
  fs::remove_all(kWork);
  fs::create_directories(kWork);
  for (const char* f : {"JOBNAMES.DAT", "JOBCOST.DAT", "JOBTRANS.DAT"})
    fs::copy_file(kTemplate + "/" + f, kWork + "/" + f);
}

void run_posting(benchmark::State& state, const posting::Batching& batching) {
  make_template();
  long posted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fresh_copy();
    {
      Session s(kWork, true);
      state.ResumeTiming();
      posted = posting::post_transactions(s.app, batching).posted;
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  if (posted != kTransactions) state.SkipWithError("not every transaction was posted");
  state.counters["tx/s"] = benchmark::Counter(static_cast<double>(kTransactions),
                                              benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PostingRun(benchmark::State& state) { run_posting(state, posting::Batching{}); }
BENCHMARK(BM_PostingRun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PostingRunOneGroup(benchmark::State& state) {
  run_posting(state, posting::Batching{LONG_MAX, std::chrono::hours(1)});
}
BENCHMARK(BM_PostingRunOneGroup)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// --- the raw loop -------------------------------------------------------------------

void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error(sql + ": " + msg);
  }
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
  return st;
}

// The least a loop can do: take the first transaction in key order, read its
// job cost record, rewrite it, delete the transaction. The job cost key is the
// transaction's key without its record number. One durable transaction over
// both files (rollback journal, so the commit is atomic across them).
long raw_loop(const std::string& dir) {
  const std::string anchor = dir + "/raw-main.db";
  sqlite3* db = nullptr;
  sqlite3_open_v2(anchor.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  exec(db, "ATTACH '" + dir + "/JOBCOST.DAT' AS cost");
  exec(db, "ATTACH '" + dir + "/JOBTRANS.DAT' AS trn");
  for (const char* schema : {"main", "cost", "trn"}) {
    exec(db, std::string("PRAGMA ") + schema + ".journal_mode = DELETE");
    exec(db, std::string("PRAGMA ") + schema + ".synchronous = EXTRA");
  }
  sqlite3_stmt* first = prepare(
      db, "SELECT key_TRNDX, TPCNT, TQTY, TAMT FROM trn.record_rows ORDER BY key_TRNDX LIMIT 1");
  sqlite3_stmt* read =
      prepare(db, "SELECT PRCENT, ACTQTY, ACTAMT FROM cost.record_rows WHERE key_COSNDX = ?1");
  sqlite3_stmt* update = prepare(
      db, "UPDATE cost.record_rows SET PRCENT = ?1, ACTQTY = ?2, ACTAMT = ?3 WHERE key_COSNDX = ?4");
  sqlite3_stmt* remove = prepare(db, "DELETE FROM trn.record_rows WHERE key_TRNDX = ?1");
  long posted = 0;
  exec(db, "BEGIN");
  while (sqlite3_step(first) == SQLITE_ROW) {
    const std::string trn_key(static_cast<const char*>(sqlite3_column_blob(first, 0)),
                              static_cast<size_t>(sqlite3_column_bytes(first, 0)));
    const double pcnt = sqlite3_column_double(first, 1), qty = sqlite3_column_double(first, 2),
                 amt = sqlite3_column_double(first, 3);
    sqlite3_reset(first);
    const std::string cost_key = trn_key.substr(0, trn_key.size() - 4);
    sqlite3_bind_blob(read, 1, cost_key.data(), static_cast<int>(cost_key.size()), SQLITE_STATIC);
    if (sqlite3_step(read) == SQLITE_ROW) {
      double prcent = sqlite3_column_double(read, 0) + pcnt;
      if (prcent > 1) prcent = 1;
      sqlite3_bind_double(update, 1, prcent);
      sqlite3_bind_double(update, 2, sqlite3_column_double(read, 1) + qty);
      sqlite3_bind_double(update, 3, sqlite3_column_double(read, 2) + amt);
      sqlite3_bind_blob(update, 4, cost_key.data(), static_cast<int>(cost_key.size()),
                        SQLITE_STATIC);
      sqlite3_step(update);
      sqlite3_reset(update);
      ++posted;
    }
    sqlite3_reset(read);
    sqlite3_bind_blob(remove, 1, trn_key.data(), static_cast<int>(trn_key.size()), SQLITE_STATIC);
    sqlite3_step(remove);
    sqlite3_reset(remove);
  }
  sqlite3_reset(first);
  exec(db, "COMMIT");
  for (sqlite3_stmt* st : {first, read, update, remove}) sqlite3_finalize(st);
  sqlite3_close_v2(db);
  fs::remove(anchor);
  return posted;
}

void BM_RawSqliteLoop(benchmark::State& state) {
  make_template();
  long posted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fresh_copy();
    state.ResumeTiming();
    posted = raw_loop(kWork);
  }
  if (posted != kTransactions) state.SkipWithError("not every transaction was posted");
  state.counters["tx/s"] = benchmark::Counter(static_cast<double>(kTransactions),
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RawSqliteLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// --- memory -------------------------------------------------------------------------

// kB of a line of /proc/self/status ("VmRSS", "VmHWM").
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  return 0;
}

// In a fresh process (this program run again with --memory-child): open the
// files, take the resident size, post, take the peak resident size.
int memory_child(const std::string& dir) {
  Session s(dir, true);
  s.app.JOBCOST.records();
  s.app.JOBTRANS.records();
  const long idle = status_kb("VmRSS");
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const long posted = posting::post_transactions(s.app).posted;
  const long peak = status_kb("VmHWM");
  std::printf("%ld %ld %ld\n", idle, peak, posted);
  return 0;
}

struct Memory {
  long idle_kb = 0, peak_kb = 0, posted = 0;
};

Memory measure_memory(const char* self) {
  make_template();
  fresh_copy();
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    const std::string arg = "--memory-child=" + kWork;
    execl(self, self, arg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char buf[128] = {};
  ssize_t n = read(out[0], buf, sizeof buf - 1);
  close(out[0]);
  waitpid(pid, nullptr, 0);
  Memory m;
  if (n > 0) std::sscanf(buf, "%ld %ld %ld", &m.idle_kb, &m.peak_kb, &m.posted);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string child = "--memory-child=";
  if (argc == 2 && std::strncmp(argv[1], child.c_str(), child.size()) == 0)
    return memory_child(argv[1] + child.size());
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  bench::ratio(reporter, "posting run vs raw SQLite loop (both durable and atomic)",
               "BM_PostingRun", "BM_RawSqliteLoop", 1.5);
  bench::ratio(reporter, "posting run as one group vs raw SQLite loop", "BM_PostingRunOneGroup",
               "BM_RawSqliteLoop", 1.5);
  const Memory m = measure_memory("/proc/self/exe");
  if (m.idle_kb > 0) {
    const double x = static_cast<double>(m.peak_kb) / static_cast<double>(m.idle_kb);
    std::printf("%-62s %6.2fx (bound 2.0x) %s   [idle %ld kB, peak %ld kB, %ld posted]\n",
                "peak memory during the run vs idle with the files open", x, x <= 2 ? "ok" : "OVER",
                m.idle_kb, m.peak_kb, m.posted);
  }
  std::fflush(stdout);
  fs::remove_all(kWork);
  fs::remove_all(kTemplate);
  benchmark::Shutdown();
  return 0;
}
