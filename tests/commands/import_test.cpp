// tavro import: rows checked as the screens check what is typed, written all
// together or not at all.
#include <gtest/gtest.h>

#include <regex>

#include "command_fixture.h"

namespace {

using commands_test::FolderTest;
using commands_test::run_tavro;

// Runs the tavro binary on a CSV in the test's folder and checks its exit status, its messages and
// what export then shows. Each import() replaces in.csv, while the record files carry over from
// one call to the next within a test, so jobs go in before costs and costs before transactions.
// The statuses told apart are 0 for success, 1 for refused data, 2 for a wrong command line and 3
// for files held by another copy.
class ImportTest : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    close_files();
  }
  // Written in binary so that the bytes and line ends reach the command unchanged. The shell
  // changes to the folder first, so the file is named plainly and messages start with "in.csv:".
  commands_test::Result import(const std::string& csv, std::initializer_list<std::string> args) {
    std::ofstream(dir_ + "/in.csv", std::ios::binary | std::ios::trunc) << csv;
    std::string command = "cd " + commands_test::quoted(dir_) + " && " +
                          commands_test::quoted(TAVRO_BINARY) + " import";
    for (const std::string& a : args) command += " " + commands_test::quoted(a);
    command += " in.csv >.out 2>.err";
    // std::system returns a wait status, not the exit code; WEXITSTATUS takes the code out of it.
    const int raw = std::system(command.c_str());
    return {WEXITSTATUS(raw), commands_test::read_file(dir_ + "/.out"),
            commands_test::read_file(dir_ + "/.err")};
  }
  std::string exported(const char* what) { return run_tavro(dir_, {"export", what}).out; }
};

TEST_F(ImportTest, JobsRoundTripThroughExport) {
  // A byte order mark, quoted commas, doubled quotes and a last row ending in a bare line feed are
  // all read. The job number a1 comes back as A1, but the small \xC3\xA9 in the name is kept:
  // names are not capitalized.
  const std::string csv =
      "\xEF\xBB\xBFJOBNO,NAME,OWNER\r\n"
      "a1,\"SMITH, JONES\",\"THE \"\"BIG\"\" OWNER\"\r\n"
      "B2,CAF\xC3\xA9 \xE2\x96\x91,\n";
  const auto r = import(csv, {"jobs"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "imported 2 records into JOBNAMES.DAT\n");
  const std::string jobs = exported("jobs");
  EXPECT_EQ(jobs,
            "JOBNO,NAME,OWNER\r\n"
            "A1,\"SMITH, JONES\",\"THE \"\"BIG\"\" OWNER\"\r\n"
            "B2,CAF\xC3\xA9 \xE2\x96\x91,\r\n");
  // What export wrote, import reads back: with --update the same records.
  const auto again = import(jobs, {"jobs", "--update"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(exported("jobs"), jobs);
}

TEST_F(ImportTest, CostsAndTransactionsTakeWhatIsOnFile) {
  ASSERT_EQ(import("JOBNO,NAME\nJ1,HARBOR BRIDGE\n", {"jobs"}).status, 0);
  const auto costs = import(
      "JOBNO,ITEM,SUB,TYPE,DESCR,UNIT,ESTQTY,ESTAMT\n"
      "J1,1,2,l,FORM LABOR,HR,3,1000.5\n"
      "J1,1,1,E,FORMS,SF,2.125,310.4\n",
      {"costs"});
  ASSERT_EQ(costs.status, 0) << costs.err;
  // The rows come back in key order, sub-item 1 before 2, not in the order of the CSV. NAME is
  // filled in from the job on file, and the columns not given are 0.
  EXPECT_EQ(exported("costs"),
            "JOBNO,ITEM,SUB,TYPE,NAME,DESCR,UNIT,ESTQTY,ESTAMT,PRCENT,ACTQTY,ACTAMT\r\n"
            "J1,1,1,E,HARBOR BRIDGE,FORMS,SF,2.125,310.4,0,0,0\r\n"
            "J1,1,2,L,HARBOR BRIDGE,FORM LABOR,HR,3,1000.5,0,0,0\r\n");
  const auto trans = import(
      "TJOBNO,TITEM,TSUB,TTYPE,TREF,TPCNT,TQTY,TAMT\n"
      "J1,1,1,E,V-1,0.25,-1.5,-20.1\n"
      "J1,1,1,E,V-1,1,1,1\n",
      {"transactions"});
  ASSERT_EQ(trans.status, 0) << trans.err;
  // TNAME, TDESC and TUNIT come from the job and cost records, as the CSV has no such columns.
  // Negative quantities and amounts are accepted here, though a negative ESTQTY is refused in a
  // cost row.
  EXPECT_EQ(exported("transactions"),
            "TJOBNO,TITEM,TSUB,TTYPE,TNAME,TDESC,TUNIT,TREF,TPCNT,TQTY,TAMT\r\n"
            "J1,1,1,E,HARBOR BRIDGE,FORMS,SF,V-1,0.25,-1.5,-20.1\r\n"
            "J1,1,1,E,HARBOR BRIDGE,FORMS,SF,V-1,1,1,1\r\n");
}

TEST_F(ImportTest, EveryRefusedRowIsNamedAndNothingIsWritten) {
  ASSERT_EQ(import("JOBNO,NAME\nJ1,HARBOR BRIDGE\n", {"jobs"}).status, 0);
  const std::string before = exported("costs");
  const struct {
    const char* row;
    const char* message;
  } cases[] = {
      {"J1,1,1,E,GOOD,EA,1,100", nullptr},
      {"J9,1,2,E,NO JOB,EA,1,100", "in.csv:3: JOBNO: job J9 is not on file"},
      {"J1,0,1,E,NO ITEM,EA,1,100", "in.csv:4: ITEM: is required"},
      {"J1,1000,1,E,WIDE,EA,1,100",
       "in.csv:5: ITEM: \"1000\" has more than 3 digits before the point"},
      {"J1,1,3,X,TYPE,EA,1,100", "in.csv:6: TYPE: must be E, L, M or S"},
      {"J1,1,4,E,,EA,1,100", "in.csv:7: DESCR: is required"},
      {"J1,1,5,E,DESCRIPTION TOO LONG,EA,1,100", "in.csv:8: DESCR: is longer than 18 characters"},
      {"J1,1,6,E,SNOWMAN \xE2\x98\x83,EA,1,100",
       "in.csv:9: DESCR: holds a character that code page 437 lacks"},
      {"J1,1.5,7,E,HALF,EA,1,100", "in.csv:10: ITEM: \"1.5\" must be a whole number"},
      {"J1,1,8,E,MINUS,EA,-1,100", "in.csv:11: ESTQTY: \"-1\" may not be negative"},
      {"J1,1,9,E,WORDS,EA,one,100", "in.csv:12: ESTQTY: \"one\" is not a number"},
      {"J1,1,1,E,TWICE,EA,1,100", "in.csv:13: JOBNO: the same key as a row above"},
      {"J1,1,10,E,SHORT", "in.csv:14: has 5 fields, the header 8"},
  };
  std::string csv = "JOBNO,ITEM,SUB,TYPE,DESCR,UNIT,ESTQTY,ESTAMT\n";
  for (const auto& c : cases) csv += std::string(c.row) + "\n";
  const auto r = import(csv, {"costs"});
  EXPECT_EQ(r.status, 1);
  for (const auto& c : cases) {
    if (!c.message) continue;
    EXPECT_NE(r.err.find(std::string(c.message) + "\n"), std::string::npos) << c.message << "\n"
                                                                            << r.err;
  }
  // The good first row must be missing too: one refused row holds back the whole import.
  EXPECT_EQ(exported("costs"), before);
  // A key on file is refused without --update.
  ASSERT_EQ(import(csv.substr(0, csv.find("J9")), {"costs"}).status, 0);
  // Cutting the CSV before "J9" leaves the header and the good row. Its first import succeeds
  // because the refused one left no such key; the second finds it on file.
  const auto on_file = import(csv.substr(0, csv.find("J9")), {"costs"});
  EXPECT_EQ(on_file.status, 1);
  EXPECT_NE(on_file.err.find("in.csv:2: JOBNO: a record of this key is on file"), std::string::npos)
      << on_file.err;
}

TEST_F(ImportTest, HeaderAndCommandLine) {
  EXPECT_NE(import("JOBNO,NAME,COLOUR\n", {"jobs"})
                .err.find("in.csv:1: COLOUR: is no column of JOBNAMES.DAT"),
            std::string::npos);
  EXPECT_NE(import("NAME\nX\n", {"jobs"}).err.find("in.csv:1: JOBNO: is missing"),
            std::string::npos);
  EXPECT_NE(
      import("JOBNO,NAME\n\"J1,X\n", {"jobs"}).err.find("in.csv:2: a quoted field is not closed"),
      std::string::npos);
  EXPECT_NE(import("JOBNO,NAME\nJ1,\"LINE\nBREAK\"\n", {"jobs"})
                .err.find("in.csv:2: NAME: holds a control character"),
            std::string::npos);
  const auto dry = import("JOBNO,NAME\nJ1,A\n", {"jobs", "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out,
            "in.csv:2: add J1: JOBNO \"J1\", NAME \"A\", OWNER \"\"\n"
            "would import 1 record into JOBNAMES.DAT\n");
  EXPECT_EQ(exported("jobs"), "JOBNO,NAME,OWNER\r\n");
  // Transactions take no --update, and the call below names no CSV; both are command line errors,
  // status 2, not refused data.
  EXPECT_EQ(import("TJOBNO\n", {"transactions", "--update"}).status, 2);
  EXPECT_EQ(run_tavro(dir_, {"import", "jobs"}).status, 2);
}

}  // namespace

namespace {

// Beside the screens: an import is one group that their changes wait for;
// it waits 2 s for theirs, then gives up with status 3 and writes nothing.
TEST_F(ImportTest, BesideTheScreensItWritesOrWaitsAndGivesUp) {
  // A second set of the files, held open in this process while the import runs in another, stands
  // in for the screens.
  data::App screens(*screen_, dir_);
  for (files::RecordFile* f : screens.job_files()) {
    f->open();
    ASSERT_EQ(screens.fs.error_code(), 0) << f->def().filename;
  }
  const auto r = import("JOBNO,NAME\nJ1,HARBOR BRIDGE\n", {"jobs"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The open files see the record the other process added without being reopened.
  EXPECT_EQ(screens.JOBNAMES.records(), 1);
  screens.NAM.JOBNO = "J1";
  screens.JOBNAMES.get(data::NAMKY);
  EXPECT_EQ(screens.NAM.NAME.trimmed(), "HARBOR BRIDGE");
  // A change of the screens' in the middle of its group: the import waits for it, then gives up.
  screens.fs.begin_group();
  screens.NAM.NAME = "RENAMED";
  screens.JOBNAMES.put();
  const auto held = import("JOBNO,NAME\nJ2,TUNNEL\n", {"jobs"});
  EXPECT_EQ(held.status, 3) << held.err;
  EXPECT_NE(held.err.find("in use by another copy"), std::string::npos) << held.err;
  EXPECT_TRUE(screens.fs.commit_group());
  // The rename is there and J2 is not: the import that gave up wrote nothing, and did not disturb
  // the group it waited for.
  EXPECT_EQ(exported("jobs"), "JOBNO,NAME,OWNER\r\nJ1,RENAMED,\r\n");
}

}  // namespace

namespace {

// Messages count in words that read right and show job numbers in UTF-8,
// as the CSV has them, not in the files' code page 437 bytes.
TEST_F(ImportTest, MessagesInPluralsAndUtf8) {
  ASSERT_EQ(import("JOBNO,NAME\n\xC3\xA9-1,CAFE\n", {"jobs"}).out,
            "imported 1 record into JOBNAMES.DAT\n");
  // \xC3\xA9 is a small e with an acute accent and \xC3\x89 its capital. The transaction row gives
  // the job and type in small letters, and the message shows the capitals of the key looked up.
  const struct {
    const char* file;
    const char* csv;
    const char* message;
  } cases[] = {
      {"costs", "JOBNO,ITEM,SUB,TYPE,DESCR,ESTAMT\n\xC3\x89-2,1,1,E,X,1\n",
       "in.csv:2: JOBNO: job \xC3\x89-2 is not on file\n"},
      {"transactions", "TJOBNO,TITEM,TSUB,TTYPE,TREF\n\xC3\xA9-1,1,1,e,V-1\n",
       "in.csv:2: TJOBNO: the job cost record \xC3\x89-1 1/1/E is not on file\n"},
      {"jobs", "JOBNO,NAME\nJ1\n", "in.csv:2: has 1 field, the header 2\n"},
  };
  for (const auto& c : cases) {
    const auto r = import(c.csv, {c.file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(c.message) + "tavro: nothing was imported\n");
  }
}

// A job number is stored in capitals as its form field makes them: code page
// 437 letters too, so that print --job finds it however it is typed.
TEST_F(ImportTest, JobNumbersInCapitalsAsTheFormMakesThem) {
  ASSERT_EQ(import("JOBNO,NAME\n\xC3\xA9-1,CAFE\n", {"jobs"}).status, 0);
  EXPECT_EQ(exported("jobs"), "JOBNO,NAME,OWNER\r\n\xC3\x89-1,CAFE,\r\n");
  const auto printed = run_tavro(dir_, {"print", "names", "-o", "-"});
  EXPECT_EQ(printed.status, 0) << printed.err;
  // The job is typed with the small letter, though it is on file with the capital.
  const auto by_job = run_tavro(dir_, {"print", "amounts", "--job", "\xC3\xA9-1", "-o", "-"});
  EXPECT_EQ(by_job.status, 0) << by_job.err;
}

}  // namespace

namespace {

// Two rows collide when the record file would find one key for both: job
// number and type folded as the files fold them, item and sub-item by their
// value (items 67 and 99 are 'C' and 'c' as bytes).
TEST_F(ImportTest, RowsCollideOnlyWhereTheFileFindsOneKey) {
  ASSERT_EQ(import("JOBNO,NAME\nJ1,HARBOR BRIDGE\n", {"jobs"}).status, 0);
  // 321 is 256 + 65, so items 321 and 65 share their low byte and would collide if only that were
  // compared. 005 and 01 have the values 5 and 1, so they do collide with them.
  const struct {
    const char* rows;
    bool collide;
  } cases[] = {
      {"J1,67,1,E\nJ1,99,1,E\n", false},  {"J1,1,67,E\nJ1,1,99,E\n", false},
      {"J1,321,1,E\nJ1,65,1,E\n", false}, {"J1,5,1,E\nj1,5,1,e\n", true},
      {"J1,5,1,E\nJ1,005,01,E\n", true},
  };
  for (const auto& c : cases) {
    // Adds DESCR and ESTAMT to each row: "J1,67,1,E" becomes "J1,67,1,E,X,1".
    const std::string csv = "JOBNO,ITEM,SUB,TYPE,DESCR,ESTAMT\n" +
                            std::regex_replace(c.rows, std::regex("\n"), ",X,1\n");
    // A dry run writes no record, so no case can meet a key left on file by an earlier one.
    const auto r = import(csv, {"costs", "--dry-run"});
    EXPECT_EQ(r.status, c.collide ? 1 : 0) << c.rows << r.err;
    EXPECT_EQ(r.err.find("the same key as a row above") != std::string::npos, c.collide)
        << c.rows << r.err;
  }
  // Imported for real, the two items must also be stored as two records, neither overwriting the
  // other.
  const auto both =
      import("JOBNO,ITEM,SUB,TYPE,DESCR,ESTAMT\nJ1,67,1,E,A,1\nJ1,99,1,E,B,2\n", {"costs"});
  ASSERT_EQ(both.status, 0) << both.err;
  const std::string costs = exported("costs");
  EXPECT_NE(costs.find("\r\nJ1,67,1,E,HARBOR BRIDGE,A,"), std::string::npos) << costs;
  EXPECT_NE(costs.find("\r\nJ1,99,1,E,HARBOR BRIDGE,B,"), std::string::npos) << costs;
}

}  // namespace
