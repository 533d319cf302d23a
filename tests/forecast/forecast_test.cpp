// The forecast's figures against hand-computed cases, and the totals per
// cost type and per job.
#include "forecast/forecast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace forecast {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr Figure kBlank = std::nullopt;

data::CosRecord cos(double estamt, double actamt, double prcent, double estqty = 10,
                    double actqty = 4, const char* job = "A", const char* type = "E",
                    int item = 1) {
  data::CosRecord c;
  c.JOBNO = job;
  c.ITEM = static_cast<int16_t>(item);
  c.TYPE = type;
  c.ESTAMT = estamt;
  c.ACTAMT = actamt;
  c.PRCENT = prcent;
  c.ESTQTY = estqty;
  c.ACTQTY = actqty;
  return c;
}

struct Case {
  const char* name;
  data::CosRecord record;
  Figure ev, eac, etc, vac, cpi, qeac, qvac, est_unit, act_unit;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ItemCases : public ::testing::TestWithParam<Case> {};

void expect_figure(const char* what, Figure got, Figure want) {
  if (!want) {
    EXPECT_FALSE(got.has_value()) << what << " should be blank, is " << got.value_or(0);
  } else {
    ASSERT_TRUE(got.has_value()) << what << " is blank";
    EXPECT_DOUBLE_EQ(*got, *want) << what;
  }
}

TEST_P(ItemCases, FiguresAsComputedByHand) {
  const Case& c = GetParam();
  const ItemFigures f = item_figures(c.record);
  expect_figure("EV", f.ev, c.ev);
  expect_figure("EAC", f.eac, c.eac);
  expect_figure("ETC", f.etc, c.etc);
  expect_figure("VAC", f.vac, c.vac);
  expect_figure("CPI", f.cpi, c.cpi);
  expect_figure("QEAC", f.qeac, c.qeac);
  expect_figure("QVAC", f.qvac, c.qvac);
  expect_figure("estimated unit cost", f.est_unit_cost, c.est_unit);
  expect_figure("actual unit cost", f.act_unit_cost, c.act_unit);
}

INSTANTIATE_TEST_SUITE_P(
    Forecast, ItemCases,
    ::testing::Values(
        //                          BAC   AC    PC   EQ  AQ     EV    EAC   ETC  VAC   CPI
        Case{"NothingEarnedYet", cos(1000, 200, 0), 0.0, 1000.0, 800.0, 0.0, 0.0, 10.0, 0.0, 100.0,
             50.0},
        Case{"UnderWay", cos(1000, 300, 0.25), 250.0, 1200.0, 900.0, -200.0, 250.0 / 300, 16.0,
             -6.0, 100.0, 75.0},
        Case{"ExactlyDone", cos(1000, 900, 1), 1000.0, 900.0, 0.0, 100.0, 1000.0 / 900, 4.0, 6.0,
             100.0, 225.0},
        Case{"PastDoneCountsAsDone", cos(1000, 1100, 1.2), 1000.0, 1100.0, 0.0, -100.0,
             1000.0 / 1100, 4.0, 6.0, 100.0, 275.0},
        Case{"NegativeFractionCountsAsNothingEarned", cos(1000, 50, -0.1), 0.0, 1000.0, 950.0, 0.0,
             0.0, 10.0, 0.0, 100.0, 12.5},
        Case{"NothingSpentYet", cos(500, 0, 0.5, 10, 0), 250.0, 500.0, 500.0, 0.0, kBlank, 10.0,
             0.0, 50.0, kBlank},
        Case{"OverTheEstimateWithNothingEarned", cos(100, 150, 0, 10, 12), 0.0, 150.0, 0.0, -50.0,
             0.0, 12.0, -2.0, 10.0, 12.5},
        Case{"NoEstimatedQuantity", cos(200, 100, 0.5, 0, 5), 100.0, 200.0, 100.0, 0.0, 1.0, 10.0,
             -10.0, kBlank, 20.0},
        Case{"ANullActual", cos(1000, kNaN, 0.5), 500.0, kBlank, kBlank, kBlank, kBlank, 8.0, 2.0,
             100.0, kBlank},
        // A credit gives no cost to measure performance by: as nothing spent.
        Case{"ACreditUnderWay", cos(1000, -300, 0.2), 200.0, 1000.0, 1300.0, 0.0, kBlank, 20.0,
             -10.0, 100.0, -75.0},
        Case{"ACreditDone", cos(1000, -300, 1), 1000.0, 1000.0, 1300.0, 0.0, kBlank, 4.0, 6.0,
             100.0, -75.0},
        Case{"AnInfiniteEstimate", cos(INFINITY, 10, 0.5), kBlank, 20.0, 10.0, kBlank, kBlank, 8.0,
             2.0, kBlank, 2.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Forecast, TotalsPerTypeThenPerJobAndABlankMemberBlanksItsSum) {
  Builder b;
  b.add(cos(1000, 300, 0.25, 10, 4, "A", "L", 1));  // EV 250, EAC 1200
  b.add(cos(500, 100, 0.5, 10, 4, "A", "E", 2));    // EV 250, EAC 200
  b.add(cos(200, 50, 0.5, 10, 4, "A", "L", 3));     // EV 100, EAC 100
  b.add(cos(100, kNaN, 0.5, 10, 4, "B", "S", 1));   // AC blank
  const std::vector<Line> lines = b.finish();
  ASSERT_EQ(lines.size(), 9u);
  using K = Line::Kind;
  const K kinds[] = {K::Item,     K::Item, K::Item,      K::TypeTotal, K::TypeTotal,
                     K::JobTotal, K::Item, K::TypeTotal, K::JobTotal};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(lines[i].kind, kinds[i]) << i;
  // Job A: its items in key order, the type totals E then L, then the job.
  EXPECT_EQ(lines[3].type, "E");
  EXPECT_DOUBLE_EQ(*lines[3].figures.eac, 200);
  EXPECT_EQ(lines[4].type, "L");
  EXPECT_DOUBLE_EQ(*lines[4].figures.bac, 1200);
  EXPECT_DOUBLE_EQ(*lines[4].figures.eac, 1300);
  EXPECT_DOUBLE_EQ(*lines[4].figures.vac, -100);
  EXPECT_DOUBLE_EQ(*lines[4].figures.cpi, 350.0 / 350);  // the total's EV over its AC
  EXPECT_TRUE(lines[4].over());
  const Line& a = lines[5];
  EXPECT_EQ(a.job, "A");
  EXPECT_DOUBLE_EQ(*a.figures.bac, 1700);
  EXPECT_DOUBLE_EQ(*a.figures.ac, 450);
  EXPECT_DOUBLE_EQ(*a.figures.ev, 600);
  EXPECT_DOUBLE_EQ(*a.figures.eac, 1500);
  EXPECT_DOUBLE_EQ(*a.figures.etc, 1050);
  EXPECT_DOUBLE_EQ(*a.figures.vac, 200);
  EXPECT_DOUBLE_EQ(*a.figures.cpi, 600.0 / 450);
  EXPECT_FALSE(a.over());
  // Job B: its one actual is blank, and so is every sum it enters.
  for (const Line* l : {&lines[7], &lines[8]}) {
    EXPECT_DOUBLE_EQ(*l->figures.bac, 100);
    EXPECT_FALSE(l->figures.ac.has_value());
    EXPECT_FALSE(l->figures.eac.has_value());
    EXPECT_FALSE(l->figures.cpi.has_value());
  }
  EXPECT_EQ(lines[8].job, "B");
}

// Lines are made in one reused buffer each for the items and the totals:
// nothing of one line may show in the next. Job numbers equal but for case
// are one job, whose totals show the number as its first item has it.
TEST(Forecast, EachLineHasOnlyItsOwnTextsAndAJobsTotalsItsFirstNumber) {
  Builder b;
  data::CosRecord first = cos(1000, 300, 0.25, 10, 4, "ab1", "E", 1);
  first.DESCR = "EXCAVATION";
  first.UNIT = "CY";
  b.add(first);
  data::CosRecord second = cos(500, 100, 0.5, 2, 1, "AB1", "e", 2);
  second.DESCR = "PIT";
  b.add(second);
  b.add(cos(200, 50, 0.5, 10, 4, "B", "L", 1));
  const std::vector<Line> lines = b.finish();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0].job, "ab1");
  EXPECT_EQ(lines[1].job, "AB1");
  EXPECT_EQ(lines[1].descr, "PIT");
  EXPECT_EQ(lines[1].unit, "");
  EXPECT_DOUBLE_EQ(*lines[1].figures.est_qty, 2);
  for (const Line* total : {&lines[2], &lines[3]}) {
    EXPECT_EQ(total->job, "ab1");
    EXPECT_EQ(total->descr, "");
    EXPECT_FALSE(total->figures.est_qty.has_value());
  }
  EXPECT_EQ(lines[2].type, "E");  // the type as the job's first item of it has it
  EXPECT_DOUBLE_EQ(*lines[2].figures.bac, 1500);
  EXPECT_EQ(lines[3].type, "");
  EXPECT_EQ(lines[4].job, "B");
  EXPECT_EQ(lines[4].descr, "");
  EXPECT_EQ(lines[6].kind, Line::Kind::JobTotal);
  EXPECT_DOUBLE_EQ(*lines[6].figures.bac, 200);
}

}  // namespace
}  // namespace forecast
