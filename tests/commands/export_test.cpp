// tavro export: the columns, the order, the number forms and the quoting a
// spreadsheet or a script reads back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "command_fixture.h"
#include "commands/fields.h"

namespace {

using commands_test::CommandTest;
using commands_test::FolderTest;
using commands_test::run_tavro;

TEST(NumberText, ShortestFormThatReadsBack) {
  // The difference 0.55 - 0.6 is not the double nearest to -0.05, so rounding its text to -0.05
  // would read back as another number; it needs all sixteen digits.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {1225000, "1225000"},
      {100000, "100000"},
      {0.55 - 0.6, "-0.04999999999999993"},
      {-5.25, "-5.25"},
      {0, "0"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commands::number_text(c.value), c.text);
    // NaN equals nothing, itself included, so the reading back is checked for finite values only.
    if (std::isfinite(c.value)) {
      EXPECT_EQ(std::stod(c.text), c.value) << c.text;
    }
  }
}

TEST_F(CommandTest, JobsInKeyOrderWithHeaderAndCrlf) {
  const auto r = tavro({"export", "jobs"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "JOBNO,NAME,OWNER\r\n"
            "A7,MILL ROAD CULVERT,R. ANDERSEN & SONS\r\n"
            "J1,HARBOR BRIDGE,CITY OF PORTVILLE\r\n"
            "Z10,SCHOOL ANNEX,COUNTY SCHOOL BOARD\r\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(CommandTest, CostsAndTransactionsColumns) {
  const auto costs = tavro({"export", "costs"});
  ASSERT_EQ(costs.status, 0) << costs.err;
  // The inner find stops at the end of the header, + 2 steps past its CR LF, and the outer find
  // stops at the end of the first record. The substring is thus the header and one record, line
  // ends included.
  EXPECT_EQ(costs.out.substr(0, costs.out.find("\r\n", costs.out.find("\r\n") + 2) + 2),
            "JOBNO,ITEM,SUB,TYPE,NAME,DESCR,UNIT,ESTQTY,ESTAMT,PRCENT,ACTQTY,ACTAMT\r\n"
            "A7,1,1,E,,PIPE,LF,10,500,0.5,4,220\r\n");
  EXPECT_NE(costs.out.find("\r\nJ1,1000,1,E,,SPECIAL,LS,1,1234567890.125,1,1,99999.999\r\n"),
            std::string::npos);
  const auto trans = tavro({"export", "transactions"});
  ASSERT_EQ(trans.status, 0) << trans.err;
  EXPECT_EQ(trans.out.substr(0, trans.out.find("\r\n") + 2),
            "TJOBNO,TITEM,TSUB,TTYPE,TNAME,TDESC,TUNIT,TREF,TPCNT,TQTY,TAMT\r\n");
  EXPECT_NE(trans.out.find("\r\nA7,1,1,E,MILL ROAD CULVERT,PIPE,LF,V-1001,0.5,-3,-120.75\r\n"),
            std::string::npos);
  // Nothing has been posted in these records, so the journal is its header line alone and the
  // status is still 0.
  const auto journal = tavro({"export", "journal"});
  ASSERT_EQ(journal.status, 0) << journal.err;
  EXPECT_EQ(journal.out,
            "RUN,LINE,POSTED,TJOBNO,TITEM,TSUB,TTYPE,TNAME,TDESC,TUNIT,TREF,TPCNT,TQTY,TAMT,"
            "PCTBEF,QTYBEF,AMTBEF,PCTAFT,QTYAFT,AMTAFT\r\n");
}

class ExportForms : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    // Text the screens can hold: a comma, a quote, CP437 letters and
    // shades (0x82 e acute, 0xB0 light shade); and a line break, which only
    // a hand-edited file holds.
    add_name("A1", "SMITH, JONES", "THE \"BIG\" OWNER");
    // The bytes go in as code page 437. On export 0x82 must become C3 A9 and 0xB0 must become E2
    // 96 91, their UTF-8 forms.
    add_name("B2", "CAF\x82 \xB0", "LINE\nBREAK");
    // The values run from the job number to ACTAMT in column order but without NAME, which is why
    // NAME is an empty field in the expected row.
    add_cost({"A1", 1, 1, "E", "PLAIN", "EA", 0.1, 1225000, 0.55 - 0.6, 0, 0});
    add_cost({"A1", 1, 2, "L", "DAMAGED", "EA", std::numeric_limits<double>::infinity(),
              -std::numeric_limits<double>::infinity(), 0, 0, 0});
  }
};

TEST_F(ExportForms, CsvQuotesAndUtf8) {
  const auto r = tavro({"export", "jobs"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A field with a comma, a quote or a line break is put in quotes, and a quote inside it is
  // doubled. The break within the field stays a bare LF, while records end in CR LF.
  EXPECT_EQ(r.out,
            "JOBNO,NAME,OWNER\r\n"
            "A1,\"SMITH, JONES\",\"THE \"\"BIG\"\" OWNER\"\r\n"
            "B2,CAF\xC3\xA9 \xE2\x96\x91,\"LINE\nBREAK\"\r\n");
  // The byte order mark goes in front once; the rest must equal the plain export byte for byte.
  const auto bom = run_tavro(dir_, {"export", "jobs", "--bom"});
  EXPECT_EQ(bom.out, "\xEF\xBB\xBF" + r.out);
}

TEST_F(ExportForms, CsvNumbers) {
  const auto r = tavro({"export", "costs"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\r\nA1,1,1,E,,PLAIN,EA,0.1,1225000,-0.04999999999999993,0,0\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\r\nA1,1,2,L,,DAMAGED,EA,inf,-inf,0,0,0\r\n"), std::string::npos) << r.out;
}

// Whole numbers as digits, however many trailing zeros they have: what a
// spreadsheet shows and import takes back.
TEST_F(FolderTest, WholeNumbersAsDigits) {
  add_name("A1", "ROUND", "");
  // The values fall on both sides of the switch to an exponent: -2000000 is still written in
  // digits, 1e22 comes out as 1e+22.
  add_cost({"A1", 1, 1, "E", "ROUND", "EA", 1000000, 100000, 0, -2000000, 1e22});
  const auto csv = tavro({"export", "costs"});
  EXPECT_NE(csv.out.find("\r\nA1,1,1,E,,ROUND,EA,1000000,100000,0,-2000000,1e+22\r\n"),
            std::string::npos)
      << csv.out;
  const auto json = tavro({"export", "costs", "--format", "json"});
  EXPECT_NE(json.out.find("\"ESTQTY\":1000000,\"ESTAMT\":100000,"), std::string::npos) << json.out;
}

TEST_F(ExportForms, JsonNamesTextAndNumbers) {
  const auto r = tavro({"export", "costs", "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Looked up in the raw text, because once parsed 1225000 could not be told from 1.225e6.
  EXPECT_NE(r.out.find("\"ESTAMT\":1225000,"), std::string::npos) << r.out;
  // JSON has no infinity, so the two damaged amounts become null where the CSV has inf and -inf.
  EXPECT_NE(r.out.find("\"ESTQTY\":null,\"ESTAMT\":null"), std::string::npos) << r.out;
  const auto costs = nlohmann::json::parse(r.out);
  ASSERT_EQ(costs.size(), 2u);
  // Compared exactly, without a tolerance: the text must read back to the very double that was
  // stored.
  EXPECT_EQ(costs[0]["ESTQTY"].get<double>(), 0.1);
  EXPECT_EQ(costs[0]["PRCENT"].get<double>(), 0.55 - 0.6);
  EXPECT_EQ(costs[0]["ITEM"], 1);
  EXPECT_EQ(costs[0]["DESCR"], "PLAIN");
  const auto jobs = nlohmann::json::parse(tavro({"export", "jobs", "--format", "json"}).out);
  EXPECT_EQ(jobs[1]["NAME"], "CAF\xC3\xA9 \xE2\x96\x91");
  EXPECT_EQ(jobs[1]["OWNER"], "LINE\nBREAK");
  EXPECT_EQ(jobs[0]["OWNER"], "THE \"BIG\" OWNER");
  // No records still give a valid JSON array, not empty output.
  const auto empty = tavro({"export", "transactions", "--format", "json"});
  EXPECT_EQ(empty.out, "[]\n");
}

TEST_F(CommandTest, OutputFileIsWrittenWhole) {
  // This call also closes the fixture's files, so the later calls can use run_tavro directly. Its
  // output is the reference for both the file and the pipe.
  const auto to_stdout = tavro({"export", "costs"});
  const auto to_file = run_tavro(dir_, {"export", "costs", "-o", "costs.csv"});
  ASSERT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(commands_test::read_file(dir_ + "/costs.csv"), to_stdout.out);
  // The folder of the output path does not exist: status 4, with the path as it was given in the
  // message.
  const auto bad = run_tavro(dir_, {"export", "costs", "-o", "no/such/folder/costs.csv"});
  EXPECT_EQ(bad.status, 4);
  EXPECT_NE(bad.err.find("no/such/folder/costs.csv"), std::string::npos) << bad.err;
  // A FIFO (as /dev/null or a printer's pipe) is written into, not replaced by a file.
  const std::string fifo = dir_ + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string piped;
  // Opening a FIFO to read blocks until a writer opens it, and the other way round, so the reader
  // needs a thread of its own beside the run. It ends when the last writer closes.
  std::thread reader([&] { piped = commands_test::read_file(fifo); });
  const auto into_fifo = run_tavro(dir_, {"export", "costs", "-o", "pipe"});
  // Had the binary failed before opening the pipe, join would wait forever. This open gives the
  // reader a writer, and closing it gives end of file. Without a reader O_NONBLOCK makes the open
  // fail at once instead of blocking.
  const int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // a reader still waiting ends
  if (unblock >= 0) close(unblock);
  // The thread writes to piped, so it may be looked at only after the join.
  reader.join();
  EXPECT_EQ(into_fifo.status, 0) << into_fifo.err;
  EXPECT_EQ(piped, to_stdout.out);
  struct stat st {};
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A reader takes no lock: it exports while the screen program holds the files.
TEST_F(CommandTest, ExportsWhileTheScreensHoldTheFolder) {
  // Called through run_tavro and not tavro, which would close the files this test needs held open.
  const auto r = run_tavro(dir_, {"export", "jobs"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("J1,HARBOR BRIDGE"), std::string::npos);
  // And the screens, which hold the files, are not disturbed by it.
  app().NAM.JOBNO = "N9";
  // N9 is not among the fixture's jobs A7, J1 and Z10, so an error here could not come from a
  // duplicate key.
  app().JOBNAMES.add();
  EXPECT_EQ(app().fs.error_code(), 0);
}

// A file held to itself by another program longer than a reader waits: the
// folder is in use (status 3), not damaged.
TEST_F(CommandTest, AReaderKeptOutLongerThanItWaitsSaysTheFolderIsInUse) {
  // The fixture lets go first, so that the connection opened below is the one holder of the file.
  close_files();
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ + "/JOBNAMES.DAT").c_str(), &holder), SQLITE_OK);
  // The transaction is kept open over the whole run, so the wait cannot end in success; it is
  // rolled back only after the result is in hand.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto r = run_tavro(dir_, {"export", "jobs"});
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("the data folder is in use"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(FolderTest, AFileThatIsNoDataFile) {
  close_files();
  // The data files are SQLite databases, and a block of x has no SQLite header. The status must be
  // 4, apart from the 3 of a folder in use, and the message must name the file.
  std::ofstream(dir_ + "/JOBCOST.DAT", std::ios::trunc) << std::string(4096, 'x');
  const auto r = run_tavro(dir_, {"export", "costs"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("JOBCOST.DAT"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Program Halt"), std::string::npos) << r.err;
}

}  // namespace
