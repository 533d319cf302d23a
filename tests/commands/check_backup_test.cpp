// tavro check and tavro backup on sound and damaged folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "command_fixture.h"

namespace {

using commands_test::CommandTest;
using commands_test::run_tavro;

// Runs SQL on a data file behind the program's back, as a hand edit would.
void edit_by_hand(const std::string& file, const char* sql) {
  // A failed ASSERT leaves only this helper, not the test that called it. The error text is read
  // before the close, while the handle is still valid.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// A copy killed in the middle of a change to `file`: its rollback journal
// stays beside it, the file holds pages of the change (the cache spilled).
void kill_in_the_middle_of_a_change(const std::string& file) {
  const pid_t pid = fork();
  if (pid == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    const int rc =
        sqlite3_exec(db, "PRAGMA cache_size = 1; BEGIN; UPDATE record_rows SET TAMT = TAMT + 1000;",
                     nullptr, nullptr, nullptr);
    _exit(rc == SQLITE_OK ? 0 : 1);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  ASSERT_EQ(status, 0);
}

// After a crash the reading commands find the file rolled back when they may
// write the folder (as the screens' start-up does), and say what happened
// and what to do when they may not.
TEST_F(CommandTest, ReadingCommandsAfterACopyDiedInTheMiddleOfAChange) {
  for (int i = 0; i < 2000; ++i)
    add_trans({"M1", static_cast<int16_t>(i), 1, "E", "MANY", "ROWS", "EA", "M", 0, 1, 1});
  const auto before = tavro({"export", "transactions"});
  ASSERT_EQ(before.status, 0) << before.err;
  const std::string journal = dir_ + "/JOBTRANS.DAT-journal";
  kill_in_the_middle_of_a_change(dir_ + "/JOBTRANS.DAT");
  ASSERT_TRUE(std::filesystem::exists(journal)) << "the change left no journal";

  const std::vector<std::vector<std::string>> readers = {
      {"export", "transactions"},
      {"check"},
      {"backup", dir_ + "-copy"},
      {"print", "transactions-by-job"},
  };
  chmod(dir_.c_str(), 0755);
  for (const auto& args : readers) {
    // As a user who may read the folder but not write in it; check says it on
    // standard output, the others on standard error.
    std::string command = "cd " + commands_test::quoted(dir_) +
                          " && setpriv --reuid=nobody --regid=nogroup --clear-groups " +
                          commands_test::quoted(TAVRO_BINARY);
    for (const std::string& a : args) command += " " + commands_test::quoted(a);
    const int raw =
        std::system((command + " >" + commands_test::quoted(dir_ + "/.err") + " 2>&1").c_str());
    const std::string err = commands_test::read_file(dir_ + "/.err");
    std::filesystem::remove(dir_ + "/.err");
    EXPECT_EQ(WEXITSTATUS(raw), 4) << args[0] << ": " << err;
    EXPECT_NE(err.find("JOBTRANS.DAT: a copy of TAVRO stopped in the middle of a change to it"),
              std::string::npos)
        << args[0] << ": " << err;
  }
  std::filesystem::remove_all(dir_ + "-copy");
  EXPECT_TRUE(std::filesystem::exists(journal));

  const auto after = run_tavro(dir_, {"export", "transactions"});
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_TRUE(after.out == before.out) << "the change was not rolled back";
  EXPECT_FALSE(std::filesystem::exists(journal));
  const auto check = run_tavro(dir_, {"check"});
  EXPECT_EQ(check.status, 0) << check.out;
}

// Compares the whole output, so an extra line, another order of the files or a different count
// fails too.
TEST_F(CommandTest, CheckOfASoundFolder) {
  const auto r = tavro({"check"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "JOBNAMES.DAT: sound, 3 records\n"
            "JOBCOST.DAT: sound, 10 records\n"
            "JOBTRANS.DAT: sound, 5 records\n"
            "JOBPOST.DAT: sound, 0 records\n");
}

// Damages one file at a time in a way that leaves it readable, and expects status 1 with the fault
// named after the file. The bytes saved before each edit are put back afterwards, so no fault
// carries over into the next case.
TEST_F(CommandTest, CheckFindsFaultsInReadableFiles) {
  close_files();
  const struct {
    const char* file;
    const char* sql;
    const char* fault;
  } cases[] = {
      {"JOBNAMES.DAT", "UPDATE file_info SET record_count = 7", "the record count says 7"},
      {"JOBCOST.DAT", "UPDATE record_rows SET ITEM = 9 WHERE recno = 3",
       "record 3: its COSNDX key is not the one its fields make"},
      {"JOBTRANS.DAT", "INSERT INTO free_recnos(recno) VALUES(2)",
       "free record number 2 belongs to a record"},
  };
  for (const auto& c : cases) {
    const std::string path = dir_ + "/" + c.file;
    const std::string saved = commands_test::read_file(path);
    edit_by_hand(path, c.sql);
    const auto r = run_tavro(dir_, {"check"});
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_NE(r.out.find(std::string(c.file) + ": " + c.fault), std::string::npos) << r.out;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // next run reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << saved;
  }
  // Shows that the restored files are sound again, so each fault came from its own edit.
  EXPECT_EQ(run_tavro(dir_, {"check"}).status, 0);
}

// One file is overwritten with bytes that are no database and another is removed. Status 4 sets
// this apart from the status 1 of a readable file with faults. JOBPOST.DAT follows JOBTRANS.DAT in
// the listing, so its message shows that the check goes on after a file it can't read.
TEST_F(CommandTest, CheckOfAFileThatCannotBeRead) {
  close_files();
  std::ofstream(dir_ + "/JOBTRANS.DAT", std::ios::trunc) << std::string(4096, 'x');
  std::filesystem::remove(dir_ + "/JOBPOST.DAT");
  const auto r = run_tavro(dir_, {"check"});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.out.find("JOBNAMES.DAT: sound"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("JOBTRANS.DAT: INVALID DATA FILE"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("JOBPOST.DAT: FILE NOT FOUND"), std::string::npos) << r.out;
}

TEST_F(CommandTest, BackupOpensAsTheOriginal) {
  const std::string copy = dir_ + "/copy";
  const auto r = tavro({"backup", copy});
  // Without a finished backup the comparisons below would mean nothing, so the test stops here.
  ASSERT_EQ(r.status, 0) << r.err;
  // Compares the exports rather than the file bytes: the copy must hold the same data, not the
  // same layout.
  for (const char* what : {"jobs", "costs", "transactions", "journal"}) {
    const auto original = run_tavro(dir_, {"export", what});
    const auto copied = run_tavro(dir_, {"-C", "copy", "export", what});
    EXPECT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(copied.out, original.out) << what;
  }
  EXPECT_EQ(run_tavro(dir_, {"-C", "copy", "check"}).status, 0);
  // Nothing but the four files: no temporary name, no anchor, no journal.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(copy))
    names.push_back(e.path().filename().string());
  // A directory iterator gives names in no fixed order, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"JOBCOST.DAT", "JOBNAMES.DAT", "JOBPOST.DAT",
                                             "JOBTRANS.DAT"}));
  // The copy opens in the program as the original does: read and written.
  {
    term::Headless terminal;
    screen::Screen scr(terminal);
    data::App copy_app(scr, copy);
    for (files::RecordFile* f : copy_app.job_files()) {
      f->open();
      ASSERT_EQ(copy_app.fs.error_code(), 0) << f->def().filename;
    }
    // Adding a fourth job to the three copied ones shows that the copy can be written as well as
    // read.
    copy_app.NAM.JOBNO = "NEW";
    copy_app.JOBNAMES.add();
    EXPECT_EQ(copy_app.fs.error_code(), 0);
    EXPECT_EQ(copy_app.JOBNAMES.records(), 4);
  }
}

// The readers take no lock: check and backup work while the screens hold the folder.
TEST_F(CommandTest, CheckAndBackupWhileTheScreensHoldTheFolder) {
  // No close_files comes before these runs, so the fixture's App still has its files open.
  EXPECT_EQ(run_tavro(dir_, {"check"}).status, 0);
  const auto r = run_tavro(dir_, {"backup", "copy"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "JOBNAMES.DAT: 3 records\nJOBCOST.DAT: 10 records\nJOBTRANS.DAT: 5 records\n"
            "JOBPOST.DAT: 0 records\n");
  // The screens go on writing.
  app().NAM.JOBNO = "N9";
  // N9 is added after the backup, so it must be missing from the copy, while the job costs, not
  // touched since, must still export the same.
  app().JOBNAMES.add();
  EXPECT_EQ(app().fs.error_code(), 0);
  close_files();
  EXPECT_EQ(run_tavro(dir_, {"-C", "copy", "export", "costs"}).out,
            run_tavro(dir_, {"export", "costs"}).out);
  EXPECT_EQ(run_tavro(dir_, {"-C", "copy", "export", "jobs"}).out.find("N9"), std::string::npos);
}

// Holds up another process at its first open of a file in a folder, through
// fanotify, until released; every other open there goes on at once (this
// process's own too, answered by the gate's thread).
class OpenGate {
 public:
  // Holds the first open of a path for which `holds` is true: a file in the
  // folder, or the folder itself.
  OpenGate(const std::string& folder, std::function<bool(const std::string&)> holds)
      : holds_(std::move(holds)) {
    fan_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
    if (fan_ < 0) return;
    if (fanotify_mark(fan_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD | FAN_ONDIR, AT_FDCWD,
                      folder.c_str()) != 0) {
      ::close(fan_);
      fan_ = -1;
      return;
    }
    thread_ = std::thread([this] { answer(); });
  }
  ~OpenGate() {
    release();
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fan_ >= 0) ::close(fan_);  // lets every open still waiting for an answer go on
  }
  bool working() const { return fan_ >= 0; }
  // Waits (at most 10 s) until the open is held.
  bool wait_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return held_ >= 0; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    if (held_ < 0 || released_) return;
    allow(held_);
    released_ = true;
  }

 private:
  void allow(int fd) {
    const fanotify_response r{fd, FAN_ALLOW};
    static_cast<void>(::write(fan_, &r, sizeof r));
    ::close(fd);
  }
  void answer() {
    alignas(fanotify_event_metadata) char buf[4096];
    while (!stop_) {
      pollfd p{fan_, POLLIN, 0};
      if (poll(&p, 1, 50) != 1) continue;
      ssize_t n = ::read(fan_, buf, sizeof buf);
      if (n <= 0) break;
      for (auto* e = reinterpret_cast<fanotify_event_metadata*>(buf); FAN_EVENT_OK(e, n);
           e = FAN_EVENT_NEXT(e, n)) {
        char path[4096] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(e->fd);
        static_cast<void>(readlink(link.c_str(), path, sizeof path - 1));
        std::lock_guard lock(mutex_);
        if (held_ < 0 && e->pid != getpid() && holds_(path)) {
          held_ = e->fd;
          changed_.notify_all();
        } else {
          allow(e->fd);
        }
      }
    }
  }

  std::function<bool(const std::string&)> holds_;
  int fan_ = -1;
  int held_ = -1;
  bool released_ = false;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

// Starts `tavro ARGS...` with its standard output into the file `out`.
pid_t start_tavro(const std::vector<std::string>& args, const std::string& out) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDOUT_FILENO);
    std::vector<char*> argv{const_cast<char*>(TAVRO_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TAVRO_BINARY, argv.data());
    _exit(127);
  }
  return pid;
}

int exit_status(pid_t pid) {
  int status = -1;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The screens' files, open.
struct Screens {
  explicit Screens(const std::string& dir) : app(scr, dir) {
    for (files::RecordFile* f : app.job_files()) f->open();
    app.fs.set_busy_handler(
        [](const files::BusyWait& w) { return w.waited < std::chrono::seconds(10); });
  }
  // A new job and a cost record of it, in one group.
  bool add_job_with_a_cost() {
    files::Group group(app.fs);
    app.NAM.JOBNO = "N9";
    app.JOBNAMES.add();
    app.COS.JOBNO = "N9";
    app.COS.ITEM = 1;
    app.COS.TYPE = "E";
    app.JOBCOST.add();
    return group.commit();
  }
  term::Headless terminal;
  screen::Screen scr{terminal};
  data::App app;
};

// The counts the backup reports are those of its copy, also when the screens
// commit a change after its moment: the backup is held up as it syncs the
// folder of the copy, its files in place, and the screens commit then.
TEST_F(CommandTest, BackupReportsWhatItCopied) {
  close_files();
  const std::string copy = dir_ + "/copy";
  ASSERT_EQ(::mkdir(copy.c_str(), 0777), 0);
  OpenGate gate(copy, [&copy](const std::string& path) {
    return path == copy && std::filesystem::exists(copy + "/JOBPOST.DAT");
  });
  if (!gate.working()) GTEST_SKIP() << "fanotify is not available here";
  const pid_t pid = start_tavro({"-C", dir_, "backup", copy}, dir_ + "/.out");
  ASSERT_TRUE(gate.wait_held()) << "the backup never synced its folder";
  Screens screens(dir_);
  EXPECT_TRUE(screens.add_job_with_a_cost());
  gate.release();
  EXPECT_EQ(exit_status(pid), 0);
  EXPECT_EQ(commands_test::read_file(dir_ + "/.out"),
            "JOBNAMES.DAT: 3 records\nJOBCOST.DAT: 10 records\nJOBTRANS.DAT: 5 records\n"
            "JOBPOST.DAT: 0 records\n");
  EXPECT_EQ(screens.app.JOBNAMES.records(), 4);
}

// Check reads every file at one moment: a group the screens commit while
// check opens its files (held up at JOBCOST.DAT) shows in all of them.
TEST_F(CommandTest, CheckReadsOneMoment) {
  close_files();
  Screens screens(dir_);
  OpenGate gate(dir_, [this](const std::string& path) { return path == dir_ + "/JOBCOST.DAT"; });
  if (!gate.working()) GTEST_SKIP() << "fanotify is not available here";
  const pid_t pid = start_tavro({"-C", dir_, "check"}, dir_ + "/.out");
  ASSERT_TRUE(gate.wait_held()) << "check never opened JOBCOST.DAT";
  EXPECT_TRUE(screens.add_job_with_a_cost());
  gate.release();
  EXPECT_EQ(exit_status(pid), 0);
  EXPECT_EQ(commands_test::read_file(dir_ + "/.out"),
            "JOBNAMES.DAT: sound, 4 records\nJOBCOST.DAT: sound, 11 records\n"
            "JOBTRANS.DAT: sound, 5 records\nJOBPOST.DAT: sound, 0 records\n");
}

// A second backup to the same folder is refused with status 1 and a hint at --force, which then
// lets it through. The data folder itself is refused as a target even with --force, whether given
// as a dot or by its path.
TEST_F(CommandTest, BackupRefusesToOverwrite) {
  ASSERT_EQ(tavro({"backup", "copy"}).status, 0);
  const auto again = run_tavro(dir_, {"backup", "copy"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("--force"), std::string::npos) << again.err;
  EXPECT_EQ(run_tavro(dir_, {"backup", "copy", "--force"}).status, 0);
  const auto itself = run_tavro(dir_, {"backup", "."});
  EXPECT_EQ(itself.status, 1);
  EXPECT_NE(itself.err.find("is the data folder"), std::string::npos) << itself.err;
  const auto itself_forced = run_tavro(dir_, {"backup", dir_, "--force"});
  EXPECT_EQ(itself_forced.status, 1);
}

// The usage a wrong command line is answered with (status 2) names the
// program first, then the command, as its --help does.
TEST_F(CommandTest, UsageErrors) {
  close_files();
  const struct {
    std::vector<std::string> args;
    const char* usage;
  } cases[] = {
      // No command at all is the screen program, not a usage error.
      {{"export"}, "Usage: tavro export [OPTIONS] FILE"},
      {{"export", "ledgers"}, "Usage: tavro export "},
      {{"export", "costs", "--format", "xml"}, "Usage: tavro export "},
      {{"export", "costs", "--frobnicate"}, "Usage: tavro export "},
      {{"export", "costs", "--format", "json", "--bom"}, "Usage: tavro export "},
      {{"print", "names", "--job", "J1"}, "Usage: tavro print [OPTIONS] REPORT"},
      {{"backup"}, "Usage: tavro backup [OPTIONS] DIR"},
      {{"-C", "no/such/folder", "check"}, "Usage: tavro check "},
      {{"frobnicate"}, "Usage: tavro [OPTIONS] SUBCOMMAND"},
  };
  for (const auto& c : cases) {
    // The command goes through a shell, so the program's path and each argument are quoted.
    // Standard output is dropped and the error text goes to a file, which shows that the usage is
    // written to the error stream.
    std::string command = commands_test::quoted(TAVRO_BINARY);
    for (const std::string& a : c.args) command += " " + commands_test::quoted(a);
    const int raw = std::system(("cd " + commands_test::quoted(dir_) + " && " + command +
                                 " >/dev/null 2>" + commands_test::quoted(dir_ + "/err"))
                                    .c_str());
    // std::system returns a wait status, from which the exit status has to be extracted.
    EXPECT_EQ(WEXITSTATUS(raw), 2) << command;
    const std::string err = commands_test::read_file(dir_ + "/err");
    // The leading newline requires the usage to start a line of its own, with at least one line
    // before it.
    EXPECT_NE(err.find(std::string("\n") + c.usage), std::string::npos) << command << "\n" << err;
  }
  EXPECT_NE(run_tavro(dir_, {"frobnicate"}).err.find("tavro: frobnicate is not a tavro command"),
            std::string::npos);
  // Help that was asked for is no error: it goes to standard output with status 0.
  const auto help = run_tavro(dir_, {"print", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("transactions-by-reference (TRANREFLST)"), std::string::npos);
  EXPECT_EQ(run_tavro(dir_, {"--version"}).out, "tavro 1.0.0\n");
}

// Every command's --help and its refusal of an unknown option say
// "Usage: tavro COMMAND", as git does.
TEST_F(CommandTest, EveryCommandsUsageNamesTheProgram) {
  close_files();
  for (const char* name :
       {"export", "print", "check", "backup", "journal", "import", "undo-posting", "forecast"}) {
    const std::string usage = std::string("\nUsage: tavro ") + name + " [OPTIONS]";
    const auto help = run_tavro(dir_, {name, "--help"});
    EXPECT_EQ(help.status, 0) << name;
    // The help may open with the usage line, so a newline is put in front to let the same search
    // text match. The error text gets none, so there the usage must follow an earlier line.
    EXPECT_NE(("\n" + help.out).find(usage), std::string::npos) << help.out;
    const auto wrong = run_tavro(dir_, {name, "--frobnicate"});
    EXPECT_EQ(wrong.status, 2) << name;
    EXPECT_NE(wrong.err.find(usage), std::string::npos) << wrong.err;
  }
}

}  // namespace
