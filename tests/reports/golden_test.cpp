// The nine reports, byte for byte, on small fixtures (goldens.h).
#include <gtest/gtest.h>

#include <functional>

#include "goldens.h"
#include "report_fixture.h"
#include "procedures/procedures.h"

namespace {

using reports_test::golden_diff;
using reports_test::ReportTest;

class Goldens : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    add_golden_records();
  }

  // What the report prompt leaves: the job chosen and its JOBNAMES record read.
  void choose(const char* job, const char* type) {
    app().SELJOB = job;
    app().SELTYPE = type;
    // The key goes into NAM before the get, which looks the job up through NAMKY; in the other
    // order the lookup would use the job left there before.
    app().NAM.JOBNO = job;
    app().JOBNAMES.get(data::NAMKY);
    app().RECMODE = 2;
  }
};

struct GoldenCase {
  const char* name;
  std::function<void(data::App&)> report;
  const char* golden;
};

TEST_F(Goldens, JobCostReports) {
  const GoldenCase cases[] = {
      {"QTYPRRPT", reports::QTYPRRPT, kGoldenQTY}, {"PRCNTPRT", reports::PRCNTPRT, kGoldenPRC},
      {"TYQPRT", reports::TYQPRT, kGoldenTYQ},     {"TPCPRT", reports::TPCPRT, kGoldenTPC},
      {"AMTPRT", reports::AMTPRT, kGoldenAMT},     {"JCLSTPRT", reports::JCLSTPRT, kGoldenJCL},
  };
  for (const GoldenCase& c : cases) {
    // Output piles up from one report to the next, so each case starts with an empty printer.
    clear_printer();
    choose("J1", "E");
    c.report(app());
    // golden_diff gives an empty string on a match, so a failure prints the difference.
    EXPECT_EQ(golden_diff(c.golden, printed()), "") << c.name;
    // The report leaves the work variables as its caller set them.
    EXPECT_EQ(app().SELJOB.str(), "J1   ") << c.name;
    EXPECT_EQ(app().SELTYPE.str(), "E") << c.name;
    EXPECT_EQ(app().RECMODE, 2) << c.name;
  }
}

TEST_F(Goldens, AJobWithoutRecordsPrintsZeroTotalsOnOnePage) {
  // Q9 gets a name but no cost records, so the report goes from its heading straight to the
  // totals.
  add_name("Q9", "EMPTY JOB", "NOBODY");
  choose("Q9", " ");
  reports::QTYPRRPT(app());
  EXPECT_EQ(golden_diff(kGoldenQTY0, printed()), "");
}

TEST_F(Goldens, Listings) {
  const GoldenCase cases[] = {
      {"NAMLST", reports::NAMLST, kGoldenNAM},
      {"TRNLST", reports::TRNLST, kGoldenTRN},
      {"TRANREFLST", reports::TRANREFLST, kGoldenREF},
  };
  for (const GoldenCase& c : cases) {
    clear_printer();
    c.report(app());
    EXPECT_EQ(golden_diff(c.golden, printed()), "") << c.name;
  }
}

// Uses ReportTest directly, without the add_golden_records call that Goldens makes.
TEST_F(ReportTest, ListingsOfEmptyFiles) {
  reports::NAMLST(app());
  EXPECT_EQ(reports_test::golden_diff(kGoldenNAM0, printed()), "");
  clear_printer();
  reports::TRNLST(app());
  EXPECT_EQ(reports_test::golden_diff(kGoldenTRN0, printed()), "");
}

TEST_F(Goldens, TwoReportsInARowAppendEachWithItsOwnStart) {
  reports::NAMLST(app());
  choose("J1", "E");
  reports::QTYPRRPT(app());
  // Taken before the printer is cleared, since each report is then run again alone to give its
  // half. The job chosen above still serves the second QTYPRRPT, because a report leaves SELJOB
  // and RECMODE as they were.
  std::string both = printed();
  clear_printer();
  reports::QTYPRRPT(app());
  std::string qty = printed();
  clear_printer();
  reports::NAMLST(app());
  std::string nam = printed();
  EXPECT_EQ(both, nam + qty);
}

}  // namespace
