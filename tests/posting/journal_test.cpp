// The posting journal: what a run writes into JOBPOST.DAT, seen with the
// sqlite3 shell, run numbers across runs and restarts, and the run compared
// with a straightforward one-transaction-at-a-time reference over random data.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "data/app.h"
#include "platform/screen/screen.h"
#include "platform/term/headless.h"
#include "posting/posting.h"

namespace {

// The four files as start-up opens them, on a headless screen, the clock at
// a fixed moment.
struct Session {
  explicit Session(const std::string& dir) : app(scr, dir) {
    app.fs.set_durable(false);
    app.fs.set_halt_handler([](const files::Halt& h) {
      ADD_FAILURE() << "halt: " << h.message << " " << h.code;
      throw std::runtime_error("halt");
    });
    app.clock = [] { return std::chrono::system_clock::from_time_t(1798186215); };
    for (files::RecordFile* f : app.job_files()) {
      f->open();
      if (app.fs.error_code() == 2) f->create();
    }
  }
  void add_cost(const std::string& job, int item, const std::string& type, double pct, double qty,
                double amt) {
    app.JOBCOST.blank();
    app.COS.JOBNO = job;
    app.COS.ITEM = static_cast<int16_t>(item);
    app.COS.SUB = 1;
    app.COS.TYPE = type;
    app.COS.PRCENT = pct;
    app.COS.ACTQTY = qty;
    app.COS.ACTAMT = amt;
    app.JOBCOST.add();
    ASSERT_EQ(app.fs.error_code(), 0);
  }
  void add_trans(const std::string& job, int item, const std::string& type, const std::string& ref,
                 double pct, double qty, double amt) {
    app.JOBTRANS.blank();
    app.TRN.TJOBNO = job;
    app.TRN.TITEM = static_cast<int16_t>(item);
    app.TRN.TSUB = 1;
    app.TRN.TTYPE = type;
    app.TRN.TNAME = "NAME " + job;
    app.TRN.TDESC = "DESC";
    app.TRN.TUNIT = "CY";
    app.TRN.TREF = ref;
    app.TRN.TPCNT = pct;
    app.TRN.TQTY = qty;
    app.TRN.TAMT = amt;
    app.JOBTRANS.add();
    ASSERT_EQ(app.fs.error_code(), 0);
  }
  term::Headless term;
  screen::Screen scr{term};
  data::App app;
};

std::string make_dir() {
  std::string templ = (std::filesystem::temp_directory_path() / "tavro-journal-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  return templ;
}

// What the sqlite3 shell prints for a query on a file of the folder.
std::string shell(const std::string& file, const std::string& sql) {
  const std::string cmd = "sqlite3 -readonly '" + file + "' \"" + sql + "\"";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("sqlite3 -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no sqlite3 shell";
    dir_ = make_dir();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(Journal, EachPostedTransactionIsJournaledWithTheFiguresBeforeAndAfter) {
  {
    Session s(dir_);
    s.add_cost("100", 1, "E", 0.5, 10, 1000);
    s.add_trans("100", 1, "E", "V2", 0.25, 2, 200);
    s.add_trans("100", 1, "E", "V1", 0.5, 3, 300);  // the cap at 1 after this one
    s.add_trans("100", 9, "E", "ORPHAN", 0.1, 1, 1);
    EXPECT_EQ(posting::post_transactions(s.app).posted, 2);
  }
  EXPECT_EQ(shell(dir_ + "/JOBPOST.DAT",
                  "SELECT RUN, LINE, POSTED, TJOBNO, TITEM, TSUB, TTYPE, TNAME, TREF, TPCNT, TQTY, "
                  "TAMT, PCTBEF, QTYBEF, AMTBEF, PCTAFT, QTYAFT, AMTAFT FROM records ORDER BY "
                  "key_RUNKY"),
            "1|1|2026-12-25 08:10:15|100|1|1|E|NAME 100|V2|0.25|2.0|200.0|0.5|10.0|1000.0|0.75|"
            "12.0|1200.0\n"
            "1|2|2026-12-25 08:10:15|100|1|1|E|NAME 100|V1|0.5|3.0|300.0|0.75|12.0|1200.0|1.0|"
            "15.0|1500.0\n");
  EXPECT_EQ(shell(dir_ + "/JOBTRANS.DAT", "SELECT TREF FROM records"), "ORPHAN\n");
}

TEST_F(Journal, RunNumbersCountUpAcrossRunsAndRestartsAndAnEmptyRunTakesNone) {
  for (int run = 1; run <= 3; ++run) {
    Session s(dir_);  // the program started anew for each run
    if (run != 2) {
      s.add_cost("J" + std::to_string(run), 1, "L", 0, 0, 0);
      s.add_trans("J" + std::to_string(run), 1, "L", "R", 0.1, 1, 1);
    }
    posting::post_transactions(s.app);
  }
  EXPECT_EQ(shell(dir_ + "/JOBPOST.DAT", "SELECT RUN, TJOBNO FROM records ORDER BY key_RUNKY"),
            "1|J1\n2|J3\n");
  EXPECT_EQ(shell(dir_ + "/JOBPOST.DAT", "SELECT highest_run FROM file_info"), "2\n");
}

// --- the run against the reference --------------------------------------------

// Posts one transaction at a time, as the run did before it kept a journal
// (read it, read its job cost record, add it in, rewrite the record, delete
// the transaction), journaling each as it goes.
void post_one_at_a_time(data::App& app) {
  files::Group group(app.fs);
  app.JOBTRANS.set(data::TRNDX);
  long run = 0;
  int line = 0;
  for (app.JOBTRANS.next(); app.fs.error_code() == 0; app.JOBTRANS.next()) {
    app.COS.JOBNO = app.TRN.TJOBNO;
    app.COS.ITEM = app.TRN.TITEM;
    app.COS.SUB = app.TRN.TSUB;
    app.COS.TYPE = app.TRN.TTYPE;
    app.JOBCOST.get(data::COSNDX);
    if (app.fs.error_code() != 0) continue;
    if (run == 0) run = app.JOBPOST.take_counter();
    data::PstRecord& p = app.PST;
    p = data::PstRecord{};
    p.RUN = static_cast<int32_t>(run);
    p.LINE = ++line;
    p.POSTED = "2026-12-25 08:10:15";
    p.TJOBNO = app.TRN.TJOBNO;
    p.TITEM = app.TRN.TITEM;
    p.TSUB = app.TRN.TSUB;
    p.TTYPE = app.TRN.TTYPE;
    p.TNAME = app.TRN.TNAME;
    p.TDESC = app.TRN.TDESC;
    p.TUNIT = app.TRN.TUNIT;
    p.TREF = app.TRN.TREF;
    p.TPCNT = app.TRN.TPCNT;
    p.TQTY = app.TRN.TQTY;
    p.TAMT = app.TRN.TAMT;
    p.PCTBEF = app.COS.PRCENT;
    p.QTYBEF = app.COS.ACTQTY;
    p.AMTBEF = app.COS.ACTAMT;
    posting::add_into(app.COS, app.TRN);
    p.PCTAFT = app.COS.PRCENT;
    p.QTYAFT = app.COS.ACTQTY;
    p.AMTAFT = app.COS.ACTAMT;
    app.JOBPOST.add();
    app.JOBCOST.put();
    app.JOBTRANS.del();
    ASSERT_EQ(app.fs.error_code(), 0);
  }
  group.commit();
}

// Random figures that do not add up exactly in binary (tenths), negatives,
// fractions past the cap, orphans, up to 40 transactions per record; some
// transactions deleted again so that numbers are reused. With many and no
// orphans, the run's stretches of posted transactions grow past the most it
// keeps undeleted at once.
struct Fill {
  unsigned seed;
  int transactions = 600;
  bool orphans = true;
  posting::Batching batching{97, std::chrono::milliseconds(250)};
};

void fill_random(Session& s, const Fill& fill) {
  const unsigned seed = fill.seed;
  std::mt19937 rng(seed);
  auto tenths = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng) / 10.0;
  };
  const char* types[] = {"E", "L", "M", "S"};
  for (int c = 0; c < 30; ++c) {
    s.add_cost("J" + std::to_string(c % 7), c / 4, types[c % 4], tenths(-5, 9), tenths(-50, 50),
               tenths(-500, 5000));
  }
  for (int t = 0; t < fill.transactions; ++t) {
    const int c = std::uniform_int_distribution<int>(0, fill.orphans ? 33 : 29)(rng);  // 30-33: no record
    s.add_trans("J" + std::to_string(c % 7), c / 4, types[c % 4], "R" + std::to_string(t),
                tenths(-3, 7), tenths(-20, 40), tenths(-300, 900));
  }
  for (long recno = 5; recno <= 600; recno += 37) {
    s.app.JOBTRANS.get_record(recno);
    s.app.JOBTRANS.del();
  }
  for (int t = 0; t < 10; ++t) s.add_trans("J1", 0, "L", "AGAIN", 0.3, 1.1, 10.1);
}

// Every row of a file's table in record-number order, numbers as exact hex
// floats, and its free numbers and counts.
std::string dump(const std::string& file, const std::string& columns) {
  return shell(file, "SELECT recno, " + columns + " FROM records ORDER BY recno") + "free " +
         shell(file,
               "SELECT group_concat(recno) FROM (SELECT recno FROM free_recnos ORDER BY seq)") +
         shell(file, "SELECT highest_recno, record_count FROM file_info");
}

std::string exact(const std::string& column) { return "printf('%a', " + column + ")"; }

TEST_F(Journal, TheRunEndsAsOneTransactionAtATimeEndsBitForBit) {
  for (const Fill& fill : {Fill{1}, Fill{2}, Fill{3}, Fill{4, 9000, false, {100000, std::chrono::hours(1)}}}) {
    const unsigned seed = fill.seed;
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string run_dir = dir_ + "/run" + std::to_string(seed);
    const std::string ref_dir = dir_ + "/ref" + std::to_string(seed);
    for (const std::string& d : {run_dir, ref_dir}) {
      std::filesystem::create_directory(d);
      Session s(d);
      fill_random(s, fill);
    }
    {
      Session s(run_dir);
      posting::post_transactions(s.app, fill.batching);
    }
    {
      Session s(ref_dir);
      post_one_at_a_time(s.app);
    }
    const std::string costs = "JOBNO, ITEM, SUB, TYPE, " + exact("PRCENT") + ", " +
                              exact("ACTQTY") + ", " + exact("ACTAMT");
    const std::string trans = "TJOBNO, TITEM, TSUB, TTYPE, TREF, " + exact("TAMT");
    const std::string journal =
        "RUN, LINE, POSTED, TJOBNO, TITEM, TSUB, TTYPE, TNAME, TDESC, "
        "TUNIT, TREF, " +
        exact("TPCNT") + ", " + exact("TQTY") + ", " + exact("TAMT") + ", " + exact("PCTBEF") +
        ", " + exact("QTYBEF") + ", " + exact("AMTBEF") + ", " + exact("PCTAFT") + ", " +
        exact("QTYAFT") + ", " + exact("AMTAFT");
    EXPECT_EQ(dump(run_dir + "/JOBCOST.DAT", costs), dump(ref_dir + "/JOBCOST.DAT", costs));
    EXPECT_EQ(dump(run_dir + "/JOBTRANS.DAT", trans), dump(ref_dir + "/JOBTRANS.DAT", trans));
    EXPECT_EQ(dump(run_dir + "/JOBPOST.DAT", journal), dump(ref_dir + "/JOBPOST.DAT", journal));
    EXPECT_GT(shell(ref_dir + "/JOBPOST.DAT", "SELECT count(*) FROM records"), "5");
  }
}

}  // namespace
