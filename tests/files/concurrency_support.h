#pragma once
// What the tests of several copies of the program on one data folder share.
// Each copy is a child process with a FileSystem of its own on the folder,
// made after the fork: the parent opens no file, so that no copy inherits
// anything of another's. A copy logs what it does to a file of its own (see
// concurrency_history.h); the parent reads the logs once every copy ended.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "concurrency_history.h"
#include "test_support.h"

namespace files_test::conc {

// CLOCK_MONOTONIC in nanoseconds: one clock for every process of the machine.
inline long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

// Long enough that no wait for another copy's commit is given up by accident.
constexpr std::chrono::seconds kLongestWait{20};

// A copy's log file. Lines are kept and written in large pieces; a copy that
// may be killed writes each line at once (`through`), so that what it did
// before the kill is all there.
class Log {
 public:
  Log(const std::string& path, bool through)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)),
        through_(through) {}
  ~Log() {
    flush();
    if (fd_ >= 0) ::close(fd_);
  }
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  void write(const std::string& line) {
    pending_ += line;
    if (through_ || pending_.size() > 64 * 1024) flush();
  }
  void flush() {
    for (std::size_t done = 0; done < pending_.size();) {
      const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    pending_.clear();
  }

 private:
  int fd_;
  bool through_;
  std::string pending_;
};

// The three job files of one copy. Its busy handler waits up to
// kLongestWait for another copy's commit and counts what it gives up; a halt
// throws Halted.
struct Session {
  Session(const std::string& dir, bool durable)
      : fs(dir),
        names(fs, data::jobnames_def(), &NAM),
        cost(fs, data::jobcost_def(), &COS),
        trans(fs, data::jobtrans_def(), &TRN) {
    fs.set_durable(durable);
    throw_on_halt(fs);
    fs.set_busy_handler([this](const files::BusyWait& w) {
      if (w.over || w.waited < kLongestWait) return true;
      ++given_up;
      return false;
    });
  }

  files::RecordFile& file(int f) { return f == kNames ? names : f == kCost ? cost : trans; }

  // Opens (or creates) the three files; empty when all opened, else what
  // the first refused.
  std::string open_all(bool create = false) {
    for (int f = 0; f < kFiles; ++f) {
      create ? file(f).create() : file(f).open();
      if (fs.error_code() != 0)
        return std::string(create ? "CREATE " : "OPEN ") + file_name(f) + " reported " +
               std::to_string(fs.error_code()) + " " + fs.error_text();
    }
    return "";
  }

  // The token field of each file's record, and its job number.
  std::string token(int f) const {
    return f == kNames ? NAM.NAME.trimmed() : f == kCost ? COS.NAME.trimmed() : TRN.TNAME.trimmed();
  }
  void set_token(int f, const std::string& t) {
    if (f == kNames) NAM.NAME = t;
    if (f == kCost) COS.NAME = t;
    if (f == kTrans) TRN.TNAME = t;
  }
  std::string job(int f) const {
    return f == kNames  ? NAM.JOBNO.trimmed()
           : f == kCost ? COS.JOBNO.trimmed()
                        : TRN.TJOBNO.trimmed();
  }

  files::FileSystem fs;
  data::NamRecord NAM;
  data::CosRecord COS;
  data::TrnRecord TRN;
  files::RecordFile names;
  files::RecordFile cost;
  files::RecordFile trans;
  long given_up = 0;
};

// Runs `body` in a child process and returns its pid. The child ends through
// _exit with body's status (no test framework or static teardown runs in it),
// 70 when body throws; an alarm ends a child that hangs.
inline pid_t spawn(const std::function<int()>& body, unsigned alarm_seconds = 60) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  alarm(alarm_seconds);
  int status = 70;
  try {
    status = body();
  } catch (...) {
  }
  _exit(status);
}

// Waits for a child; empty when it exited with 0, else how it ended.
inline std::string wait_for(pid_t pid) {
  if (pid < 0) return "could not be started";
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return "could not be waited for";
  if (WIFEXITED(status))
    return WEXITSTATUS(status) == 0 ? "" : "exited with " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "ended strangely";
}

struct CopyStart {
  bool create = false;   // CREATE the files instead of opening them
  bool through = false;  // the copy may be killed: each log line written at once
  unsigned alarm_seconds = 60;  // what a copy that hangs is given before its alarm ends it
};

// The body of a copy: `work` with a Session on `dir` and a log, the halts
// and exceptions it meets logged as problems, END logged when it ran to its
// end.
inline int run_copy(int worker, const std::string& dir, const std::string& log_path,
                    CopyStart start, const std::function<void(Session&, Log&)>& work) {
  Log log(log_path, start.through);
  try {
    Session s(dir, false);
    const std::string refused = s.open_all(start.create);
    if (!refused.empty()) {
      log.write(problem_line(worker, refused));
      return 4;
    }
    work(s, log);
    if (s.given_up) log.write(problem_line(worker, "gave up a wait for another copy"));
    log.write(end_line(worker));
    return 0;
  } catch (const Halted& h) {
    log.write(problem_line(worker, "halt " + h.halt.message + " code " +
                                       std::to_string(h.halt.code) + " " +
                                       files::FileSystem::text_of(h.halt.code)));
  } catch (const std::exception& e) {
    log.write(problem_line(worker, std::string("exception: ") + e.what()));
  }
  return 3;
}

// The body of the copy that reads the files after all others ended: each
// file's check(), its record count against a full scan, and every record.
inline int dump_files(const std::string& dir, const std::string& log_path) {
  Log log(log_path, false);
  try {
    Session s(dir, false);
    for (int f = 0; f < kFiles; ++f) {
      files::RecordFile& file = s.file(f);
      file.open();
      if (s.fs.error_code() != 0) {
        log.write(fault_line(f, "OPEN reported " + std::to_string(s.fs.error_code())));
        continue;
      }
      for (const std::string& line : file.check()) log.write(fault_line(f, line));
      long scanned = 0;
      file.set(0);
      for (file.next(); s.fs.error_code() == 0; file.next(), ++scanned)
        log.write(stored_line(f, Stored{file.pointer(), s.token(f), s.job(f)}));
      log.write(count_line(f, file.records(), scanned));
    }
  } catch (const Halted& h) {
    log.write(fault_line(0, "halt " + h.halt.message + " code " + std::to_string(h.halt.code)));
  } catch (const std::exception& e) {
    log.write(fault_line(0, std::string("exception: ") + e.what()));
  }
  return 0;
}

// The parent's side: a data folder, a folder of the copies' logs, and the
// copies started on them, each in a child process.
class Copies {
 public:
  std::string log_of(int worker) const {
    return logs.file("copy-" + std::to_string(worker) + ".log");
  }

  pid_t start(int worker, CopyStart how, const std::function<void(Session&, Log&)>& work) {
    const std::string dir = data.path(), log = log_of(worker);
    const pid_t pid =
        spawn([&] { return run_copy(worker, dir, log, how, work); }, how.alarm_seconds);
    running_[worker] = pid;
    return pid;
  }

  // Waits for a copy; how it ended when that was not with status 0.
  std::string wait(int worker) {
    const auto it = running_.find(worker);
    if (it == running_.end()) return "was not started";
    const std::string how = wait_for(it->second);
    running_.erase(it);
    return how;
  }

  // Waits for every copy still running; a failure for each that did not exit with 0.
  std::vector<std::string> wait_all() {
    std::vector<std::string> out;
    while (!running_.empty()) {
      const int worker = running_.begin()->first;
      const std::string how = wait(worker);
      if (!how.empty()) out.push_back("copy " + std::to_string(worker) + " " + how);
    }
    return out;
  }

  // Reads the files in a copy of its own, then every log. REQUIRES: no copy running.
  History history() {
    const std::string dir = data.path(), dump = logs.file("files.log");
    const std::string how = wait_for(spawn([&] { return dump_files(dir, dump); }));
    History h;
    if (!how.empty()) h.faults.push_back("the copy reading the files " + how);
    read_log(dump, h);
    for (const auto& entry : std::filesystem::directory_iterator(logs.path()))
      if (entry.path().filename().string().rfind("copy-", 0) == 0) read_log(entry.path(), h);
    return h;
  }

  TempDir data;
  TempDir logs;

 private:
  std::map<int, pid_t> running_;
};

}  // namespace files_test::conc
