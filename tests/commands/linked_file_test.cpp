// A data file that is a symbolic link: a command that writes refuses the
// folder with a line that says why, and the link's target keeps its records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "files/job_files.h"
#include "run_tavro.h"

namespace commands_test {
namespace {

TEST(LinkedDataFile, ImportRefusesItAndTheTargetKeepsItsRecords) {
  files_test::TempDir elsewhere;
  {
    files_test::JobFiles real(false, true, elsewhere.path());
    real.add(files_test::nam("A1", "KEPT"));
  }
  const std::string target = elsewhere.file("JOBNAMES.DAT");
  const std::string before = read_file(target);
  for (const bool relative : {false, true}) {
    SCOPED_TRACE(relative ? "relative link" : "absolute link");
    files_test::TempDir folder;
    const std::string to =
        relative ? std::filesystem::relative(target, folder.path()).string() : target;
    ASSERT_EQ(symlink(to.c_str(), folder.file("JOBNAMES.DAT").c_str()), 0);
    std::ofstream(folder.file("jobs.csv")) << "JOBNO,NAME,OWNER\nB1,NEW,ME\n";
    const Result r = run_tavro(folder.path(), {"import", "jobs", "jobs.csv"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("JOBNAMES.DAT"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("JOBNAMES.DAT IS A SYMBOLIC LINK"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(target), before);
  }
}

}  // namespace
}  // namespace commands_test
