// Another copy's report holds PRINTER.PRN: a report of the screens waits as
// for a printer that takes nothing, its notice offering Esc (this report is
// stopped, nothing of it sent) and Enter (it waits on, and is appended whole
// once the other report ends).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/display/keys.h"
#include "procedures/procedures.h"
#include "report_fixture.h"

namespace {

using namespace std::chrono_literals;
using reports_test::ReportTest;

class SpoolHeld : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    add_name("J1", "HARBOR BRIDGE", "CITY OF PORTVILLE");
    reports::NAMLST(app());
    listing_ = printed();
    clear_printer();
    other_ = ::open((dir_ + "/PRINTER.PRN").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    ASSERT_GE(other_, 0);
    ASSERT_EQ(flock(other_, LOCK_EX), 0);
    ASSERT_EQ(::write(other_, "THEIRS\r\n", 8), 8);
    app().printer_wait = {5ms, 100ms};
  }
  void TearDown() override {
    if (other_ >= 0) ::close(other_);
    ReportTest::TearDown();
  }
  std::string listing_;
  int other_ = -1;
};

TEST_F(SpoolHeld, EscAtTheNoticeStopsTheReportBeforeItSendsAByte) {
  term_.push({term::Headless::PAUSE, keys::ESC});
  // A report that waited without asking would wait for ever: the other one
  // ends after 5 s, and this one's lines then show in the file.
  std::atomic<bool> over{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 500 && !over; ++i) std::this_thread::sleep_for(10ms);
    if (!over) ::close(std::exchange(other_, -1));
  });
  reports::NAMLST(app());
  over = true;
  watchdog.join();
  EXPECT_EQ(term_.keys_left(), 0u);
  EXPECT_EQ(printed(), "THEIRS\r\n");
  EXPECT_EQ(screen_->window_count(), 0);
}

TEST_F(SpoolHeld, EnterWaitsOnAndTheReportFollowsTheOtherWhole) {
  // Enter at every notice until the other report ends, after a few of them.
  for (int i = 0; i < 8; ++i) term_.push({term::Headless::PAUSE, keys::ENTER});
  std::thread other_ends([this] {
    std::this_thread::sleep_for(300ms);
    ::close(other_);
  });
  try {
    reports::NAMLST(app());
  } catch (...) {
    ADD_FAILURE() << "the report did not wait on";
  }
  other_ends.join();
  other_ = -1;
  EXPECT_LT(term_.keys_left(), 16u);  // it asked at least once
  EXPECT_EQ(printed(), "THEIRS\r\n" + listing_);
}

}  // namespace
