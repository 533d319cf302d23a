// tavro import of what spreadsheets write: semicolons between fields, header
// names in any case, decimal commas when asked, columns of their own skipped
// when asked.
#include <gtest/gtest.h>

#include "command_fixture.h"

namespace {

using commands_test::FolderTest;
using commands_test::read_file;
using commands_test::run_tavro;

// Runs the tavro binary through the shell on a CSV written as in.csv and reads the result back
// with tavro export. SetUp puts job J1 on file, since a cost row is refused when its job is
// missing. The tests import rows of a single cost key, J1 1/1/E, whose stored fields record()
// returns. Once that key is on file a later import needs --update to rewrite it.
class ImportSpreadsheet : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    add_name("J1", "HARBOR BRIDGE", "");
    close_files();
  }
  commands_test::Result import(const std::string& csv, const std::string& args) {
    std::ofstream(dir_ + "/in.csv", std::ios::binary | std::ios::trunc) << csv;
    // The options are pasted in unquoted, so one string can hold several, and a test can pass a
    // shell-quoted character such as '"' itself.
    const std::string command = "cd " + commands_test::quoted(dir_) + " && " +
                                commands_test::quoted(TAVRO_BINARY) + " import costs in.csv " +
                                args + " </dev/null >.out 2>.err";
    const int raw = std::system(command.c_str());
    return {WEXITSTATUS(raw), read_file(dir_ + "/.out"), read_file(dir_ + "/.err")};
  }
  // The cost record's fields after the key and the name, as export writes them.
  std::string record() {
    const std::string csv = run_tavro(dir_, {"export", "costs"}).out;
    const std::size_t row = csv.find("\r\nJ1,1,1,E,HARBOR BRIDGE,");
    // The search text is 25 characters long, line break included, so row + 25 is the start of
    // DESCR. With no such row the result is empty and the caller's comparison fails.
    if (row == std::string::npos) return "";
    const std::size_t from = row + 25;
    return csv.substr(from, csv.find("\r\n", from) - from);
  }
};

TEST_F(ImportSpreadsheet, SemicolonsHeaderNamesInAnyCaseAndDecimalCommas) {
  const std::string csv =
      "\xEF\xBB\xBF jobno ;Item;SUB;Type;Descr;EstQty;ESTAMT;actamt\r\n"
      "J1;1;1;E;\"FORMS; WOOD\";1.234,5;12.345.678,25;-1,5e2\r\n";
  // Semicolons are taken as separators without an option; only the numbers are refused. As nothing
  // is written, the import after it can add the same key without --update.
  const auto plain = import(csv, "");
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.err.find("in.csv:2: ESTQTY: \"1.234,5\" is not a number\n"), std::string::npos)
      << plain.err;
  EXPECT_NE(plain.err.find("in.csv:2: ESTAMT: \"12.345.678,25\" is not a number\n"),
            std::string::npos)
      << plain.err;
  const auto r = import(csv, "--decimal-comma");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(record(), "FORMS; WOOD,,1234.5,12345678.25,0,0,-150");
}

TEST_F(ImportSpreadsheet, DecimalCommaNumbers) {
  // A dot groups thousands, so "1.234" is 1234. One to three digits stand before the first dot and
  // exactly three after each: "1.2345,6" and "12.34" are refused.
  const struct {
    const char* text;
    const char* stored;  // or the message
  } cases[] = {
      {"1234,5", "1234.5"},
      {"1.234", "1234"},
      {"-1.234.567,125", "-1234567.125"},
      {",5", "0.5"},
      {"+7", "7"},
      {"1,5E-3", "0.0015"},
      {"1.23,4", nullptr},
      {"1.2345,6", nullptr},
      {".123,4", nullptr},
      {"1,2,3", nullptr},
      {"1.234.56,7", nullptr},
      {"12.34", nullptr},
  };
  for (const auto& c : cases) {
    const auto r = import(
        std::string("JOBNO;ITEM;SUB;TYPE;DESCR;ESTAMT;ACTAMT\nJ1;1;1;E;X;1;") + c.text + "\n",
        "--decimal-comma --update");
    if (!c.stored) {
      EXPECT_EQ(r.status, 1) << c.text;
      EXPECT_NE(r.err.find(std::string("ACTAMT: \"") + c.text + "\" is not a number"),
                std::string::npos)
          << c.text << ": " << r.err;
      continue;
    }
    ASSERT_EQ(r.status, 0) << c.text << ": " << r.err;
    EXPECT_EQ(record(), std::string("X,,0,1,0,0,") + c.stored) << c.text;
  }
}

TEST_F(ImportSpreadsheet, SeparatorsAndColumnsOfTheirOwn) {
  // The commas separate here, so "ESTAMT;NOTE" stays one unknown name.
  const auto commas = import("JOBNO,ITEM,SUB,TYPE,DESCR,ESTAMT;NOTE\nJ1,1,1,E,X,1\n", "");
  EXPECT_EQ(commas.status, 1);
  EXPECT_NE(commas.err.find("in.csv:1: ESTAMT;NOTE: is no column of JOBCOST.DAT"),
            std::string::npos)
      << commas.err;
  const auto tab =
      import("JOBNO\tITEM\tSUB\tTYPE\tDESCR\tESTAMT\nJ1\t1\t1\tE\tA, B\t2\n", "--separator tab");
  ASSERT_EQ(tab.status, 0) << tab.err;
  EXPECT_EQ(record(), "\"A, B\",,0,2,0,0,0");
  const std::string own = "JOBNO;ITEM;SUB;TYPE;DESCR;ESTAMT;Remark;Colour\nJ1;1;1;E;X;3;x;y\n";
  const auto unknown = import(own, "--update");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("in.csv:1: Remark: is no column of JOBCOST.DAT (--ignore-column "
                             "Remark skips it)\n"),
            std::string::npos)
      << unknown.err;
  EXPECT_NE(unknown.err.find("in.csv:1: Colour: is no column"), std::string::npos) << unknown.err;
  // --ignore-column matches header names in any case. ESTAMT going from 2 to 3 shows that the
  // record was rewritten.
  const auto skipped = import(own, "--update --ignore-column REMARK --ignore-column colour");
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_EQ(record(), "X,,0,3,0,0,0");
  // The semicolon ending the header makes a seventh, nameless column. The key is already on file,
  // yet only the header is complained of.
  const auto unnamed = import("JOBNO;ITEM;SUB;TYPE;DESCR;ESTAMT;\nJ1;1;1;E;X;3;\n", "");
  EXPECT_EQ(unnamed.err, "in.csv:1: column 7 has no name\ntavro: nothing was imported\n");
  for (const char* bad : {"--separator '\"'", "--separator ab"}) {
    EXPECT_EQ(import(own, bad).status, 2) << bad;
  }
}

}  // namespace
