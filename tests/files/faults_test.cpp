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

struct FaultFile {
  sqlite3_file base;
  sqlite3_file* real;
};

sqlite3_vfs* real_vfs() { return sqlite3_vfs_find(nullptr); }
sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f)->real; }

int f_close(sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); }
int f_read(sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
  return real_of(f)->pMethods->xRead(real_of(f), p, n, o);
}
int f_write(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
  if (faults().hit()) return SQLITE_FULL;
  return real_of(f)->pMethods->xWrite(real_of(f), p, n, o);
}
int f_truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (faults().hit()) return SQLITE_IOERR_TRUNCATE;
  return real_of(f)->pMethods->xTruncate(real_of(f), size);
}
// The syncs are fault points only: what they make durable is the crash
// test's concern, and leaving them out keeps the hundreds of rounds quick.
int f_sync(sqlite3_file*, int) { return faults().hit() ? SQLITE_IOERR_FSYNC : SQLITE_OK; }
int f_size(sqlite3_file* f, sqlite3_int64* size) {
  return real_of(f)->pMethods->xFileSize(real_of(f), size);
}
int f_lock(sqlite3_file* f, int l) { return real_of(f)->pMethods->xLock(real_of(f), l); }
int f_unlock(sqlite3_file* f, int l) { return real_of(f)->pMethods->xUnlock(real_of(f), l); }
int f_reserved(sqlite3_file* f, int* out) {
  return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int f_control(sqlite3_file* f, int op, void* arg) {
  return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int f_sector(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int f_device(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }

// Version 1: no shared memory (no WAL) and no memory mapping, so every
// write goes through f_write.
const sqlite3_io_methods kFaultMethods = {1,         f_close,  f_read,   f_write,  f_truncate,
                                          f_sync,    f_size,   f_lock,   f_unlock, f_reserved,
                                          f_control, f_sector, f_device, nullptr,  nullptr,
                                          nullptr,   nullptr,  nullptr,  nullptr};

int v_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out) {
  auto* f = reinterpret_cast<FaultFile*>(file);
  f->real = reinterpret_cast<sqlite3_file*>(f + 1);
  const int rc = real_vfs()->xOpen(real_vfs(), name, f->real, flags, out);
  f->base.pMethods = f->real->pMethods ? &kFaultMethods : nullptr;
  return rc;
}
int v_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  if (faults().hit()) return SQLITE_IOERR_DELETE;
  (void)sync_dir;
  return real_vfs()->xDelete(real_vfs(), name, 0);
}
int v_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return real_vfs()->xAccess(real_vfs(), name, flags, out);
}
int v_full_path(sqlite3_vfs*, const char* name, int n, char* out) {
  return real_vfs()->xFullPathname(real_vfs(), name, n, out);
}

const char* fault_vfs_name() {
  static sqlite3_vfs vfs = [] {
    sqlite3_vfs v = *real_vfs();
    v.szOsFile = static_cast<int>(sizeof(FaultFile)) + real_vfs()->szOsFile;
    v.zName = "tavro-faults";
    v.pNext = nullptr;
    v.xOpen = v_open;
    v.xDelete = v_delete;
    v.xAccess = v_access;
    v.xFullPathname = v_full_path;
    return v;
  }();
  static const bool registered = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  EXPECT_TRUE(registered);
  return vfs.zName;
}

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
