// The fraction of completion in both transaction forms: 0 to 1 inclusive is
// taken; anything else beeps and the cursor stays on the percentage.
#include <gtest/gtest.h>

#include "trans/trans_fixture.h"

namespace trans_test {
namespace {

struct FractionCase {
  const char* name;
  std::vector<int> keys;  // complete the percentage field
  double stored;          // when taken
  bool refused;
};
// How GoogleTest shows the case, instead of its raw bytes.
void PrintTo(const FractionCase& c, std::ostream* os) { *os << c.name; }

class FractionTest : public TransTest, public ::testing::WithParamInterface<FractionCase> {
 protected:
  // After a refusal the cursor is still on the percentage: 0.5 is typed there.
  std::vector<int> percentage_keys() const {
    const FractionCase& c = GetParam();
    return c.refused ? c.keys + line("0.5") : c.keys;
  }
  void expect_stored(double pcnt) {
    const FractionCase& c = GetParam();
    EXPECT_EQ(term.beeps(), c.refused ? 1 : 0);
    EXPECT_EQ(app().RECMODE, 0);
    EXPECT_DOUBLE_EQ(pcnt, c.refused ? 0.5 : c.stored);
  }
};

TEST_P(FractionTest, AdditionsForm) {
  start_adding();
  keys(pick(1) + line("R") + percentage_keys() + std::vector<int>{ENTER, ENTER});
  run(TRANSADD);
  const auto file = on_file();
  ASSERT_EQ(file.size(), 1u);
  expect_stored(file[0].pcnt);
}

TEST_P(FractionTest, TransactionForm) {
  start_on(add_transaction("100", 1, 1, "E", "R", 0.75), 2);
  keys(std::vector<int>{ENTER} + percentage_keys() + std::vector<int>{ENTER, ENTER});
  run(UPDTRANS);
  const auto file = on_file();
  ASSERT_EQ(file.size(), 1u);
  expect_stored(file[0].pcnt);
}

INSTANTIATE_TEST_SUITE_P(Cases, FractionTest,
                         ::testing::Values(FractionCase{"Zero", line("0"), 0, false},
                                           FractionCase{"One", line("1"), 1, false},
                                           FractionCase{"Quarter", line(".25"), 0.25, false},
                                           FractionCase{"JustAboveOne", line("1.001"), 0, true},
                                           FractionCase{"Negative", chars("0.1-"), 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trans_test
