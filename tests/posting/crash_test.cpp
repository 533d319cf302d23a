// Crash safety of the posting run: a child process posts with the real
// durability settings and is killed with SIGKILL at random moments. After each
// kill both files must be sound and every transaction either posted once or
// still pending; posting again must finish with the figures of a run that
// was never interrupted.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "data/app.h"
#include "platform/screen/screen.h"
#include "platform/term/headless.h"
#include "posting/book.h"
#include "posting/posting.h"
#include "procedures/procedures.h"

namespace {

using posting_test::Book;

// The three files opened as start-up opens them, on a headless screen.
struct Session {
  explicit Session(const std::string& dir) : app(scr, dir) {
    for (files::RecordFile* f : app.job_files()) {
      f->open();
      if (app.fs.error_code() == 2) f->create();
    }
  }
  term::Headless term;
  screen::Screen scr{term};
  data::App app;
};

std::string make_dir() {
  std::string templ = (std::filesystem::temp_directory_path() / "tavro-crash-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  return templ;
}

// Runs TRANPOST in a child process with the files durable, as the program
// runs it. The not-posted window at the end gets its key.
pid_t start_posting(const std::string& dir) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  int status = 1;
  try {
    Session s(dir);
    s.app.fs.set_durable(true);
    s.term.push(keys::ENTER);
    TRANPOST(s.app);
    status = 0;
  } catch (...) {
  }
  _exit(status);
}

class PostingCrash : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_dir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(PostingCrash, KilledRunsLoseNothingAndPostNothingTwice) {
  // 100,000 transactions over 3,000 job cost records, a few of them orphans.
  const Book book = posting_test::random_book(3000, 100000, 25, 20261220);
  {
    Session s(dir_);
    s.app.fs.set_durable(false);
    posting_test::write_book(s.app, book);
  }
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> delay_ms(100, 900);
  int interrupted = 0;
  long last_pending = static_cast<long>(book.transactions.size());
  for (int kill_no = 0; kill_no < 8 && last_pending > 0; ++kill_no) {
    SCOPED_TRACE("kill " + std::to_string(kill_no));
    const pid_t pid = start_posting(dir_);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    const posting_test::Ledger ledger = posting_test::read_ledger(dir_);
    const long pending = posting_test::expect_conserved(book, ledger);
    posting_test::expect_journaled(book, ledger);
    if (HasFailure()) return;
    if (WIFSIGNALED(status) && pending > 0 && pending < last_pending) ++interrupted;
    last_pending = pending;
  }
  EXPECT_GE(interrupted, 3) << "too few kills landed in the middle of a run";

  // Posting again, uninterrupted, finishes the work.
  const pid_t pid = start_posting(dir_);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const posting_test::Ledger ledger = posting_test::read_ledger(dir_);
  EXPECT_EQ(posting_test::expect_conserved(book, ledger), 0);
  posting_test::expect_journaled(book, ledger);
  EXPECT_EQ(ledger.pending_count, 25);  // the orphans
  EXPECT_TRUE(ledger.costs == posting_test::after_run(book));
}

// --- a group cut by a kill, then the folder opened under another path ---

// True while the folder holds a super-journal: a commit over several files is
// in its middle.
bool commit_in_flight(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (const dirent* e = readdir(d)) {
    if (std::strstr(e->d_name, ".grp-mj")) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

// True when a file's rollback journal is left to be played back.
bool hot_journal_left(const std::string& dir) {
  for (const char* f : {"/JOBCOST.DAT-journal", "/JOBTRANS.DAT-journal"}) {
    std::error_code ec;
    if (std::filesystem::file_size(dir + f, ec) > 0 && !ec) return true;
  }
  return false;
}

// Kills a posting run in folder `dir` within a few milliseconds of a
// super-journal appearing; returns false when the run ended first.
bool kill_inside_a_commit(const std::string& dir, std::mt19937& rng) {
  const pid_t pid = start_posting(dir);
  std::uniform_int_distribution<int> delay_us(0, 30000);
  bool killed = false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    if (commit_in_flight(dir)) {
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
  }
  if (!killed) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return killed;
}

// Where the folder is next opened: renamed beside itself, moved into another
// parent, copied whole with `cp -a` (the original left as it is), or reached
// through a symlink. Returns the path to open.
std::string relocate(const std::string& dir, int how, int trial) {
  const std::string parent = std::filesystem::path(dir).parent_path().string();
  const std::string fresh = parent + "/t" + std::to_string(trial);
  switch (how % 4) {
    case 0:
      std::filesystem::rename(dir, fresh);
      return fresh;
    case 1: {
      std::filesystem::create_directory(fresh);
      std::filesystem::rename(dir, fresh + "/moved");
      return fresh + "/moved";
    }
    case 2: {
      const std::string cmd = "cp -a '" + dir + "' '" + fresh + "'";
      if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cp -a failed");
      return fresh;
    }
    default:
      std::filesystem::create_directory_symlink(dir, fresh);
      return fresh;
  }
}

TEST_F(PostingCrash, AGroupCutByAKillIsWholeWhereverTheFolderOpensNext) {
  const Book book = posting_test::random_book(2000, 60000, 10, 20261221);
  std::string dir = dir_ + "/A";
  std::filesystem::create_directory(dir);
  {
    Session s(dir);
    s.app.fs.set_durable(false);
    posting_test::write_book(s.app, book);
  }
  std::mt19937 rng(11);
  int cut = 0;
  for (int trial = 0; trial < 16; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    if (!kill_inside_a_commit(dir, rng)) break;  // everything posted
    if (hot_journal_left(dir)) ++cut;
    dir = relocate(dir, trial, trial);
    { Session s(dir); }  // the program started in the new place, and left
    const posting_test::Ledger ledger = posting_test::read_ledger(dir);
    posting_test::expect_conserved(book, ledger);
    posting_test::expect_journaled(book, ledger);
    if (HasFailure()) return;
  }
  EXPECT_GE(cut, 4) << "too few kills left a commit to be rolled back";
}

}  // namespace
