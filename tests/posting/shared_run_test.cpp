// Posting beside other copies of the program: a run posts the transactions
// pending as it began while another copy adds more, which wait for the next
// run; a run confirmed while another copy's run goes on waits for it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <string_view>

#include "data/app.h"
#include "platform/files/folder_lock.h"
#include "platform/screen/screen.h"
#include "platform/term/headless.h"
#include "posting/book.h"
#include "posting/posting.h"
#include "support/io_hook_vfs.h"

namespace {

using posting_test::Book;

struct Session {
  explicit Session(const std::string& dir, const char* vfs = nullptr) : app(scr, dir) {
    if (vfs) app.fs.set_vfs(vfs);
    app.fs.set_busy_handler([](const files::BusyWait& w) {
      return w.waited < std::chrono::seconds(20);  // a test never gives up by accident
    });
    for (files::RecordFile* f : app.job_files()) {
      f->open();
      if (app.fs.error_code() == 2) f->create();
    }
  }
  term::Headless term;
  screen::Screen scr{term};
  data::App app;
};

class SharedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "tavro-run-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs f in a child process (another copy); its exit status is f's.
  pid_t start_copy(const std::function<int()>& f) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      int status = 99;
      try {
        status = f();
      } catch (...) {
      }
      _exit(status);
    }
    return pid;
  }
  static int status_of(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
  }
  bool run_going() const {
    const int fd = ::open((dir_ + "/.tavro-posting.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return held;
  }
  std::string dir_;
};

TEST_F(SharedRun, TransactionsAddedDuringARunStayForTheNextRun) {
  const Book book = posting_test::random_book(300, 1200, 10, 20261221);
  {
    Session s(dir_);
    posting_test::write_book(s.app, book);
  }
  // The run, once it has committed its first group and let go of
  // JOBTRANS.DAT, waits while the other copy adds, each transaction onto a job
  // cost record that exists, at keys all over.
  int go[2];
  int done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t adder = start_copy([&] {
    Session s(dir_);
    s.app.fs.set_durable(false);
    char byte = 0;
    if (read(go[0], &byte, 1) != 1) return 1;
    int during_run = 0;
    std::mt19937 rng(7);
    std::vector<posting_test::CostKey> keys;
    for (const auto& [key, figures] : book.costs) keys.push_back(key);
    for (int n = 0; n < 200; ++n) {
      const posting_test::CostKey& key = keys[rng() % keys.size()];
      s.app.JOBTRANS.blank();
      s.app.TRN.TJOBNO = key.job;
      s.app.TRN.TITEM = static_cast<int16_t>(key.item);
      s.app.TRN.TSUB = static_cast<int16_t>(key.sub);
      s.app.TRN.TTYPE = key.type;
      s.app.TRN.TREF = "NEW" + std::to_string(n);
      s.app.TRN.TAMT = 1;
      const bool going = run_going();
      s.app.JOBTRANS.add();
      if (s.app.fs.error_code() != 0) return 1;
      during_run += going;
    }
    if (write(done[1], "!", 1) != 1) return 1;
    return std::min(during_run, 200) + 2;  // 2: none added while the run went on
  });
  bool paused = false;
  int commits = 0;
  Session s(dir_, test_support::io_hook_vfs([&](test_support::Io io, const char* path, int arg) {
              if (io == test_support::Io::Delete && test_support::is_super_journal(path)) ++commits;
              const bool let_go = io == test_support::Io::Unlock && arg == SQLITE_LOCK_NONE &&
                                  std::string_view(path).ends_with("/JOBTRANS.DAT");
              if (paused || commits != 1 || !let_go) return SQLITE_OK;
              paused = true;
              char byte = 0;
              if (write(go[1], "!", 1) != 1 || read(done[0], &byte, 1) != 1)
                ADD_FAILURE() << "no adder";
              return SQLITE_OK;
            }));
  const posting::Outcome outcome =
      posting::post_transactions(s.app, posting::Batching{20, std::chrono::hours(24)});
  test_support::io_hook_vfs(nullptr);
  for (int fd : {go[0], go[1], done[0], done[1]}) close(fd);
  const int added = status_of(adder);
  ASSERT_GE(added, 2) << "the other copy failed";
  EXPECT_GT(added - 2, 0) << "nothing was added while the run went on";
  EXPECT_FALSE(outcome.given_up);

  const posting_test::Ledger ledger = posting_test::read_ledger(dir_);
  std::set<std::string> journaled;
  for (const posting_test::JournalLine& line : ledger.journal) journaled.insert(line.ref);
  long posted_of_book = 0;
  for (std::size_t n = 0; n < book.transactions.size(); ++n) {
    const bool has_record = book.costs.count(book.transactions[n].key) > 0;
    const std::string ref = posting_test::ref_of(static_cast<long>(n));
    EXPECT_EQ(journaled.count(ref), has_record ? 1u : 0u) << ref;
    posted_of_book += has_record;
  }
  EXPECT_EQ(outcome.posted, posted_of_book);
  EXPECT_EQ(static_cast<long>(journaled.size()), posted_of_book);  // nothing NEW among them
  for (int n = 0; n < 200; ++n)
    EXPECT_EQ(ledger.pending_by_ref.count("NEW" + std::to_string(n)), 1u) << n;
  EXPECT_EQ(ledger.integrity_jobtrans, "ok");
  EXPECT_EQ(ledger.integrity_jobcost, "ok");
}

// Between two of the run's groups another copy deletes a transaction the run
// has not reached yet, and a new one takes its number, its key still ahead of
// the run: the run posts what was pending as it began, and the new one waits
// for the next run. So does one that another copy changes meanwhile.
TEST_F(SharedRun, ANumberGivenAgainDuringARunIsANewTransaction) {
  auto add = [](data::App& app, const char* job, const char* ref, double amount) {
    app.JOBTRANS.blank();
    app.TRN.TJOBNO = job;
    app.TRN.TITEM = 1;
    app.TRN.TSUB = 1;
    app.TRN.TTYPE = "E";
    app.TRN.TREF = ref;
    app.TRN.TAMT = amount;
    app.JOBTRANS.add();
    return app.JOBTRANS.pointer();
  };
  long gone = 0, changed = 0;
  {
    Session s(dir_);
    for (const char* job : {"J1", "J2", "J3", "J4"}) {
      s.app.JOBCOST.blank();
      s.app.COS.JOBNO = job;
      s.app.COS.ITEM = 1;
      s.app.COS.SUB = 1;
      s.app.COS.TYPE = "E";
      s.app.JOBCOST.add();
    }
    add(s.app, "J1", "FIRST", 1);
    add(s.app, "J2", "SECOND", 2);
    gone = add(s.app, "J3", "GONE", 4);
    changed = add(s.app, "J4", "CHANGED", 8);
  }
  // The other copy writes when told to, once, and answers when it has.
  int go[2], done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t other = start_copy([&] {
    char byte = 0;
    if (read(go[0], &byte, 1) != 1) return 1;
    Session s(dir_);
    s.app.JOBTRANS.get_record(gone);
    s.app.JOBTRANS.del();
    const bool given_again = add(s.app, "J3", "NEW", 16) == gone;
    s.app.JOBTRANS.get_record(changed);
    s.app.TRN.TAMT = 32;
    s.app.JOBTRANS.put();
    byte = given_again && s.app.fs.error_code() == 0 ? 'y' : 'n';
    return write(done[1], &byte, 1) == 1 ? 0 : 1;
  });
  int stops = 0;
  const auto another_copy_writes = [&] {
    if (++stops > 1) return;
    char byte = 0;
    ASSERT_EQ(write(go[1], "!", 1), 1);
    ASSERT_EQ(read(done[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y') << "the other copy's writes failed, or the number was not given again";
  };
  Session s(dir_);
  const posting::Outcome outcome = posting::post_transactions(
      s.app, posting::Batching{1, std::chrono::hours(1)}, another_copy_writes);
  EXPECT_EQ(status_of(other), 0);
  for (int fd : {go[0], go[1], done[0], done[1]}) close(fd);
  EXPECT_GE(stops, 1);
  EXPECT_EQ(outcome.posted, 2);
  const posting_test::Ledger ledger = posting_test::read_ledger(dir_);
  std::vector<std::string> journaled;
  for (const posting_test::JournalLine& line : ledger.journal) journaled.push_back(line.ref);
  EXPECT_EQ(journaled, (std::vector<std::string>{"FIRST", "SECOND"}));
  EXPECT_EQ(ledger.pending_count, 2);
  EXPECT_EQ(ledger.pending_by_ref.count("NEW"), 1u);
  EXPECT_EQ(ledger.pending_by_ref.count("CHANGED"), 1u);
}

TEST_F(SharedRun, ARunConfirmedWhileAnotherCopyPostsWaitsForItsEnd) {
  {
    Session s(dir_);
    posting_test::write_book(s.app, posting_test::random_book(5, 20, 0, 3));
  }
  // The other copy's run, as far as this one can tell: the posting lock held
  // a while. It says whether nothing was posted meanwhile.
  // It holds the lock until the run has told that it waits.
  int ready[2];
  int waiting[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(waiting), 0);
  const pid_t holder = start_copy([&] {
    Session s(dir_);
    const files::FolderLock running(s.app.fs, "posting", "");
    char told = 0;
    if (!running.held() || write(ready[1], "!", 1) != 1) return 1;
    if (read(waiting[0], &told, 1) != 1) return 3;
    return s.app.JOBPOST.records() == 0 ? 0 : 2;
  });
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  const pid_t poster = start_copy([&] {
    Session s(dir_);
    std::string told;
    s.app.fs.set_busy_handler([&](const files::BusyWait& w) {
      if (!w.over && told.empty() && write(waiting[1], "!", 1) != 1) return false;
      if (!w.over) told = w.message;
      return true;
    });
    const posting::Outcome outcome = posting::post_transactions(s.app);
    return told == posting::kWaitingForAnotherRun && outcome.posted == 20 ? 0 : 1;
  });
  EXPECT_EQ(status_of(holder), 0);
  EXPECT_EQ(status_of(poster), 0);
  for (int fd : {ready[0], ready[1], waiting[0], waiting[1]}) close(fd);
}

}  // namespace
