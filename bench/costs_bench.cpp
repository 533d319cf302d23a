// The job cost table on a large file: opening it with one locator search and
// its page fill should cost about the same at 1,000,000 job cost records as
// at 1,000, since every step is a keyed seek and 18 reads.
#include <benchmark/benchmark.h>
#include <stdlib.h>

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
struct CostFile : bench::BenchApp {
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

bench::BySize<CostFile> files_by_size;
CostFile& file_of(long records) { return files_by_size.of(records); }

// JCTABL opened (its first page filled), a job number typed quickly into the
// locator (one search and page fill, after its last character), and Esc.
void BM_LocatorSearch(benchmark::State& state) {
  CostFile& f = file_of(state.range(0));
  const long jobs = state.range(0) / kItemsPerJob;
  long step = 0;
  for (auto _ : state) {
    // Spread the searches over the file.
    f.term.push_text(job_number(jobs * (step % 10) / 10));
    f.term.push({term::Headless::PAUSE, keys::ESC});
    f.app.RECMODE = 0;
    JCTABL(f.app);
    ++step;
  }
}
BENCHMARK(BM_LocatorSearch)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  files_by_size.clear();
  return 0;
}
