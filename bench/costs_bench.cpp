// The job cost table on a large file: opening it with one locator search and
// its page fill should cost about the same at 1,000,000 job cost records as
// at 1,000, since every step is a keyed seek and 18 reads (within 2x). Each
// benchmark runs ten times, interleaved at random with the others, and the
// fastest run of each counts; a search that did not land on its job makes
// the ratio say WRONG.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "data/app.h"
#include "platform/display/keys.h"
#include "platform/screen/screen.h"
#include "platform/term/headless.h"
#include "procedures/procedures.h"

namespace {

constexpr int kItemsPerJob = 100;

// Job n as a five-digit job number.
std::string job_number(long n) {
  std::string s = std::to_string(n % 100000);
  return std::string(5 - s.size(), '0') + s;
}

// An App in its own folder with `records` job cost records: jobs "00000",
// "00001", ... with items 1 to 100 each.
struct CostFile : bench::BenchAppOn<bench::WatchingHeadless> {
  explicit CostFile(long records) {
    files::Group group(app.fs);
    for (long i = 0; i < records; ++i) {
      app.JOBCOST.blank();
      app.COS.JOBNO = job_number(i / kItemsPerJob);
      app.COS.ITEM = static_cast<int16_t>(i % kItemsPerJob + 1);
      app.COS.SUB = 1;
      app.COS.TYPE = "E";
      app.COS.DESCR = "DESCRIPTION";
      app.COS.ESTAMT = 100;
      app.JOBCOST.add();
      if (app.fs.error_code() != 0) throw std::runtime_error("cannot add a job cost record");
    }
    group.commit();
  }
};

// The text of a screen row from column `col`, `width` characters.
std::string text_at(const screen::ScreenModel& m, int row, int col, int width) {
  std::string out;
  for (int c = col; c < col + width && c <= screen::COLS; ++c)
    out += static_cast<char>(m.at(row, c).ch);
  return out;
}

// True when the table's first row shows item 1 of `job`: the row two below
// the column heads, under the heading JOB.
bool page_starts_with(const screen::ScreenModel& m, const std::string& job) {
  const std::string heads = "JOB   ITM";
  for (int row = 1; row + 2 <= screen::ROWS; ++row)
    for (int col = 1; col + static_cast<int>(heads.size()) - 1 <= screen::COLS; ++col)
      if (text_at(m, row, col, static_cast<int>(heads.size())) == heads)
        return text_at(m, row + 2, col, 9) == job + "   1";
  return false;
}

bench::BySize<CostFile> files_by_size;
CostFile& file_of(long records) { return files_by_size.of(records); }

// JCTABL opened (its first page filled), a job number typed quickly into the
// locator (one search and page fill, after its last character), and Esc.
void BM_LocatorSearch(benchmark::State& state) {
  CostFile& f = file_of(state.range(0));
  const long jobs = state.range(0) / kItemsPerJob;
  long step = 0;
  long wrong = 0;
  for (auto _ : state) {
    // Spread the searches over the file.
    const std::string job = job_number(jobs * (step % 10) / 10);
    f.term.push_text(job);
    f.term.push({term::Headless::PAUSE, keys::ESC});
    f.app.RECMODE = 0;
    JCTABL(f.app);
    // The screen as Esc met it: the page filled from the job's first record.
    wrong += f.term.keys_left() != 0 || !page_starts_with(f.term.before_last_key(), job);
    ++step;
  }
  bench::check_work(state, wrong == 0,
                    std::to_string(wrong) + " searches did not land on their job");
}
BENCHMARK(BM_LocatorSearch)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  bench::initialize_interleaved(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  bench::ratio(reporter, "locator search and page fill at 1,000,000 vs 1,000",
               "BM_LocatorSearch/1000000", "BM_LocatorSearch/1000", 2.0);
  std::fflush(stdout);
  benchmark::Shutdown();
  files_by_size.clear();
  return bench::exit_status(reporter);
}
