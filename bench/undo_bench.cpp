// Taking a posting run back against the run itself, side by side: a run of
// 100,000 transactions into 10,000 job cost records, with the files durable,
// and `tavro undo-posting` (run in-process, as main runs it, opening the
// files itself) taking that same run back. Undo must cost about what the run
// did: within 2x.
// After each side, outside its time, its work is checked: the run posted
// every transaction; the undo left JOBCOST.DAT and JOBTRANS.DAT as they were
// before the run, record for record, free numbers and counts included, and
// emptied the journal. Each benchmark runs ten times, interleaved at random
// with the other, and the fastest run of each counts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_sqlite.h"
#include "bench_support.h"
#include "commands/commands.h"
#include "data/app.h"
#include "platform/screen/screen.h"
#include "platform/term/headless.h"
#include "posting/posting.h"
#include "posting_book.h"

namespace {

namespace fs = std::filesystem;

constexpr long kCosts = 10000;
constexpr long kTransactions = 100000;
constexpr const char* kFiles[] = {"JOBNAMES.DAT", "JOBCOST.DAT", "JOBTRANS.DAT", "JOBPOST.DAT"};

// pending/ holds the files before the run, posted/ after it, run/ a fresh
// copy of one of them for each side's run.
bench::TempDir& folder() {
  static bench::TempDir dir("undo");
  return dir;
}
std::string pending_dir() { return folder() / "pending"; }
std::string posted_dir() { return folder() / "posted"; }
std::string run_dir() { return folder() / "run"; }

// The four files opened as start-up opens them, on a headless screen.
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

void copy_files(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const char* f : kFiles) fs::copy_file(from + "/" + f, to + "/" + f);
}

// Both folders, made once: the pending one, and a copy of it posted.
void make_folders() {
  static bool made = false;
  if (made) return;
  fs::create_directories(pending_dir());
  {
    Session s(pending_dir(), false);
    bench::write_pending(s.app, kCosts, kTransactions);
  }
  copy_files(pending_dir(), posted_dir());
  Session s(posted_dir(), false);
  posting::post_transactions(s.app);
  made = true;
}

long single_number(const std::string& file, const char* sql) {
  bench::Db db(file, SQLITE_OPEN_READONLY);
  sqlite3_stmt* st = bench::prepare(db.get(), sql);
  const long n =
      sqlite3_step(st) == SQLITE_ROW ? static_cast<long>(sqlite3_column_int64(st, 0)) : -1;
  sqlite3_finalize(st);
  return n;
}

// Empty when run/ holds what the posted folder does (the posting run's side).
std::string posting_wrong(long posted) {
  if (posted != kTransactions)
    return "posted " + std::to_string(posted) + " of " + std::to_string(kTransactions);
  if (single_number(run_dir() + "/JOBPOST.DAT", "SELECT count(*) FROM record_rows") !=
      kTransactions)
    return "JOBPOST.DAT does not hold one record per transaction";
  return "";
}

// Empty when the undo left run/ as the files were before the run.
std::string undo_wrong(int status) {
  if (status != 0) return "undo-posting ended with status " + std::to_string(status);
  for (const char* f : {"JOBCOST.DAT", "JOBTRANS.DAT"}) {
    if (bench::contents_checksum(run_dir() + "/" + f) !=
        bench::contents_checksum(pending_dir() + "/" + f))
      return std::string(f) + " is not as it was before the run";
  }
  if (single_number(run_dir() + "/JOBPOST.DAT", "SELECT count(*) FROM record_rows") != 0)
    return "JOBPOST.DAT still holds journal records";
  return "";
}

// Times `side` (which returns what is wrong with its work) on a fresh copy
// of `from`, and keeps the first fault found.
template <class Side>
void time_side(benchmark::State& state, const std::string& from, Side side) {
  make_folders();
  std::string wrong;
  for (auto _ : state) {
    state.PauseTiming();
    copy_files(from, run_dir());
    const std::string w = side(state);
    if (wrong.empty()) wrong = w;
    state.ResumeTiming();
  }
  bench::check_work(state, wrong.empty(), wrong);
  state.counters["tx/s"] = benchmark::Counter(static_cast<double>(kTransactions),
                                              benchmark::Counter::kIsIterationInvariantRate);
}

// The run: the files opened outside the time, posted inside it.
void BM_PostingRun(benchmark::State& state) {
  time_side(state, pending_dir(), [](benchmark::State& st) {
    Session s(run_dir(), true);
    st.ResumeTiming();
    const long posted = posting::post_transactions(s.app).posted;
    st.PauseTiming();
    return posting_wrong(posted);
  });
}
BENCHMARK(BM_PostingRun)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The command as a user runs it: it opens the files itself.
void BM_UndoPosting(benchmark::State& state) {
  time_side(state, posted_dir(), [](benchmark::State& st) {
    std::vector<std::string> words = {"tavro", "-C", run_dir(), "undo-posting"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    st.ResumeTiming();
    const int status = commands::run_command_line(static_cast<int>(words.size()), argv.data());
    st.PauseTiming();
    return undo_wrong(status);
  });
}
BENCHMARK(BM_UndoPosting)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  bench::initialize_interleaved(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  bench::ratio(reporter, "undo-posting of a run of 100,000 vs the run itself", "BM_UndoPosting",
               "BM_PostingRun", 2.0);
  std::fflush(stdout);
  benchmark::Shutdown();
  return bench::exit_status(reporter);
}
