#pragma once
// What the benchmark programs share: a folder of the run's own, an App in
// such a folder on the headless terminal, a cache of such Apps by file size,
// and a reporter that keeps each benchmark's fastest time and whether its
// work came out right, so that a program can print ratios that say so.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "data/app.h"
#include "platform/screen/screen.h"
#include "platform/term/headless.h"

namespace bench {

// A new folder of this process's own: <base>/tavro-bench-<what>-XXXXXX, in
// the temporary folder unless a base is given.
inline std::string make_temp_dir(const std::string& what = "run", const std::string& base = "") {
  const std::filesystem::path in =
      base.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(base);
  std::string templ = (in / ("tavro-bench-" + what + "-XXXXXX")).string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed for " + templ);
  return templ;
}

// A folder made with mkdtemp and removed with all it holds when the object
// goes, so that two benchmark programs started together never share a file.
class TempDir {
 public:
  explicit TempDir(const std::string& what = "run", const std::string& base = "")
      : path_(make_temp_dir(what, base)) {}
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The headless terminal that also keeps the screen as it stood when the
// last key was read: what the user saw before pressing it.
class WatchingHeadless : public term::Headless {
 public:
  int read_key() override {
    before_key_ = last();
    return Headless::read_key();
  }
  const screen::ScreenModel& before_last_key() const { return before_key_; }

 private:
  screen::ScreenModel before_key_;
};

// An App in a folder of its own with the three job files open, without
// fsync (benchmarks of the tables measure the table steps, not the disk).
template <class Terminal = term::Headless>
struct BenchAppOn {
  BenchAppOn() : scr(term), app(scr, dir.path()) {
    app.fs.set_durable(false);
    for (files::RecordFile* f : app.job_files()) {
      f->open();
      if (app.fs.error_code() == 2) f->create();
    }
  }
  ~BenchAppOn() {
    for (files::RecordFile* f : app.job_files()) f->close();
  }
  TempDir dir{"app"};  // made first, removed last
  Terminal term;
  screen::Screen scr;
  data::App app;
};
using BenchApp = BenchAppOn<>;

// One fixture per file size, built the first time it is asked for. main
// calls clear() before it returns: the file layer's own statics must still
// exist when a file is closed.
template <typename Fixture>
class BySize {
 public:
  Fixture& of(long records) {
    auto& f = fixtures_[records];
    if (!f) f = std::make_unique<Fixture>(records);
    return *f;
  }
  void clear() { fixtures_.clear(); }

 private:
  std::map<long, std::unique_ptr<Fixture>> fixtures_;
};

// A benchmark whose work came out wrong (rows not posted, records not read,
// bytes not written) says so here, after its loop: the run is reported as an
// error with `why`, and no figure built on it says "ok".
inline bool check_work(benchmark::State& state, bool right, const std::string& why) {
  if (!right && !state.error_occurred()) state.SkipWithError(why.c_str());
  return right;
}

// Keeps each benchmark's fastest time per iteration in seconds, and the
// error of any run whose work was wrong, under its short name: the function
// and its arguments ("BM_PageStep/1000"), without the iteration count or the
// kind of time the console shows after them. With repetitions, the fastest
// run counts: on a shared machine the others carry the neighbours' load.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal: a reporter given to RunSpecifiedBenchmarks
  // does not follow --benchmark_color.
  RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      const std::string name =
          r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
      if (r.error_occurred) {
        wrong.emplace(name, r.error_message);
        continue;
      }
      const double t = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      const auto [it, fresh] = seconds.emplace(name, t);
      if (!fresh && t < it->second) it->second = t;
      ++runs_[name];
      units_[name] = r.time_unit;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The fastest time of each benchmark, for a program without ratios.
  void print_fastest() const {
    std::printf("\nFastest run of each benchmark:\n");
    for (const auto& [name, why] : wrong)
      std::printf("  %-44s WRONG: %s\n", name.c_str(), why.c_str());
    for (const auto& [name, t] : seconds) {
      if (wrong.count(name)) continue;
      const benchmark::TimeUnit unit = units_.at(name);
      std::printf("  %-44s %12.3f %-2s  (fastest of %d)\n", name.c_str(),
                  t * benchmark::GetTimeUnitMultiplier(unit), benchmark::GetTimeUnitString(unit),
                  runs_.at(name));
    }
  }

  std::map<std::string, double> seconds;     // fastest per iteration
  std::map<std::string, std::string> wrong;  // the first error of each

 private:
  std::map<std::string, int> runs_;
  std::map<std::string, benchmark::TimeUnit> units_;
};

// benchmark::Initialize for a program whose ratios compare benchmarks run
// side by side: unless the command line says otherwise, each benchmark runs
// `repetitions` times, interleaved at random with the others, so that both
// sides of a ratio meet the same moments of the machine's load. Many short
// repetitions (0.2 s each where the benchmark sets no iteration count) give
// each side more chances at a quiet moment than a few long ones.
inline void initialize_interleaved(int* argc, char** argv, int repetitions = 10) {
  static std::vector<std::string> texts;
  static std::vector<char*> args;
  texts = {"--benchmark_repetitions=" + std::to_string(repetitions),
           "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.2"};
  args.assign(argv, argv + 1);
  for (std::string& t : texts) args.push_back(t.data());
  args.insert(args.end(), argv + 1, argv + *argc);  // later flags win
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  *argc = n;
}

// Prints one figure against its bound: "ok" or "OVER" when the work behind
// it was right, "WRONG" and why when it was not (`wrong` not empty).
// Set by every figure printed as WRONG, for the program's exit status.
inline bool& any_wrong() {
  static bool wrong = false;
  return wrong;
}

// A figure that could not be taken at all is shown as "-".
inline void judge(const char* what, double x, double bound, const std::string& wrong,
                  const std::string& note = "") {
  const std::string verdict = !wrong.empty() ? "WRONG: " + wrong : x <= bound ? "ok" : "OVER";
  if (!wrong.empty()) any_wrong() = true;
  char figure[32];
  if (x > 0) {
    std::snprintf(figure, sizeof figure, "%6.2fx", x);
  } else {
    std::snprintf(figure, sizeof figure, "%7s", "-");
  }
  std::printf("%-62s %s (bound %.1fx) %s%s%s\n", what, figure, bound, verdict.c_str(),
              note.empty() ? "" : "   ", note.c_str());
}

// Prints slow / fast against its bound, from the fastest run of each side.
// Nothing when a side did not run (the filter left it out). True when the
// figure is over its bound.
inline bool ratio(const RatioReporter& r, const char* what, const std::string& slow,
                  const std::string& fast, double bound) {
  std::string wrong;
  for (const std::string* side : {&slow, &fast}) {
    const auto w = r.wrong.find(*side);
    if (w != r.wrong.end()) wrong += (wrong.empty() ? "" : "; ") + *side + ": " + w->second;
  }
  const auto s = r.seconds.find(slow), f = r.seconds.find(fast);
  const bool timed = s != r.seconds.end() && f != r.seconds.end();
  if (!timed && wrong.empty()) return false;  // a side the filter left out
  const double x = timed ? s->second / f->second : 0.0;
  judge(what, x, bound, wrong);
  return x > bound;
}

// main's exit status: 1 when a benchmark's work or a figure was wrong, so
// that `make bench` fails on it (a figure OVER its bound does not fail).
inline int exit_status(const RatioReporter& r) { return r.wrong.empty() && !any_wrong() ? 0 : 1; }

// A folder for the files a benchmark's commands write: in memory when the
// machine has /dev/shm, so that no side waits for a disk.
inline std::string memory_folder_base() {
  std::error_code ignored;
  const std::filesystem::path shm = "/dev/shm";
  if (std::filesystem::is_directory(shm, ignored) && access(shm.c_str(), W_OK) == 0)
    return shm.string();
  return std::filesystem::temp_directory_path().string();
}

// A whole file's bytes; empty when it cannot be read.
inline std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace bench
