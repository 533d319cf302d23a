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
    add_name("J1", "HARBOR BRIDGE", "CITY OF PORTVILLE");
    add_name("A7", "MILL ROAD CULVERT", "R. ANDERSEN & SONS");
    add_name("Z10", "SCHOOL ANNEX", "COUNTY SCHOOL BOARD");
    // Another job before and after J1 in key order; inside J1 zero divisors,
    // negative amounts, an item above 999, a fraction of 10, amounts too wide.
    add_cost({"Z10", 1, 1, "E", "GRADING", "CY", 50, 2500, 0.2, 10, 480});
    add_cost({"J1", 1000, 1, "E", "SPECIAL", "LS", 1, 1234567890.125, 1, 1, 99999.999});
    add_cost({"J1", 1, 1, "E", "FORMS", "SF", 3, 1000, 0.75, 1, 310.40});
    add_cost({"J1", 1, 2, "L", "FORM LABOR", "HR", 3, 1000, 1, 1, 355});
    add_cost({"J1", 1, 3, "M", "TIES", "EA", 3, 1000, 0.333, 1, 0});
    add_cost({"J1", 1, 4, "S", "PUMP TRUCK", "DY", 0, 1200, 0, 2, 1500});
    add_cost({"J1", 2, 1, "E", "REBAR", "LB", 4, -10, 10, 0, -5.25});
    add_cost({"J1", 2, 2, "L", "IRONWORKER", "HR", 2, 0.005, 0.5, -1, 0.005});
    add_cost({"J1", 3, 1, "L", "CLEANUP", "HR", 8, 400, 0.125, 8, 388});
    add_cost({"A7", 1, 1, "E", "PIPE", "LF", 10, 500, 0.5, 4, 220});
    // Two groups by job (with the later name of J1 differing), a blank
    // reference, a duplicate TRNDX key.
    add_trans({"J1", 1, 1, "E", "HARBOR BRIDGE", "FORMS", "SF", "V-1001", 0.25, 12.5, 310.40});
    add_trans({"J1", 1, 2, "L", "HARBOR BRIDGE", "FORM LABOR", "HR", "V-1002", 0, 8, 355});
    add_trans({"A7", 1, 1, "E", "MILL ROAD CULVERT", "PIPE", "LF", "V-1001", 0.5, -3, -120.75});
    add_trans({"J1", 2, 1, "E", "HARBOR BRIDGE RENAMED", "REBAR", "LB", "", 0, 100, 62.5});
    add_trans({"A7", 1, 1, "E", "MILL ROAD CULVERT", "PIPE", "LF", "", 0, 1, 40.10});
  }

  // What the report prompt leaves: the job chosen and its JOBNAMES record read.
  void choose(const char* job, const char* type) {
    app().SELJOB = job;
    app().SELTYPE = type;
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
    clear_printer();
    choose("J1", "E");
    c.report(app());
    EXPECT_EQ(golden_diff(c.golden, printed()), "") << c.name;
    // The report leaves the work variables as its caller set them.
    EXPECT_EQ(app().SELJOB.str(), "J1   ") << c.name;
    EXPECT_EQ(app().SELTYPE.str(), "E") << c.name;
    EXPECT_EQ(app().RECMODE, 2) << c.name;
  }
}

TEST_F(Goldens, AJobWithoutRecordsPrintsZeroTotalsOnOnePage) {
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
