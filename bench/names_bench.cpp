// The job names table on a large file: each key step is a keyed seek and at
// most one page of reads, so the steps should cost about the same at
// 1,000,000 job names as at 1,000 (within 2x). Each benchmark runs ten
// times, interleaved at random with the others, and the fastest run of each
// counts; a run whose keys were not all taken, or that changed the file's
// size, makes its ratio say WRONG.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "data/app.h"
#include "platform/display/keys.h"
#include "platform/screen/screen.h"
#include "platform/term/headless.h"
#include "procedures/procedures.h"

namespace {

// Job n of `count`, spread evenly over the five-character job numbers in
// base 36 (0-9, A-Z), so that a file of any size covers the whole key range.
std::string job_number(long n, long count) {
  constexpr long kRange = 36L * 36 * 36 * 36 * 36;
  long v = n * (kRange / count);
  std::string s(5, '0');
  for (int i = 4; i >= 0; --i, v /= 36) s[i] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[v % 36];
  return s;
}

// An App in its own folder with `records` job name records.
struct NameFile : bench::BenchApp {
  explicit NameFile(long records) {
    files::Group group(app.fs);
    for (long i = 0; i < records; ++i) {
      app.JOBNAMES.blank();
      app.NAM.JOBNO = job_number(i, records);
      app.NAM.NAME = "JOB NAME";
      app.NAM.OWNER = "OWNER";
      app.JOBNAMES.add();
      if (app.fs.error_code() != 0) throw std::runtime_error("cannot add a job name record");
    }
    group.commit();
  }
};

bench::BySize<NameFile> files_by_size;
NameFile& file_of(long records) { return files_by_size.of(records); }

// Opens the table in browse mode, works the keys, leaves with Esc.
void run_table(benchmark::State& state, const std::vector<int>& keys) {
  NameFile& f = file_of(state.range(0));
  long wrong = 0;
  for (auto _ : state) {
    f.term.push(keys);
    f.term.push(keys::ESC);
    f.app.RECMODE = 0;
    try {
      NAMTABL(f.app);
    } catch (const term::KeysExhausted&) {
      state.SkipWithError("the table waited for more keys");
      break;
    }
    wrong += f.term.keys_left() != 0 || f.app.JOBNAMES.records() != state.range(0);
  }
  bench::check_work(state, wrong == 0,
                    std::to_string(wrong) + " runs left keys unread or changed the file's size");
}

std::vector<int> repeated(int key, int times, std::vector<int> before = {}) {
  before.insert(before.end(), times, key);
  return before;
}

void BM_PgDn(benchmark::State& state) { run_table(state, repeated(keys::PGDN, 10)); }
void BM_PgUp(benchmark::State& state) {
  run_table(state, repeated(keys::PGUP, 10, {keys::CTRL_PGDN}));
}
void BM_DownAtLastRow(benchmark::State& state) {
  run_table(state, repeated(keys::DOWN, 10, {keys::END}));
}

// Ins adds a job in the middle of the file (the page is refilled from it),
// Del deletes it again through the delete confirmation: the file keeps its size.
void BM_InsThenDel(benchmark::State& state) {
  std::vector<int> script = {keys::INS};
  for (char c : std::string("M-000")) script.push_back(c);
  script.insert(script.end(), {keys::ENTER, 'N', keys::ENTER, keys::ENTER, keys::DEL, keys::ENTER});
  run_table(state, script);
}

BENCHMARK(BM_PgDn)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PgUp)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DownAtLastRow)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_InsThenDel)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  bench::initialize_interleaved(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  for (const char* step : {"BM_PgDn", "BM_PgUp", "BM_DownAtLastRow", "BM_InsThenDel"}) {
    const std::string what = std::string(step + 3) + " at 1,000,000 job names vs 1,000";
    bench::ratio(reporter, what.c_str(), std::string(step) + "/1000000",
                 std::string(step) + "/1000", 2.0);
  }
  std::fflush(stdout);
  benchmark::Shutdown();
  files_by_size.clear();
  return bench::exit_status(reporter);
}
