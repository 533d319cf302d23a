// Start-up and the program's end: the files made, the screen left blank.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "data/app.h"
#include "platform/display/keys.h"
#include "platform/screen/screen.h"
#include "platform/term/headless.h"
#include "shell/run_program.h"

namespace {

namespace fs = std::filesystem;

class StartUpTest : public ::testing::Test {
 protected:
  // Each test gets a new folder of its own. mkdtemp writes over the six X's in place, so the
  // template has to be a modifiable string.
  StartUpTest() {
    std::string templ = (fs::temp_directory_path() / "tavro-start-XXXXXX").string();
    dir = mkdtemp(templ.data());
  }
  ~StartUpTest() override { fs::remove_all(dir); }
  std::string dir;
  term::Headless term;
};

TEST_F(StartUpTest, FirstRunCreatesTheThreeFilesAndEndsBlank) {
  term.push({keys::ESC});  // leave at the title
  EXPECT_EQ(run_program(term, dir), 0);
  for (const char* f : {"JOBNAMES.DAT", "JOBCOST.DAT", "JOBTRANS.DAT"})
    EXPECT_TRUE(fs::exists(fs::path(dir) / f)) << f;
  // last() is the screen most recently presented, so the loop checks what the user is left looking
  // at; rows and columns count from 1.
  const auto& screen = term.last();
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(screen.at(r, c).ch, ' ') << r << "," << c;
  EXPECT_EQ(screen.cursor_row, 25);
  EXPECT_EQ(screen.cursor_col, 1);
}

TEST_F(StartUpTest, ExistingFilesKeepTheirRecords) {
  term.push({keys::ESC});
  ASSERT_EQ(run_program(term, dir), 0);
  const auto size_before = fs::file_size(fs::path(dir) / "JOBCOST.DAT");
  // With one of the three files missing, the next start must make that one and leave JOBCOST.DAT
  // at its old size.
  fs::remove(fs::path(dir) / "JOBNAMES.DAT");
  term.push({keys::ENTER, '5', keys::ENTER});  // through the main menu's Quit
  EXPECT_EQ(run_program(term, dir), 0);
  EXPECT_TRUE(fs::exists(fs::path(dir) / "JOBNAMES.DAT"));
  EXPECT_EQ(fs::file_size(fs::path(dir) / "JOBCOST.DAT"), size_before);
}

TEST_F(StartUpTest, FilesInUseAreNeitherReportedNorMadeAgain) {
  term.push({keys::ESC});
  ASSERT_EQ(run_program(term, dir), 0);
  // Another App holds the folder's three files: start-up's OPEN is refused.
  term::Headless holder_term;
  // The holder has a terminal of its own, so term.last() shows only what run_program presents.
  screen::Screen holder_screen(holder_term);
  data::App holder(holder_screen, dir);
  for (files::RecordFile* f : holder.job_files()) {
    f->open();
    ASSERT_EQ(holder.fs.error_code(), 0);
  }
  data::App probe(holder_screen, dir);
  // Proves that an open is refused here; otherwise the run below could pass without ever meeting a
  // file in use.
  probe.JOBCOST.open();
  ASSERT_EQ(probe.fs.error_code(), 5) << "ACCESS DENIED while the files are in use";
  const auto made = fs::last_write_time(fs::path(dir) / "JOBCOST.DAT");
  // No message: the title shows and waits for its key.
  EXPECT_THROW(run_program(term, dir), term::KeysExhausted);
  std::string shown;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) shown.push_back(static_cast<char>(term.last().at(r, c).ch));
  EXPECT_NE(shown.find("JOB COST PROGRAM"), std::string::npos);
  // find() is case-sensitive: the title's capitals do not match "Program", so a hit could only
  // come from other text, such as a message.
  EXPECT_EQ(shown.find("Program"), std::string::npos);
  term.push({keys::ESC});
  EXPECT_EQ(run_program(term, dir), 0);
  EXPECT_EQ(fs::last_write_time(fs::path(dir) / "JOBCOST.DAT"), made);
  for (files::RecordFile* f : holder.job_files()) f->close();
}

TEST_F(StartUpTest, DamagedFileHaltsWithStatus255) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before run_program opens it.
  std::ofstream(fs::path(dir) / "JOBCOST.DAT") << "this is not a job cost file\n";
  term.push({'x'});  // "Press any key to continue"
  EXPECT_EQ(run_program(term, dir), 255);
}

}  // namespace
