// What export writes, import reads back: numbers in every form export gives
// (past their pictures, more decimals than shown, exponents), text in every
// code page 437 letter.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "command_fixture.h"

namespace {

using commands_test::FolderTest;
using commands_test::quoted;
using commands_test::read_file;
using commands_test::run_tavro;

commands_test::Result tavro_in(const std::string& dir, const std::string& args) {
  const std::string command =
      "cd " + quoted(dir) + " && " + quoted(TAVRO_BINARY) + " " + args + " </dev/null >.out 2>.err";
  // std::system returns a wait status; the exit code has to be taken out of it with WEXITSTATUS.
  const int raw = std::system(command.c_str());
  return {WEXITSTATUS(raw), read_file(dir + "/.out"), read_file(dir + "/.err")};
}

// Keeps one cost record, J1 1 1 E, and imports one value at a time into one of its columns, so
// what export then shows can be traced to that value.
class ImportNumbers : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    // The job is added before its cost record is imported, and the files are closed before the
    // binary writes to them.
    add_name("J1", "HARBOR BRIDGE", "");
    close_files();
    plain_record();
  }
  void plain_record() {
    // Names all the numeric columns, so that whatever a case left behind is overwritten. With
    // --update the same CSV adds the record the first time and resets it afterwards; DESCR is
    // there because a new record needs it.
    std::ofstream(dir_ + "/in.csv", std::ios::trunc)
        << "JOBNO,ITEM,SUB,TYPE,DESCR,ESTAMT,ESTQTY,ACTQTY,ACTAMT,PRCENT\nJ1,1,1,E,X,1,0,0,0,0\n";
    ASSERT_EQ(tavro_in(dir_, "import costs in.csv --update").status, 0);
  }
  // The cost record of one imported row, as export writes it.
  commands_test::Result import_cost(const std::string& column, const std::string& value) {
    // The key columns must be there to find the record, and ITEM must not appear twice when it is
    // the column under test. For ITEM and 1e0 the CSV is JOBNO,SUB,TYPE,ITEM over J1,1,E,1e0; for
    // any other column ITEM is 1.
    std::ofstream(dir_ + "/in.csv", std::ios::trunc)
        << "JOBNO,SUB,TYPE," << (column == "ITEM" ? "" : "ITEM,") << column << "\nJ1,1,E,"
        << (column == "ITEM" ? "" : "1,") << value << "\n";
    return tavro_in(dir_, "import costs in.csv --update");
  }
};

TEST_F(ImportNumbers, TakesWhatExportWritesAndNamesWhatItRefuses) {
  // ACTQTY takes -12345678.5 although ESTQTY refuses 12345678: the limit of digits holds for the
  // estimate, not for the posted sum. 1e7 is refused by its value, which has eight digits, not by
  // the length of its text. 5e-324 is the smallest double above zero.
  const struct {
    const char* column;
    const char* value;
    const char* exported;  // the field in the export, or the message
    bool taken;
  } cases[] = {
      {"ACTQTY", "-12345678.5", "-12345678.5", true},
      {"ACTAMT", "1e+22", "1e+22", true},
      {"PRCENT", "-0.25", "-0.25", true},
      {"ACTAMT", "5e-324", "5e-324", true},
      {"ESTQTY", "1.23456", "1.23456", true},
      {"ESTAMT", "0.005", "0.005", true},
      {"ESTAMT", "+1234.5678", "1234.5678", true},
      {"ESTQTY", "1.5e2", "150", true},
      {"ESTQTY", "1E-7", "1e-07", true},
      {"ITEM", "1e0", "1", true},
      {"ESTQTY", "12345678", "ESTQTY: \"12345678\" has more than 7 digits before the point", false},
      {"ESTQTY", "1e7", "ESTQTY: \"1e7\" has more than 7 digits before the point", false},
      {"ACTAMT", "1e400", "ACTAMT: \"1e400\" is not a number", false},
      {"ACTAMT", "inf", "ACTAMT: \"inf\" is not a number", false},
      {"ACTAMT", "0x10", "ACTAMT: \"0x10\" is not a number", false},
      {"ESTQTY", "1.5e", "ESTQTY: \"1.5e\" is not a number", false},
      {"ESTQTY", "++1", "ESTQTY: \"++1\" is not a number", false},
      {"ESTQTY", ".", "ESTQTY: \".\" is not a number", false},
      {"ESTQTY", " 1", "ESTQTY: \" 1\" is not a number", false},
  };
  for (const auto& c : cases) {
    const auto r = import_cost(c.column, c.value);
    if (!c.taken) {
      EXPECT_EQ(r.status, 1) << c.value;
      EXPECT_NE(r.err.find(std::string("in.csv:2: ") + c.exported + "\n"), std::string::npos)
          << c.value << ": " << r.err;
      continue;
    }
    ASSERT_EQ(r.status, 0) << c.value << ": " << r.err;
    const auto csv = run_tavro(dir_, {"export", "costs"}).out;
    const std::string header = csv.substr(0, csv.find("\r\n"));
    // The text ends in CR LF at size - 2. Searching back from size - 3 skips that one and finds
    // the line end before the last record, which is the only record here.
    const std::string row = csv.substr(csv.rfind("\r\n", csv.size() - 3) + 2);
    // The field of the column: as many commas before it in the row as in the header.
    const auto commas = std::count(header.begin(), header.begin() + header.find(c.column), ',');
    // For ESTQTY there are seven commas in the header, so the loop steps past seven in the row.
    // This works because no text in this record holds a comma.
    std::size_t at = 0;
    for (long i = 0; i < commas; ++i) at = row.find(',', at) + 1;
    // ACTAMT is the last column and ends at the CR instead of a comma.
    EXPECT_EQ(row.substr(at, row.find_first_of(",\r", at) - at), c.exported) << c.value;
    // Without the reset a value taken here would still be on file for the next case.
    plain_record();
  }
}

// Random records, actuals past their pictures and estimates with more
// decimals than their pictures show, exported, imported into a new folder and
// exported again: the same bytes.
class RoundTrip : public FolderTest {
 protected:
  // A fixed seed, so a failure comes back with the same records on the next run.
  std::mt19937_64 random_{20270103};

  std::string text(std::size_t width, bool upper) {
    static const std::string kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-\x8E\x90\x99\x9A";
    std::string t;
    // The length is 1 to width, never 0; fields that may be empty are emptied by the caller.
    const std::size_t n = 1 + random_() % width;
    while (t.size() < n) {
      if (upper) {
        t += kUpper[random_() % kUpper.size()];
        continue;
      }
      // Printable ASCII (a comma and a quote among them) or any letter above 0x7F.
      const auto b =
          static_cast<char>(random_() % 2 ? 0x20 + random_() % 0x5F : 0x80 + random_() % 0x80);
      // A blank as first character is drawn again, so no text starts with one.
      if (!(t.empty() && b == ' ')) t += b;
    }
    return t;
  }
  // A number of up to `digits` integer digits and any decimals.
  double within(int digits, bool negative_too) {
    const double v = static_cast<double>(random_() % 100000000) / 100000000 *
                     std::pow(10.0, random_() % (digits + 1));
    // Held below the largest whole number of that many digits, then moved one double toward zero:
    // for 7 digits the result stays under 9999999, so an estimate never exceeds the digits import
    // allows.
    const double sure = std::nextafter(std::min(v, std::pow(10.0, digits) - 1), 0.0);
    return negative_too && random_() % 2 ? -sure : sure;
  }
  // Any finite double: the posted sums.
  double any() {
    for (;;) {
      // One draw in three takes 64 random bits as a double, which reaches very large and very
      // small exponents. Some bit patterns are NaN or infinity, which import refuses, so those are
      // drawn again.
      const double v = random_() % 3 ? within(15, true) : std::bit_cast<double>(random_());
      if (std::isfinite(v)) return v;
    }
  }

  void add_random_records() {
    data::App& a = app();
    for (int job = 0; job < 12; ++job) {
      a.NAM.JOBNO = text(4, true) + std::to_string(job % 10);
      a.NAM.NAME = text(20, false);
      a.NAM.OWNER = random_() % 4 ? text(25, false) : "";
      a.JOBNAMES.add();
      if (a.fs.error_code() != 0) continue;  // a job number drawn twice
      for (int i = 0; i < 6; ++i) {
        data::CosRecord& c = a.COS;
        c.JOBNO = a.NAM.JOBNO;
        c.ITEM = static_cast<int16_t>(1 + random_() % 999);
        c.SUB = static_cast<int16_t>(1 + random_() % 999);
        c.TYPE = std::string(1, "ELMS"[random_() % 4]);
        c.NAME = a.NAM.NAME;
        c.DESCR = text(18, false);
        c.UNIT = random_() % 4 ? text(2, false) : "";
        c.ESTQTY = std::fabs(within(7, false));
        // The draw can be 0; the 0.001 keeps the amount above zero.
        c.ESTAMT = within(9, false) + 0.001;
        c.PRCENT = any();
        // The first cost record of a job gets a fixed actual of eight digits, so the case past the
        // picture does not depend on the draw. The test looks for it at the end.
        c.ACTQTY = i == 0 ? -12345678.5 : any();
        c.ACTAMT = any();
        a.JOBCOST.add();
        ASSERT_EQ(a.fs.error_code(), 0);
        data::TrnRecord& t = a.TRN;
        // The transaction takes its key and texts from the cost record just added, so it always
        // has a record to belong to.
        t.TJOBNO = c.JOBNO;
        t.TITEM = c.ITEM;
        t.TSUB = c.SUB;
        t.TTYPE = c.TYPE;
        t.TNAME = c.NAME;
        t.TDESC = c.DESCR;
        t.TUNIT = c.UNIT;
        t.TREF = text(10, false);
        t.TPCNT = std::fabs(within(0, false));
        t.TQTY = within(6, true);
        t.TAMT = within(7, true);
        a.JOBTRANS.add();
        ASSERT_EQ(a.fs.error_code(), 0);
      }
    }
  }
};

TEST_F(RoundTrip, ExportImportExportGivesTheSameBytes) {
  add_random_records();
  close_files();
  char tmpl[] = "/tmp/tavro-roundtrip-XXXXXX";
  // mkdtemp writes the name into the array it is given, which therefore cannot be a string
  // literal.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string other = tmpl;
  // The order matters: jobs must be on file before their costs, and costs before the transactions
  // that refer to them.
  for (const char* file : {"jobs", "costs", "transactions"}) {
    const auto first = run_tavro(dir_, {"export", file, "-o", other + "/" + file + ".csv"});
    ASSERT_EQ(first.status, 0) << first.err;
    // The new folder has no data files before the first import, which --create allows it to make.
    const auto in = tavro_in(other, std::string("import --create ") + file + " " + file + ".csv");
    ASSERT_EQ(in.status, 0) << file << ": " << in.err.substr(0, 2000);
    for (const char* format : {"csv", "json"}) {
      EXPECT_EQ(run_tavro(other, {"export", file, "--format", format}).out,
                run_tavro(dir_, {"export", file, "--format", format}).out)
          << file << " " << format;
    }
  }
  // Equal bytes would prove little if the large actual had never been in the data, so its presence
  // is checked too.
  EXPECT_NE(read_file(other + "/costs.csv").find(",-12345678.5,"), std::string::npos);
  std::filesystem::remove_all(other);
}

}  // namespace
