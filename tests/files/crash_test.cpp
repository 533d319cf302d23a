// A child process writes with full durability and is killed at random
// moments. After every kill the files open, pass SQLite's integrity check, and
// hold every operation the child had finished, plus at most the one it was in
// (entire, never in part, also when that one was a group over two files).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "job_files.h"
#include "model.h"

namespace files_test {
namespace {

using data::COSNDX;
using data::CosRecord;
using data::TrnRecord;

struct Models {
  Models(CosRecord& c, TrnRecord& t)
      : cost(data::jobcost_def(), &c), trans(data::jobtrans_def(), &t) {}
  ModelFile cost;
  ModelFile trans;
};

// Operation i, decided from the model's contents and a generator seeded by i,
// so the child and the parent derive the same stream.
struct Op {
  int kind;  // 0 add cost, 1 put cost, 2 delete cost, 3 group over both files
  long cost_recno;
  long trans_recno;
  CosRecord cos;
  TrnRecord trn;
};

long pick_existing(std::mt19937& rng, const ModelFile& m) {
  if (m.contents().empty()) return 0;
  auto it = m.contents().begin();
  std::advance(it, std::uniform_int_distribution<long>(0, m.records() - 1)(rng));
  return it->first;
}

Op make_op(long i, const Models& m) {
  std::mt19937 rng(static_cast<unsigned>(7919 * i + 17));
  Op op{};
  op.kind = std::uniform_int_distribution<int>(0, 3)(rng);
  op.cost_recno = pick_existing(rng, m.cost);
  op.trans_recno = pick_existing(rng, m.trans);
  op.cos = cos("J" + std::to_string(std::uniform_int_distribution<int>(0, 40)(rng)),
               std::uniform_int_distribution<int>(-3, 3)(rng), 0, "E", static_cast<double>(i));
  op.trn = trn("J1", 1, 0, "E", "R" + std::to_string(i), static_cast<double>(i));
  return op;
}

// Applies the operation through the files' operations: F is RecordFile or
// ModelFile, error() gives the error code after each.
template <class F, class Error>
void apply(const Op& op, F& cost, F& trans, CosRecord& c, TrnRecord& t, Error error,
           files::FileSystem* fs) {
  auto rewrite_cost = [&] {
    if (op.cost_recno == 0) return;
    cost.get_record(op.cost_recno);
    if (error() != 0) return;
    c.ACTAMT += 1;
    c.DESCR = op.cos.JOBNO.str();
    if (op.kind == 1) c.ITEM = op.cos.ITEM;  // sometimes a new key, sometimes a collision
    cost.put();
  };
  switch (op.kind) {
    case 0:
      c = op.cos;
      cost.add();
      break;
    case 1:
      rewrite_cost();
      break;
    case 2:
      if (op.cost_recno == 0) break;
      cost.get_record(op.cost_recno);
      cost.del();
      break;
    case 3: {
      if (fs) fs->begin_group();
      t = op.trn;
      trans.add();
      trans.add();
      if (op.trans_recno != 0) {
        trans.get_record(op.trans_recno);
        trans.del();
      }
      rewrite_cost();
      if (fs) fs->commit_group();
      break;
    }
  }
}

std::map<long, std::string> contents(files::RecordFile& f, files::FileSystem& fs) {
  std::map<long, std::string> out;
  ModelFile view(f.def(), f.buffer());
  f.set(0);
  for (f.next(); fs.error_code() == 0; f.next()) out[f.pointer()] = view.fields_of_buffer();
  return out;
}

[[noreturn]] void run_child(const std::string& dir, long first, Models& models, CosRecord& mc,
                            TrnRecord& mt, int report_fd) {
  JobFiles j(true, false, dir);
  j.cost.open();
  j.trans.open();
  if (j.fs.error_code() != 0) _exit(2);
  for (long i = first; i < first + 5000; ++i) {
    const Op op = make_op(i, models);
    apply(
        op, j.cost, j.trans, j.COS, j.TRN, [&] { return j.fs.error_code(); }, &j.fs);
    apply(
        op, models.cost, models.trans, mc, mt, [&] { return models.cost.error; }, nullptr);
    const std::int64_t done = i;
    if (write(report_fd, &done, sizeof done) != sizeof done) _exit(3);
  }
  _exit(0);
}

TEST(CrashTest, KilledWritesLeaveWholeOperations) {
  TempDir dir;
  { JobFiles make(true, true, dir.path()); }
  CosRecord mc;
  TrnRecord mt;
  Models models(mc, mt);
  std::mt19937 rng(4242);
  long next_op = 0;
  int kills_inside_an_operation = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  for (int round = 0; round < 40 && std::chrono::steady_clock::now() < deadline; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      run_child(dir.path(), next_op, models, mc, mt, fds[1]);
    }
    close(fds[1]);
    // Let it finish a few operations, then kill it somewhere in the next ones.
    const int wait_for = std::uniform_int_distribution<int>(0, 8)(rng);
    long last_done = next_op - 1;
    for (int k = 0; k < wait_for; ++k) {
      std::int64_t done;
      if (read(fds[0], &done, sizeof done) != sizeof done) break;
      last_done = static_cast<long>(done);
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << WEXITSTATUS(status);
    for (std::int64_t done; read(fds[0], &done, sizeof done) == sizeof done;)
      last_done = static_cast<long>(done);
    close(fds[0]);

    // Every finished operation is in the files; the one in flight is in whole or not at all.
    JobFiles check(false, false, dir.path());
    check.cost.open();
    ASSERT_EQ(check.fs.error_code(), 0) << "round " << round;
    check.trans.open();
    ASSERT_EQ(check.fs.error_code(), 0) << "round " << round;
    ASSERT_EQ(integrity(check.file("JOBCOST.DAT")), "ok");
    ASSERT_EQ(integrity(check.file("JOBTRANS.DAT")), "ok");
    const auto real_cost = contents(check.cost, check.fs);
    const auto real_trans = contents(check.trans, check.fs);
    for (; next_op <= last_done; ++next_op) {
      const Op op = make_op(next_op, models);
      apply(
          op, models.cost, models.trans, mc, mt, [&] { return models.cost.error; }, nullptr);
    }
    if (real_cost != models.cost.contents() || real_trans != models.trans.contents()) {
      const Op op = make_op(next_op, models);
      apply(
          op, models.cost, models.trans, mc, mt, [&] { return models.cost.error; }, nullptr);
      ++next_op;
      ++kills_inside_an_operation;
      ASSERT_EQ(real_cost, models.cost.contents()) << "round " << round << " op " << next_op - 1;
      ASSERT_EQ(real_trans, models.trans.contents()) << "round " << round << " op " << next_op - 1;
    }
  }
  EXPECT_GT(next_op, 20);
  // No super-journal of a commit over both files outlives the opens after the kills.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find("-mj"), std::string::npos) << entry.path();
  RecordProperty("operations", std::to_string(next_op));
  RecordProperty("kills_after_a_commit_not_yet_reported", kills_inside_an_operation);
}

}  // namespace
}  // namespace files_test
