// The record-file layer against plain SQLite, at 1,000,000 job cost records.
//
// The 1,000,000 records (added in a shuffled order through one group) take
// a minute to write, so they are kept across runs as a data set in
// <tmp>/tavro-bench-files-v<format> (see bench_data.h) and copied into this
// run's own folder, beside a 1,000-record and an empty JOBCOST.DAT made anew.
// The raw sides read and write the program's own table shape (record_rows:
// the record number, text_fields, the numeric columns, the sort key) with
// plain SQLite, taking exactly the columns the program takes. Each benchmark
// runs ten times, interleaved at random with the others; at the end the
// program prints each comparison as a ratio of the fastest runs, WRONG where
// the work behind it was not right.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench_data.h"
#include "bench_sqlite.h"
#include "bench_support.h"
#include "data/records.h"
#include "files_raw.h"
#include "platform/files/record_codec.h"
#include "platform/files/record_file.h"

namespace {

using data::COSNDX;
using data::CosRecord;
namespace fs = std::filesystem;

// Both sizes also appear in the names of the benchmarks that take them as an Arg, such as
// BM_PageStep/1000000. print_ratios looks those names up as literal text, so a new size here needs
// the same change there.
constexpr long kBig = 1'000'000;
constexpr long kSmall = 1'000;

// Made at the first call and shared by the whole process. The memory child is given its folder as
// an argument and doesn't call this.
bench::TempDir& folder() {
  static bench::TempDir dir("files");
  return dir;
}
std::string dir_of(long records) { return folder() / ("n" + std::to_string(records)); }

// The key is unique for each i: i / 100 gives the job, and ITEM with TYPE gives i % 100 back. For
// i = 123456 the job is 01234, ITEM is 56 / 4 = 14, SUB is 4 and TYPE is E. Up to i = 999,999 the
// job number stays within its five characters. prepare_data names this function's version by hand,
// so that text does not follow a change made here.
CosRecord job_cost(long i) {
  CosRecord c;
  char job[24];
  std::snprintf(job, sizeof job, "%05ld", i / 100);
  c.JOBNO = job;
  c.ITEM = static_cast<int16_t>((i % 100) / 4);
  c.SUB = static_cast<int16_t>(i % 7);
  c.TYPE = std::string(1, "ELMS"[i % 4]);
  c.NAME = "Job name " + std::to_string(i / 100);
  c.DESCR = "Item description";
  c.UNIT = "EA";
  c.ESTQTY = static_cast<double>(i % 1000);
  c.ESTAMT = static_cast<double>(i) * 1.25;
  c.PRCENT = 0.5;
  c.ACTQTY = 3;
  c.ACTAMT = 4.5;
  return c;
}

// The generator is seeded anew at each call, so equal n gives the same order. BM_GroupAdds and
// BM_RawTransactionInserts rely on this to give a record the same number on both sides.
std::vector<long> shuffled(long n) {
  std::vector<long> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0L);
  std::shuffle(order.begin(), order.end(), std::mt19937(99));
  return order;
}

// A file that can't be opened gives -1, which equals no wanted count, so the caller needs no
// separate error check.
long count_of(const std::string& dir) {
  files::FileSystem fs(dir);
  CosRecord c;
  files::RecordFile f(fs, data::jobcost_def(), &c);
  f.open();
  return fs.error_code() == 0 ? f.records() : -1;
}

// Makes dir/JOBCOST.DAT with n records added in a shuffled order through one group.
void build(const std::string& dir, long n) {
  fs::create_directories(dir);
  files::FileSystem fs(dir);
  fs.set_durable(false);
  CosRecord c;
  // The file works on c itself: add() stores what c holds at that moment, so c must be filled
  // before each call.
  files::RecordFile f(fs, data::jobcost_def(), &c);
  f.create();
  // One group spans all the adds and is committed once after the loop. With n = 0 the loop does
  // nothing and an empty file is left.
  files::Group group(fs);
  for (long i : shuffled(n)) {
    c = job_cost(i);
    f.add();
  }
  group.commit();
}

// Each benchmark that reads these files calls this first, since the interleaved order means none
// can count on another having run. Only the first call does the work.
void prepare_data() {
  static bool done = false;
  if (done) return;
  done = true;
  // The lines name what the records depend on: the file format, their number, the layout and the
  // way they are made.
  bench::CachedDataSet big(
      "files-v" + std::to_string(files::detail::kFormatVersion),
      {"format " + std::to_string(files::detail::kFormatVersion), "records " + std::to_string(kBig),
       "layout " + files::detail::layout_signature(data::jobcost_def()),
       "made by job_cost(i) of files_bench, version 1, added in shuffled order (mt19937, seed 99)"},
      {"JOBCOST.DAT"}, [](const std::string& dir) { build(dir, kBig); });
  fs::create_directories(dir_of(kBig));
  // The copy is opened and its records counted before it is accepted; the -1 of a failed open does
  // not pass.
  big.copy_into(dir_of(kBig), [] { return count_of(dir_of(kBig)) == kBig; });
  for (long n : {0L, kSmall}) build(dir_of(n), n);
}

// The order of the members matters: file is built from fs and the address of c, so it comes last
// and is destroyed first. Benchmarks put keys into c and find the records read there. A failed
// open shows only in fs.error_code().
struct Open {
  explicit Open(long n) : fs(dir_of(n)), file(fs, data::jobcost_def(), &c) { file.open(); }
  files::FileSystem fs;
  CosRecord c;
  files::RecordFile file;
};

// Compares the twelve fields job_cost sets. Exact comparison of the doubles is right here, as
// multiples of 1.25 and the other amounts have exact binary values.
bool same_record(const CosRecord& a, const CosRecord& b) {
  return a.JOBNO == b.JOBNO && a.ITEM == b.ITEM && a.SUB == b.SUB && a.TYPE == b.TYPE &&
         a.NAME == b.NAME && a.DESCR == b.DESCR && a.UNIT == b.UNIT && a.ESTQTY == b.ESTQTY &&
         a.ESTAMT == b.ESTAMT && a.PRCENT == b.PRCENT && a.ACTQTY == b.ACTQTY &&
         a.ACTAMT == b.ACTAMT;
}

// --- full scans in key order ---

void BM_NextScan(benchmark::State& state) {
  prepare_data();
  Open o(kBig);
  long rows = 0;
  for (auto _ : state) {
    // Goes back to the start of the key order, so that each iteration reads the whole file.
    o.file.set(COSNDX);
    // The end of the file sets an error code too, and that ends the loop. A failure halfway ends
    // it the same way and shows up as too few rows in check_work.
    for (o.file.next(); o.fs.error_code() == 0; o.file.next()) ++rows;
  }
  bench::check_work(state, rows == kBig * static_cast<long>(state.iterations()),
                    "read " + std::to_string(rows) + " records");
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_NextScan)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_RawScan(benchmark::State& state) {
  prepare_data();
  raw::Reader raw(dir_of(kBig) + "/JOBCOST.DAT", "ORDER BY key_COSNDX");
  CosRecord c;
  long rows = 0;
  for (auto _ : state) {
    // Rewinds the prepared statement to its first row, which keeps the cost of preparing it out of
    // the loop.
    sqlite3_reset(raw.st);
    while (sqlite3_step(raw.st) == SQLITE_ROW) {
      raw.read_row(c);
      // Nothing else reads c, so without this the compiler could drop part of the decoding being
      // timed.
      benchmark::DoNotOptimize(c);
      ++rows;
    }
  }
  bench::check_work(state, rows == kBig * static_cast<long>(state.iterations()),
                    "read " + std::to_string(rows) + " records");
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_RawScan)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// --- point reads ---

std::vector<CosRecord> random_records(long n, std::size_t count) {
  // The fixed seed gives BM_GetByKey and BM_RawPointQuery the same 4,096 picks. The range is 0 to
  // n - 1, so n must be at least 1; a record may be picked twice.
  std::mt19937 rng(5);
  std::vector<CosRecord> out;
  for (std::size_t i = 0; i < count; ++i)
    out.push_back(job_cost(std::uniform_int_distribution<long>(0, n - 1)(rng)));
  return out;
}

void BM_GetByKey(benchmark::State& state) {
  prepare_data();
  Open o(kBig);
  const auto picks = random_records(kBig, 4096);
  std::size_t i = 0;
  long wrong = 0;
  for (auto _ : state) {
    const CosRecord& want = picks[i++ % picks.size()];
    o.c = want;
    o.file.get(COSNDX);
    wrong += o.fs.error_code() != 0 || o.c.ESTAMT != want.ESTAMT;
  }
  bench::check_work(state, wrong == 0, std::to_string(wrong) + " records not found");
}
BENCHMARK(BM_GetByKey);

void BM_RawPointQuery(benchmark::State& state) {
  prepare_data();
  raw::Reader raw(dir_of(kBig) + "/JOBCOST.DAT", "WHERE key_COSNDX = ?1");
  const auto picks = random_records(kBig, 4096);
  CosRecord c;
  std::size_t i = 0;
  long wrong = 0;
  for (auto _ : state) {
    const CosRecord& want = picks[i++ % picks.size()];
    const std::string k = raw::sort_key(want);
    // SQLITE_STATIC makes SQLite use k's bytes in place, so k must live until the step and the
    // read of the row are over.
    sqlite3_bind_blob(raw.st, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
    // The key is unique, so a single step finds the row or shows that there is none.
    if (sqlite3_step(raw.st) == SQLITE_ROW) {
      raw.read_row(c);
      wrong += !same_record(c, want);
    } else {
      ++wrong;
    }
    // SQLite refuses a new binding on a statement that has been stepped and not reset, so the next
    // iteration's key depends on this.
    sqlite3_reset(raw.st);
  }
  bench::check_work(state, wrong == 0, std::to_string(wrong) + " records not found");
}
BENCHMARK(BM_RawPointQuery);

// --- a table's page step and the record count, at two sizes ---

void BM_PageStep(benchmark::State& state) {
  prepare_data();
  const long n = state.range(0);
  Open o(n);
  const auto picks = random_records(n, 4096);
  std::size_t i = 0;
  long wrong = 0;
  for (auto _ : state) {
    o.c = picks[i++ % picks.size()];
    // Positions the file by the key fields in o.c, which is why the pick is copied in first; skip
    // and next then move on from there.
    o.file.set_value(COSNDX);
    o.file.skip(17);
    o.file.next();
    // A pick among the last records has too few after it for the skip, so reaching the end of the
    // file does not count as a failure.
    wrong += o.fs.error_code() != 0 && !o.file.eof();
  }
  bench::check_work(state, wrong == 0, std::to_string(wrong) + " steps failed");
}
BENCHMARK(BM_PageStep)->Arg(kSmall)->Arg(kBig);

void BM_RecordCount(benchmark::State& state) {
  prepare_data();
  const long n = state.range(0);
  Open o(n);
  long wrong = 0;
  for (auto _ : state) {
    const long count = o.file.records();
    benchmark::DoNotOptimize(count);
    wrong += count != n;
  }
  bench::check_work(state, wrong == 0, "a count was not " + std::to_string(n));
}
BENCHMARK(BM_RecordCount)->Arg(kSmall)->Arg(kBig);

void BM_Open(benchmark::State& state) {
  prepare_data();
  const long n = state.range(0);
  // The FileSystem and the RecordFile are made once, outside the loop, so that the time is that of
  // open and close alone.
  files::FileSystem fs(dir_of(n));
  CosRecord c;
  files::RecordFile f(fs, data::jobcost_def(), &c);
  long wrong = 0;
  for (auto _ : state) {
    f.open();
    wrong += fs.error_code() != 0;
    f.close();
  }
  bench::check_work(state, wrong == 0, std::to_string(wrong) + " opens failed");
}
BENCHMARK(BM_Open)->Arg(0)->Arg(kBig);

// --- durable writes ---

void BM_DurableWrites(benchmark::State& state) {
  // The folder is emptied at each run because the benchmark is run repeatedly and create() should
  // start from no file.
  const std::string dir = folder() / "durable";
  fs::remove_all(dir);
  fs::create_directories(dir);
  long wrong = 0;
  {
    files::FileSystem fs(dir);
    CosRecord c;
    files::RecordFile f(fs, data::jobcost_def(), &c);
    f.create();
    // No group is open and durability is left on, so each of the three calls below is a write of
    // its own.
    long i = 0;
    for (auto _ : state) {
      c = job_cost(i++);
      f.add();  // ADD, then PUT and DELETE of the added record
      wrong += fs.error_code() != 0;
      c.ACTAMT += 1;
      f.put();
      wrong += fs.error_code() != 0;
      f.del();
      wrong += fs.error_code() != 0;
    }
    // Each iteration deletes the record it added, so the file must end empty.
    wrong += f.records() != 0;
  }
  bench::check_work(state, wrong == 0, std::to_string(wrong) + " writes failed");
  state.counters["writes/s"] = benchmark::Counter(3.0 * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DurableWrites)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

// --- 100,000 writes in one group, against one raw transaction in key order ---

constexpr long kBatch = 100'000;

// The group's file and the raw transaction's must end the same.
bench::SameEndState adds_end_state;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_GroupAdds(benchmark::State& state) {
  const std::string dir = folder() / "group";
  std::string wrong;
  for (auto _ : state) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    files::FileSystem fs(dir);
    CosRecord c;
    files::RecordFile f(fs, data::jobcost_def(), &c);
    f.create();
    const auto order = shuffled(kBatch);
    // The clock starts after the file is made and the order shuffled, and stops after the commit,
    // so the time holds just the adds and the commit.
    const auto start = std::chrono::steady_clock::now();
    {
      files::Group group(fs);
      for (long i : order) {
        c = job_cost(i);
        f.add();
      }
      group.commit();
    }
    state.SetIterationTime(seconds_since(start));
    if (f.records() != kBatch) wrong = "the file holds " + std::to_string(f.records()) + " records";
    // The file is closed before its end state is looked at by path.
    f.close();
    if (wrong.empty()) wrong = adds_end_state.check("the group", {dir + "/JOBCOST.DAT"});
  }
  bench::check_work(state, wrong.empty(), wrong);
}
BENCHMARK(BM_GroupAdds)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The group's records in key order, each with the record number its ADD
// gave it (its place in the shuffled order): the rows as the group's file
// holds them, inserted where each b-tree's last row went.
std::vector<std::pair<long, long>> in_key_order(const std::vector<long>& added) {
  // Each entry is the sort key, then i and the record number. If the shuffled order begins with
  // 57, record 57 carries number 1.
  std::vector<std::pair<std::string, std::pair<long, long>>> keyed;
  keyed.reserve(added.size());
  for (std::size_t at = 0; at < added.size(); ++at)
    keyed.push_back({raw::sort_key(job_cost(added[at])), {added[at], static_cast<long>(at) + 1}});
  // Strings compare as unsigned bytes, as SQLite compares blobs, so this is the order of the key's
  // index. It differs from the order of i: 4 to 7 share an item, but their SUBs are 4, 5, 6 and 0,
  // so 7 comes first.
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::pair<long, long>> rows;
  rows.reserve(keyed.size());
  for (const auto& k : keyed) rows.push_back(k.second);
  return rows;
}

void BM_RawTransactionInserts(benchmark::State& state) {
  const std::string path = folder() / "raw-batch.db";
  std::string wrong;
  for (auto _ : state) {
    fs::remove(path);
    {
      // The tables are made and the rows sorted before the clock starts. The block closes the
      // database before the end state is checked.
      raw::Writer file(path);
      const auto rows = in_key_order(shuffled(kBatch));
      const auto start = std::chrono::steady_clock::now();
      file.add_all(rows, job_cost);
      state.SetIterationTime(seconds_since(start));
    }
    if (wrong.empty()) wrong = adds_end_state.check("the raw transaction", {path});
  }
  bench::check_work(state, wrong.empty(), wrong);
}
BENCHMARK(BM_RawTransactionInserts)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// --- peak memory, each in a fresh process ---

struct Peak {
  // The -1 stays when the child gives no readable answer, and so matches neither kBig nor the
  // empty file's 0.
  long kib = -1;
  long records = -1;
  bool found = false;
};

// A process started by exec has a high-water mark of its own, free of what the benchmarks used
// here. The data files must exist already, so prepare_data has to come first.
Peak peak_of_fresh_process(const char* self, long records) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    execl(self, self, "--peak-memory", dir_of(records).c_str(), std::to_string(records).c_str(),
          nullptr);
    // Reached only if exec failed. _exit leaves out the static destructors and the stdio buffers
    // copied from the parent, which plain exit would run and flush a second time.
    _exit(127);
  }
  // While the parent held this end open, a child that died without writing would leave the read
  // below waiting forever.
  close(fds[1]);
  char buf[128] = {};
  // One byte is held back from the zeroed buffer, so the text stays terminated for sscanf.
  const ssize_t got = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  Peak p;
  int found = 0;
  if (got > 0 && std::sscanf(buf, "%ld %ld %d", &p.kib, &p.records, &found) == 3)
    p.found = found != 0;
  return p;
}

// For a line such as "VmHWM:  5124 kB", atol starts after the six characters of the name, skips
// the blanks and stops at the unit, giving 5124.
long vm_hwm_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// The child's part: open the file, use it as a table would, report VmHWM,
// the record count and whether the keyed read found its record.
int measure_peak_memory(const std::string& dir, long records) {
  {
    files::FileSystem fs(dir);
    CosRecord c;
    files::RecordFile f(fs, data::jobcost_def(), &c);
    f.open();
    const long count = fs.error_code() == 0 ? f.records() : -1;
    f.set(COSNDX);
    for (int i = 0; i < 20; ++i) f.next();
    c = job_cost(records / 2);
    f.set_value(COSNDX);
    f.skip(17);
    f.next();
    c = job_cost(records / 2);
    f.get(COSNDX);
    // An empty file has no record to find, so the failed read there is not held against it.
    const bool found = records == 0 || fs.error_code() == 0;
    // Printed while the file is still open, in the order the parent's sscanf expects. Nothing else
    // may be written to stdout before it.
    std::printf("%ld %ld %d\n", vm_hwm_kib(), count, found ? 1 : 0);
  }
  return 0;
}

void print_memory(const char* self) {
  const Peak big = peak_of_fresh_process(self, kBig);
  const Peak empty = peak_of_fresh_process(self, 0);
  std::string wrong;
  if (big.records != kBig || !big.found) wrong = "the 1M file did not read right";
  if (empty.records != 0) wrong = "the empty file did not open right";
  bench::judge("peak memory, 1M file open vs empty",
               empty.kib > 0 ? double(big.kib) / empty.kib : 0, 2.0, wrong,
               std::to_string(big.kib) + " KiB vs " + std::to_string(empty.kib) + " KiB");
}

void print_ratios(const bench::RatioReporter& r) {
  std::printf("\n");
  bench::ratio(r, "NEXT scan vs raw stepping of the same table", "BM_NextScan", "BM_RawScan", 2.0);
  bench::ratio(r, "GET by key vs raw point query", "BM_GetByKey", "BM_RawPointQuery", 1.5);
  bench::ratio(r, "SKIP 17 + NEXT at 1M vs 1,000", "BM_PageStep/1000000", "BM_PageStep/1000", 2.0);
  bench::ratio(r, "record count at 1M vs 1,000", "BM_RecordCount/1000000", "BM_RecordCount/1000",
               2.0);
  bench::ratio(r, "OPEN of the 1M file vs empty", "BM_Open/1000000", "BM_Open/0", 2.0);
  bench::ratio(r, "100,000 ADDs in a group vs raw inserts in key order", "BM_GroupAdds",
               "BM_RawTransactionInserts", 1.3);
  const auto durable = r.seconds.find("BM_DurableWrites");
  const auto wrong = r.wrong.find("BM_DurableWrites");
  // Tested first, so that a run whose writes failed shows no speed. Otherwise the time of one
  // iteration covers three writes: 0.015 seconds gives 200 per second.
  if (wrong != r.wrong.end())
    std::printf("%-62s WRONG: %s\n", "durable ADD/PUT/DELETE", wrong->second.c_str());
  else if (durable != r.seconds.end())
    std::printf("%-62s %6.0f per second (wall time)\n", "durable ADD/PUT/DELETE",
                3.0 / durable->second);
}

}  // namespace

int main(int argc, char** argv) {
  // The child's branch comes before the benchmark library is set up, which keeps that work out of
  // the memory measured.
  if (argc == 4 && std::strcmp(argv[1], "--peak-memory") == 0)
    return measure_peak_memory(argv[2], std::atol(argv[3]));
  // Stops before any timing if the raw side would no longer read and write the same columns as the
  // layer.
  if (!raw::same_columns_as_the_layer()) {
    std::fprintf(stderr, "the raw side's columns are not those of record_rows any more\n");
    return 1;
  }
  bench::initialize_interleaved(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A filter on the command line may have left out the benchmarks that make the data, and
  // print_memory needs it. Otherwise this does nothing.
  prepare_data();
  print_ratios(reporter);
  print_memory(argv[0]);
  std::fflush(stdout);
  benchmark::Shutdown();
  return bench::exit_status(reporter);
}
