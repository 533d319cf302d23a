// Crash safety of the posting run: a child process posts with the real
// durability settings and is killed with SIGKILL at chosen I/O calls, inside
// a group or inside its commit. After each kill the files must be sound and
// every transaction either posted once or still pending; posting again must
// finish with the figures of a run that was never interrupted.
//
// The kills land where they are meant by construction: the child's files go
// through a VFS whose hook counts I/O calls (locks and unlocks too) and kills
// the child before the chosen one, so the machine's speed decides nothing.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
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
#include <vector>

#include "data/app.h"
#include "platform/screen/screen.h"
#include "platform/term/headless.h"
#include "posting/book.h"
#include "posting/posting.h"
#include "procedures/procedures.h"
#include "support/io_hook_vfs.h"

namespace {

using posting_test::Book;

// The three files opened as start-up opens them, on a headless screen,
// through the SQLite VFS named `vfs` when one is given.
struct Session {
  explicit Session(const std::string& dir, const char* vfs = nullptr) : app(scr, dir) {
    if (vfs) app.fs.set_vfs(vfs);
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

// The runs' groups close by count, never by time, so that the same files
// give the same I/O calls in every run on every machine.
constexpr long kGroup = 1000;
constexpr posting::Batching kGroups{kGroup, std::chrono::hours(24)};

// Runs the posting in a child process with the files durable, as the program
// runs it, and `hook` told of every I/O call. The child exits 0 when the run
// ends.
pid_t start_posting(const std::string& dir, test_support::IoHook hook) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  int status = 1;
  try {
    Session s(dir, test_support::io_hook_vfs(std::move(hook)));
    s.app.fs.set_durable(true);
    posting::post_transactions(s.app, kGroups);
    status = 0;
  } catch (...) {
  }
  _exit(status);
}

int wait_for(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

bool killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

// Kills the child before its I/O call number `n` (counted from 1).
test_support::IoHook kill_before_call(long n) {
  return [n, calls = 0L](test_support::Io, const char*, int) mutable {
    if (++calls == n) raise(SIGKILL);
    return SQLITE_OK;
  };
}

// The number of commits measured ahead of a kill.
constexpr int kMeasured = 5;

// The I/O call numbers at which the next run from the folder's present state
// commits each of its first kMeasured groups: the deletion of a group's
// super-journal is its commit. Measured on a copy of the folder (its hot
// journals too), which the same code turns into the same calls.
std::vector<long> commit_calls(const std::string& dir) {
  const std::string copy = dir + ".measured";
  std::filesystem::copy(dir, copy, std::filesystem::copy_options::recursive);
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const int out = fds[1];
  const pid_t pid = start_posting(
      copy, [out, calls = 0L, commits = 0](test_support::Io io, const char* path, int) mutable {
        ++calls;
        if (io != test_support::Io::Delete || !test_support::is_super_journal(path))
          return SQLITE_OK;
        if (write(out, &calls, sizeof calls) != sizeof calls || ++commits == kMeasured) _exit(0);
        return SQLITE_OK;
      });
  close(fds[1]);
  std::vector<long> calls;
  long n = 0;
  while (read(fds[0], &n, sizeof n) == sizeof n) calls.push_back(n);
  close(fds[0]);
  wait_for(pid);
  std::filesystem::remove_all(copy);
  return calls;
}

class PostingCrash : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_dir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(PostingCrash, KilledRunsLoseNothingAndPostNothingTwice) {
  // 40,000 transactions over 3,000 job cost records, a few of them orphans.
  const Book book = posting_test::random_book(3000, 40000, 25, 20261220);
  {
    Session s(dir_);
    s.app.fs.set_durable(false);
    posting_test::write_book(s.app, book);
  }
  std::mt19937 rng(7);
  long last_pending = posting_test::expect_conserved(book, posting_test::read_ledger(dir_));
  for (int kill_no = 0; kill_no < 8; ++kill_no) {
    SCOPED_TRACE("kill " + std::to_string(kill_no));
    // A moment inside group `groups + 1`, while it reads, writes or commits:
    // after the commit of group `groups`, up to that of the next.
    const std::vector<long> commits = commit_calls(dir_);
    ASSERT_EQ(commits.size(), static_cast<size_t>(kMeasured));
    const int groups = std::uniform_int_distribution<int>(1, kMeasured - 1)(rng);
    const long call =
        std::uniform_int_distribution<long>(commits[groups - 1] + 1, commits[groups])(rng);
    ASSERT_TRUE(killed(wait_for(start_posting(dir_, kill_before_call(call)))));

    const posting_test::Ledger ledger = posting_test::read_ledger(dir_);
    const long pending = posting_test::expect_conserved(book, ledger);
    posting_test::expect_journaled(book, ledger);
    EXPECT_EQ(pending, last_pending - groups * kGroup)
        << "the committed groups are posted, the cut one is not";
    if (HasFailure()) return;
    last_pending = pending;
  }

  // Posting again, uninterrupted, finishes the work.
  const int status = wait_for(start_posting(dir_, nullptr));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const posting_test::Ledger ledger = posting_test::read_ledger(dir_);
  EXPECT_EQ(posting_test::expect_conserved(book, ledger), 0);
  posting_test::expect_journaled(book, ledger);
  EXPECT_EQ(ledger.pending_count, 25);  // the orphans
  EXPECT_TRUE(ledger.costs == posting_test::after_run(book));
}

// --- a group cut by a kill, then the folder opened under another path ---

// True when a file's rollback journal is left to be played back.
bool hot_journal_left(const std::string& dir) {
  for (const char* f : {"/JOBCOST.DAT-journal", "/JOBTRANS.DAT-journal"}) {
    std::error_code ec;
    if (std::filesystem::file_size(dir + f, ec) > 0 && !ec) return true;
  }
  return false;
}

// Kills a posting run in folder `dir` inside the commit of its group
// `commit` (from 1): `calls` I/O calls after its super-journal was opened, or
// just before that super-journal is deleted (the commit point), whichever
// comes first.
void kill_inside_a_commit(const std::string& dir, int commit, long calls) {
  const pid_t pid = start_posting(
      dir, [=, opened = 0, left = calls](test_support::Io io, const char* path, int flags) mutable {
        const bool super_journal = test_support::is_super_journal(path);
        if (opened == commit && (--left == 0 || (io == test_support::Io::Delete && super_journal)))
          raise(SIGKILL);
        if (io == test_support::Io::Open && (flags & SQLITE_OPEN_SUPER_JOURNAL)) ++opened;
        return SQLITE_OK;
      });
  ASSERT_TRUE(killed(wait_for(pid)));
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
  const Book book = posting_test::random_book(2000, 40000, 10, 20261221);
  std::string dir = dir_ + "/A";
  std::filesystem::create_directory(dir);
  {
    Session s(dir);
    s.app.fs.set_durable(false);
    posting_test::write_book(s.app, book);
  }
  std::mt19937 rng(11);
  for (int trial = 0; trial < 16; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    kill_inside_a_commit(dir, std::uniform_int_distribution<int>(1, 2)(rng),
                         std::uniform_int_distribution<long>(1, 60)(rng));
    EXPECT_TRUE(hot_journal_left(dir)) << "the kill left no commit to be rolled back";
    dir = relocate(dir, trial, trial);
    { Session s(dir); }  // the program started in the new place, and left
    const posting_test::Ledger ledger = posting_test::read_ledger(dir);
    posting_test::expect_conserved(book, ledger);
    posting_test::expect_journaled(book, ledger);
    if (HasFailure()) return;
  }
}

}  // namespace
