// I/O faults: a SQLite VFS that passes everything to the real one but fails
// the Nth write, sync, truncate or delete (and, for a full disk, every one
// after it). For every N the operation halts or succeeds, and afterwards each
// file passes the integrity check and holds either all of the operation or
// none of it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "job_files.h"
#include "model.h"
#include "support/io_hook_vfs.h"

namespace files_test {
namespace {

using data::COSNDX;
using data::TRNDX;

// --- the fault-injecting VFS ---

struct Faults {
  long countdown = 0;  // fail when it reaches 0; not armed when <= 0 at the start
  bool persistent = false;
  bool failing = false;
  long injected = 0;

  void arm(long n, bool keep_failing) {
    countdown = n;
    persistent = keep_failing;
    failing = false;
    injected = 0;
  }
  void disarm() {
    countdown = 0;
    failing = false;
  }
  bool hit() {
    if (failing && persistent) {
      ++injected;
      return true;
    }
    if (countdown > 0 && --countdown == 0) {
      failing = true;
      ++injected;
      return true;
    }
    return false;
  }
};

Faults& faults() {
  static Faults f;
  return f;
}

// Each write, truncate, sync and delete is a fault point. The syncs are
// fault points only: what they make durable is the crash test's concern,
// and leaving them out keeps the hundreds of rounds quick.
int fault_at(test_support::Io io, const char*, int) {
  switch (io) {
    case test_support::Io::Write:
      return faults().hit() ? SQLITE_FULL : SQLITE_OK;
    case test_support::Io::Truncate:
      return faults().hit() ? SQLITE_IOERR_TRUNCATE : SQLITE_OK;
    case test_support::Io::Sync:
      return faults().hit() ? SQLITE_IOERR_FSYNC : test_support::kDone;
    case test_support::Io::Delete:
      return faults().hit() ? SQLITE_IOERR_DELETE : SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

const char* fault_vfs_name() { return test_support::io_hook_vfs(fault_at); }

// --- the scenarios ---

// Three small files; the scenario changes all three through `files`.
void fill(JobFiles& j) {
  j.add(cos("J1", 1, 1, "E"));
  j.add(cos("J1", 1, 2, "L"));
  j.add(trn("J1", 1, 1, "E", "R1", 5));
  j.add(trn("J1", 1, 2, "L", "R2", 6));
  j.add(nam("J1", "job one"));
}

// What a file holds: its records by number, and its count, highest number
// given and free numbers as stored beside them.
struct FileState {
  std::map<long, std::string> records;
  std::string numbers;
  bool operator==(const FileState&) const = default;
};

struct Snapshot {
  FileState cost, trans, names;
  bool operator==(const Snapshot&) const = default;
};

FileState state(JobFiles& j, files::RecordFile& f) {
  FileState out;
  ModelFile view(f.def(), f.buffer());
  f.set(0);
  for (f.next(); j.fs.error_code() == 0; f.next())
    out.records[f.pointer()] = view.fields_of_buffer();
  const std::string path = j.file(f.def().filename);
  out.numbers = std::to_string(f.records()) + " " +
                query_file(path, "SELECT highest_recno || '/' || record_count FROM file_info") +
                " free " + query_file(path, "SELECT group_concat(recno) FROM free_recnos");
  return out;
}

Snapshot snapshot(JobFiles& j) { return {state(j, j.cost), state(j, j.trans), state(j, j.names)}; }

struct Scenario {
  const char* name;
  std::function<void(JobFiles&)> run;
};

void post_all(JobFiles& j) {
  files::Group group(j.fs);
  j.trans.set(TRNDX);
  for (j.trans.next(); j.fs.error_code() == 0; j.trans.next()) {
    j.COS = cos(j.TRN.TJOBNO.str(), j.TRN.TITEM, j.TRN.TSUB, j.TRN.TTYPE.str());
    j.cost.get(COSNDX);
    j.COS.ACTAMT += j.TRN.TAMT;
    j.cost.put();
    j.trans.del();
  }
  j.NAM = nam("J2", "posted");
  j.names.add();
  group.commit();
}

const Scenario kScenarios[] = {
    {"add",
     [](JobFiles& j) {
       j.COS = cos("J2", 5, 5, "M");
       j.cost.add();
     }},
    {"put with a new key",
     [](JobFiles& j) {
       j.cost.get_record(2);
       j.COS.ITEM = 9;
       j.cost.put();
     }},
    {"delete",
     [](JobFiles& j) {
       j.trans.get_record(1);
       j.trans.del();
     }},
    {"posting group over three files", post_all},
};

class FaultTest : public ::testing::TestWithParam<bool> {};

TEST_P(FaultTest, EveryFaultPointLeavesAllOrNothing) {
  const bool full_disk = GetParam();  // every later write fails too
  const char* vfs = fault_vfs_name();
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    TempDir start;  // the files as they are before the operation
    {
      JobFiles j(false, true, start.path());
      fill(j);
    }
    auto copy_of_start = [&](const TempDir& to) {
      for (const char* name : {"JOBCOST.DAT", "JOBTRANS.DAT", "JOBNAMES.DAT"})
        std::filesystem::copy_file(start.file(name), to.file(name));
    };
    Snapshot before;
    Snapshot after;
    {
      TempDir dir;
      copy_of_start(dir);
      JobFiles j(false, false, dir.path());
      for (files::RecordFile* f : {&j.cost, &j.trans, &j.names}) f->open();
      before = snapshot(j);
      s.run(j);
      after = snapshot(j);
    }
    ASSERT_NE(before, after);
    int halts = 0;
    for (long n = 1; n < 500; ++n) {
      SCOPED_TRACE("fault at " + std::to_string(n));
      // Every round starts from the files as they were before the operation.
      TempDir round;
      copy_of_start(round);
      bool halted = false;
      long injected = 0;
      {
        JobFiles j(true, false, round.path());
        j.fs.set_vfs(vfs);
        for (files::RecordFile* f : {&j.cost, &j.trans, &j.names}) f->open();
        faults().arm(n, full_disk);
        try {
          s.run(j);
        } catch (const Halted& h) {
          // The write or commit that met the fault halts with its own message.
          halted = true;
          EXPECT_EQ(h.halt.message.rfind("ERROR IN ", 0), 0u) << h.halt.message;
          EXPECT_NE(h.halt.code, 0);
        }
        injected = faults().injected;
        faults().disarm();
        if (halted && !full_disk) {
          // After a passing fault the same session reads a whole state and writes again.
          const Snapshot now = snapshot(j);
          EXPECT_TRUE(now == before || now == after);
          j.cost.get_record(1);
          j.cost.put();  // rewritten as it is, so the state stays as checked
          EXPECT_EQ(j.fs.error_code(), 0);
        }
      }
      if (injected == 0) {
        EXPECT_FALSE(halted);
        break;  // the operation ran past its last write: every fault point is covered
      }
      halts += halted;
      JobFiles check(false, false, round.path());
      for (files::RecordFile* f : {&check.cost, &check.trans, &check.names}) {
        f->open();
        ASSERT_EQ(check.fs.error_code(), 0);
        EXPECT_EQ(integrity(check.file(f->def().filename)), "ok");
      }
      const Snapshot now = snapshot(check);
      EXPECT_TRUE(now == before || now == after) << "half an operation survived";
      if (!halted) {
        EXPECT_TRUE(now == after) << "a write that returned was lost";
      }
    }
    EXPECT_GT(halts, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, FaultTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "FullDisk" : "OneFault"; });

}  // namespace
}  // namespace files_test
