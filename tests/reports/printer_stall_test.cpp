// A printer that stops taking the report: PRINTER.PRN is a FIFO whose reader
// takes a few thousand bytes and then stalls. The report never hangs in a
// write: Ctrl-Break reaches the stop window while it waits, and once the
// printer has taken nothing for the stall timeout the "PRINTER NOT READY"
// window offers Esc (stop the report) and Enter (keep waiting).
//
// Each reader frees itself after a deadline, so a report stuck in a write
// ends and the test fails instead of hanging.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/display/program_exit.h"
#include "platform/display/keys.h"
#include "report_fixture.h"
#include "procedures/procedures.h"

namespace {

using namespace std::chrono_literals;
using reports_test::ReportTest;

constexpr auto kDeadline = 10s;
constexpr std::size_t kPipeSize = 4096;  // one page: the report outgrows it at once

// The reading end of the FIFO: a thread reads `first` bytes, stalls until
// resume() (or the deadline), then reads to the end.
class StallingReader {
 public:
  // Opened before the report opens the printer: a FIFO without a reader fails.
  StallingReader(const std::string& path, std::size_t first) : first_(first) {
    read_fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    fcntl(read_fd_, F_SETFL, fcntl(read_fd_, F_GETFL) & ~O_NONBLOCK);
    fcntl(read_fd_, F_SETPIPE_SZ, static_cast<int>(kPipeSize));
    probe_fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    thread_ = std::thread([this] { run(); });
  }
  ~StallingReader() {
    finish();
    ::close(read_fd_);
  }
  bool opened() const { return read_fd_ >= 0 && probe_fd_ >= 0; }

  void resume() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      resumed_ = true;
    }
    resumed_cv_.notify_all();
  }
  // The reader has stopped and the pipe can take nothing: whoever writes to
  // it now is waiting for the printer.
  bool stalled() const {
    if (!stopped_) return false;
    pollfd probe{probe_fd_, POLLOUT, 0};
    return ::poll(&probe, 1, 0) == 0;
  }
  // After the report: reads what is left to the end and returns every byte read.
  std::string finish() {
    if (probe_fd_ >= 0) ::close(probe_fd_);  // the writer's end the probe held open
    probe_fd_ = -1;
    resume();
    if (thread_.joinable()) thread_.join();
    return received_;
  }
  bool timed_out() const { return timed_out_; }

 private:
  void run() {
    read_up_to(first_);
    stopped_ = true;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!resumed_cv_.wait_for(lock, kDeadline, [this] { return resumed_; })) timed_out_ = true;
    lock.unlock();
    read_up_to(SIZE_MAX);
  }
  void read_up_to(std::size_t limit) {
    char buf[kPipeSize];
    while (received_.size() < limit) {
      std::size_t want = std::min(sizeof buf, limit - received_.size());
      ssize_t n = ::read(read_fd_, buf, want);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      received_.append(buf, static_cast<std::size_t>(n));
    }
  }

  std::size_t first_;
  int read_fd_ = -1;
  int probe_fd_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable resumed_cv_;
  bool resumed_ = false;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> timed_out_{false};
  std::string received_;  // the thread's until joined
};

// The scripted keyboard, whose keys arrive only once the printer has stalled:
// a Ctrl-Break typed while the report waits for the printer, not before.
// Reading Enter at the "PRINTER NOT READY" window stands for the user having
// seen to the printer: the reader resumes.
class StallKeyboard : public term::Terminal {
 public:
  StallKeyboard(term::Headless& keys, std::unique_ptr<StallingReader>& reader)
      : keys_(keys), reader_(reader) {}
  void present(const screen::ScreenModel& model) override { keys_.present(model); }
  int read_key() override {
    const int key = keys_.read_key();
    const bool not_ready = shows("PRINTER NOT READY");
    asked_.push_back(not_ready ? "PRINTER NOT READY" : shows("Program Stop") ? "Program Stop" : "");
    if (key == keys::ENTER && not_ready && reader_) reader_->resume();
    return key;
  }
  int peek_key() override { return arrived() ? keys_.peek_key() : 0; }
  bool break_pending(std::vector<int>& earlier) override {
    return arrived() && keys_.break_pending(earlier);
  }
  void beep() override { keys_.beep(); }

  // The window each key read answered, in order.
  const std::vector<std::string>& asked() const { return asked_; }
  bool shows(const std::string& text) const {
    for (int r = 1; r <= screen::ROWS; ++r) {
      std::string row;
      for (int c = 1; c <= screen::COLS; ++c) row += static_cast<char>(keys_.last().at(r, c).ch);
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  bool arrived() const { return reader_ && reader_->stalled(); }

  term::Headless& keys_;
  std::unique_ptr<StallingReader>& reader_;
  std::vector<std::string> asked_;
};

class PrinterStall : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    // About 20 pages: past one 64 KiB chunk of the spool.
    for (int i = 0; i < 1200; ++i) {
      char job[8];
      std::snprintf(job, sizeof job, "N%04d", i);
      add_name(job, "HARBOR BRIDGE", "CITY OF PORTLAND");
    }
    reports::NAMLST(app());
    whole_ = printed();
    ASSERT_GT(whole_.size(), 64u * 1024 + kPipeSize + kTaken);
    clear_printer();
    ASSERT_EQ(mkfifo(printer_path().c_str(), 0600), 0);
    reader_ = std::make_unique<StallingReader>(printer_path(), kTaken);
    ASSERT_TRUE(reader_->opened());
    app().printer_wait = {5ms, 200ms};
    // What the report covers, to see it back afterwards.
    screen_->write(12, 1, std::string(80, '#'), 0x1E);
    before_ = screen_->model();
  }
  void TearDown() override {
    reader_.reset();
    ReportTest::TearDown();
  }
  term::Terminal& terminal() override { return keyboard_; }

  std::string printer_path() const { return dir_ + "/PRINTER.PRN"; }
  // Every byte the FIFO received, once the report is over.
  std::string received() {
    std::string got = reader_->finish();
    EXPECT_FALSE(reader_->timed_out()) << "the report was held in a write";
    return got;
  }
  void expect_screen_restored() {
    EXPECT_EQ(screen_->window_count(), 0);
    EXPECT_TRUE(screen_->model().cells == before_.cells) << "the windows restore what they cover";
  }

  static constexpr std::size_t kTaken = 5000;
  std::unique_ptr<StallingReader> reader_;
  StallKeyboard keyboard_{term_, reader_};
  std::string whole_;
  screen::ScreenModel before_;
};

TEST_F(PrinterStall, CtrlBreakWhileThePrinterStallsOpensTheStopWindow) {
  app().printer_wait.stall_timeout = 1min;  // only the Ctrl-Break can end the wait
  term_.push({keys::CTRL_BREAK, keys::ESC});
  int status = -1;
  try {
    reports::NAMLST(app());
  } catch (const platform::ProgramExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 0) << "Esc at the stop window ends the program";
  EXPECT_EQ(keyboard_.asked(), std::vector<std::string>({"Program Stop"}));
  EXPECT_TRUE(keyboard_.shows("Ctrl-Break"));
  EXPECT_EQ(term_.keys_left(), 0u);
  // The printer was released on the way out without waiting for it again.
  std::string got = received();
  EXPECT_LE(got.size(), kTaken + kPipeSize);
  EXPECT_EQ(got, whole_.substr(0, got.size()));
}

TEST_F(PrinterStall, EscAtThePrinterNotReadyWindowStopsTheReport) {
  // 'x' was typed during the report: it waits for the menu, not the window.
  term_.push({'x', term::Headless::PAUSE, keys::ESC});
  reports::NAMLST(app());  // a second notice would find no key and throw
  EXPECT_EQ(term_.keys_left(), 0u);
  // The 'x' was put aside before the window showed; the Esc answered it.
  EXPECT_EQ(keyboard_.asked(), std::vector<std::string>({"", "PRINTER NOT READY"}));
  EXPECT_EQ(screen_->peek_key(), 'x');

  // The window as the stall left it on the screen: the printer failure
  // notice's look, 8 rows centred, white on red with a yellow frame.
  const screen::ScreenModel& shown = term_.last();
  const int width = 57, top = 9, left = (80 - width) / 2 + 1;
  EXPECT_EQ(shown.at(top, left).ch, 0xC9);  // ╔
  EXPECT_EQ(shown.at(top, left).attr, 0x4E);
  EXPECT_EQ(shown.at(top + 7, left + width - 1).ch, 0xBC);  // ╝
  EXPECT_EQ(shown.at(top + 2, left).ch, 0xCC);              // ╠ under the title
  std::string rows[8];
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < width; ++c) rows[r] += static_cast<char>(shown.at(top + r, left + c).ch);
  EXPECT_NE(rows[1].find(" PRINTER NOT READY "), std::string::npos);
  EXPECT_EQ(shown.at(top + 1, left + 20).attr, 0x4F);
  EXPECT_NE(rows[3].find("PRINTER.PRN has taken nothing for a while."), std::string::npos);
  EXPECT_NE(rows[6].find("Press Esc to stop the report, Enter to keep waiting"), std::string::npos);
  expect_screen_restored();

  // Nothing was sent after the stop: the FIFO holds what it had taken.
  std::string got = received();
  EXPECT_LE(got.size(), kTaken + kPipeSize);
  EXPECT_EQ(got, whole_.substr(0, got.size()));
  // The run went on to the end of its file, as for a printer that is gone.
  EXPECT_TRUE(app().JOBNAMES.eof());
}

TEST_F(PrinterStall, EnterKeepsWaitingAndTheReportCompletesWhenThePrinterTakesItAgain) {
  // A Ctrl-Break and Enter at the stop window first; then the stall window,
  // whose Enter comes once the user has seen to the printer.
  term_.push({keys::CTRL_BREAK, keys::ENTER, term::Headless::PAUSE, keys::ENTER});
  reports::NAMLST(app());
  EXPECT_EQ(term_.keys_left(), 0u);
  EXPECT_EQ(keyboard_.asked(), std::vector<std::string>({"Program Stop", "PRINTER NOT READY"}));
  expect_screen_restored();
  std::string got = received();
  EXPECT_EQ(got.size(), whole_.size());
  EXPECT_TRUE(got == whole_) << "every byte once, in order";
}

}  // namespace
