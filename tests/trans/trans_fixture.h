#pragma once
// What the transaction form and transactions table tests share: three job
// cost records to pick in the item lookup, key scripts, finding a window on
// the screen last shown, and reading the transactions back in key order.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "procedures/procedures.h"
#include "support/app_fixture.h"

namespace trans_test {

using namespace keys;

// Keys that type `text` and complete the field with Enter.
inline std::vector<int> line(std::string_view text) {
  std::vector<int> k(text.begin(), text.end());
  k.push_back(ENTER);
  return k;
}
inline std::vector<int> chars(std::string_view text) { return {text.begin(), text.end()}; }
inline std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Keys that pick table row `row` in the item lookup. The user stops typing
// after Enter: a character already waiting would go to the table's locator
// and hold back the choice.
inline std::vector<int> pick(int row) {
  std::vector<int> k(row - 1, DOWN);
  k.push_back(ENTER);
  k.push_back(term::Headless::PAUSE);
  return k;
}

// A transaction as the tests compare it.
struct Trans {
  std::string job;
  int item, sub;
  std::string type, ref;
  double pcnt, qty, amt;
  long recno;
};

class TransTest : public app_test::AppTest {
 protected:
  void SetUp() override {
    // In key order: the rows 1, 2 and 3 of the item lookup.
    add_cost("100", 1, 1, "E", "PIPE");
    add_cost("100", 1, 2, "L", "LABOUR");
    add_cost("200", 3, 1, "M", "STEEL");
  }

  // A transaction with its job cost data, as the additions form writes it.
  long add_transaction(std::string_view jobno, int item, int sub, std::string_view type,
                       std::string_view ref, double pcnt = 0, double qty = 0, double amt = 0) {
    data::TrnRecord& t = app().TRN;
    app().JOBTRANS.blank();
    t.TJOBNO = jobno;
    t.TITEM = static_cast<int16_t>(item);
    t.TSUB = static_cast<int16_t>(sub);
    t.TTYPE = type;
    t.TNAME = "NAME OF " + std::string(jobno);
    t.TDESC = "DESC " + std::string(ref);
    t.TUNIT = "EA";
    t.TREF = ref;
    t.TPCNT = pcnt;
    t.TQTY = qty;
    t.TAMT = amt;
    app().JOBTRANS.add();
    EXPECT_EQ(app().fs.error_code(), 0) << "adding transaction " << ref;
    return app().JOBTRANS.pointer();
  }

  // The additions form as the table calls it: a blank transaction, add mode.
  void start_adding() {
    app().JOBTRANS.blank();
    app().RECMODE = 1;
  }
  // The transaction form on a stored transaction, as the table calls it.
  void start_on(long recno, int16_t mode) {
    app().JOBTRANS.get_record(recno);
    ASSERT_EQ(app().fs.error_code(), 0);
    app().RECMODE = mode;
  }

  // Screen position of the first cell of `text` on the screen last shown.
  struct Spot {
    int row, col;
  };
  std::optional<Spot> find_shown(std::string_view text) const {
    for (int r = 1; r <= screen::ROWS; ++r) {
      auto c = shown_text(r, 1, screen::COLS).find(text);
      if (c != std::string::npos) return Spot{r, static_cast<int>(c) + 1};
    }
    return std::nullopt;
  }
  // Top-left corner of the window whose `text` stands at window row/col.
  Spot window_of(std::string_view text, int row, int col) const {
    auto s = find_shown(text);
    EXPECT_TRUE(s) << "'" << text << "' is not on the screen:\n" << screen_text();
    if (!s) return {1, 1};
    return {s->row - row + 1, s->col - col + 1};
  }

  // The transactions on file in TRN:TRNDX order.
  std::vector<Trans> on_file() {
    std::vector<Trans> out;
    files::RecordFile& f = app().JOBTRANS;
    const data::TrnRecord& t = app().TRN;
    f.set(data::TRNDX);
    for (f.next(); app().fs.error_code() == 0; f.next())
      out.push_back({t.TJOBNO.trimmed(), t.TITEM, t.TSUB, t.TTYPE.trimmed(), t.TREF.trimmed(),
                     t.TPCNT, t.TQTY, t.TAMT, f.pointer()});
    return out;
  }
  std::vector<std::string> refs_on_file() {
    std::vector<std::string> out;
    for (const Trans& t : on_file()) out.push_back(t.ref);
    return out;
  }
};

}  // namespace trans_test
