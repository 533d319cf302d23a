// A folder whose tavro.conf (or --database) names a PostgreSQL database: this
// build refuses it, for every command and the screens, with one line on
// stderr, and never falls back to SQLite files in the folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_tavro.h"

namespace {

using commands_test::Result;
using commands_test::run_tavro;

class BooksConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/tavro-books-config.XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write_conf(const std::string& text) { std::ofstream(dir_ + "/tavro.conf") << text; }

  // The names in the folder other than tavro.conf.
  std::vector<std::string> files_made() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name != "tavro.conf") names.push_back(name);
    }
    return names;
  }

  // Runs `tavro ARGS...` in the folder, as run_tavro does.
  Result run(const std::vector<std::string>& args) {
    std::string command = "cd " + commands_test::quoted(dir_) + " && " TAVRO_BINARY;
    for (const std::string& a : args) command += " " + commands_test::quoted(a);
    const std::string out = dir_ + "/../" + std::filesystem::path(dir_).filename().string();
    const int raw =
        std::system((command + " </dev/null >" + out + ".out 2>" + out + ".err").c_str());
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, commands_test::read_file(out + ".out"),
             commands_test::read_file(out + ".err")};
    std::filesystem::remove(out + ".out");
    std::filesystem::remove(out + ".err");
    return r;
  }

  std::string dir_;
};

constexpr const char* kNotSupported = "this build does not support PostgreSQL books yet\n";

struct Case {
  const char* what;
  const char* conf;  // nullptr: no tavro.conf
  std::vector<std::string> args;
  int status;
  std::string err_start;  // the first line of stderr starts with it
  std::string err_end;    // and ends with it
};

TEST_F(BooksConfigTest, CommandsRefuseBooksTheyCannotOpen) {
  const std::string conf = "./tavro.conf";
  const std::vector<Case> cases = {
      {"a database in tavro.conf",
       "# books\ndatabase = service=books\n",
       {"export", "costs"},
       4,
       "tavro: the books of this folder are in a PostgreSQL database (" + conf + " line 2)",
       kNotSupported},
      {"--database without tavro.conf",
       nullptr,
       {"--database", "service=b", "check"},
       4,
       "tavro: the books of this folder are in a PostgreSQL database (--database)",
       kNotSupported},
      {"--schema with tavro.conf's database",
       "database = service=books\n",
       {"--schema", "jobs", "backup", "/tmp/never"},
       4,
       "tavro: the books of this folder are in a PostgreSQL database (" + conf + " line 1)",
       kNotSupported},
      {"an unknown key",
       "database = service=books\nuser = clerk\n",
       {"check"},
       4,
       "tavro: " + conf + " line 2: unknown key \"user\"",
       ""},
      {"a folder file naming no database",
       "schema = jobs\n",
       {"check"},
       4,
       "tavro: " + conf + ": names no database",
       ""},
      {"a password in tavro.conf",
       "database = postgresql://clerk:s3cret@books/tavro\n",
       {"export", "costs"},
       4,
       "tavro: " + conf + " line 1: the database holds a password; keep it in ~/.pgpass",
       ""},
      {"a bad --schema",
       "database = service=books\n",
       {"--schema", "a;b", "check"},
       2,
       "tavro: --schema: schema \"a;b\" is not a plain name",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_ + "/tavro.conf");
    if (c.conf) write_conf(c.conf);
    const Result r = run(c.args);
    const std::string& err = r.err;
    EXPECT_EQ(r.status, c.status) << err;
    EXPECT_EQ(r.out, "");
    const std::string first = err.substr(0, err.find('\n') + 1);
    EXPECT_EQ(first.rfind(c.err_start, 0), 0u) << err;
    EXPECT_TRUE(first.size() >= c.err_end.size() &&
                first.compare(first.size() - c.err_end.size(), c.err_end.size(), c.err_end) == 0)
        << err;
    EXPECT_EQ(err.find("s3cret"), std::string::npos);
    EXPECT_TRUE(files_made().empty()) << files_made().front();
  }
}

// The screens refuse at start-up, before the terminal is taken: standard
// input is no terminal here, so a screen program that went on would fail
// another way.
TEST_F(BooksConfigTest, TheScreensRefuseBooksTheyCannotOpen) {
  write_conf("database = postgresql://books.example/tavro\n");
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-C", dir_}}) {
    const Result r = run(args);
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("tavro: the books of this folder are in a PostgreSQL database (", 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find("tavro.conf line 1); " + std::string(kNotSupported)), std::string::npos)
        << r.err;
    EXPECT_TRUE(files_made().empty()) << files_made().front();
  }
}

}  // namespace
