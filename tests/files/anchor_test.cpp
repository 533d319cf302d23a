// The group anchor (the main database of the shared connection, which names
// the super-journal of every commit over several files) and the files a
// group relies on: made under a name nobody can plant in advance, never
// through something planted, and never replaced by a mode that commits the
// files one after the other.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "job_files.h"
#include "platform/files/file_system_impl.h"
#include "platform/files/folder_vfs.h"

namespace files_test {
namespace {

using files::detail::FolderVfs;

// What an attacker who may write in the folder can plant under a name.
enum class Plant { Fifo, TextFile, DanglingSymlink };

void plant(const std::string& path, Plant what, const std::string& symlink_target) {
  switch (what) {
    case Plant::Fifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
      break;
    case Plant::TextFile:
      ASSERT_TRUE(std::ofstream(path) << "not a database\n");
      break;
    case Plant::DanglingSymlink:
      ASSERT_EQ(symlink(symlink_target.c_str(), path.c_str()), 0);
      break;
  }
}

TEST(GroupAnchor, NamesAreUnpredictable) {
  TempDir dir;
  FolderVfs vfs(dir.path(), nullptr);
  const std::regex shape(dir.path() + "/\\.tavro-" + std::to_string(getpid()) +
                         "-[0-9a-f]{16}\\.grp");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string name = vfs.new_anchor_path();
    EXPECT_TRUE(std::regex_match(name, shape)) << name;
    EXPECT_TRUE(seen.insert(name).second) << "name given twice: " << name;
  }
}

// The VFS makes an anchor only as a fresh file: whatever already has the
// name is refused at once (a FIFO would block, a symlink would create its
// target outside the folder, a text file would be taken for a damaged file).
TEST(GroupAnchor, WhatIsPlantedUnderTheNameIsRefusedUntouched) {
  for (Plant what : {Plant::Fifo, Plant::TextFile, Plant::DanglingSymlink}) {
    SCOPED_TRACE(static_cast<int>(what));
    TempDir dir;
    TempDir elsewhere;
    const std::string target = elsewhere.file("created-through-the-link");
    FolderVfs vfs(dir.path(), nullptr);
    const std::string anchor = vfs.new_anchor_path();
    plant(anchor, what, target);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(anchor.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs.name());
    EXPECT_EQ(rc & 0xFF, SQLITE_CANTOPEN);
    sqlite3_close_v2(db);
    EXPECT_FALSE(std::filesystem::exists(target));
  }
}

// The names the earlier program used (".tavro-<pid>-<n>.grp") planted in the
// folder change nothing: the files open, and the connection's main database
// is a named file of our own, so groups over several files stay atomic.
TEST(GroupAnchor, PlantedOldNamesLeaveTheGroupsAtomic) {
  TempDir dir;
  TempDir elsewhere;
  const std::string prefix = dir.path() + "/.tavro-" + std::to_string(getpid()) + "-";
  plant(prefix + "0.grp", Plant::Fifo, "");
  plant(prefix + "1.grp", Plant::TextFile, "");
  plant(prefix + "2.grp", Plant::DanglingSymlink, elsewhere.file("target"));
  JobFiles j(false, true, dir.path());
  const char* main_file = sqlite3_db_filename(j.fs.impl().db, "main");
  ASSERT_NE(main_file, nullptr);
  const std::string anchor = std::filesystem::path(main_file).filename().string();
  EXPECT_TRUE(files::detail::is_anchor_name(anchor)) << anchor;
  EXPECT_EQ(std::string(main_file).rfind(prefix, 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/" + anchor)) << "anchor left behind";
  EXPECT_FALSE(std::filesystem::exists(elsewhere.file("target")));

  j.fs.begin_group();
  j.add(cos("J1", 1, 0, "E"));
  j.add(trn("J1", 1, 0, "E", "R1"));
  j.fs.commit_group();
  EXPECT_EQ(j.cost.records(), 1);
  EXPECT_EQ(j.trans.records(), 1);
}

// A data file reached by a second name would be recovered after a crash only
// through the name its journal sits beside: such a file is refused.
TEST(GroupAnchor, AHardLinkedDataFileIsRefusedAtOpen) {
  TempDir other;
  {
    JobFiles j;
    j.add(cos("J1", 1, 0, "E", 5));
    j.cost.close();
    ASSERT_EQ(link(j.file("JOBCOST.DAT").c_str(), other.file("JOBCOST.DAT").c_str()), 0);
    const files::Halt h = expect_halt([&] { j.cost.open(); });
    EXPECT_EQ(h.message, "JOBCOST.DAT HAS OTHER HARD LINKS");
    EXPECT_EQ(h.code, 5);
    EXPECT_EQ(h.os_error, EMLINK);
    EXPECT_FALSE(j.cost.is_open());
    EXPECT_EQ(integrity(other.file("JOBCOST.DAT")), "ok");
  }
}

// A data file that is a symbolic link, absolute or relative, is refused with
// a halt that says so, by OPEN and by the CREATE of start-up alike: its
// target keeps every byte.
TEST(GroupAnchor, ASymlinkedDataFileIsRefusedAndItsTargetLeftAlone) {
  TempDir elsewhere;
  {
    JobFiles real(false, true, elsewhere.path());
    real.add(nam("A1", "KEPT"));
  }
  const std::string target = elsewhere.file("JOBNAMES.DAT");
  const std::uintmax_t size = std::filesystem::file_size(target);
  for (const bool relative : {false, true}) {
    for (const bool creating : {false, true}) {
      SCOPED_TRACE(std::string(relative ? "relative" : "absolute") +
                   (creating ? ", CREATE" : ", OPEN"));
      JobFiles j(false, false);
      const std::string to = relative ? std::filesystem::relative(target, j.path).string() : target;
      ASSERT_EQ(symlink(to.c_str(), j.file("JOBNAMES.DAT").c_str()), 0);
      const files::Halt h = expect_halt([&] { creating ? j.names.create() : j.names.open(); });
      EXPECT_EQ(h.message, "JOBNAMES.DAT IS A SYMBOLIC LINK");
      EXPECT_EQ(h.code, 5);
      EXPECT_FALSE(j.names.is_open());
      EXPECT_EQ(std::filesystem::file_size(target), size);
      EXPECT_EQ(query_file(target, "SELECT group_concat(JOBNO) FROM records"), "A1");
    }
  }
}

}  // namespace
}  // namespace files_test
