// tavro import row by row: each row written into the open group as it is
// checked, so that the memory an import takes does not grow with the rows;
// a key given twice still told from a key on file, all rows still written
// or none; a dry run leaves nothing behind, in the folder or elsewhere.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "command_fixture.h"
#include "posting/posting.h"

namespace {

using commands_test::FolderTest;
using commands_test::run_tavro;

class ImportRows : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    close_files();
    tmp_ = dir_ + "/tmp";
    std::filesystem::create_directory(tmp_);
  }
  // The command run by the shell from the folder, in.csv holding `csv`, with
  // its temporary files in tmp/.
  commands_test::Result import(const std::string& csv, const std::string& args,
                               const std::string& input = "in.csv") {
    std::ofstream(dir_ + "/in.csv", std::ios::binary | std::ios::trunc) << csv;
    const std::string command = "cd " + commands_test::quoted(dir_) + " && TMPDIR=tmp " +
                                commands_test::quoted(TAVRO_BINARY) + " import " + args + " " +
                                input + " >.out 2>.err";
    const int raw = std::system(command.c_str());
    return {WEXITSTATUS(raw), commands_test::read_file(dir_ + "/.out"),
            commands_test::read_file(dir_ + "/.err")};
  }
  std::string exported(const char* what) { return run_tavro(dir_, {"export", what}).out; }

  // The peak resident memory in KB of `tavro import ARGS in.csv` on a CSV
  // of the header and `rows` jobs, in a folder of its own.
  long peak_kb(long rows, const std::vector<std::string>& args) {
    const std::string folder = dir_ + "/peak" + std::to_string(rows);
    std::filesystem::create_directory(folder);
    std::FILE* csv = std::fopen((folder + "/in.csv").c_str(), "w");
    std::fprintf(csv, "JOBNO,NAME,OWNER\n");
    for (long n = 0; n < rows; ++n) {
      char number[6] = "00000";  // n in base 36, five digits
      for (long d = n, at = 4; d > 0; d /= 36, --at)
        number[at] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[d % 36];
      std::fprintf(csv, "%s,JOB NUMBER %ld,OWNER %ld\n", number, n, n);
    }
    std::fclose(csv);
    std::vector<std::string> words = {TAVRO_BINARY, "-C", folder, "import"};
    words.insert(words.end(), args.begin(), args.end());
    words.push_back(folder + "/in.csv");
    const pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      if (!std::freopen("/dev/null", "w", stdout)) _exit(126);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int raw = 0;
    rusage usage{};
    wait4(pid, &raw, 0, &usage);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << rows << " rows";
    return usage.ru_maxrss;
  }

  std::string tmp_;
};

// Twenty times the rows take about the memory of a few: none of them is
// kept once it is checked and written (or, in a dry run, listed).
TEST_F(ImportRows, MemoryDoesNotGrowWithTheRows) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer holds freed memory back in its quarantine";
#endif
  const std::vector<std::vector<std::string>> runs = {{"jobs", "--create"},
                                                      {"jobs", "--create", "--dry-run"}};
  for (const auto& args : runs) {
    const long few = peak_kb(2000, args);
    const long many = peak_kb(40000, args);
    EXPECT_LT(many - few, 6 * 1024)
        << args.back() << ": " << few << " KB for 2,000 rows, " << many << " KB for 40,000";
    std::filesystem::remove_all(dir_ + "/peak2000");
    std::filesystem::remove_all(dir_ + "/peak40000");
  }
}

// A key is one of a row above whether the rows above added it, rewrote it
// or were refused for it; the same in an import and in a dry run, and an
// import refused writes nothing.
TEST_F(ImportRows, AKeyGivenTwiceIsToldFromAKeyOnFile) {
  ASSERT_EQ(import("JOBNO,NAME\nJ1,HARBOR BRIDGE\n", "jobs").status, 0);
  const std::string before = exported("jobs");
  const struct {
    const char* csv;
    const char* args;
    const char* err;
  } cases[] = {
      {"JOBNO,NAME\nJ2,NEW\nj2,AGAIN\n", "jobs", "in.csv:3: JOBNO: the same key as a row above\n"},
      {"JOBNO,NAME\nJ1,ON FILE\nJ1,AGAIN\n", "jobs",
       "in.csv:2: JOBNO: a record of this key is on file (--update rewrites it)\n"
       "in.csv:3: JOBNO: the same key as a row above\n"},
      {"JOBNO,NAME\nJ1,REWRITTEN\nJ1,AGAIN\n", "jobs --update",
       "in.csv:3: JOBNO: the same key as a row above\n"},
      {"JOBNO,NAME\nJ1,HARBOR BRIDGE\nJ1,AGAIN\n", "jobs --update",
       "in.csv:3: JOBNO: the same key as a row above\n"},
      {"JOBNO,OWNER\nJ3,ME\nJ3,YOU\n", "jobs --update",
       "in.csv:2: NAME: is missing, and no record of this key is on file\n"
       "in.csv:3: JOBNO: the same key as a row above\n"},
  };
  for (const auto& c : cases) {
    for (const std::string dry : {"", " --dry-run"}) {
      const auto r = import(c.csv, c.args + dry);
      EXPECT_EQ(r.status, 1) << c.csv << dry;
      EXPECT_EQ(r.err, std::string(c.err) + "tavro: nothing was imported\n") << c.csv << dry;
      EXPECT_EQ(r.out, "") << c.csv << dry;
      EXPECT_EQ(exported("jobs"), before) << c.csv << dry;
    }
  }
}

// Only a transaction pending or posted before the import counts as one
// imported twice: two equal rows of one CSV are both new.
TEST_F(ImportRows, EqualTransactionsOfOneCsvAreBothImported) {
  ASSERT_EQ(import("JOBNO,NAME\nJ1,HARBOR BRIDGE\n", "jobs").status, 0);
  ASSERT_EQ(import("JOBNO,ITEM,SUB,TYPE,DESCR,ESTAMT\nJ1,1,1,E,FORMS,100\n", "costs").status, 0);
  const std::string rows =
      "TJOBNO,TITEM,TSUB,TTYPE,TREF,TPCNT,TQTY,TAMT\n"
      "J1,1,1,E,V-1,0,2,10\n"
      "J1,1,1,E,v-1,0,2,10\n"
      "J1,1,1,E,V-1,0,2,10\n";
  const auto r = import(rows, "transactions");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "imported 3 records into JOBTRANS.DAT\n");
  const auto again = import(rows, "transactions");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err,
            "in.csv:2: the same transaction, field for field, as one pending in JOBTRANS.DAT "
            "(--allow-duplicates imports it again)\n"
            "in.csv:3: the same transaction, field for field, as one pending in JOBTRANS.DAT "
            "(--allow-duplicates imports it again)\n"
            "in.csv:4: the same transaction, field for field, as one pending in JOBTRANS.DAT "
            "(--allow-duplicates imports it again)\n"
            "tavro: nothing was imported\n");
}

// A batch of transactions under one reference, on two cost records: each
// imported again is found among those pending, then among those posted,
// however many share its reference or its cost record.
TEST_F(ImportRows, TransactionsOfABatchImportedAgainAreFound) {
  ASSERT_EQ(import("JOBNO,NAME\nJ1,HARBOR BRIDGE\nJ2,MILL\n", "jobs").status, 0);
  ASSERT_EQ(import("JOBNO,ITEM,SUB,TYPE,DESCR,ESTAMT\nJ1,1,1,E,FORMS,100\nJ1,1,2,L,LABOR,100\n"
                   "J2,1,1,E,FORMS,100\n",
                   "costs")
                .status,
            0);
  std::string batch = "TJOBNO,TITEM,TSUB,TTYPE,TREF,TPCNT,TQTY,TAMT\n";
  for (int n = 1; n <= 80; ++n) {
    batch +=
        std::string(n % 2 ? "J1,1,1,E" : "J1,1,2,L") + ",BATCH,0,1," + std::to_string(n) + "\n";
  }
  for (int n = 1; n <= 40; ++n) batch += "J2,1,1,E,R" + std::to_string(n) + ",0,1,5\n";
  ASSERT_EQ(import(batch, "transactions").status, 0);
  const std::string again =
      "TJOBNO,TITEM,TSUB,TTYPE,TREF,TPCNT,TQTY,TAMT\n"
      "J1,1,1,E,BATCH,0,1,3\nJ1,1,2,L,BATCH,0,1,78\nJ1,1,1,E,BATCH,0,1,4\n"
      "J2,1,1,E,R7,0,1,5\nJ2,1,1,E,R7,0,1,6\nJ1,1,2,L,batch,0,1,80\n";
  const auto pending = import(again, "transactions");
  EXPECT_EQ(pending.err,
            "in.csv:2: the same transaction, field for field, as one pending in JOBTRANS.DAT "
            "(--allow-duplicates imports it again)\n"
            "in.csv:3: the same transaction, field for field, as one pending in JOBTRANS.DAT "
            "(--allow-duplicates imports it again)\n"
            "in.csv:5: the same transaction, field for field, as one pending in JOBTRANS.DAT "
            "(--allow-duplicates imports it again)\n"
            "tavro: nothing was imported\n");
  app_ = std::make_unique<data::App>(*screen_, dir_);
  for (files::RecordFile* f : app_->job_files()) f->open();
  ASSERT_EQ(posting::post_transactions(app()).posted, 120);
  close_files();
  const auto posted = import(again, "transactions");
  EXPECT_EQ(posted.err,
            "in.csv:2: the same transaction, field for field, as one posted in run 1, line 2 of "
            "JOBPOST.DAT (--allow-duplicates imports it again)\n"
            "in.csv:3: the same transaction, field for field, as one posted in run 1, line 79 of "
            "JOBPOST.DAT (--allow-duplicates imports it again)\n"
            "in.csv:5: the same transaction, field for field, as one posted in run 1, line 87 of "
            "JOBPOST.DAT (--allow-duplicates imports it again)\n"
            "tavro: nothing was imported\n");
}

// Standard input and a pipe read as a file does; a dry run leaves nothing
// in its temporary folder either, whether rows are refused or not.
TEST_F(ImportRows, FromStandardInputAndNothingLeftBehind) {
  const std::string csv = "JOBNO,NAME\nJ1,HARBOR BRIDGE\nJ2,MILL\n";
  const struct {
    const char* args;
    const char* input;
    int status;
  } cases[] = {
      {"jobs --dry-run", "- <in.csv", 0},
      {"jobs --dry-run --update", "in.csv", 0},
      {"jobs", "- <in.csv", 0},
      {"jobs --dry-run", "in.csv", 1},  // now on file
  };
  for (const auto& c : cases) {
    const auto r = import(csv, c.args, c.input);
    EXPECT_EQ(r.status, c.status) << c.args << " " << c.input << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(tmp_)) << c.args;
  }
  const std::string piped = "cd " + commands_test::quoted(dir_) +
                            " && printf 'JOBNO,NAME\\nJ2,MILLS\\n' | " +
                            commands_test::quoted(TAVRO_BINARY) + " import jobs --update - >.out";
  ASSERT_EQ(std::system(piped.c_str()), 0);
  EXPECT_EQ(commands_test::read_file(dir_ + "/.out"),
            "imported 1 record into JOBNAMES.DAT: 0 added, 1 changed\n");
  EXPECT_NE(exported("jobs").find("J2,MILLS,"), std::string::npos) << exported("jobs");
}

}  // namespace
