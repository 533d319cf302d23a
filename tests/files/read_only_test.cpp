// A FileSystem for reading only: it reads the files as the program wrote
// them, changes nothing in the folder, and refuses every write.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "job_files.h"

namespace {

using files_test::JobFiles;

std::set<std::string> folder_names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

TEST(ReadOnly, ReadsAndRefusesEveryWrite) {
  files_test::TempDir dir;
  {
    JobFiles files(false, true, dir.path());
    files.add(files_test::nam("J2", "SECOND"));
    files.add(files_test::nam("J1", "FIRST"));
  }
  const std::set<std::string> before = folder_names(dir.path());
  files::FileSystem fs(dir.path(), files::Access::ReadOnly);
  files_test::throw_on_halt(fs);
  data::NamRecord nam;
  files::RecordFile names(fs, data::jobnames_def(), &nam);
  names.open();
  ASSERT_EQ(fs.error_code(), 0);
  EXPECT_TRUE(fs.read_only());
  names.set(data::NAMKY);
  names.next();
  EXPECT_EQ(nam.JOBNO.trimmed(), "J1");
  EXPECT_EQ(names.records(), 2);
  EXPECT_EQ(names.check(), std::vector<std::string>{});
  // No group anchor, no journal: the folder is as it was.
  EXPECT_EQ(folder_names(dir.path()), before);

  nam.JOBNO = "J3";
  const files::Halt add = files_test::expect_halt([&] { names.add(); });
  EXPECT_EQ(add.code, 5);
  EXPECT_EQ(names.records(), 2);

  data::CosRecord cos;
  files::RecordFile cost(fs, data::jobcost_def(), &cos);
  std::filesystem::remove(dir.file("JOBCOST.DAT"));
  cost.create();
  EXPECT_EQ(fs.error_code(), 5);
  EXPECT_FALSE(std::filesystem::exists(dir.file("JOBCOST.DAT")));
}

// A reader's group is of the files as they all stand at its start, their
// record counts too: a job that another copy adds after the reader opened the
// file is in the group, for EOF and the count as for NEXT.
TEST(ReadOnly, AGroupReadsTheFilesAsTheyStandAtItsStart) {
  files_test::TempDir dir;
  { JobFiles files(false, true, dir.path()); }
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  // The other copy is a process of its own, started before this one holds a file.
  const pid_t other = fork();
  if (other == 0) {
    char c;
    if (read(go[0], &c, 1) != 1) _exit(100);
    JobFiles writer(false, false, dir.path());
    writer.names.open();
    writer.NAM = files_test::nam("J1", "FIRST");
    writer.names.add();
    _exit(writer.fs.error_code());
  }
  files::FileSystem fs(dir.path(), files::Access::ReadOnly);
  files_test::throw_on_halt(fs);
  data::NamRecord nam;
  files::RecordFile names(fs, data::jobnames_def(), &nam);
  names.open();
  ASSERT_EQ(fs.error_code(), 0);
  names.set(data::NAMKY);
  EXPECT_TRUE(names.eof());
  ASSERT_EQ(write(go[1], "x", 1), 1);
  close(go[0]);
  close(go[1]);
  int status = -1;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  files::Group group(fs);
  EXPECT_EQ(names.records(), 1);
  EXPECT_FALSE(names.eof());
  names.next();
  EXPECT_EQ(fs.error_code(), 0);
  EXPECT_EQ(nam.JOBNO.trimmed(), "J1");
}

}  // namespace
