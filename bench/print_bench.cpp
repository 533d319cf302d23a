// Report printing speed, with the ratios that matter printed at the end:
//  - a job cost report of one job of 100 records in a JOBCOST of 1,000,000
//    records against the same job in a JOBCOST of 1,000 (the report reads
//    only the job's records, so the two should be close: within 2x);
//  - NAMLST over 100,000 job names against writing the same bytes with one
//    buffered fwrite loop, as bytes per second (within 3x), once for the whole
//    report (reading JOBNAMES included) and once for the printing alone (the
//    listing's sections through the page frame into the spool);
//  - `tavro print quantities --all-jobs` over 250 jobs of 20 records, run
//    in-process (the command line parsed, the folder opened, one moment
//    read), against the screens' procedure QTYPRRPT printing the same 250
//    reports one job after the other in one run (within 2x).
// Each benchmark runs ten times, interleaved at random with the others, and
// the fastest run of each counts (see bench::initialize_interleaved). Every
// run's printer file is checked: the job's 100 records printed, the listing's
// bytes all there, the command's 250 reports byte for byte the screens'; a
// ratio built on a run that fails this says WRONG.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "commands/commands.h"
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

// --- every job's report in one run ------------------------------------------

constexpr long kJobs = 250;
constexpr int kCostsPerJob = 20;

// JOBNAMES with 250 jobs ("J0000", ...) and JOBCOST with 20 records of each,
// for the screens' side; the same files copied into a folder of their own
// for the command, which opens them as a separate program would.
struct EveryJob {
  EveryJob() : w("every-job") {
    data::App& app = *w.app;
    files::Group group(app.fs);
    for (long j = 0; j < kJobs; ++j) {
      char job[24];
      std::snprintf(job, sizeof job, "J%04ld", j);
      app.NAM.JOBNO = job;
      app.NAM.NAME = "HARBOR BRIDGE";
      app.NAM.OWNER = "CITY OF PORTVILLE";
      app.JOBNAMES.add();
      jobs.push_back(app.NAM);
      for (int i = 0; i < kCostsPerJob; ++i) {
        app.COS.JOBNO = job;
        app.COS.ITEM = static_cast<int16_t>(i / 5 + 1);
        app.COS.SUB = static_cast<int16_t>(i % 5 + 1);
        app.COS.TYPE = std::string(1, "ELMS"[i % 4]);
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
    for (const char* f : {"JOBNAMES.DAT", "JOBCOST.DAT", "JOBTRANS.DAT", "JOBPOST.DAT"}) {
      std::error_code ignored;
      if (fs::exists(w.dir + "/" + f)) fs::copy_file(w.dir + "/" + f, command_dir / f, ignored);
    }
    // The date the command's --date 2026-01-05 gives: noon of the day.
    std::tm noon{};
    noon.tm_year = 2026 - 1900;
    noon.tm_mon = 0;
    noon.tm_mday = 5;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    const auto day = std::chrono::system_clock::from_time_t(std::mktime(&noon));
    app.clock = [day] { return day; };
    app.printer_file = screens_output();
  }
  std::string screens_output() const { return w.dir + "/screens.prn"; }
  std::string command_output() const { return command_dir / "command.prn"; }

  Workspace w;
  bench::TempDir command_dir{"every-job-command"};
  std::vector<data::NamRecord> jobs;  // in key order
  std::string printed;                // what the screens print for them
};
std::unique_ptr<EveryJob> every_job;

std::string take_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  fs::remove(path);
  return ss.str();
}

// The screens' way: each job chosen as the job prompt leaves it (its name
// record in NAM, its number in SELJOB), then QTYPRRPT. The reports read in
// one group, as the command reads its one moment: outside a group each read
// finds its own moment of the files, which makes the screens' side take about
// twice as long and the figure flatter than the command's own cost.
void print_every_job_as_the_screens_do(EveryJob& e) {
  data::App& app = *e.w.app;
  files::Group group(app.fs);
  for (const data::NamRecord& job : e.jobs) {
    app.NAM = job;
    app.SELJOB = job.JOBNO;
    reports::QTYPRRPT(app);
  }
  group.commit();  // nothing written: lets go of the files
}

EveryJob& every_job_files() {
  if (every_job) return *every_job;
  every_job = std::make_unique<EveryJob>();
  print_every_job_as_the_screens_do(*every_job);
  every_job->printed = take_file(every_job->screens_output());
  return *every_job;
}

// The reference itself must hold every job's 20 records.
bool holds_every_job(const std::string& printed) {
  return count_of(printed, "CONCRETE FORMS") == kJobs * kCostsPerJob;
}

void BM_EveryJobScreens(benchmark::State& state) {
  EveryJob& e = every_job_files();
  long wrong = 0;
  for (auto _ : state) {
    print_every_job_as_the_screens_do(e);
    state.PauseTiming();
    wrong += take_file(e.screens_output()) != e.printed;
    state.ResumeTiming();
  }
  bench::check_work(state, wrong == 0 && holds_every_job(e.printed),
                    std::to_string(wrong) + " runs printed other bytes, or not every job");
}
BENCHMARK(BM_EveryJobScreens)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EveryJobCommand(benchmark::State& state) {
  EveryJob& e = every_job_files();
  std::vector<std::string> words = {
      "tavro",      "-C",     e.command_dir.path(), "print", "quantities",
      "--all-jobs", "--date", "2026-01-05",         "-o",    e.command_output()};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  long wrong = 0;
  for (auto _ : state) {
    wrong += commands::run_command_line(static_cast<int>(words.size()), argv.data()) != 0;
    state.PauseTiming();
    wrong += take_file(e.command_output()) != e.printed;
    state.ResumeTiming();
  }
  bench::check_work(state, wrong == 0 && holds_every_job(e.printed),
                    std::to_string(wrong) + " runs failed or printed other bytes than the screens");
}
BENCHMARK(BM_EveryJobCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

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
  bench::ratio(reporter, "print --all-jobs, 250 jobs, vs the screens' 250 reports",
               "BM_EveryJobCommand", "BM_EveryJobScreens", 2);
  std::fflush(stdout);
  job_cost_files.clear();
  names.reset();
  every_job.reset();
  benchmark::Shutdown();
  return bench::exit_status(reporter);
}
