// The folder's posting lock between copies run by different users, and what
// a copy waiting for it holds meanwhile.
#include "platform/files/folder_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include "job_files.h"
#include "support/file_reader.h"
#include "test_support.h"

namespace {

using files_test::TempDir;

constexpr uid_t kNobody = 65534;

// Runs f in a child process as the user nobody; its exit status is f's, 77
// when the child cannot become nobody.
int as_nobody(const std::function<int()>& f) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(77);
    if (geteuid() != kNobody) _exit(77);
    _exit(f());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Another user's lock file: one this user may only read is still the lock
// (taken when free, waited for when held); one it may not open at all
// refuses the work with a halt that names it.
TEST(PostingLock, ALockFileOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  enum Outcome { kTaken = 0, kWaitedFor = 1, kRefused = 2 };
  const struct {
    mode_t mode;
    bool held_here;
    Outcome outcome;
  } cases[] = {
      {0644, false, kTaken},
      {0644, true, kWaitedFor},
      {0000, false, kRefused},
  };
  for (const auto& c : cases) {
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    const std::string lock = dir.file(".tavro-posting.lock");
    ::close(::open(lock.c_str(), O_CREAT | O_WRONLY, 0600));
    chmod(lock.c_str(), c.mode);
    files::FileSystem here(dir.path());
    std::optional<files::FolderLock> running;
    if (c.held_here) running.emplace(here, "posting", "");
    const int status = as_nobody([&] {
      files::FileSystem fs(dir.path());
      bool waited = false;
      fs.set_busy_handler([&](const files::BusyWait& w) {
        waited = waited || !w.over;
        return false;
      });
      fs.set_halt_handler([](const files::Halt& h) {
        _exit(h.message == "CANNOT OPEN .tavro-posting.lock" && h.code == 5 ? kRefused : 10);
      });
      const files::FolderLock other(fs, "posting", "");
      if (other.held()) return waited ? 11 : kTaken;
      return waited ? kWaitedFor : 12;
    });
    if (status == 77) GTEST_SKIP() << "cannot run as the user nobody";
    EXPECT_EQ(status, c.outcome) << "mode " << std::oct << c.mode << ", held: " << c.held_here;
  }
}

// A copy waiting for the posting lock does not hold the waiting file: a run
// lets in only copies that wait for the files, and a waiter for the lock
// would cost it a pause at every group's end for nothing.
TEST(PostingLock, ACopyWaitingForItIsNotLetIn) {
  TempDir dir;
  files::FileSystem running_fs(dir.path());
  const files::FolderLock running(running_fs, "posting", "");
  ASSERT_TRUE(running.held());

  // The other copy tells once that it waits, and waits until told to stop.
  std::promise<void> waiting;
  std::atomic<bool> stop{false};
  std::thread waiter([&] {
    files::FileSystem fs(dir.path());
    bool told = false;
    fs.set_busy_handler([&](const files::BusyWait&) {
      if (!std::exchange(told, true)) waiting.set_value();
      return !stop;
    });
    const files::FolderLock other(fs, "posting", "");
    EXPECT_FALSE(other.held());
  });
  waiting.get_future().wait();
  const int fd = ::open(dir.file(".tavro-waiting").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0)
      << "the copy waiting for the lock holds the waiting file";
  ::close(fd);
  stop = true;
  waiter.join();
}

// A copy run by a user who may only read the folder's waiting file (another
// user's, mode 644) still holds it while it waits for a file, so that a
// posting run lets it in between its groups.
TEST(PostingLock, AWaiterHoldsAnotherUsersWaitingFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  TempDir dir;
  { files_test::JobFiles made(false, true, dir.path()); }
  chmod(dir.path().c_str(), 0777);
  for (const char* f : {"JOBNAMES.DAT", "JOBCOST.DAT", "JOBTRANS.DAT"})
    chmod(dir.file(f).c_str(), 0666);
  const std::string waiting_file = dir.file(".tavro-waiting");
  ::close(::open(waiting_file.c_str(), O_CREAT | O_WRONLY, 0644));
  // The copy starts before this process opens anything it could inherit.
  int go[2], waiting[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(waiting), 0);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    char byte;
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0 || ::read(go[0], &byte, 1) != 1) _exit(77);
    files_test::JobFiles w(false, false, dir.path());
    w.names.open();
    bool told = false;
    w.fs.set_busy_handler([&](const files::BusyWait& b) {
      if (!told && !b.over) told = ::write(waiting[1], "w", 1) == 1;
      return b.over || b.waited < std::chrono::seconds(20);
    });
    w.NAM = files_test::nam("W1");
    w.names.add();
    _exit(w.fs.error_code() == 0 ? 0 : 1);
  }
  busy_test::OtherProgram reader = busy_test::OtherProgram::reading(dir.file("JOBNAMES.DAT"));
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  char byte = 0;
  ASSERT_EQ(::read(waiting[0], &byte, 1), 1) << "the copy never waited";
  const int fd = ::open(waiting_file.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0) << "the waiting copy does not hold the waiting file";
  ::close(fd);
  reader.end();
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int f : {go[0], go[1], waiting[0], waiting[1]}) ::close(f);
}

}  // namespace
