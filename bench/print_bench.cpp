// Report printing speed, with the ratios that matter printed at the end:
//  - a job cost report of one job of 100 records in a JOBCOST of 1,000,000
//    records against the same job in a JOBCOST of 1,000 (the report reads
//    only the job's records, so the two should be close: within 2x);
//  - NAMLST over 100,000 job names against writing the same bytes with one
//    buffered fwrite loop, as bytes per second (within 3x), once for the whole
//    report (reading JOBNAMES included) and once for the printing alone (the
//    listing's sections through the page frame into the spool).
// Each benchmark runs ten times, interleaved at random with the others, and
// the fastest run of each counts (see bench::initialize_interleaved). Every
// run's printer file is checked: the job's 100 records printed, the listing's
// bytes all there; a ratio built on a run that fails this says WRONG.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "bench_support.h"
#include "data/app.h"
#include "platform/print/frame.h"
#include "platform/print/spool.h"
#include "platform/screen/screen.h"
#include "platform/term/headless.h"
#include "procedures/procedures.h"

namespace {

namespace fs = std::filesystem;

// A folder of the run's own with the three job files and an App on a headless screen.
struct Workspace {
  explicit Workspace(const std::string& name) : dir(bench::make_temp_dir(name)) {
    screen = std::make_unique<screen::Screen>(term);
    app = std::make_unique<data::App>(*screen, dir);
    app->fs.set_durable(false);
    for (files::RecordFile* f : app->job_files()) {
      f->open();
      if (app->fs.error_code() == 2) f->create();
    }
  }
  ~Workspace() {
    app.reset();
    screen.reset();
    fs::remove_all(dir);
  }
  std::string printer() const { return dir + "/PRINTER.PRN"; }
  // What the printer file holds, and then no printer file.
  std::string take_printed() const {
    std::ifstream in(printer(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    fs::remove(printer());
    return ss.str();
  }

  std::string dir;
  term::Headless term;
  std::unique_ptr<screen::Screen> screen;
  std::unique_ptr<data::App> app;
};

// JOBCOST with `total` records: jobs of 100 records each ("J0000", ...), so
// the chosen job lies in the middle of the file.
std::unique_ptr<Workspace> job_cost_file(long total) {
  auto w = std::make_unique<Workspace>("jobcost-" + std::to_string(total));
  data::App& app = *w->app;
  files::Group group(app.fs);
  long jobs = total / 100;
  for (long j = 0; j < jobs; ++j) {
    char job[24];
    std::snprintf(job, sizeof job, "J%04ld", j);
    for (int i = 0; i < 100; ++i) {
      app.COS.JOBNO = job;
      app.COS.ITEM = static_cast<int16_t>(i / 10 + 1);
      app.COS.SUB = static_cast<int16_t>(i % 10 + 1);
      app.COS.TYPE = "E";
      app.COS.DESCR = "CONCRETE FORMS";
      app.COS.UNIT = "SF";
      app.COS.ESTQTY = 100 + i;
      app.COS.ESTAMT = 1234.56 * (i + 1);
      app.COS.PRCENT = 0.5;
      app.COS.ACTQTY = 40;
      app.COS.ACTAMT = 987.65 * (i + 1);
      app.JOBCOST.add();
    }
  }
  group.commit();
  char middle[24];
  std::snprintf(middle, sizeof middle, "J%04ld", jobs / 2);
  app.SELJOB = middle;
  app.NAM.JOBNO = middle;
  app.NAM.NAME = "HARBOR BRIDGE";
  return w;
}

// The workspaces live until main ends them (before the record-file layer's
// own statics go away).
std::map<long, std::unique_ptr<Workspace>> job_cost_files;
std::unique_ptr<Workspace> names;

long count_of(const std::string& text, const std::string& what) {
  long n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void BM_QuantitiesReport(benchmark::State& state) {
  auto& w = job_cost_files[state.range(0)];
  if (!w) w = job_cost_file(state.range(0));
  long wrong = 0;
  for (auto _ : state) {
    reports::QTYPRRPT(*w->app);
    state.PauseTiming();
    wrong += count_of(w->take_printed(), "CONCRETE FORMS") != 100;
    state.ResumeTiming();
  }
  bench::check_work(state, wrong == 0,
                    std::to_string(wrong) + " reports without the job's 100 records");
}
BENCHMARK(BM_QuantitiesReport)
    ->Arg(1000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

constexpr long kNames = 100000;

Workspace& names_file() {
  if (names) return *names;
  names = std::make_unique<Workspace>("names");
  data::App& app = *names->app;
  files::Group group(app.fs);
  for (long i = 0; i < kNames; ++i) {
    char job[24];
    std::snprintf(job, sizeof job, "%05ld", i);
    app.NAM.JOBNO = job;
    app.NAM.NAME = "MILL ROAD CULVERT";
    app.NAM.OWNER = "R. ANDERSEN & SONS";
    app.JOBNAMES.add();
  }
  group.commit();
  return *names;
}

// The bytes NAMLST prints for the names file.
const std::string& listing_bytes() {
  static std::string bytes;
  if (!bytes.empty()) return bytes;
  Workspace& w = names_file();
  fs::remove(w.printer());
  reports::NAMLST(*w.app);
  bytes = w.take_printed();
  return bytes;
}

// After a run that printed the listing: the run is wrong unless the printer
// file holds as many bytes as NAMLST's and every job name.
bool printed_listing(const Workspace& w) {
  const std::string printed = w.take_printed();
  return printed.size() == listing_bytes().size() &&
         count_of(printed, "MILL ROAD CULVERT") == kNames;
}

void BM_NameListing(benchmark::State& state) {
  Workspace& w = names_file();
  std::size_t bytes = listing_bytes().size();
  long wrong = 0;
  for (auto _ : state) {
    reports::NAMLST(*w.app);
    state.PauseTiming();
    wrong += !printed_listing(w);
    state.ResumeTiming();
  }
  bench::check_work(state, wrong == 0, std::to_string(wrong) + " listings not printed whole");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_NameListing)->Unit(benchmark::kMillisecond)->UseRealTime();

// The listing's sections through the frame into the spool, from names held in
// memory: the printing alone.
void BM_NameListingPrintingOnly(benchmark::State& state) {
  Workspace& w = names_file();
  std::size_t bytes = listing_bytes().size();
  data::App& app = *w.app;
  print::Layout layout;
  layout.page_length = 58;
  layout.header = print::Section({0, 0, 78, 0, 43, 78});
  layout.header.text(3, 33, "JOB NAME LISTING");
  print::Computed& date = layout.header.computed(3, 71, picture::Picture::date());
  layout.footer = print::Section({0, 0});
  print::Section mark;
  print::Section detail({63});
  detail.source(1, 2, app.NAM.JOBNO).source(1, 13, app.NAM.NAME).source(1, 39, app.NAM.OWNER);
  long wrong = 0;
  for (auto _ : state) {
    print::Spool spool(w.printer());
    spool.send("\r");
    print::Frame frame(layout, spool, [&] { app.scr.check_break(); });
    date.store_date({2026, 1, 5});
    frame.start();
    frame.print(mark);
    for (long i = 0; i < kNames; ++i) {
      char job[24];
      std::snprintf(job, sizeof job, "%05ld", i);
      app.NAM.JOBNO = job;
      frame.print(detail);
      date.store_date({2026, 1, 5});
    }
    frame.print(mark);
    frame.print(mark);
    frame.finish();
    spool.close();
    state.PauseTiming();
    wrong += !printed_listing(w);
    state.ResumeTiming();
  }
  bench::check_work(state, wrong == 0, std::to_string(wrong) + " listings not printed whole");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_NameListingPrintingOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes, one fwrite per printed line into a buffered FILE.
void BM_FwriteSameBytes(benchmark::State& state) {
  Workspace& w = names_file();
  const std::string& bytes = listing_bytes();
  long wrong = 0;
  for (auto _ : state) {
    std::FILE* f = std::fopen(w.printer().c_str(), "ab");
    std::size_t at = 0;
    while (at < bytes.size()) {
      std::size_t lf = bytes.find('\n', at);
      std::size_t end = lf == std::string::npos ? bytes.size() : lf + 1;
      std::fwrite(bytes.data() + at, 1, end - at, f);
      at = end;
    }
    std::fclose(f);
    state.PauseTiming();
    wrong += !printed_listing(w);
    state.ResumeTiming();
  }
  bench::check_work(state, wrong == 0, std::to_string(wrong) + " files not written whole");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_FwriteSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  bench::initialize_interleaved(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  bench::ratio(reporter, "job of 100 in 1,000,000 records vs in 1,000",
               "BM_QuantitiesReport/1000000", "BM_QuantitiesReport/1000", 2);
  bench::ratio(reporter, "NAMLST printing alone vs fwrite of the same bytes",
               "BM_NameListingPrintingOnly", "BM_FwriteSameBytes", 3);
  bench::ratio(reporter, "NAMLST whole report (JOBNAMES read) vs fwrite", "BM_NameListing",
               "BM_FwriteSameBytes", 3);
  std::fflush(stdout);
  job_cost_files.clear();
  names.reset();
  benchmark::Shutdown();
  return bench::exit_status(reporter);
}
