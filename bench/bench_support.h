#pragma once
// What the benchmark programs share: an App in its own temporary folder on
// the headless terminal, a cache of such Apps by file size, and a reporter
// that keeps each benchmark's time so a program can print ratios.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/app.h"
#include "platform/screen/screen.h"
#include "platform/term/headless.h"

namespace bench {

inline std::string make_temp_dir() {
  std::string templ = (std::filesystem::temp_directory_path() / "tavro-bench-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  return templ;
}

// An App in a folder of its own with the three job files open, without
// fsync (benchmarks of the tables measure the table steps, not the disk).
struct BenchApp {
  BenchApp() : dir(make_temp_dir()), scr(term), app(scr, dir) {
    app.fs.set_durable(false);
    for (files::RecordFile* f : {&app.JOBNAMES, &app.JOBCOST, &app.JOBTRANS}) {
      f->open();
      if (app.fs.error_code() == 2) f->create();
    }
  }
  ~BenchApp() {
    for (files::RecordFile* f : {&app.JOBNAMES, &app.JOBCOST, &app.JOBTRANS}) f->close();
    std::filesystem::remove_all(dir);
  }
  std::string dir;
  term::Headless term;
  screen::Screen scr;
  data::App app;
};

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

// Keeps each benchmark's time per iteration, under its full name and under
// its function name (the first of its arguments), for the ratios. With
// repetitions, the fastest one counts: on a shared machine the others carry
// the neighbours' load.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      keep_fastest(r.benchmark_name(), r.GetAdjustedRealTime());
      const auto first = first_of_.emplace(r.run_name.function_name, r.benchmark_name()).first;
      if (first->second == r.benchmark_name())
        keep_fastest(r.run_name.function_name, r.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;

 private:
  void keep_fastest(const std::string& name, double t) {
    const auto [it, fresh] = seconds.emplace(name, t);
    if (!fresh && t < it->second) it->second = t;
  }
  std::map<std::string, std::string> first_of_;
};

// benchmark::Initialize for a program whose ratios compare benchmarks run
// side by side: unless the command line says otherwise, each benchmark runs
// `repetitions` times, interleaved at random with the others, so that both
// sides of a ratio meet the same moments of the machine's load.
inline void initialize_interleaved(int* argc, char** argv, int repetitions) {
  static std::vector<std::string> texts;
  static std::vector<char*> args;
  texts = {"--benchmark_repetitions=" + std::to_string(repetitions),
           "--benchmark_enable_random_interleaving=true"};
  args.assign(argv, argv + 1);
  for (std::string& t : texts) args.push_back(t.data());
  args.insert(args.end(), argv + 1, argv + *argc);  // later flags win
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  *argc = n;
}

// Prints slow / fast against its bound.
inline void ratio(const RatioReporter& r, const char* what, const std::string& slow,
                  const std::string& fast, double bound) {
  auto s = r.seconds.find(slow), f = r.seconds.find(fast);
  if (s == r.seconds.end() || f == r.seconds.end()) return;
  const double x = s->second / f->second;
  std::printf("%-62s %6.2fx (bound %.1fx) %s\n", what, x, bound, x <= bound ? "ok" : "OVER");
}

}  // namespace bench
