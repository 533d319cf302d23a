// Several copies of the program on one data folder at once: five processes,
// each with a FileSystem of its own, ADD, PUT and DELETE at random on the
// three job files, scan them with NEXT and PREVIOUS, write atomic groups
// (some rolled back), and keep pairs of a job name and its job cost record
// that groups add, rewrite and delete together, for a few seconds. Each logs
// every operation with the version it read and wrote; afterwards the history
// must show sound files, every record a single chain of versions ending in
// what the file holds (no update lost), no record number held by two records
// at once, only the codes that writers beside each other may see (90 for a
// record another copy changed since it was read, 40 for a key another copy
// added), and never one record of a pair without the other.
#include <gtest/gtest.h>

#include <cstdlib>

#include "concurrency_worker.h"

namespace files_test::conc {
namespace {

// A longer soak, by hand: TAVRO_SEVERAL_COPIES=8 TAVRO_SEVERAL_SECONDS=60.
int from_environment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  const int n = value ? std::atoi(value) : 0;
  return n > 0 ? n : fallback;
}

const int kCopies = from_environment("TAVRO_SEVERAL_COPIES", 5);
const auto kRunFor = std::chrono::seconds(from_environment("TAVRO_SEVERAL_SECONDS", 3));

class SeveralCopies : public ::testing::TestWithParam<unsigned> {};

TEST_P(SeveralCopies, WorkOnOneFolderWithoutLosingOrMixingAnything) {
  const unsigned seed = GetParam();
  Copies copies;
  copies.start(0, {.create = true}, [&](Session& s, Log& log) { Worker(0, seed, s, log).seed(); });
  ASSERT_EQ(copies.wait(0), "") << "the copy creating the files";

  const long long until = now_ns() + std::chrono::nanoseconds(kRunFor).count();
  std::set<int> workers;
  for (int w = 1; w <= kCopies; ++w) {
    workers.insert(w);
    const auto alarm = static_cast<unsigned>(std::chrono::seconds(kRunFor).count()) + 60;
    copies.start(w, {.alarm_seconds = alarm}, [&, w](Session& s, Log& log) {
      Worker worker(w, seed, s, log);
      while (now_ns() < until) worker.step();
    });
  }
  std::vector<std::string> failures = copies.wait_all();
  const History h = copies.history();
  for (const std::string& f : check_history(h, workers)) failures.push_back(f);

  // Every copy added, rewrote and deleted beside the others, so that a
  // history with little in it (or one where every PUT reports 90) cannot pass.
  std::map<std::pair<int, std::string>, long> writes;
  long all_writes = 0, changed = 0;
  for (const Op& op : h.ops) {
    if (!workers.count(op.worker)) continue;
    if (committed_write(h, op)) {
      ++writes[{op.worker, op.kind}];
      ++all_writes;
    }
    changed += op.code == kRecordChanged;
  }
  for (int w : workers)
    for (const char* kind : {"ADD", "PUT", "DEL"})
      if (writes[{w, kind}] == 0)
        failures.push_back("copy " + std::to_string(w) + " committed no " + kind);
  if (all_writes < 200)
    failures.push_back("the copies committed only " + std::to_string(all_writes) + " writes");
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures:\n" << first_lines(failures);

  RecordProperty("operations", std::to_string(h.ops.size()));
  RecordProperty("committed_writes", std::to_string(all_writes));
  RecordProperty("records_changed_by_another_copy", std::to_string(changed));
}

INSTANTIATE_TEST_SUITE_P(Seeds, SeveralCopies, ::testing::Values(1u, 2u, 3u));

}  // namespace
}  // namespace files_test::conc
