// A copy of the program killed in the middle of an atomic group while other
// copies write beside it: the others go on (their writes after the kill
// commit), the files stay sound, and nothing of the killed copy's group is
// left in them.
#include <gtest/gtest.h>
#include <poll.h>

#include <fstream>
#include <thread>

#include "concurrency_worker.h"

namespace files_test::conc {
namespace {

constexpr int kSurvivors = 3;
constexpr int kVictim = kSurvivors + 1;
const std::string kVictimJob = "K1";  // no other copy uses the job number
constexpr int kStepsAfterTheKill = 60;

// Waits up to `limit` for the byte the victim writes once inside its group.
bool inside_its_group(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  char byte = 0;
  return poll(&p, 1, static_cast<int>(limit.count())) == 1 && read(fd, &byte, 1) == 1;
}

TEST(KilledCopy, ItsGroupLeavesNothingAndTheOtherCopiesGoOn) {
  Copies copies;
  copies.start(0, {.create = true}, [](Session& s, Log& log) { Worker(0, 7, s, log).seed(); });
  ASSERT_EQ(copies.wait(0), "") << "the copy creating the files";

  // After the kill each survivor goes on for a number of steps, not for a
  // time, so that it has written after the kill however slow the machine.
  // The deadline only keeps a hang from lasting.
  const std::string killed = copies.logs.file("killed");
  const long long latest_end =
      now_ns() + std::chrono::nanoseconds(std::chrono::seconds(120)).count();
  std::set<int> survivors;
  for (int w = 1; w <= kSurvivors; ++w) {
    survivors.insert(w);
    copies.start(w, {}, [&, w](Session& s, Log& log) {
      Worker worker(w, 7, s, log);
      while (!std::filesystem::exists(killed) && now_ns() < latest_end) worker.step();
      for (int i = 0; i < kStepsAfterTheKill && now_ns() < latest_end; ++i) worker.step();
    });
  }
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t victim = copies.start(kVictim, {.through = true}, [&](Session& s, Log& log) {
    close(ready[0]);
    Worker worker(kVictim, 7, s, log);
    for (int i = 0; i < 30; ++i) worker.step();
    worker.hold_group_until_killed(kVictimJob, ready[1]);
  });
  close(ready[1]);

  const bool inside = inside_its_group(ready[0], std::chrono::seconds(10));
  close(ready[0]);
  // The others meet the open group for a while before it dies.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long long killed_at = now_ns();
  kill(victim, SIGKILL);
  const std::string victim_end = copies.wait(kVictim);
  std::ofstream(killed).put('x');
  std::vector<std::string> failures = copies.wait_all();
  const History h = copies.history();
  for (const std::string& f : check_history(h, survivors)) failures.push_back(f);

  EXPECT_TRUE(inside) << "the copy to be killed never got inside its group";
  EXPECT_EQ(victim_end, "ended by signal " + std::to_string(SIGKILL));
  for (int f = 0; f < kFiles; ++f)
    for (const Stored& s : h.stored[f])
      if (s.job == kVictimJob)
        failures.push_back(std::string(file_name(f)) + " record " + std::to_string(s.recno) +
                           " of the killed copy's group is in the file");
  std::map<int, long> writes_after_kill;
  for (const Op& op : h.ops)
    if (op.start > killed_at && committed_write(h, op)) ++writes_after_kill[op.worker];
  for (int w : survivors)
    if (writes_after_kill[w] == 0)
      failures.push_back("copy " + std::to_string(w) + " committed no write after the kill");
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures:\n" << first_lines(failures);
}

}  // namespace
}  // namespace files_test::conc
