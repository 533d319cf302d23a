// Posting speed and memory, with the ratios that matter printed at the end:
//  - a posting run of 100,000 transactions into 10,000 job cost records, with
//    the files durable and every commit atomic across both files, against the
//    fastest raw SQLite loop doing the same work on the same files in one
//    durable, atomic transaction (within 1.5x);
//  - the same run as one single group, to show what the commits cost;
//  - peak memory during the run against the same process idle with the same
//    files open (within 2x), measured in a fresh process.
// After each run, outside its time, the files are checked: every transaction
// posted, and the files' contents the same as after every other run, the
// program's and the raw loop's alike. A figure built on a run that fails
// this says WRONG. Each benchmark runs ten times, interleaved at random with
// the others, and the fastest run of each counts.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_sqlite.h"
#include "bench_support.h"
#include "data/app.h"
#include "platform/screen/screen.h"
#include "platform/term/headless.h"
#include "posting/posting.h"

namespace {

namespace fs = std::filesystem;

constexpr long kCosts = 10000;
constexpr long kTransactions = 100000;
constexpr const char* kFiles[] = {"JOBNAMES.DAT", "JOBCOST.DAT", "JOBTRANS.DAT"};

// This run's folder: template/ holds the files as written once, run/ a fresh
// copy of them for each run.
bench::TempDir& folder() {
  static bench::TempDir dir("posting");
  return dir;
}
std::string template_dir() { return folder() / "template"; }
std::string run_dir() { return folder() / "run"; }

// The three files opened as start-up opens them, on a headless screen.
struct Session {
  Session(const std::string& dir, bool durable) : app(scr, dir) {
    app.fs.set_durable(durable);
    for (files::RecordFile* f : app.job_files()) {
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
  fs::create_directories(template_dir());
  Session s(template_dir(), false);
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
  fs::remove_all(run_dir());
  fs::create_directories(run_dir());
  for (const char* f : kFiles) fs::copy_file(template_dir() + "/" + f, run_dir() + "/" + f);
}

// --- what a run must leave ------------------------------------------------------------

long single_number(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = bench::prepare(db, sql);
  const long n =
      sqlite3_step(st) == SQLITE_ROW ? static_cast<long>(sqlite3_column_int64(st, 0)) : -1;
  sqlite3_finalize(st);
  return n;
}

// Empty when the run in run/ posted every transaction and left the files as
// every run before it did; otherwise what is wrong. `who` names the run.
std::string end_state_wrong(const std::string& who, long posted) {
  if (posted != kTransactions)
    return "posted " + std::to_string(posted) + " of " + std::to_string(kTransactions);
  {
    bench::Db db(run_dir() + "/JOBTRANS.DAT", SQLITE_OPEN_READONLY);
    if (single_number(db.get(), "SELECT count(*) FROM record_rows") != 0)
      return "transactions left in JOBTRANS.DAT";
    if (single_number(db.get(), "SELECT count(*) FROM free_recnos") != kTransactions)
      return "not every record number of JOBTRANS.DAT is free";
    if (single_number(db.get(), "SELECT record_count FROM file_info") != 0)
      return "the record count of JOBTRANS.DAT is not 0";
  }
  {
    bench::Db db(run_dir() + "/JOBCOST.DAT", SQLITE_OPEN_READONLY);
    // Every amount is 12.25 and every quantity 1.5: the sums are exact.
    if (single_number(db.get(), "SELECT sum(ACTAMT) * 4 FROM record_rows") != 49 * kTransactions ||
        single_number(db.get(), "SELECT sum(ACTQTY) * 2 FROM record_rows") != 3 * kTransactions)
      return "the job cost records do not hold every transaction";
  }
  static bench::SameEndState same;
  return same.check(who, {run_dir() + "/JOBCOST.DAT", run_dir() + "/JOBTRANS.DAT"});
}

void run_posting(benchmark::State& state, const std::string& who,
                 const posting::Batching& batching) {
  make_template();
  std::string wrong;
  for (auto _ : state) {
    state.PauseTiming();
    fresh_copy();
    long posted = 0;
    {
      Session s(run_dir(), true);
      state.ResumeTiming();
      posted = posting::post_transactions(s.app, batching).posted;
      state.PauseTiming();
    }
    if (wrong.empty()) wrong = end_state_wrong(who, posted);
    state.ResumeTiming();
  }
  bench::check_work(state, wrong.empty(), wrong);
  state.counters["tx/s"] = benchmark::Counter(static_cast<double>(kTransactions),
                                              benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PostingRun(benchmark::State& state) {
  run_posting(state, "the posting run", posting::Batching{});
}
BENCHMARK(BM_PostingRun)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_PostingRunOneGroup(benchmark::State& state) {
  run_posting(state, "the posting run in one group",
              posting::Batching{LONG_MAX, std::chrono::hours(1)});
}
BENCHMARK(BM_PostingRunOneGroup)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// --- the raw loop -------------------------------------------------------------------

// The least a loop can do for the same end state: one statement steps the
// transactions in key order, reading the key and the three amounts; one
// UPDATE adds them into the job cost record, whose key is the transaction's
// key without its record number; the transaction is deleted and its record
// number goes on the free list; the record count is set once at the end. One
// durable transaction over both files, in the rollback journal with
// synchronous EXTRA and secure_delete FAST as the program has them, so the
// commit is atomic across the files.
long raw_loop(const std::string& dir) {
  const std::string anchor = dir + "/raw-main.db";
  long posted = 0;
  {
    bench::Db db(anchor);
    sqlite3* c = db.get();
    for (const auto& [file, schema] : {std::pair{"JOBCOST.DAT", "cost"}, {"JOBTRANS.DAT", "trn"}}) {
      sqlite3_stmt* attach = bench::prepare(c, std::string("ATTACH DATABASE ?1 AS ") + schema);
      const std::string path = dir + "/" + file;
      sqlite3_bind_text(attach, 1, path.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(attach) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(c));
      sqlite3_finalize(attach);
    }
    for (const char* schema : {"main", "cost", "trn"}) {
      bench::exec(c, std::string("PRAGMA ") + schema + ".journal_mode = DELETE");
      bench::exec(c, std::string("PRAGMA ") + schema + ".synchronous = EXTRA");
      bench::exec(c, std::string("PRAGMA ") + schema + ".secure_delete = FAST");
    }
    sqlite3_stmt* pending = bench::prepare(
        c, "SELECT recno, key_TRNDX, TPCNT, TQTY, TAMT FROM trn.record_rows ORDER BY key_TRNDX");
    sqlite3_stmt* post = bench::prepare(
        c,
        "UPDATE cost.record_rows SET PRCENT = min(PRCENT + ?1, 1.0), ACTQTY = ACTQTY + ?2, "
        "ACTAMT = ACTAMT + ?3 WHERE key_COSNDX = ?4");
    sqlite3_stmt* remove = bench::prepare(c, "DELETE FROM trn.record_rows WHERE key_TRNDX = ?1");
    sqlite3_stmt* free_number = bench::prepare(c, "INSERT INTO trn.free_recnos(recno) VALUES(?1)");
    sqlite3_stmt* count =
        bench::prepare(c, "UPDATE trn.file_info SET record_count = record_count - ?1 WHERE id = 1");
    bench::exec(c, "BEGIN");
    while (sqlite3_step(pending) == SQLITE_ROW) {
      // Copied out before the writes, which may move the page the row was read from.
      const sqlite3_int64 recno = sqlite3_column_int64(pending, 0);
      char key[32];
      const int key_bytes = sqlite3_column_bytes(pending, 1);
      if (key_bytes < 4 || key_bytes > static_cast<int>(sizeof key))
        throw std::runtime_error("key");
      std::memcpy(key, sqlite3_column_blob(pending, 1), static_cast<std::size_t>(key_bytes));
      for (int i = 0; i < 3; ++i)
        sqlite3_bind_double(post, i + 1, sqlite3_column_double(pending, i + 2));
      sqlite3_bind_blob(post, 4, key, key_bytes - 4, SQLITE_STATIC);
      sqlite3_step(post);
      sqlite3_reset(post);
      if (sqlite3_changes(c) != 1) continue;  // no job cost record: it stays pending
      sqlite3_bind_blob(remove, 1, key, key_bytes, SQLITE_STATIC);
      sqlite3_step(remove);
      sqlite3_reset(remove);
      sqlite3_bind_int64(free_number, 1, recno);
      sqlite3_step(free_number);
      sqlite3_reset(free_number);
      ++posted;
    }
    sqlite3_bind_int64(count, 1, posted);
    sqlite3_step(count);
    bench::exec(c, "COMMIT");
    for (sqlite3_stmt* st : {pending, post, remove, free_number, count}) sqlite3_finalize(st);
  }
  fs::remove(anchor);
  return posted;
}

void BM_RawSqliteLoop(benchmark::State& state) {
  make_template();
  std::string wrong;
  for (auto _ : state) {
    state.PauseTiming();
    fresh_copy();
    state.ResumeTiming();
    const long posted = raw_loop(run_dir());
    state.PauseTiming();
    if (wrong.empty()) wrong = end_state_wrong("the raw loop", posted);
    state.ResumeTiming();
  }
  bench::check_work(state, wrong.empty(), wrong);
  state.counters["tx/s"] = benchmark::Counter(static_cast<double>(kTransactions),
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RawSqliteLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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
  long idle_kb = 0, peak_kb = 0, posted = -1;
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
    const std::string arg = "--memory-child=" + run_dir();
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

void print_memory(const char* self) {
  const Memory m = measure_memory(self);
  std::string wrong;
  if (m.idle_kb <= 0 || m.posted < 0) {
    wrong = "the measuring process reported nothing";
  } else if (m.posted != kTransactions) {
    wrong = "posted " + std::to_string(m.posted) + " of " + std::to_string(kTransactions);
  }
  const double x = m.idle_kb > 0 ? static_cast<double>(m.peak_kb) / m.idle_kb : 0;
  bench::judge("peak memory during the run vs idle with the files open", x, 2.0, wrong,
               "[idle " + std::to_string(m.idle_kb) + " kB, peak " + std::to_string(m.peak_kb) +
                   " kB, " + std::to_string(m.posted) + " posted]");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string child = "--memory-child=";
  if (argc == 2 && std::strncmp(argv[1], child.c_str(), child.size()) == 0)
    return memory_child(argv[1] + child.size());
  bench::initialize_interleaved(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  bench::ratio(reporter, "posting run vs raw SQLite loop (both durable and atomic)",
               "BM_PostingRun", "BM_RawSqliteLoop", 1.5);
  bench::ratio(reporter, "posting run as one group vs raw SQLite loop", "BM_PostingRunOneGroup",
               "BM_RawSqliteLoop", 1.5);
  print_memory("/proc/self/exe");
  std::fflush(stdout);
  benchmark::Shutdown();
  return bench::exit_status(reporter);
}
