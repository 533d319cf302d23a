// Several copies of the program writing one data folder at once, each a
// process of its own (see concurrency_copies.h), with the files durable:
//  - four copies, each PUTting a record of its own to JOBCOST.DAT one by one,
//    commit at least half as many writes per second in all as one copy alone;
//  - a copy writing JOBCOST.DAT and a copy writing JOBTRANS.DAT at the same
//    time each commit at least half as many writes per second as alone
//    (about 0.7 is to be expected: they share the disk's flushes);
//    each round of these measures both sides of its ratios one after the
//    other (in turns which goes first), and the median round's ratio counts;
//  - a posting run of 100,000 transactions while another copy PUTs a job
//    cost record of its own every 2 ms: the slowest of those PUTs waits less
//    than a second (the median and the 99th percentile are shown beside it),
//    in the round whose slowest is lowest; a round takes as many runs, each
//    on a fresh copy of the files, as at least 100 PUTs beside them need;
//  - the same posting run while another copy waits for the posting lock (it
//    confirmed a run of its own) takes at most 1.05 times as long as the run
//    alone: a copy waiting for the lock, not for the files, is not let in
//    between the run's groups. POSTING_TRANSACTIONS in the environment sets
//    the run's size (100,000 by default).
// The files are written once per run of the program (in a copy of their
// own) and copied afresh for every measurement. Each benchmark runs three
// times, interleaved at random with the others.
// After each round every copy checks its own record holds all its PUTs, and
// the posting run that it posted every transaction. A figure outside its
// bound says FAIL, one built on wrong work says WRONG; either makes the
// program exit with 1.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "concurrency_copies.h"
#include "data/app.h"
#include "data/records.h"
#include "platform/files/folder_lock.h"
#include "platform/files/record_file.h"
#include "platform/screen/screen.h"
#include "platform/term/headless.h"
#include "posting/posting.h"

namespace {

namespace fs = std::filesystem;
using bench::Copy;
using bench::CopyReport;
using bench::CopyWork;

constexpr double kWriteSeconds = 1.0;  // of each copy in a round of PUTs
constexpr long kRecords = 1000;        // of JOBCOST.DAT and JOBTRANS.DAT for the PUTs
constexpr long kCosts = 10000;         // and for the posting run
// The transactions of the posting run: POSTING_TRANSACTIONS, else 100,000.
const long kTransactions = [] {
  const char* n = std::getenv("POSTING_TRANSACTIONS");
  return n && std::atol(n) > 0 ? std::atol(n) : 100000L;
}();
constexpr auto kPutEvery = std::chrono::milliseconds(2);
constexpr long kLeastPuts = 100;      // beside a posting run, in every round
const char* const kOwnJob = "Z9999";  // the job cost record no transaction posts into

bench::TempDir& folder() {
  static bench::TempDir dir("concurrency");
  return dir;
}
std::string puts_template() { return folder() / "puts"; }
std::string posting_template() { return folder() / "posting"; }
std::string run_dir() { return folder() / "run"; }
std::string posting_over() { return folder() / "posting-over"; }

double seconds_between(long long from_ns, long long to_ns) { return (to_ns - from_ns) / 1e9; }

// Every copy's file system: durable, a halt thrown (its report says so), and
// a wait for another copy's commit given up only after 20 s.
struct CopyHalted : std::runtime_error {
  using std::runtime_error::runtime_error;
};
void set_up(files::FileSystem& fs, bool durable) {
  fs.set_durable(durable);
  fs.set_halt_handler([](const files::Halt& h) {
    throw CopyHalted("halt " + h.message + " code " + std::to_string(h.code) + " " +
                     files::FileSystem::text_of(h.code));
  });
  fs.set_busy_handler(
      [](const files::BusyWait& w) { return w.over || w.waited < std::chrono::seconds(20); });
}

// Empty when the last operation reported 0; else what it reported.
std::string reported(const files::FileSystem& fs, const std::string& what) {
  if (fs.error_code() == 0) return "";
  return what + " reported " + std::to_string(fs.error_code()) + " " + fs.error_text();
}

void fresh_copy_of(const std::string& from) {
  fs::remove_all(run_dir());
  fs::copy(from, run_dir(), fs::copy_options::recursive);
  fs::remove(posting_over());
}

// --- the PUTs, one by one ---------------------------------------------------------------

// One record file of a copy with its record buffer and the amount its PUTs count up.
struct OneFile {
  OneFile(files::FileSystem& fs, bool is_cost)
      : cost(is_cost),
        file(fs, is_cost ? data::jobcost_def() : data::jobtrans_def(),
             is_cost ? static_cast<void*>(&cos) : static_cast<void*>(&trn)) {}
  double& amount() { return cost ? cos.ACTAMT : trn.TAMT; }
  bool cost;
  data::CosRecord cos;
  data::TrnRecord trn;
  files::RecordFile file;
};

// JOBCOST.DAT and JOBTRANS.DAT of kRecords records each, numbered 1 ..
// kRecords, written once in a copy of their own. Empty when made.
const std::string& make_puts_template() {
  static const std::string wrong = [] {
    fs::create_directories(puts_template());
    return bench::in_a_copy([]() -> std::string {
      files::FileSystem fs(puts_template());
      set_up(fs, false);
      OneFile cost(fs, true), trans(fs, false);
      cost.file.create();
      trans.file.create();
      if (fs.error_code() != 0) return reported(fs, "CREATE");
      files::Group group(fs);
      for (long n = 0; n < kRecords; ++n) {
        cost.file.blank();
        cost.cos.JOBNO = "J" + std::to_string(n / 100);
        cost.cos.ITEM = static_cast<int16_t>(n % 100);
        cost.cos.TYPE = "E";
        cost.file.add();
        trans.file.blank();
        trans.trn.TJOBNO = cost.cos.JOBNO.str();
        trans.trn.TREF = "R" + std::to_string(n);
        trans.file.add();
      }
      return group.commit() ? "" : "the records were not committed";
    });
  }();
  return wrong;
}

// A copy's work: durable PUTs of record `recno` one after the other for
// kWriteSeconds; then the record must hold every one of them.
CopyWork put_one_by_one(bool to_cost, long recno) {
  return [to_cost, recno](Copy& copy) {
    files::FileSystem fs(run_dir());
    set_up(fs, true);
    OneFile one(fs, to_cost);
    one.file.open();
    std::string wrong = reported(fs, std::string("OPEN ") + one.file.def().filename);
    if (wrong.empty()) {
      one.file.get_record(recno);
      wrong = reported(fs, "GET of its record");
    }
    if (!copy.ready(wrong)) return;
    CopyReport& r = copy.report;
    const double before = one.amount();
    r.first_ns = bench::monotonic_ns();
    const long long until = r.first_ns + static_cast<long long>(kWriteSeconds * 1e9);
    while (bench::monotonic_ns() < until) {
      one.amount() += 1;
      one.file.put();
      if (fs.error_code() != 0) {
        r.set_wrong(reported(fs, "PUT"));
        break;
      }
      ++r.writes;
    }
    r.last_ns = bench::monotonic_ns();
    one.file.get_record(recno);
    if (fs.error_code() != 0 || one.amount() != before + static_cast<double>(r.writes))
      r.set_wrong("the record does not hold every PUT");
  };
}

// One measurement of copies PUTting at once, one copy to each file of
// `to_cost` (copy i writing record i + 1): the rate of all of them together
// and of each, in writes per second; `wrong` says what went wrong.
struct PutRates {
  double all = 0;
  std::vector<double> each;
  std::string wrong;
  double seconds = 0;
};

PutRates put_at_once(const std::vector<bool>& to_cost) {
  PutRates rates;
  fresh_copy_of(puts_template());
  std::vector<CopyWork> works;
  for (std::size_t i = 0; i < to_cost.size(); ++i)
    works.push_back(put_one_by_one(to_cost[i], static_cast<long>(i) + 1));
  const std::vector<CopyReport> reports = bench::run_copies(works);
  long writes = 0;
  long long first = 0, last = 0;
  for (const CopyReport& r : reports) {
    if (r.wrong[0] && rates.wrong.empty())
      rates.wrong = "copy " + std::to_string(r.copy) + ": " + r.wrong;
    writes += r.writes;
    first = first == 0 ? r.first_ns : std::min(first, r.first_ns);
    last = std::max(last, r.last_ns);
    rates.each.push_back(static_cast<double>(r.writes) / seconds_between(r.first_ns, r.last_ns));
  }
  if (reports.size() != to_cost.size()) rates.wrong = "the copies could not be started";
  if (rates.wrong.empty() && writes == 0) rates.wrong = "no PUT was made";
  rates.seconds = seconds_between(first, last);
  if (rates.wrong.empty()) rates.all = static_cast<double>(writes) / rates.seconds;
  return rates;
}

// One round's rate of a side and of the rate it is set against, both
// measured in that round.
struct PairedRates {
  double side = 0, against = 0;
  double ratio() const { return side / against; }
};
std::map<std::string, std::vector<PairedRates>>& paired_rates() {
  static std::map<std::string, std::vector<PairedRates>> rounds;
  return rounds;
}

// The names of the figures' rounds.
const std::string kFourVsOne = "four copies vs one";
const std::string kCostBesideVsAlone = "JOBCOST.DAT beside vs alone";
const std::string kTransBesideVsAlone = "JOBTRANS.DAT beside vs alone";

// Rounds of the measurements `setups` (each the files of put_at_once), one
// after the other, in turns from the first and from the last; `pair` makes
// the round's ratios from them.
template <class Pair>
void time_paired(benchmark::State& state, const std::vector<std::vector<bool>>& setups, Pair pair) {
  std::string wrong = make_puts_template();
  static long rounds = 0;
  for (auto _ : state) {
    if (!wrong.empty()) break;
    std::vector<PutRates> measured(setups.size());
    const bool from_first = ++rounds % 2 == 0;
    double seconds = 0;
    for (std::size_t k = 0; k < setups.size(); ++k) {
      const std::size_t which = from_first ? k : setups.size() - 1 - k;
      measured[which] = put_at_once(setups[which]);
      seconds += measured[which].seconds;
      if (wrong.empty()) wrong = measured[which].wrong;
    }
    state.SetIterationTime(wrong.empty() ? seconds : 1);
    if (wrong.empty()) pair(measured);
  }
  bench::check_work(state, wrong.empty(), wrong);
}

void BM_PutsFourCopiesVsOne(benchmark::State& state) {
  time_paired(state, {{true}, {true, true, true, true}}, [](const std::vector<PutRates>& m) {
    paired_rates()[kFourVsOne].push_back({m[1].all, m[0].all});
  });
}
BENCHMARK(BM_PutsFourCopiesVsOne)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_PutsBesideVsAlone(benchmark::State& state) {
  time_paired(state, {{true}, {false}, {true, false}}, [](const std::vector<PutRates>& m) {
    paired_rates()[kCostBesideVsAlone].push_back({m[2].each[0], m[0].all});
    paired_rates()[kTransBesideVsAlone].push_back({m[2].each[1], m[1].all});
  });
}
BENCHMARK(BM_PutsBesideVsAlone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// --- a posting run beside a copy that PUTs ----------------------------------------------

// The four job files of a copy as start-up opens them, on a headless screen.
struct Program {
  explicit Program(const std::string& dir, bool create) : app(scr, dir) {
    set_up(app.fs, !create);
    for (files::RecordFile* f : app.job_files()) {
      create ? f->create() : f->open();
      if (refused.empty()) refused = reported(app.fs, "OPEN " + f->def().filename);
    }
  }
  term::Headless term;
  screen::Screen scr{term};
  data::App app;
  std::string refused;
};

// 10,000 job cost records (250 jobs of 40) and 100,000 transactions spread
// over them, and the record kOwnJob that the other copy rewrites. Empty when made.
const std::string& make_posting_template() {
  static const std::string wrong = [] {
    fs::create_directories(posting_template());
    return bench::in_a_copy([]() -> std::string {
      Program p(posting_template(), true);
      if (!p.refused.empty()) return p.refused;
      data::App& app = p.app;
      files::Group group(app.fs);
      for (long n = 0; n <= kCosts; ++n) {
        app.JOBCOST.blank();
        app.COS.JOBNO = n < kCosts ? "J" + std::to_string(n / 40) : kOwnJob;
        app.COS.ITEM = static_cast<int16_t>(n % 40);
        app.COS.SUB = 1;
        app.COS.TYPE = "E";
        app.JOBCOST.add();
      }
      unsigned long x = 12345;
      for (long n = 0; n < kTransactions; ++n) {
        x = x * 6364136223846793005UL + 1442695040888963407UL;
        const long cost = static_cast<long>((x >> 33) % kCosts);
        app.JOBTRANS.blank();
        app.TRN.TJOBNO = "J" + std::to_string(cost / 40);
        app.TRN.TITEM = static_cast<int16_t>(cost % 40);
        app.TRN.TSUB = 1;
        app.TRN.TTYPE = "E";
        app.TRN.TREF = "REF";
        app.TRN.TQTY = 1;
        app.TRN.TAMT = 2.5;
        app.JOBTRANS.add();
      }
      return group.commit() ? "" : "the records were not committed";
    });
  }();
  return wrong;
}

// The copy that posts; it leaves a mark when it is done, however it ends.
void post_all(Copy& copy) {
  struct MarkOver {
    ~MarkOver() { std::ofstream(posting_over()).put('x'); }
  } mark;
  Program p(run_dir(), false);
  if (!copy.ready(p.refused)) return;
  CopyReport& r = copy.report;
  r.first_ns = bench::monotonic_ns();
  const posting::Outcome done = posting::post_transactions(p.app);
  r.last_ns = bench::monotonic_ns();
  r.posted = done.posted;
  if (done.given_up) r.set_wrong("the posting run gave up a wait");
  if (done.posted != kTransactions)
    r.set_wrong("posted " + std::to_string(done.posted) + " of " + std::to_string(kTransactions));
}

// The copy that PUTs kOwnJob's record every kPutEvery until the posting run
// is over (or it has made as many PUTs as its report holds), timing each
// PUT; then the record must hold every one of them.
void put_beside_posting(Copy& copy) {
  files::FileSystem fs(run_dir());
  set_up(fs, true);
  data::CosRecord c;
  files::RecordFile cost(fs, data::jobcost_def(), &c);
  cost.open();
  std::string wrong = reported(fs, "OPEN JOBCOST.DAT");
  auto get_own = [&] {
    cost.blank();
    c.JOBNO = kOwnJob;
    c.ITEM = static_cast<int16_t>(kCosts % 40);
    c.SUB = 1;
    c.TYPE = "E";
    cost.get(data::COSNDX);
    return reported(fs, "GET of its record");
  };
  if (wrong.empty()) wrong = get_own();
  if (!copy.ready(wrong)) return;
  CopyReport& r = copy.report;
  std::vector<double> waits;
  auto next = std::chrono::steady_clock::now();
  const auto latest = next + std::chrono::minutes(5);
  while (!fs::exists(posting_over()) && next < latest && waits.size() < CopyReport::kMaxWaits) {
    next = std::max(next + kPutEvery, std::chrono::steady_clock::now());
    std::this_thread::sleep_until(next);
    c.ACTQTY += 1;
    const long long start = bench::monotonic_ns();
    cost.put();
    waits.push_back(seconds_between(start, bench::monotonic_ns()));
    if (fs.error_code() != 0) {
      r.set_wrong(reported(fs, "PUT"));
      return;
    }
  }
  r.writes = static_cast<long>(waits.size());
  if (!get_own().empty() || c.ACTQTY != static_cast<double>(waits.size()))
    r.set_wrong("its record does not hold every PUT");
  if (waits.empty()) {
    r.set_wrong("no PUT was made while the posting ran");
    return;
  }
  std::copy(waits.begin(), waits.end(), r.waits);
}

// The PUTs' waits of the best round (the lowest slowest wait), and the
// slowest wait of any round.
struct Waits {
  double max = 0, median = 0, p99 = 0, worst = 0;
  long puts = 0;
  bool any = false;
};
Waits& posting_waits() {
  static Waits w;
  return w;
}

// One posting run on a fresh copy of the files with a copy PUTting beside
// it: the PUTs' waits added to `waits`, the run's seconds; `wrong` says what
// went wrong.
double post_beside_puts(std::vector<double>& waits, std::string& wrong) {
  fresh_copy_of(posting_template());
  const std::vector<CopyReport> r = bench::run_copies({post_all, put_beside_posting});
  const char* const who[] = {"the posting copy", "the PUTting copy"};
  for (const CopyReport& one : r)
    if (one.wrong[0] && wrong.empty()) wrong = std::string(who[one.copy]) + ": " + one.wrong;
  if (r.size() != 2 && wrong.empty()) wrong = "the copies could not be started";
  if (!wrong.empty()) return 0;
  waits.insert(waits.end(), r[1].waits, r[1].waits + r[1].writes);
  return seconds_between(r[0].first_ns, r[0].last_ns);
}

// A round: posting runs, each on a fresh copy of the files, until at least
// kLeastPuts PUTs were made beside them (a run has at least one or is
// wrong, so a round has at most kLeastPuts runs); its time is the runs'.
void BM_PostingBesidePuts(benchmark::State& state) {
  std::string wrong = make_posting_template();
  for (auto _ : state) {
    std::vector<double> waits;
    double seconds = 0;
    while (wrong.empty() && waits.size() < static_cast<std::size_t>(kLeastPuts))
      seconds += post_beside_puts(waits, wrong);
    if (!wrong.empty()) {
      state.SetIterationTime(1);
      break;
    }
    state.SetIterationTime(seconds);
    std::sort(waits.begin(), waits.end());
    const double slowest = waits.back();
    state.counters["slowest PUT s"] = slowest;
    Waits& w = posting_waits();
    if (!w.any || slowest < w.max) {
      w.max = slowest;
      w.median = waits[waits.size() / 2];
      w.p99 = waits[waits.size() * 99 / 100];
      w.puts = static_cast<long>(waits.size());
    }
    w.worst = std::max(w.worst, slowest);
    w.any = true;
  }
  bench::check_work(state, wrong.empty(), wrong);
}
BENCHMARK(BM_PostingBesidePuts)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// --- a posting run beside a copy waiting for the posting lock ------------------------------

// The copy that confirms a posting run of its own while the run goes on: it
// waits for the posting lock from the moment the run holds it until the run
// is over, then takes it and lets it go.
void wait_for_the_posting_lock(Copy& copy) {
  files::FileSystem fs(run_dir());
  set_up(fs, true);
  fs.set_busy_handler(
      [](const files::BusyWait& w) { return w.over || !fs::exists(posting_over()); });
  if (!copy.ready()) return;
  const std::string path = run_dir() + "/.tavro-posting.lock";
  const int probe = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  while (probe >= 0 && !fs::exists(posting_over()) && flock(probe, LOCK_EX | LOCK_NB) == 0) {
    flock(probe, LOCK_UN);  // the run has not taken it yet
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (probe >= 0) ::close(probe);
  CopyReport& r = copy.report;
  r.first_ns = bench::monotonic_ns();
  const files::FolderLock lock(fs, "posting", "");
  r.last_ns = bench::monotonic_ns();
}

// The lowest time of a posting run of each side over the rounds, in seconds.
std::map<std::string, double>& best_runs() {
  static std::map<std::string, double> runs;
  return runs;
}
const std::string kRunAlone = "posting run alone";
const std::string kRunBesideWaiter = "posting run beside a copy waiting for the posting lock";

void time_posting(benchmark::State& state, const std::vector<CopyWork>& works,
                  const std::string& side) {
  std::string wrong = make_posting_template();
  for (auto _ : state) {
    if (!wrong.empty()) break;
    fresh_copy_of(posting_template());
    const std::vector<CopyReport> r = bench::run_copies(works);
    for (const CopyReport& one : r)
      if (one.wrong[0] && wrong.empty())
        wrong = "copy " + std::to_string(one.copy) + ": " + one.wrong;
    if (r.size() != works.size() || !wrong.empty()) {
      state.SetIterationTime(1);
      continue;
    }
    const double seconds = seconds_between(r[0].first_ns, r[0].last_ns);
    state.SetIterationTime(seconds);
    auto [best, first] = best_runs().try_emplace(side, seconds);
    if (!first) best->second = std::min(best->second, seconds);
  }
  bench::check_work(state, wrong.empty(), wrong);
}

void BM_PostingAlone(benchmark::State& state) { time_posting(state, {post_all}, kRunAlone); }
BENCHMARK(BM_PostingAlone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_PostingBesideALockWaiter(benchmark::State& state) {
  time_posting(state, {post_all, wait_for_the_posting_lock}, kRunBesideWaiter);
}
BENCHMARK(BM_PostingBesideALockWaiter)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

// --- the figures ---------------------------------------------------------------------------

bool& any_failed() {
  static bool failed = false;
  return failed;
}

// What went wrong in the benchmarks a figure is built on; empty when nothing.
std::string wrong_in(const bench::RatioReporter& r, const std::vector<std::string>& names) {
  std::string wrong;
  for (const std::string& name : names) {
    const auto w = r.wrong.find(name);
    if (w != r.wrong.end()) wrong += (wrong.empty() ? "" : "; ") + name + ": " + w->second;
  }
  return wrong;
}

// Prints one figure against its bound: ok, FAIL, or WRONG and why.
void judge(const char* what, const std::string& figure, bool within, const std::string& bound,
           const std::string& wrong, const std::string& note = "") {
  const std::string verdict = !wrong.empty() ? "WRONG: " + wrong : within ? "ok" : "FAIL";
  if (verdict != "ok") any_failed() = true;
  std::printf("%-62s %8s (bound %s) %s%s%s\n", what, wrong.empty() ? figure.c_str() : "-",
              bound.c_str(), verdict.c_str(), note.empty() ? "" : "   ", note.c_str());
}

// A side's rate against another's, which it must reach `bound` times of:
// the ratio of the median round, each round having measured both.
void rate_ratio(const bench::RatioReporter& r, const char* what, const std::string& pair,
                double bound, const std::string& run) {
  const std::string wrong = wrong_in(r, {run});
  const auto found = paired_rates().find(pair);
  const bool measured = found != paired_rates().end() && !found->second.empty();
  if (!measured && wrong.empty()) return;  // a side the filter left out
  std::vector<PairedRates> rounds = measured ? found->second : std::vector<PairedRates>{};
  std::sort(rounds.begin(), rounds.end(),
            [](const PairedRates& a, const PairedRates& b) { return a.ratio() < b.ratio(); });
  const PairedRates median = measured ? rounds[rounds.size() / 2] : PairedRates{};
  const double x = measured ? median.ratio() : 0;
  char figure[32], bound_text[32], note[160] = "";
  std::snprintf(figure, sizeof figure, "%.2fx", x);
  std::snprintf(bound_text, sizeof bound_text, ">= %.1fx", bound);
  if (measured)
    std::snprintf(
        note, sizeof note, "[median of %zu rounds, %.2fx to %.2fx; %.0f vs %.0f writes/s in it]",
        rounds.size(), rounds.front().ratio(), rounds.back().ratio(), median.side, median.against);
  judge(what, figure, x >= bound, bound_text, wrong, note);
}

// The posting run beside a copy waiting for the posting lock against the run alone.
void lock_waiter_ratio(const bench::RatioReporter& r) {
  const std::string wrong = wrong_in(r, {"BM_PostingBesideALockWaiter", "BM_PostingAlone"});
  const auto beside = best_runs().find(kRunBesideWaiter), alone = best_runs().find(kRunAlone);
  const bool measured = beside != best_runs().end() && alone != best_runs().end();
  if (!measured && wrong.empty()) return;
  const double x = measured ? beside->second / alone->second : 0;
  char figure[32], note[96] = "";
  std::snprintf(figure, sizeof figure, "%.3fx", x);
  if (measured)
    std::snprintf(note, sizeof note, "[%.2f s vs %.2f s, %ld transactions]", beside->second,
                  alone->second, kTransactions);
  judge("posting run beside a copy waiting for the posting lock vs alone", figure, x <= 1.05,
        "<= 1.05x", wrong, note);
}

void print_figures(const bench::RatioReporter& r) {
  std::printf("\n");
  rate_ratio(r, "durable PUTs to one file: four copies vs one copy alone", kFourVsOne, 0.5,
             "BM_PutsFourCopiesVsOne");
  rate_ratio(r, "durable PUTs to JOBCOST.DAT beside a JOBTRANS.DAT writer vs alone",
             kCostBesideVsAlone, 0.5, "BM_PutsBesideVsAlone");
  rate_ratio(r, "durable PUTs to JOBTRANS.DAT beside a JOBCOST.DAT writer vs alone",
             kTransBesideVsAlone, 0.5, "BM_PutsBesideVsAlone");
  lock_waiter_ratio(r);
  const std::string wrong = wrong_in(r, {"BM_PostingBesidePuts"});
  const Waits& w = posting_waits();
  if (!w.any && wrong.empty()) return;
  char figure[32], note[128] = "";
  std::snprintf(figure, sizeof figure, "%.3f s", w.max);
  if (w.any)
    std::snprintf(note, sizeof note,
                  "[of %ld PUTs: median %.3f s, 99th percentile %.3f s; slowest of any round "
                  "%.3f s]",
                  w.puts, w.median, w.p99, w.worst);
  judge("slowest PUT of a job cost record beside a posting run", figure, w.max < 1.0, "< 1.0 s",
        wrong, note);
}

}  // namespace

int main(int argc, char** argv) {
  bench::initialize_interleaved(&argc, argv, 3);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_figures(reporter);
  std::fflush(stdout);
  benchmark::Shutdown();
  return bench::exit_status(reporter) != 0 || any_failed() ? 1 : 0;
}
