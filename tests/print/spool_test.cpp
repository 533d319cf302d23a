#include "platform/print/spool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using print::Spool;

class SpoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tavro-spool-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/PRINTER.PRN";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::string dir_;
  std::string path_;
};

TEST_F(SpoolTest, AppendsWithoutTruncating) {
  { std::ofstream(path_, std::ios::binary) << "old\r"; }
  {
    Spool spool(path_);
    EXPECT_TRUE(spool.send("\rnew\n\r\r"));
  }  // released by the destructor
  Spool again(path_);
  std::string big(3 * Spool::kChunk + 17, 'x');
  EXPECT_TRUE(again.send(big));
  EXPECT_TRUE(again.send("end"));
  again.close();
  EXPECT_FALSE(again.failed());
  EXPECT_EQ(contents(), "old\r\rnew\n\r\r" + big + "end");
}

TEST_F(SpoolTest, FailuresAreKeptNotThrown) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
    int error;
    const char* reason;
  };
  const Case cases[] = {
      {"a directory in the way", [](const std::string& p) { fs::create_directory(p); }, EISDIR,
       "cannot open PRINTER.PRN: Is a directory"},
      {"a full disk", [](const std::string& p) { fs::create_symlink("/dev/full", p); }, ENOSPC,
       "cannot write to PRINTER.PRN: No space left on device"},
      {"a FIFO that nothing reads", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, ENXIO,
       "cannot open PRINTER.PRN: No such device or address"},
  };
  for (const Case& c : cases) {
    fs::remove_all(path_);
    c.make(path_);
    Spool spool(path_);
    spool.send("some bytes");
    spool.flush();
    EXPECT_FALSE(spool.send("more")) << c.what;
    spool.close();
    EXPECT_TRUE(spool.failed()) << c.what;
    EXPECT_EQ(spool.error_number(), c.error) << c.what;
    EXPECT_EQ(spool.failure(), c.reason) << c.what;
  }
}

TEST_F(SpoolTest, AFifoReaderGetsTheBytesAndOneThatLeavesDoesNotKillTheProgram) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  // A reader's end opened without waiting, then read in a thread.
  int reader_fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader_fd, 0);
  fcntl(reader_fd, F_SETFL, fcntl(reader_fd, F_GETFL) & ~O_NONBLOCK);
  Spool spool(path_);
  ASSERT_FALSE(spool.failed()) << spool.failure();
  std::string received;
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(reader_fd, buf, sizeof buf)) > 0) received.append(buf, size_t(n));
  });
  std::string report(200000, 'r');
  EXPECT_TRUE(spool.send(report));
  spool.close();
  reader.join();
  EXPECT_EQ(received, report);

  // The reader goes away while the report prints: the write fails with EPIPE,
  // and SIGPIPE does not end the program.
  Spool lost(path_);
  ASSERT_FALSE(lost.failed()) << lost.failure();
  ::close(reader_fd);
  EXPECT_FALSE(lost.send(report));
  lost.close();
  EXPECT_EQ(lost.error_number(), EPIPE);
}

TEST_F(SpoolTest, InterruptedAndShortWritesLoseNothing) {
  int calls = 0;
  auto flaky = [&](int fd, const void* data, std::size_t size) -> ssize_t {
    ++calls;
    if (calls % 3 == 1) {
      errno = EINTR;
      return -1;
    }
    return ::write(fd, data, std::min<std::size_t>(size, 1000));  // a short write
  };
  std::string report;
  for (int i = 0; i < 20000; ++i) report += "line " + std::to_string(i) + "\n\r\r";
  {
    Spool spool(path_, flaky);
    for (std::size_t at = 0; at < report.size(); at += 70) {
      ASSERT_TRUE(spool.send(std::string_view(report).substr(at, 70)));
    }
  }
  EXPECT_EQ(contents(), report);
  EXPECT_GT(calls, 300);
}

// A printer that takes part of a chunk and then nothing (EAGAIN): the spool
// waits, with on_wait after every wait, until on_stall decides. Waiting on
// continues the write where it stopped; stopping drops the rest.
TEST_F(SpoolTest, APrinterThatTakesNothingIsWaitedForUntilTheStallHookDecides) {
  struct Case {
    const char* what;
    bool wait_on;
  };
  const Case cases[] = {{"Enter: keep waiting", true}, {"Esc: stop the report", false}};
  std::string report;
  for (int i = 0; i < 500; ++i) report += "line " + std::to_string(i) + "\n\r";
  for (const Case& c : cases) {
    fs::remove_all(path_);
    bool ready = true;
    auto printer = [&](int fd, const void* data, std::size_t size) -> ssize_t {
      if (!ready) {
        errno = EAGAIN;
        return -1;
      }
      ready = false;  // takes 1000 bytes, then nothing until the user has seen to it
      return ::write(fd, data, std::min<std::size_t>(size, 1000));
    };
    int waits = 0, stalls = 0;
    print::Waiting waiting;
    waiting.poll_interval = std::chrono::milliseconds(1);
    waiting.stall_timeout = std::chrono::milliseconds(20);
    waiting.on_wait = [&] { ++waits; };
    waiting.on_stall = [&] {
      ++stalls;
      ready = c.wait_on;
      return c.wait_on;
    };
    Spool spool(path_, printer, waiting);
    EXPECT_TRUE(spool.send(report)) << c.what;  // buffered
    bool sent = spool.flush();
    spool.close();
    EXPECT_GT(waits, stalls) << c.what;
    EXPECT_FALSE(spool.failed()) << c.what << ": a stall is not a printer failure";
    EXPECT_EQ(spool.stopped(), !c.wait_on) << c.what;
    EXPECT_EQ(sent, c.wait_on) << c.what;
    if (c.wait_on) {
      EXPECT_EQ(contents(), report) << c.what;  // every byte once, in order
      EXPECT_EQ(stalls, static_cast<int>(report.size() / 1000)) << c.what << ": one a 1000 bytes";
    } else {
      EXPECT_EQ(contents(), report.substr(0, 1000)) << c.what;
      EXPECT_EQ(stalls, 1) << c.what;
      EXPECT_FALSE(spool.send("more")) << c.what;
    }
  }
}

// Another copy's report holds the spool: the screens' report waits as for a
// printer that takes nothing, and appends whole once the other is done, or
// is stopped at the stall notice before it sends a byte.
TEST_F(SpoolTest, AnotherReportHoldingTheSpoolIsWaitedForAsAStalledPrinter) {
  for (const bool wait_on : {true, false}) {
    fs::remove_all(path_);
    const int other = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    ASSERT_EQ(::write(other, "theirs\n", 7), 7);
    int waits = 0, stalls = 0;
    print::Waiting waiting;
    waiting.poll_interval = std::chrono::milliseconds(1);
    waiting.stall_timeout = std::chrono::milliseconds(30);
    waiting.poll_lock = true;
    waiting.on_wait = [&] { ++waits; };
    waiting.on_stall = [&] {
      ++stalls;
      if (wait_on) ::close(other);  // the other report ends while the notice is up
      return wait_on;
    };
    Spool spool(path_, {}, waiting);
    spool.send("ours\n");
    spool.close();
    EXPECT_EQ(stalls, 1);
    EXPECT_GT(waits, 1);
    EXPECT_FALSE(spool.failed());
    EXPECT_EQ(spool.stopped(), !wait_on);
    EXPECT_EQ(contents(), wait_on ? "theirs\nours\n" : "theirs\n");
    if (!wait_on) ::close(other);
  }
}

TEST_F(SpoolTest, AWriteErrorStopsTheRestOfTheOutput) {
  int calls = 0;
  auto dies = [&](int fd, const void* data, std::size_t size) -> ssize_t {
    if (++calls == 2) {
      errno = EIO;
      return -1;
    }
    return ::write(fd, data, size);
  };
  Spool spool(path_, dies);
  std::string chunk(Spool::kChunk, 'a');
  EXPECT_TRUE(spool.send(chunk));   // a whole chunk is written at once
  EXPECT_FALSE(spool.send(chunk));  // the write of the buffered chunk fails
  EXPECT_FALSE(spool.send("x"));
  spool.close();
  EXPECT_EQ(spool.error_number(), EIO);
  EXPECT_EQ(spool.failure(), "cannot write to PRINTER.PRN: Input/output error");
  EXPECT_EQ(calls, 2);
}

}  // namespace
