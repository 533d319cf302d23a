// Posting speed and memory, with the ratios that matter printed at the end:
//  - a posting run of 100,000 transactions into 10,000 job cost records,
//    journaled in JOBPOST.DAT, with the files durable and every commit atomic
//    across the files, against the fastest raw SQLite loop that leaves the
//    same four files in one durable, atomic transaction and deletes the
//    posted transactions by one DELETE per key range (within 1.3x);
//  - the same run as one single group against the fastest raw loop that
//    deletes them by one DELETE of the whole table, as it may when every
//    pending transaction is posted (within 1.2x);
//    each raw loop runs with one journal row per INSERT and with 32, and with
//    SQLite's own page cache (about 2 MB, the program's) and with 64 MiB; the
//    fastest counts, and the figure says how it ran;
//  - peak memory during the run against the same process idle with the same
//    files open (within 2x), measured in a fresh process;
//  - for the record: the run against the run as it was before the journal
//    (for each transaction: read it, read its job cost record, rewrite that
//    and delete the transaction; no journal), against the raw loop that
//    deletes the posted transactions row by row, 4,096 at a time, and
//    Debian's `ledger` balancing the same 100,000 postings (`ledger -f FILE
//    bal`, a journal file written from the same transactions, its balance
//    checked), when it is installed.
// After each run, outside its time, the files are checked: every transaction
// posted and journaled, and the files' contents the same as after every
// other run, the program's and the raw loop's alike (the run before the
// journal writes no JOBPOST.DAT: the other three files are compared for it).
// A figure built on a run that fails this says WRONG. Each benchmark runs ten
// times, interleaved at random with the others, and the fastest run of each
// counts.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_sqlite.h"
#include "bench_support.h"
#include "data/app.h"
#include "platform/screen/screen.h"
#include "platform/term/headless.h"
#include "posting/posting.h"
#include "posting_before.h"
#include "posting_book.h"
#include "posting_ledger.h"
#include "posting_raw.h"

namespace {

namespace fs = std::filesystem;

constexpr long kCosts = 10000;
constexpr long kTransactions = 100000;
constexpr const char* kFiles[] = {"JOBNAMES.DAT", "JOBCOST.DAT", "JOBTRANS.DAT", "JOBPOST.DAT"};
// The files every side leaves the same, and the journal, which the run before
// it does not write.
const std::vector<std::string> kJobFiles = {"JOBNAMES.DAT", "JOBCOST.DAT", "JOBTRANS.DAT"};
const std::vector<std::string> kJournal = {"JOBPOST.DAT"};

// This run's folder: template/ holds the files as written once, run/ a fresh
// copy of them for each run.
bench::TempDir& folder() {
  static bench::TempDir dir("posting");
  return dir;
}
std::string template_dir() { return folder() / "template"; }
std::string run_dir() { return folder() / "run"; }

// Every run starts at the same moment, so that the journal's POSTED is the
// same in all of them: 15 January 2026, noon, local time.
std::chrono::system_clock::time_point run_moment() {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 0;
  tm.tm_mday = 15;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// The moment as the posting run writes it in POSTED (or as `format` says).
std::string moment_text(const char* format = "%Y-%m-%d %H:%M:%S") {
  const std::time_t t = std::chrono::system_clock::to_time_t(run_moment());
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

// The four files opened as start-up opens them, on a headless screen.
struct Session {
  Session(const std::string& dir, bool durable) : app(scr, dir) {
    app.clock = [] { return run_moment(); };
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
// over them by a fixed sequence, and an empty journal, written once and
// copied for each run.
void make_template() {
  static bool made = false;
  if (made) return;
  fs::create_directories(template_dir());
  Session s(template_dir(), false);
  data::App& app = s.app;
  bench::write_pending(app, kCosts, kTransactions);
  made = true;
}

void fresh_copy() {
  fs::remove_all(run_dir());
  fs::create_directories(run_dir());
  for (const char* f : kFiles) fs::copy_file(template_dir() + "/" + f, run_dir() + "/" + f);
}

std::vector<std::string> in_run_dir(const std::vector<std::string>& names) {
  std::vector<std::string> paths;
  for (const std::string& n : names) paths.push_back(run_dir() + "/" + n);
  return paths;
}

// --- what a run must leave ------------------------------------------------------------

long single_number(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = bench::prepare(db, sql);
  const long n =
      sqlite3_step(st) == SQLITE_ROW ? static_cast<long>(sqlite3_column_int64(st, 0)) : -1;
  sqlite3_finalize(st);
  return n;
}

// Empty when JOBPOST.DAT in run/ holds one record per transaction of one
// run; otherwise what is wrong.
std::string journal_wrong() {
  bench::Db db(run_dir() + "/JOBPOST.DAT", SQLITE_OPEN_READONLY);
  sqlite3* c = db.get();
  if (single_number(c, "SELECT count(*) FROM record_rows") != kTransactions)
    return "JOBPOST.DAT does not hold one record per transaction";
  if (single_number(c, "SELECT record_count FROM file_info") != kTransactions ||
      single_number(c, "SELECT highest_recno FROM file_info") != kTransactions)
    return "the record count or highest record number of JOBPOST.DAT is wrong";
  if (single_number(c, "SELECT highest_run FROM file_info") != 1 ||
      single_number(c, "SELECT count(*) FROM record_rows WHERE RUN <> 1") != 0)
    return "JOBPOST.DAT does not hold one run numbered 1";
  if (single_number(c, "SELECT sum(AMTAFT - AMTBEF) * 4 FROM record_rows") != 49 * kTransactions)
    return "the journal's figures before and after do not add up to the transactions";
  return "";
}

// Empty when the run in run/ posted every transaction and left the files as
// every run before it did; otherwise what is wrong. `who` names the run;
// `journaled`: it wrote JOBPOST.DAT, which is then checked too.
std::string end_state_wrong(const std::string& who, long posted, bool journaled) {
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
  if (journaled) {
    const std::string wrong = journal_wrong();
    if (!wrong.empty()) return wrong;
  }
  static bench::SameEndState same_files, same_journal;
  std::string wrong = same_files.check(who, in_run_dir(kJobFiles));
  if (wrong.empty() && journaled) wrong = same_journal.check(who, in_run_dir(kJournal));
  return wrong;
}

// Times `post` (which returns the number posted) on a fresh copy of the
// files, ten times over, and checks what each run left.
template <class Post>
void time_runs(benchmark::State& state, const std::string& who, bool journaled, Post post) {
  make_template();
  std::string wrong;
  for (auto _ : state) {
    state.PauseTiming();
    fresh_copy();
    const long posted = post(state);
    if (wrong.empty()) wrong = end_state_wrong(who, posted, journaled);
    state.ResumeTiming();
  }
  bench::check_work(state, wrong.empty(), wrong);
  state.counters["tx/s"] = benchmark::Counter(static_cast<double>(kTransactions),
                                              benchmark::Counter::kIsIterationInvariantRate);
}

// A run through the program's files: opened outside the time, posted inside it.
template <class Run>
void time_program(benchmark::State& state, const std::string& who, bool journaled, Run run) {
  time_runs(state, who, journaled, [&](benchmark::State& st) {
    Session s(run_dir(), true);
    st.ResumeTiming();
    const long posted = run(s.app);
    st.PauseTiming();
    return posted;
  });
}

void BM_PostingRun(benchmark::State& state) {
  time_program(state, "the posting run", true,
               [](data::App& app) { return posting::post_transactions(app).posted; });
}
BENCHMARK(BM_PostingRun)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_PostingRunOneGroup(benchmark::State& state) {
  time_program(state, "the posting run in one group", true, [](data::App& app) {
    return posting::post_transactions(app, posting::Batching{LONG_MAX, std::chrono::hours(1)})
        .posted;
  });
}
BENCHMARK(BM_PostingRunOneGroup)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_PostingRunBefore(benchmark::State& state) {
  time_program(state, "the posting run before the journal", false,
               [](data::App& app) { return before::post_transactions(app); });
}
BENCHMARK(BM_PostingRunBefore)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Args: journal rows per INSERT; how the posted transactions are deleted
// (raw_posting::Deletion); each file's page cache in KiB, 0 for SQLite's own.
void BM_RawSqliteLoop(benchmark::State& state) {
  const raw_posting::Options options{static_cast<int>(state.range(0)),
                                     static_cast<raw_posting::Deletion>(state.range(1)),
                                     static_cast<long>(state.range(2))};
  time_runs(state, "the raw loop", true, [&options](benchmark::State& st) {
    raw_posting::Loop loop(run_dir(), moment_text(), options);
    st.ResumeTiming();
    const long posted = loop.run();
    st.PauseTiming();
    return posted;
  });
}
constexpr long kLargeCacheKib = 64 * 1024;
BENCHMARK(BM_RawSqliteLoop)
    ->ArgsProduct({{1, 32}, {0, 1, 2}, {0, kLargeCacheKib}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The raw loops of one way of deleting, each rows-per-INSERT and cache.
std::vector<std::string> raw_loops(raw_posting::Deletion deletion) {
  std::vector<std::string> names;
  for (int rows : {1, 32})
    for (long cache : {0L, kLargeCacheKib})
      names.push_back("BM_RawSqliteLoop/" + std::to_string(rows) + "/" +
                      std::to_string(static_cast<int>(deletion)) + "/" + std::to_string(cache));
  return names;
}

// The fastest of the raw loops that ran (any that went wrong counts, so that
// the figures built on it say so).
std::string fastest_of(const bench::RatioReporter& r, const std::vector<std::string>& names) {
  std::string fastest;
  for (const std::string& name : names) {
    if (r.wrong.count(name)) return name;
    const auto t = r.seconds.find(name);
    if (t != r.seconds.end() && (fastest.empty() || t->second < r.seconds.at(fastest)))
      fastest = name;
  }
  return fastest.empty() ? names.front() : fastest;
}

// "32 rows per INSERT, 64 MiB cache": how a raw loop of raw_loops() ran.
std::string raw_setting(const std::string& name) {
  int rows = 0, deletion = 0;
  long cache = 0;
  std::sscanf(name.c_str(), "BM_RawSqliteLoop/%d/%d/%ld", &rows, &deletion, &cache);
  return std::to_string(rows) + (rows == 1 ? " row" : " rows") + " per INSERT, " +
         (cache ? std::to_string(cache / 1024) + " MiB cache" : "SQLite's own 2 MB cache");
}

// The program's side against the fastest raw loop of one way of deleting,
// with how that loop ran; the program runs with its own 2 MB page cache.
void against_raw(const bench::RatioReporter& r, const char* what, const std::string& program,
                 raw_posting::Deletion deletion, double bound) {
  const std::string raw = fastest_of(r, raw_loops(deletion));
  std::string wrong;
  for (const std::string* side : {&program, &raw}) {
    const auto w = r.wrong.find(*side);
    if (w != r.wrong.end()) wrong += (wrong.empty() ? "" : "; ") + *side + ": " + w->second;
  }
  const auto p = r.seconds.find(program), q = r.seconds.find(raw);
  if ((p == r.seconds.end() || q == r.seconds.end()) && wrong.empty()) return;
  const bool timed = p != r.seconds.end() && q != r.seconds.end();
  const std::string note = timed ? "[raw: " + raw_setting(raw) + "; " +
                                       std::to_string(std::lround(q->second * 1e3)) + " ms vs " +
                                       std::to_string(std::lround(p->second * 1e3)) +
                                       " ms, the program on its own 2 MB cache]"
                                 : "";
  bench::judge(what, timed ? p->second / q->second : 0.0, bound, wrong, note);
}

// --- ledger, for the record -----------------------------------------------------------

// Registered by main when ledger is installed.
void BM_LedgerBalance(benchmark::State& state, const std::string& ledger) {
  make_template();
  const std::string journal = folder() / "postings.ledger";
  const long long cents =
      ledger_ref::write_journal(template_dir() + "/JOBTRANS.DAT", journal, moment_text("%Y/%m/%d"));
  std::string wrong;
  for (auto _ : state) {
    const ledger_ref::Balance b = ledger_ref::run_balance(ledger, journal);
    state.PauseTiming();
    if (wrong.empty()) wrong = ledger_ref::balance_wrong(b, cents);
    state.ResumeTiming();
  }
  bench::check_work(state, wrong.empty(), wrong);
  state.counters["tx/s"] = benchmark::Counter(static_cast<double>(kTransactions),
                                              benchmark::Counter::kIsIterationInvariantRate);
}

// Prints one side against another without a bound: a figure for the record.
void for_the_record(const bench::RatioReporter& r, const char* what, const std::string& one,
                    const std::string& other) {
  for (const std::string* side : {&one, &other}) {
    const auto w = r.wrong.find(*side);
    if (w == r.wrong.end()) continue;
    std::printf("%-62s       - WRONG: %s: %s\n", what, side->c_str(), w->second.c_str());
    bench::any_wrong() = true;
    return;
  }
  const auto a = r.seconds.find(one), b = r.seconds.find(other);
  if (a == r.seconds.end() || b == r.seconds.end()) return;
  std::printf("%-62s %6.2fx (for the record, no bound)   [%.0f ms, %.0f ms]\n", what,
              a->second / b->second, a->second * 1e3, b->second * 1e3);
}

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
  for (files::RecordFile* f : s.app.job_files()) f->records();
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
  const std::string ledger = ledger_ref::find_ledger();
  if (!ledger.empty()) {
    benchmark::RegisterBenchmark("BM_LedgerBalance", BM_LedgerBalance, ledger)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
  }
  bench::initialize_interleaved(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  against_raw(reporter, "posting run vs raw loop, one DELETE per key range", "BM_PostingRun",
              raw_posting::Deletion::ByKeyRange, 1.3);
  against_raw(reporter, "posting run as one group vs raw loop, whole-table DELETE",
              "BM_PostingRunOneGroup", raw_posting::Deletion::WholeTable, 1.2);
  print_memory("/proc/self/exe");
  std::printf("\nFor the record (no bound):\n");
  for_the_record(reporter, "posting run with its journal vs the run before, without one",
                 "BM_PostingRun", "BM_PostingRunBefore");
  for_the_record(reporter, "posting run vs raw loop deleting 4,096 at a time, row by row",
                 "BM_PostingRun",
                 fastest_of(reporter, raw_loops(raw_posting::Deletion::InStretches)));
  if (ledger.empty()) {
    std::printf("%-62s       - (ledger is not installed: apt-get install -y ledger)\n",
                "ledger -f FILE bal over the same postings vs the posting run");
  } else {
    for_the_record(reporter, "ledger -f FILE bal over the same postings vs the posting run",
                   "BM_LedgerBalance", "BM_PostingRun");
  }
  std::fflush(stdout);
  benchmark::Shutdown();
  return bench::exit_status(reporter);
}
