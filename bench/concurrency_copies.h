#pragma once
// Copies of the program started together for a benchmark: each a child
// process that opens its files, says it is ready, waits for the common start,
// does its work and reports back through a pipe in one write. The parent
// opens no file at all, before or after the forks, so that no copy inherits
// anything of another's. A copy that cannot open its files, halts or dies
// says so in its report (or by its missing report): never a hang, never a
// crash of the benchmark.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// What a copy reports: one fixed-size block, written with one write(2).
struct CopyReport {
  int copy = -1;
  char wrong[200] = {};  // empty when its work came out right
  long writes = 0;
  long long first_ns = 0, last_ns = 0;  // its first write began, its last ended
  // The PUTs made beside a posting run: how long each took, in seconds, the
  // first `writes` of them.
  static constexpr int kMaxWaits = 400;
  float waits[kMaxWaits] = {};
  long posted = 0;

  void set_wrong(const std::string& why) {
    if (!wrong[0]) std::snprintf(wrong, sizeof wrong, "%s", why.c_str());
  }
};
static_assert(sizeof(CopyReport) < PIPE_BUF, "a report is written in one piece");

inline long long monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

// A copy's side: ready() once its files are open (or with why they are
// not), then its work, filling in `report`.
class Copy {
 public:
  Copy(int index, int ready_fd, int go_fd) : ready_fd_(ready_fd), go_fd_(go_fd) {
    report.copy = index;
  }
  // Says the copy is ready, or why it cannot work (`wrong`), and waits for
  // the common start. False when it cannot work.
  bool ready(const std::string& wrong = "") {
    if (!wrong.empty()) report.set_wrong(wrong);
    if (!say_ready()) return false;
    char go;
    while (::read(go_fd_, &go, 1) > 0) {
    }  // the parent closes the pipe to start every copy at once
    return wrong.empty();
  }
  // Once per copy: also for one whose work ended before it was ready.
  bool say_ready() {
    if (readied_) return true;
    readied_ = true;
    const char byte = 'r';
    return ::write(ready_fd_, &byte, 1) == 1;
  }
  CopyReport report;

 private:
  int ready_fd_;
  int go_fd_;
  bool readied_ = false;
};

using CopyWork = std::function<void(Copy&)>;

// Runs each work in a copy of its own, all started together; their reports
// in the order of `works`. A copy that never reported has one saying how it ended.
inline std::vector<CopyReport> run_copies(const std::vector<CopyWork>& works) {
  int ready[2], go[2], report[2];
  if (pipe(ready) != 0 || pipe(go) != 0 || pipe(report) != 0) return {};
  std::vector<pid_t> pids;
  std::fflush(nullptr);
  for (std::size_t i = 0; i < works.size(); ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      close(go[1]);
      close(report[0]);
      alarm(600);  // a copy that hangs ends
      Copy copy(static_cast<int>(i), ready[1], go[0]);
      try {
        works[i](copy);
      } catch (const std::exception& e) {
        copy.report.set_wrong(std::string("copy failed: ") + e.what());
      } catch (...) {
        copy.report.set_wrong("copy failed");
      }
      copy.say_ready();
      const bool sent = ::write(report[1], &copy.report, sizeof copy.report) ==
                        static_cast<ssize_t>(sizeof copy.report);
      _exit(sent ? 0 : 1);
    }
    pids.push_back(pid);
  }
  close(ready[1]);
  close(go[0]);
  close(report[1]);
  // Every copy ready (or gone), then the start for all.
  for (std::size_t n = 0; n < works.size(); ++n) {
    pollfd p{ready[0], POLLIN, 0};
    char byte;
    if (poll(&p, 1, 120'000) != 1 || ::read(ready[0], &byte, 1) != 1) break;
  }
  close(go[1]);
  std::vector<CopyReport> out(works.size());
  for (CopyReport r; ::read(report[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);)
    if (r.copy >= 0 && r.copy < static_cast<int>(out.size())) out[r.copy] = r;
  close(ready[0]);
  close(report[0]);
  for (std::size_t i = 0; i < pids.size(); ++i) {
    int status = 0;
    waitpid(pids[i], &status, 0);
    if (out[i].copy >= 0) continue;
    out[i].copy = static_cast<int>(i);
    out[i].set_wrong("copy " + std::to_string(i) + " ended without a report (" +
                     (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                          : "status " + std::to_string(WEXITSTATUS(status))) +
                     ")");
  }
  return out;
}

// Runs one work in a copy of its own and waits for it; empty when it came out right.
inline std::string in_a_copy(const std::function<std::string()>& work) {
  const std::vector<CopyReport> r = run_copies({[&](Copy& c) {
    const std::string wrong = work();
    c.ready(wrong);
  }});
  return r.empty() ? "no pipe for the copy" : r[0].wrong;
}

}  // namespace bench
