// The record-file layer against plain SQLite, at 1,000,000 job cost records.
//
// The data lives in /tmp/tavro-bench-files-v<format>: JOBCOST.DAT with 1,000,000 records
// (added in a shuffled order through one group), the same rows in a plain
// WITHOUT ROWID table keyed by the same sort key (raw.db), and a 1,000-record
// and an empty JOBCOST.DAT. It is built on the first run and reused after.
// At the end the program prints each comparison as a ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "data/records.h"
#include "platform/files/record_codec.h"
#include "platform/files/record_file.h"

namespace {

using data::COSNDX;
using data::CosRecord;

constexpr long kBig = 1'000'000;
constexpr long kSmall = 1'000;
// One folder per file format, so that a format change builds the data anew.
const std::string kRoot =
    "/tmp/tavro-bench-files-v" + std::to_string(files::detail::kFormatVersion);

std::string dir_of(long records) { return kRoot + "/n" + std::to_string(records); }

// Nanoseconds per operation of each benchmark, for the ratios at the end.
std::map<std::string, double>& results() {
  static std::map<std::string, double> r;
  return r;
}

class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double ns() const {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start_)
        .count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

void record(const std::string& name, double total_ns, double ops) {
  results()[name] = total_ns / ops;
}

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

std::vector<long> shuffled(long n) {
  std::vector<long> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0L);
  std::shuffle(order.begin(), order.end(), std::mt19937(99));
  return order;
}

void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", err ? err : "?");
    std::exit(1);
  }
}

long count_of(long records) {
  files::FileSystem fs(dir_of(records));
  CosRecord c;
  files::RecordFile f(fs, data::jobcost_def(), &c);
  f.open();
  return fs.error_code() == 0 ? f.records() : -1;
}

// Makes dir_of(n)/JOBCOST.DAT with n records added through one group.
void build(long n) {
  std::filesystem::create_directories(dir_of(n));
  files::FileSystem fs(dir_of(n));
  CosRecord c;
  files::RecordFile f(fs, data::jobcost_def(), &c);
  f.create();
  files::Group group(fs);
  for (long i : shuffled(n)) {
    c = job_cost(i);
    f.add();
  }
  group.commit();
}

// The same rows, in the same order, in a plain WITHOUT ROWID table.
void build_raw() {
  const std::string path = dir_of(kBig) + "/raw.db";
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  exec(db, "ATTACH '" + dir_of(kBig) + "/JOBCOST.DAT' AS ours");
  exec(db,
       "CREATE TABLE raw(k BLOB PRIMARY KEY, recno INTEGER, JOBNO TEXT, ITEM INTEGER, "
       "SUB INTEGER, TYPE TEXT, NAME TEXT, DESCR TEXT, UNIT TEXT, ESTQTY REAL, ESTAMT REAL, "
       "PRCENT REAL, ACTQTY REAL, ACTAMT REAL) WITHOUT ROWID");
  exec(db,
       "INSERT INTO raw SELECT key_COSNDX, recno, JOBNO, ITEM, SUB, TYPE, NAME, DESCR, UNIT, "
       "ESTQTY, ESTAMT, PRCENT, ACTQTY, ACTAMT FROM ours.records ORDER BY recno");
  sqlite3_close(db);
}

void ensure_data() {
  static bool done = false;
  if (done) return;
  done = true;
  for (long n : {0L, kSmall, kBig}) {
    if (count_of(n) != n) {
      std::fprintf(stderr, "building %ld job cost records in %s ...\n", n, dir_of(n).c_str());
      build(n);
      if (n == kBig) build_raw();
    }
  }
  if (!std::filesystem::exists(dir_of(kBig) + "/raw.db")) build_raw();
}

// A plain reader of raw.db, decoding every column as the layer does.
struct Raw {
  Raw() { sqlite3_open_v2((dir_of(kBig) + "/raw.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr); }
  ~Raw() {
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  void prepare(const char* where) {
    sqlite3_finalize(st);
    const std::string sql =
        std::string(
            "SELECT recno, JOBNO, ITEM, SUB, TYPE, NAME, DESCR, UNIT, ESTQTY, ESTAMT, "
            "PRCENT, ACTQTY, ACTAMT, k FROM raw ") +
        where;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  }
  static void text(sqlite3_stmt* s, int col, char* dest, std::size_t width) {
    const auto* p = sqlite3_column_text(s, col);
    const auto n = static_cast<std::size_t>(sqlite3_column_bytes(s, col));
    std::memset(dest, ' ', width);
    std::memcpy(dest, p, std::min(n, width));
  }
  void read_row(CosRecord& c) {
    text(st, 1, c.JOBNO.data(), 5);
    c.ITEM = static_cast<int16_t>(sqlite3_column_int(st, 2));
    c.SUB = static_cast<int16_t>(sqlite3_column_int(st, 3));
    text(st, 4, c.TYPE.data(), 1);
    text(st, 5, c.NAME.data(), 20);
    text(st, 6, c.DESCR.data(), 18);
    text(st, 7, c.UNIT.data(), 2);
    c.ESTQTY = sqlite3_column_double(st, 8);
    c.ESTAMT = sqlite3_column_double(st, 9);
    c.PRCENT = sqlite3_column_double(st, 10);
    c.ACTQTY = sqlite3_column_double(st, 11);
    c.ACTAMT = sqlite3_column_double(st, 12);
    benchmark::DoNotOptimize(sqlite3_column_blob(st, 13));
  }
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
};

struct Open {
  explicit Open(long n) : fs(dir_of(n)), file(fs, data::jobcost_def(), &c) { file.open(); }
  files::FileSystem fs;
  CosRecord c;
  files::RecordFile file;
};

// --- full scans ---

void BM_NextScan(benchmark::State& state) {
  ensure_data();
  Open o(kBig);
  double ns = 0;
  long rows = 0;
  for (auto _ : state) {
    Stopwatch w;
    o.file.set(COSNDX);
    for (o.file.next(); o.fs.error_code() == 0; o.file.next()) ++rows;
    ns += w.ns();
  }
  record("next scan", ns, static_cast<double>(rows));
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_NextScan)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawScan(benchmark::State& state) {
  ensure_data();
  Raw raw;
  raw.prepare("ORDER BY k");
  CosRecord c;
  double ns = 0;
  long rows = 0;
  for (auto _ : state) {
    Stopwatch w;
    sqlite3_reset(raw.st);
    while (sqlite3_step(raw.st) == SQLITE_ROW) {
      raw.read_row(c);
      ++rows;
    }
    ns += w.ns();
  }
  benchmark::DoNotOptimize(c);
  record("raw scan", ns, static_cast<double>(rows));
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_RawScan)->Unit(benchmark::kMillisecond)->Iterations(3);

// --- point reads ---

std::vector<long> random_records(long n, std::size_t count) {
  std::mt19937 rng(5);
  std::vector<long> out(count);
  for (long& i : out) i = std::uniform_int_distribution<long>(0, n - 1)(rng);
  return out;
}

void BM_GetByKey(benchmark::State& state) {
  ensure_data();
  Open o(kBig);
  const auto picks = random_records(kBig, 4096);
  std::size_t i = 0;
  double ns = 0;
  for (auto _ : state) {
    const CosRecord key = job_cost(picks[i++ % picks.size()]);
    Stopwatch w;
    o.c = key;
    o.file.get(COSNDX);
    ns += w.ns();
    if (o.fs.error_code() != 0) state.SkipWithError("not found");
  }
  record("get by key", ns, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_GetByKey);

void BM_RawPointQuery(benchmark::State& state) {
  ensure_data();
  Raw raw;
  raw.prepare("WHERE k = ?1");
  // The sort keys of the picked records.
  std::vector<std::string> keys;
  {
    sqlite3* db = nullptr;
    sqlite3_open_v2((dir_of(kBig) + "/raw.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(
        db, "SELECT k FROM raw WHERE JOBNO = ?1 AND ITEM = ?2 AND SUB = ?3 AND TYPE = ?4", -1, &st,
        nullptr);
    for (long r : random_records(kBig, 256)) {
      const CosRecord c = job_cost(r);
      sqlite3_bind_text(st, 1, c.JOBNO.trimmed().c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 2, c.ITEM);
      sqlite3_bind_int(st, 3, c.SUB);
      sqlite3_bind_text(st, 4, c.TYPE.trimmed().c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW)
        keys.emplace_back(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                          static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  CosRecord c;
  std::size_t i = 0;
  double ns = 0;
  for (auto _ : state) {
    const std::string& k = keys[i++ % keys.size()];
    Stopwatch w;
    sqlite3_bind_blob(raw.st, 1, k.data(), static_cast<int>(k.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(raw.st) == SQLITE_ROW) raw.read_row(c);
    sqlite3_reset(raw.st);
    ns += w.ns();
  }
  benchmark::DoNotOptimize(c);
  record("raw point query", ns, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_RawPointQuery);

// --- a table's page step and the record count, at two sizes ---

void BM_PageStep(benchmark::State& state) {
  ensure_data();
  const long n = state.range(0);
  Open o(n);
  const auto picks = random_records(n, 4096);
  std::size_t i = 0;
  double ns = 0;
  for (auto _ : state) {
    const CosRecord key = job_cost(picks[i++ % picks.size()]);
    Stopwatch w;
    o.c = key;
    o.file.set_value(COSNDX);
    o.file.skip(17);
    o.file.next();
    ns += w.ns();
  }
  record("page step " + std::to_string(n), ns, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PageStep)->Arg(kSmall)->Arg(kBig);

void BM_RecordCount(benchmark::State& state) {
  ensure_data();
  const long n = state.range(0);
  Open o(n);
  double ns = 0;
  for (auto _ : state) {
    Stopwatch w;
    benchmark::DoNotOptimize(o.file.records());
    ns += w.ns();
  }
  record("record count " + std::to_string(n), ns, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_RecordCount)->Arg(kSmall)->Arg(kBig);

void BM_Open(benchmark::State& state) {
  ensure_data();
  const long n = state.range(0);
  files::FileSystem fs(dir_of(n));
  CosRecord c;
  files::RecordFile f(fs, data::jobcost_def(), &c);
  double ns = 0;
  for (auto _ : state) {
    Stopwatch w;
    f.open();
    f.close();
    ns += w.ns();
  }
  record("open " + std::to_string(n), ns, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_Open)->Arg(0)->Arg(kBig);

// --- durable writes ---

void BM_DurableWrites(benchmark::State& state) {
  const std::string dir = kRoot + "/durable";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  files::FileSystem fs(dir);
  CosRecord c;
  files::RecordFile f(fs, data::jobcost_def(), &c);
  f.create();
  long i = 0;
  double ns = 0;
  for (auto _ : state) {
    Stopwatch w;
    c = job_cost(i++);
    f.add();  // ADD, then PUT and DELETE of the added record
    c.ACTAMT += 1;
    f.put();
    f.del();
    ns += w.ns();
  }
  record("durable write", ns, 3.0 * static_cast<double>(state.iterations()));
  state.counters["writes/s"] = benchmark::Counter(3.0 * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DurableWrites)->Unit(benchmark::kMillisecond)->Iterations(200);

// --- 100,000 writes in one group, against one raw transaction ---

constexpr long kBatch = 100'000;

void BM_GroupAdds(benchmark::State& state) {
  double ns = 0;
  for (auto _ : state) {
    const std::string dir = kRoot + "/group";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    files::FileSystem fs(dir);
    CosRecord c;
    files::RecordFile f(fs, data::jobcost_def(), &c);
    f.create();
    const auto order = shuffled(kBatch);
    Stopwatch w;
    files::Group group(fs);
    for (long i : order) {
      c = job_cost(i);
      f.add();
    }
    group.commit();
    ns += w.ns();
  }
  record("group adds", ns, static_cast<double>(kBatch * state.iterations()));
}
BENCHMARK(BM_GroupAdds)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RawTransactionInserts(benchmark::State& state) {
  double ns = 0;
  for (auto _ : state) {
    const std::string path = kRoot + "/raw-batch.db";
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    exec(db, "PRAGMA synchronous = EXTRA");
    exec(db,
         "CREATE TABLE raw(k BLOB PRIMARY KEY, recno INTEGER UNIQUE, JOBNO TEXT, ITEM INTEGER, "
         "SUB INTEGER, TYPE TEXT, NAME TEXT, DESCR TEXT, UNIT TEXT, ESTQTY REAL, ESTAMT REAL, "
         "PRCENT REAL, ACTQTY REAL, ACTAMT REAL) WITHOUT ROWID");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO raw VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14)",
                       -1, &st, nullptr);
    const auto order = shuffled(kBatch);
    Stopwatch w;
    exec(db, "BEGIN");
    long recno = 0;
    for (long i : order) {
      const CosRecord c = job_cost(i);
      // The same sort key the layer builds: job, item and sub with the sign bit flipped, type.
      std::string k = c.JOBNO.str();
      for (int16_t v : {c.ITEM, c.SUB}) {
        const auto u = static_cast<uint16_t>(static_cast<uint16_t>(v) ^ 0x8000u);
        k += static_cast<char>(u >> 8);
        k += static_cast<char>(u & 0xFF);
      }
      k += c.TYPE.str();
      sqlite3_bind_blob(st, 1, k.data(), static_cast<int>(k.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(st, 2, ++recno);
      sqlite3_bind_text(st, 3, c.JOBNO.trimmed().c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 4, c.ITEM);
      sqlite3_bind_int(st, 5, c.SUB);
      sqlite3_bind_text(st, 6, c.TYPE.trimmed().c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 7, c.NAME.trimmed().c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 8, c.DESCR.trimmed().c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 9, c.UNIT.trimmed().c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(st, 10, c.ESTQTY);
      sqlite3_bind_double(st, 11, c.ESTAMT);
      sqlite3_bind_double(st, 12, c.PRCENT);
      sqlite3_bind_double(st, 13, c.ACTQTY);
      sqlite3_bind_double(st, 14, c.ACTAMT);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    exec(db, "COMMIT");
    ns += w.ns();
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  record("raw transaction inserts", ns, static_cast<double>(kBatch * state.iterations()));
}
BENCHMARK(BM_RawTransactionInserts)->Unit(benchmark::kMillisecond)->Iterations(2);

// --- peak memory, each in a fresh process ---

long peak_kib_of_fresh_process(const char* self, long records) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    execl(self, self, "--peak-memory", std::to_string(records).c_str(), nullptr);
    _exit(127);
  }
  close(fds[1]);
  char buf[64] = {};
  const ssize_t got = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return got > 0 ? std::atol(buf) : -1;
}

long vm_hwm_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// The child's part: open the file, use it as a table would, report VmHWM.
int measure_peak_memory(long records) {
  {
    Open o(records);
    o.file.records();
    o.file.set(COSNDX);
    for (int i = 0; i < 20; ++i) o.file.next();
    o.c = job_cost(records / 2);
    o.file.set_value(COSNDX);
    o.file.skip(17);
    o.file.next();
    o.file.get(COSNDX);
    std::printf("%ld\n", vm_hwm_kib());
  }
  return 0;
}

void print_ratios(const char* self) {
  auto& r = results();
  auto ratio = [&](const char* what, const std::string& a, const std::string& b, double goal) {
    if (!r.count(a) || !r.count(b)) return;
    std::printf("  %-44s %8.2fx  (goal %.1fx)  %s %.0f ns, %s %.0f ns\n", what, r[a] / r[b], goal,
                a.c_str(), r[a], b.c_str(), r[b]);
  };
  std::printf("\nRatios measured in this run:\n");
  ratio("NEXT scan vs raw stepping", "next scan", "raw scan", 2.0);
  ratio("GET by key vs raw point query", "get by key", "raw point query", 1.5);
  ratio("SKIP 17 + NEXT at 1M vs 1,000", "page step 1000000", "page step 1000", 2.0);
  ratio("record count at 1M vs 1,000", "record count 1000000", "record count 1000", 2.0);
  ratio("OPEN of the 1M file vs empty", "open 1000000", "open 0", 2.0);
  ratio("100,000 ADDs in a group vs raw transaction", "group adds", "raw transaction inserts", 2.0);
  if (r.count("durable write"))
    std::printf("  %-44s %8.0f per second\n", "durable ADD/PUT/DELETE", 1e9 / r["durable write"]);
  const long big = peak_kib_of_fresh_process(self, kBig);
  const long empty = peak_kib_of_fresh_process(self, 0);
  if (big > 0 && empty > 0)
    std::printf("  %-44s %8.2fx  (goal 2.0x)  %ld KiB vs %ld KiB\n",
                "peak memory, 1M file open vs empty", static_cast<double>(big) / empty, big, empty);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peak-memory") == 0)
    return measure_peak_memory(std::atol(argv[2]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ensure_data();
  print_ratios(argv[0]);
  return 0;
}
