// What the command line says when something is wrong, as a user reads it:
// the status and the one line on stderr for a damaged file, a folder the
// user may not write in, an option no command knows; counts worded right.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "command_fixture.h"

namespace {

using commands_test::CommandTest;
using commands_test::FolderTest;
using commands_test::quoted;
using commands_test::read_file;
using commands_test::Result;
using commands_test::run_tavro;

// Runs `tavro ARGS...` in `dir` through the shell, with `prefix` before it
// (a command that drops privileges).
Result run_as(const std::string& prefix, const std::string& dir, std::vector<std::string> args) {
  std::string command = "cd " + quoted(dir) + " && " + prefix + " " + quoted(TAVRO_BINARY);
  for (const std::string& a : args) command += " " + quoted(a);
  const std::string out = "/tmp/tavro-messages-" + std::to_string(getpid());
  const int raw = std::system((command + " </dev/null >" + out + ".out 2>" + out + ".err").c_str());
  Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out + ".out"),
           read_file(out + ".err")};
  std::remove((out + ".out").c_str());
  std::remove((out + ".err").c_str());
  return r;
}

// The one leaf page of a table that it leaves the table's root intact to
// damage: the file opens, and reading reaches the page.
int a_leaf_page_of(const std::string& file, const char* table) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = ? AND pagetype = 'leaf'", -1, &st,
                     nullptr);
  sqlite3_bind_text(st, 1, table, -1, SQLITE_STATIC);
  const int page = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : 0;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return page;
}

// Every command that reads a damaged file names it, whichever of its
// operations meets the damage (opening it, or a NEXT well into it).
TEST_F(FolderTest, ADamagedFileIsNamedInEveryMessage) {
  add_name("J1", "HARBOR BRIDGE", "CITY");
  close_files();
  std::ofstream csv(dir_ + "/costs.csv");
  csv << "JOBNO,ITEM,SUB,TYPE,DESCR,UNIT,ESTQTY,ESTAMT,PRCENT,ACTQTY,ACTAMT\r\n";
  for (int i = 0; i < 300; ++i)
    csv << "J1," << i % 90 + 1 << "," << i / 90 + 1 << ",E,X,CY,1,1,0,0,0\r\n";
  csv.close();
  ASSERT_EQ(run_tavro(dir_, {"import", "costs", "costs.csv"}).status, 0);
  const std::string file = dir_ + "/JOBCOST.DAT";
  const int page = a_leaf_page_of(file, "record_rows");
  ASSERT_GT(page, 2) << "the records fill more than the root page";
  {
    std::fstream damaged(file, std::ios::in | std::ios::out | std::ios::binary);
    damaged.seekp(std::streamoff(page - 1) * 4096);
    damaged << std::string(4096, '\xff');
  }
  const std::vector<std::string> commands[] = {
      {"export", "costs"},
      {"forecast"},
      {"print", "cost-listing", "--job", "J1", "-o", "-"},
  };
  for (const auto& args : commands) {
    const Result r = run_as("", dir_, args);
    EXPECT_EQ(r.status, 4) << args[0];
    EXPECT_EQ(r.err, "tavro: JOBCOST.DAT: INVALID DATA FILE (error 36)\n") << args[0];
  }
}

// A folder or file the user has no right to is a permission fault (4) that
// names it and says why, never "in use by another copy" (3).
TEST_F(CommandTest, AFolderTheUserMayNotWriteInIsSaidSo) {
  close_files();
  std::string unprivileged;  // runs the command as a user without rights here
  if (geteuid() == 0) {
    if (std::system("setpriv --version >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "running as root without setpriv: no way to be a user without rights";
    unprivileged = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  }
  const std::string folder = std::filesystem::canonical(dir_).string();
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  ASSERT_EQ(chmod((dir_ + "/JOBCOST.DAT").c_str(), 0), 0);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"undo-posting"},
       "tavro: cannot write in the data folder " + folder + ": Permission denied\n"},
      {{"export", "costs"}, "tavro: cannot read " + folder + "/JOBCOST.DAT: Permission denied\n"},
  };
  for (const auto& c : cases) {
    const Result r = run_as(unprivileged, dir_, c.args);
    EXPECT_EQ(r.status, 4) << c.args[0];
    EXPECT_EQ(r.err, c.message) << c.args[0];
  }
  chmod(dir_.c_str(), 0700);
}

TEST_F(FolderTest, UnknownOptionsAndCountsOfOne) {
  add_name("J1", "HARBOR BRIDGE", "CITY");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string line;  // the first line of stdout (0) or stderr
  } cases[] = {
      {{"--frob"}, 2, "tavro: unknown option --frob"},
      {{"export", "costs", "--frob"}, 2, "tavro: unknown option --frob"},
      {{"-C", ".", "forecast", "--frob=1", "--job", "J1"}, 2, "tavro: unknown option --frob"},
      {{"print", "names", "-x"}, 2, "tavro: unknown option -x"},
      {{"check"}, 0, "JOBNAMES.DAT: sound, 1 record"},
      {{"backup", "copy"}, 0, "JOBNAMES.DAT: 1 record"},
      {{"print", "quantities", "--job", "\xc3\xa9-1"}, 1, "tavro: job \xc3\xa9-1 is not on file"},
  };
  close_files();
  for (const auto& c : cases) {
    const Result r = run_as("", dir_, c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    const std::string& text = c.status == 0 ? r.out : r.err;
    EXPECT_EQ(text.substr(0, text.find('\n')), c.line) << c.args[0];
  }
}

}  // namespace
