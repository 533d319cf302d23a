// tavro import on books with records and posted runs: --update changes the
// fields a CSV names and keeps the rest, posted actuals included; a dry run
// lists what it would do; a transaction is not imported twice unawares.
#include <gtest/gtest.h>

#include "command_fixture.h"
#include "posting/posting.h"

namespace {

using commands_test::FolderTest;
using commands_test::run_tavro;

// Works on the folder through the binary, as a user would, except for posting, which runs in the
// test's own process on files it opens and closes again.
class ImportOnBooks : public FolderTest {
 protected:
  commands_test::Result import(const std::string& csv, std::initializer_list<std::string> args) {
    std::ofstream(dir_ + "/in.csv", std::ios::binary | std::ios::trunc) << csv;
    std::vector<std::string> all = {"import"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("in.csv");
    return run(all);
  }
  commands_test::Result run(const std::vector<std::string>& args) {
    std::string command =
        "cd " + commands_test::quoted(dir_) + " && " + commands_test::quoted(TAVRO_BINARY);
    // Each argument is quoted by itself, so a path or option reaches the binary as one word.
    for (const std::string& a : args) command += " " + commands_test::quoted(a);
    command += " </dev/null >.out 2>.err";
    const int raw = std::system(command.c_str());
    return {WEXITSTATUS(raw), commands_test::read_file(dir_ + "/.out"),
            commands_test::read_file(dir_ + "/.err")};
  }
  std::string costs() { return run_tavro(dir_, {"export", "costs"}).out; }

  // A job with two cost records, and actuals posted to the first by the
  // posting run, as the posting window posts them.
  void post_actuals() {
    // The binary is to write here, so the test must hold none of the files. The imports build on
    // one another: the job, then its cost records, then the transaction against the first of them.
    close_files();
    ASSERT_EQ(import("JOBNO,NAME\nJ1,HARBOR BRIDGE\n", {"jobs"}).status, 0);
    ASSERT_EQ(import("JOBNO,ITEM,SUB,TYPE,DESCR,UNIT,ESTQTY,ESTAMT\n"
                     "J1,1,1,E,FORMS,SF,120,4000\n"
                     "J1,1,2,L,FORM LABOR,HR,3,1000\n",
                     {"costs"})
                  .status,
              0);
    ASSERT_EQ(import("TJOBNO,TITEM,TSUB,TTYPE,TREF,TPCNT,TQTY,TAMT\nJ1,1,1,E,V-1,0.5,60,2100\n",
                     {"transactions"})
                  .status,
              0);
    // The imports ran in other processes, so the record layer is opened anew on the folder for the
    // posting. It is closed again afterwards, which leaves the folder free for the binary.
    app_ = std::make_unique<data::App>(*screen_, dir_);
    for (files::RecordFile* f : app_->job_files()) f->open();
    // Posting brings record 1 1 E from zero to 0.5, 60 and 2100, the actuals the tests below
    // expect to survive.
    ASSERT_EQ(posting::post_transactions(app()).posted, 1);
    close_files();
  }
};

TEST_F(ImportOnBooks, ChangesOnlyTheNamedFieldsAndKeepsPostedActuals) {
  post_actuals();
  ASSERT_EQ(costs(),
            "JOBNO,ITEM,SUB,TYPE,NAME,DESCR,UNIT,ESTQTY,ESTAMT,PRCENT,ACTQTY,ACTAMT\r\n"
            "J1,1,1,E,HARBOR BRIDGE,FORMS,SF,120,4000,0.5,60,2100\r\n"
            "J1,1,2,L,HARBOR BRIDGE,FORM LABOR,HR,3,1000,0,0,0\r\n");
  // The rows cover the three outcomes: the first changes DESCR and ESTAMT, and finds its record
  // despite the small j1 and e; the second equals what is on file; the third has a new key.
  const auto r = import(
      "JOBNO,ITEM,SUB,TYPE,DESCR,ESTAMT\n"
      "j1,1,1,e,FORMWORK,4500\n"
      "J1,1,2,L,FORM LABOR,1000\n"
      "J1,2,1,M,TIES,80\n",
      {"costs", "--update"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "imported 3 records into JOBCOST.DAT: 1 added, 1 changed, 1 as on file already\n");
  // UNIT SF, ESTQTY 120 and the actuals are not in the CSV and stay. The new record gets NAME from
  // its job, and an empty UNIT and zeros for the columns left out.
  EXPECT_EQ(costs(),
            "JOBNO,ITEM,SUB,TYPE,NAME,DESCR,UNIT,ESTQTY,ESTAMT,PRCENT,ACTQTY,ACTAMT\r\n"
            "J1,1,1,E,HARBOR BRIDGE,FORMWORK,SF,120,4500,0.5,60,2100\r\n"
            "J1,1,2,L,HARBOR BRIDGE,FORM LABOR,HR,3,1000,0,0,0\r\n"
            "J1,2,1,M,HARBOR BRIDGE,TIES,,0,80,0,0,0\r\n");
  // The actuals on the cost record must still agree with the posted run after the update.
  EXPECT_EQ(run_tavro(dir_, {"check"}).status, 0);
}

// A dry run lists what it would do, field by field, and writes nothing.
TEST_F(ImportOnBooks, DryRunListsEachRecordAddedAndEachFieldChanged) {
  post_actuals();
  const std::string before = costs();
  const auto r = import(
      "JOBNO,ITEM,SUB,TYPE,DESCR,ESTAMT\n"
      "J1,1,1,E,FORMWORK,4500\n"
      "J1,1,2,L,FORM LABOR,1000\n"
      "J1,2,1,M,TIES,80\n",
      {"costs", "--update", "--dry-run"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      r.out,
      "in.csv:2: change J1 1 1 E: DESCR \"FORMS\" -> \"FORMWORK\", ESTAMT 4000 -> 4500\n"
      "in.csv:4: add J1 2 1 M: JOBNO \"J1\", ITEM 2, SUB 1, TYPE \"M\", NAME \"HARBOR "
      "BRIDGE\", DESCR \"TIES\", UNIT \"\", ESTQTY 0, ESTAMT 80, PRCENT 0, ACTQTY 0, ACTAMT 0\n"
      "would import 3 records into JOBCOST.DAT: 1 added, 1 changed, 1 as on file "
      "already\n");
  EXPECT_EQ(costs(), before);
}

// A folder without data files: a writing import refuses to start books there
// unless --create is given; a dry run makes nothing, not even empty files.
TEST_F(ImportOnBooks, AFolderWithoutDataFiles) {
  char tmpl[] = "/tmp/tavro-nobooks-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string empty = tmpl;
  std::ofstream(empty + "/in.csv") << "JOBNO,NAME\nJ1,HARBOR BRIDGE\n";
  // The order of a directory listing is not fixed, so the names are sorted to make two listings
  // comparable. The first already holds in.csv.
  const auto files_there = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(empty))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto before = files_there();
  // The command still starts in the fixture's folder, so .out and .err land there and not among
  // the files being listed.
  const auto refused = run({"-C", empty, "import", "jobs", empty + "/in.csv"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "tavro: " + empty +
                             " holds no data files (JOBNAMES.DAT, JOBCOST.DAT, JOBTRANS.DAT, "
                             "JOBPOST.DAT): --create starts new books there\n");
  EXPECT_EQ(files_there(), before);
  const auto dry = run({"-C", empty, "import", "jobs", empty + "/in.csv", "--create", "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find(": add J1: JOBNO \"J1\", NAME \"HARBOR BRIDGE\""), std::string::npos)
      << dry.out;
  EXPECT_EQ(files_there(), before);
  // The jobs CSV has no ITEM, SUB or TYPE column, so importing it as costs is refused. The refusal
  // must leave no files behind either.
  const auto costs_dry =
      run({"-C", empty, "import", "costs", empty + "/in.csv", "--create", "--dry-run"});
  EXPECT_EQ(costs_dry.status, 1);
  EXPECT_EQ(files_there(), before);
  // The same CSV without --dry-run: only now may the data files appear.
  const auto created = run({"-C", empty, "import", "jobs", empty + "/in.csv", "--create"});
  EXPECT_EQ(created.status, 0) << created.err;
  EXPECT_EQ(run_tavro(empty, {"export", "jobs"}).out, "JOBNO,NAME,OWNER\r\nJ1,HARBOR BRIDGE,\r\n");
  std::filesystem::remove_all(empty);
}

// With --update a CSV may leave out required columns for the records on
// file; a new record still needs them, and a key column is always needed.
TEST_F(ImportOnBooks, ColumnsLeftOutAreNeededOnlyForNewRecords) {
  post_actuals();
  const std::string before = costs();
  const auto r = import(
      "JOBNO,ITEM,SUB,TYPE,UNIT\n"
      "J1,1,1,E,YD\n"
      "J1,5,1,E,EA\n",
      {"costs", "--update"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("in.csv:3: DESCR: is missing, and no record of this key is on file\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("in.csv:2:"), std::string::npos) << r.err;
  EXPECT_EQ(costs(), before);
  // SUB is part of the key, and without it no row can be matched to a record, so the header line
  // is named instead of a row.
  const auto no_key = import("JOBNO,ITEM,TYPE,UNIT\nJ1,1,E,YD\n", {"costs", "--update"});
  EXPECT_EQ(no_key.status, 1);
  EXPECT_NE(no_key.err.find("in.csv:1: SUB: is missing"), std::string::npos) << no_key.err;
  // The row that was held back above goes through on its own, and only UNIT changes.
  const auto unit = import("JOBNO,ITEM,SUB,TYPE,UNIT\nJ1,1,1,E,YD\n", {"costs", "--update"});
  ASSERT_EQ(unit.status, 0) << unit.err;
  EXPECT_NE(costs().find("J1,1,1,E,HARBOR BRIDGE,FORMS,YD,120,4000,0.5,60,2100\r\n"),
            std::string::npos);
}

// A transaction equal field for field to one pending or posted is refused,
// with where it is, unless --allow-duplicates is given.
TEST_F(ImportOnBooks, TransactionsImportedTwiceAreRefused) {
  post_actuals();
  // Equal in each field to the transaction that post_actuals imported and posted, so it must be
  // found in JOBPOST.DAT.
  const std::string posted =
      "TJOBNO,TITEM,TSUB,TTYPE,TREF,TPCNT,TQTY,TAMT\nJ1,1,1,E,V-1,0.5,60,2100\n";
  const auto again = import(posted, {"transactions"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err,
            "in.csv:2: the same transaction, field for field, as one posted in run 1, line 1 of "
            "JOBPOST.DAT (--allow-duplicates imports it again)\n"
            "tavro: nothing was imported\n");
  // The two rows differ only in TREF, which is enough for them not to count as duplicates of each
  // other.
  const std::string fresh =
      "TJOBNO,TITEM,TSUB,TTYPE,TREF,TPCNT,TQTY,TAMT\n"
      "J1,1,2,L,V-2,0,8,355\n"
      "J1,1,2,L,V-3,0,8,355\n";
  ASSERT_EQ(import(fresh, {"transactions"}).status, 0);
  const auto twice = import(fresh, {"transactions"});
  EXPECT_EQ(twice.status, 1);
  // Both rows must be reported, not just the first one found.
  for (const char* line : {"in.csv:2: ", "in.csv:3: "}) {
    EXPECT_NE(twice.err.find(std::string(line) +
                             "the same transaction, field for field, as one pending in "
                             "JOBTRANS.DAT"),
              std::string::npos)
        << twice.err;
  }
  // The third row differs from the V-3 row by one cent. With the option given, the two repeated
  // rows go in along with it.
  const auto allowed =
      import(fresh + "J1,1,2,L,V-3,0,8,355.01\n", {"transactions", "--allow-duplicates"});
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_EQ(allowed.out, "imported 3 records into JOBTRANS.DAT\n");
  const auto exported = run_tavro(dir_, {"export", "transactions"}).out;
  // Six line ends: the header, the two rows of the first import and the three of this one. The
  // posted transaction is no longer in this file.
  EXPECT_EQ(std::count(exported.begin(), exported.end(), '\n'), 6) << exported;
}

}  // namespace
