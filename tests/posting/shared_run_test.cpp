// Posting beside other copies of the program: a run posts the transactions
// pending as it began while another copy adds more, which wait for the next
// run; a run confirmed while another copy's run goes on waits for it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "data/app.h"
#include "platform/files/folder_lock.h"
#include "platform/screen/screen.h"
#include "platform/term/headless.h"
#include "posting/book.h"
#include "posting/posting.h"

namespace {

using posting_test::Book;

struct Session {
  explicit Session(const std::string& dir) : app(scr, dir) {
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
  // The other copy starts adding once the run has committed its first group,
  // each transaction onto a job cost record that exists, at keys all over.
  const pid_t adder = start_copy([&] {
    Session s(dir_);
    s.app.fs.set_durable(false);
    while (s.app.JOBPOST.records() == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
    return std::min(during_run, 200) + 2;  // 2: none added while the run went on
  });
  Session s(dir_);
  s.app.fs.set_durable(true);  // commits that take a while: the adder gets in between
  const posting::Outcome outcome = posting::post_transactions(s.app, posting::Batching{20, {}});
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

TEST_F(SharedRun, ARunConfirmedWhileAnotherCopyPostsWaitsForItsEnd) {
  {
    Session s(dir_);
    posting_test::write_book(s.app, posting_test::random_book(5, 20, 0, 3));
  }
  // The other copy's run, as far as this one can tell: the posting lock held
  // a while. It says whether nothing was posted meanwhile.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = start_copy([&] {
    Session s(dir_);
    const files::FolderLock running(s.app.fs, "posting", "");
    if (!running.held() || write(ready[1], "!", 1) != 1) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return s.app.JOBPOST.records() == 0 ? 0 : 2;
  });
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  const pid_t poster = start_copy([&] {
    Session s(dir_);
    std::string told;
    s.app.fs.set_busy_handler([&](const files::BusyWait& w) {
      if (!w.over) told = w.message;
      return true;
    });
    const posting::Outcome outcome = posting::post_transactions(s.app);
    return told == posting::kWaitingForAnotherRun && outcome.posted == 20 ? 0 : 1;
  });
  EXPECT_EQ(status_of(holder), 0);
  EXPECT_EQ(status_of(poster), 0);
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
