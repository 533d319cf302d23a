// tavro journal: the posted transactions, filtered, in the order and forms
// the user asks for.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "command_fixture.h"

namespace {

using commands_test::CommandTest;
using commands_test::run_tavro;

class JournalTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // Two runs; run 2 posts to J1 1/1/E again and to A7.
    post(1, 1, "J1", 1, 1, "E", "V-1001", 12.5, 310.40);
    post(1, 2, "J1", 1, 2, "L", "V-1002", 8, 355);
    post(2, 1, "A7", 1, 1, "E", "V-1003", -3, -120.75);
    post(2, 2, "J1", 1, 1, "E", "V-1004", 2.5, 62.1);
  }
  void post(int run, int line, const char* job, int16_t item, int16_t sub, const char* type,
            const char* ref, double qty, double amt) {
    data::PstRecord& p = app().PST;
    p = data::PstRecord{};
    p.RUN = run;
    p.LINE = line;
    p.POSTED = run == 1 ? "2026-01-05 10:00:00" : "2026-01-06 16:30:00";
    p.TJOBNO = job;
    p.TITEM = item;
    p.TSUB = sub;
    p.TTYPE = type;
    p.TDESC = "WORK";
    p.TUNIT = "EA";
    p.TREF = ref;
    p.TQTY = qty;
    p.TAMT = amt;
    app().JOBPOST.add();
    ASSERT_EQ(app().fs.error_code(), 0);
  }
  // The references of the lines shown, in their order.
  std::vector<std::string> refs(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"journal", "--format", "json"};
    all.insert(all.end(), args.begin(), args.end());
    close_files();
    std::string command =
        "cd " + commands_test::quoted(dir_) + " && " + commands_test::quoted(TAVRO_BINARY);
    for (const std::string& a : all) command += " " + commands_test::quoted(a);
    const std::string out = dir_ + "/journal.json";
    EXPECT_EQ(std::system((command + " >" + out).c_str()), 0) << command;
    std::vector<std::string> result;
    for (const auto& row : nlohmann::json::parse(commands_test::read_file(out)))
      result.push_back(row["TREF"]);
    return result;
  }
};

using Refs = std::vector<std::string>;

TEST_F(JournalTest, FiltersAndOrders) {
  EXPECT_EQ(refs({}), (Refs{"V-1001", "V-1002", "V-1003", "V-1004"}));
  // A job given: in cost item order, then run and line.
  EXPECT_EQ(refs({"--job", "j1"}), (Refs{"V-1001", "V-1004", "V-1002"}));
  EXPECT_EQ(refs({"--job", "J1", "--item", "1", "--sub", "1", "--type", "E"}),
            (Refs{"V-1001", "V-1004"}));
  EXPECT_EQ(refs({"--run", "2"}), (Refs{"V-1003", "V-1004"}));
  EXPECT_EQ(refs({"--ref", "v-1002"}), (Refs{"V-1002"}));
  EXPECT_EQ(refs({"--job", "NOPE"}), Refs{});
}

// The filters compare as the journal's keys do: a-z as A-Z, every other byte
// (digits, a dash, the code page's letters) as itself, the option's UTF-8 read
// as the file's code page 437.
TEST_F(JournalTest, FiltersCompareAsTheKeysDo) {
  const std::string e = "\x82";            // é in code page 437
  const std::string e_typed = "\xc3\xa9";  // é in UTF-8
  const std::string E_typed = "\xc3\x89";  // É in UTF-8
  const std::string job = e + "-9a";
  const std::string ref = "r" + e + "f-1";
  post(3, 1, job.c_str(), 1, 1, "E", ref.c_str(), 1, 10);
  const Refs shown = {"r" + e_typed + "f-1"};
  const struct {
    std::vector<std::string> args;
    Refs shown;
  } cases[] = {
      {{"--job", e_typed + "-9A"}, shown},
      {{"--job", E_typed + "-9a"}, {}},  // é is not folded
      {{"--job", e_typed + "-9a", "--type", "e"}, shown},
      {{"--ref", "R" + e_typed + "F-1"}, shown},
      {{"--ref", "r" + E_typed + "f-1"}, {}},
      {{"--ref", "\xe2\x82\xac"}, {}},  // the euro sign: not in code page 437
  };
  for (const auto& c : cases) EXPECT_EQ(refs(c.args), c.shown) << c.args[1];
}

TEST_F(JournalTest, TextTotals) {
  const auto one_item = tavro({"journal", "--job", "J1", "--item", "1", "--sub", "1"});
  ASSERT_EQ(one_item.status, 0) << one_item.err;
  const std::string last = one_item.out.substr(one_item.out.rfind("2 posted"));
  EXPECT_NE(last.find("15.000"), std::string::npos) << one_item.out;
  EXPECT_NE(last.find("372.50"), std::string::npos) << one_item.out;
  const auto all = run_tavro(dir_, {"journal"});
  const std::string total = all.out.substr(all.out.rfind("4 posted"));
  EXPECT_EQ(total.find("20.000"), std::string::npos) << all.out;  // no quantity total
  EXPECT_NE(total.find("606.75"), std::string::npos) << all.out;
  const auto csv = run_tavro(dir_, {"journal", "--run", "1", "--format", "csv"});
  EXPECT_EQ(csv.out.substr(0, 15), "RUN,LINE,POSTED");
  EXPECT_NE(csv.out.find("\r\n1,2,2026-01-05 10:00:00,J1,1,2,L,,WORK,EA,V-1002,0,8,355,"),
            std::string::npos)
      << csv.out;
  EXPECT_EQ(run_tavro(dir_, {"journal", "--type", "X"}).status, 1);
  EXPECT_EQ(run_tavro(dir_, {"journal", "--item", "one"}).status, 2);
}

// A line number past 99,999 (and a negative item) widens its column, so that
// every line's amount still ends where the heading's does.
TEST_F(JournalTest, TextColumnsStayAlignedPastFiveDigits) {
  post(3, 100000, "J1", -32768, 1, "E", "V-1005", 1, 1);
  const auto r = run_tavro(dir_, {"journal"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(r.out.substr(at, end - at));
  ASSERT_EQ(lines.size(), 7u) << r.out;
  EXPECT_NE(lines[5].find("100000"), std::string::npos) << r.out;
  EXPECT_NE(lines[5].find("-32768"), std::string::npos) << r.out;
  for (const std::string& line : lines) EXPECT_EQ(line.size(), lines[0].size()) << r.out;
}

}  // namespace
