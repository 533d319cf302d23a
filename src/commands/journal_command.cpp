// tavro journal: the posted transactions of the posting journal, filtered by
// job, cost item, type, reference or run; as a table for the terminal, CSV
// or JSON.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "commands/commands.h"
#include "commands/fields.h"
#include "commands/session.h"
#include "commands/status.h"
#include "commands/table_writer.h"
#include "commands/wording.h"
#include "platform/files/key_text.h"

namespace commands {

namespace {

struct JournalOptions {
  std::string job;
  std::optional<int> item;
  std::optional<int> sub;
  std::string type;
  std::string ref;
  std::optional<long> run;
  std::string format = "text";
};

// A filter on a text field of the journal's keys, comparing as the keys do
// (a-z as A-Z, every other byte as itself): the option's text in code page
// 437, blank-padded to the field's width. A text that the field cannot hold
// (longer, or with a character the code page lacks) matches no record.
template <std::size_t N>
class KeyTextFilter {
 public:
  explicit KeyTextFilter(const std::string& option) : given_(!option.empty()) {
    std::optional<std::string> bytes = utf8_to_cp437(option);
    while (bytes && !bytes->empty() && bytes->back() == ' ') bytes->pop_back();
    possible_ = bytes && bytes->size() <= N;
    if (possible_) text_ = *bytes;
  }
  bool passes(const cp437::FixedString<N>& field) const {
    return !given_ || (possible_ && files::compare_key_text(field.view(), text_.view()) == 0);
  }

 private:
  bool given_;
  bool possible_ = false;
  cp437::FixedString<N> text_;
};

struct Filters {
  explicit Filters(const JournalOptions& o) : options(o), job(o.job), type(o.type), ref(o.ref) {}
  bool pass(const data::PstRecord& p) const {
    return job.passes(p.TJOBNO) && (!options.item || p.TITEM == *options.item) &&
           (!options.sub || p.TSUB == *options.sub) && type.passes(p.TTYPE) && ref.passes(p.TREF) &&
           (!options.run || p.RUN == *options.run);
  }
  const JournalOptions& options;
  KeyTextFilter<5> job;
  KeyTextFilter<1> type;
  KeyTextFilter<10> ref;
};

// The same job cost record, as the key COS:COSNDX finds it.
bool same_cost_item(const data::PstRecord& a, const data::PstRecord& b) {
  return files::compare_key_text(a.TJOBNO.view(), b.TJOBNO.view()) == 0 && a.TITEM == b.TITEM &&
         a.TSUB == b.TSUB && files::compare_key_text(a.TTYPE.view(), b.TTYPE.view()) == 0;
}

std::string fixed(double value, int decimals) {
  if (!std::isfinite(value)) return number_text(value);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

int digits_of(long n) { return static_cast<int>(std::to_string(n).size()); }

// The widths of the table's number columns: five, or as wide as their
// widest value, so that a run or line past 99,999 keeps the columns aligned.
struct NumberWidths {
  int run = 5, line = 5, item = 5, sub = 5;
  explicit NumberWidths(const std::vector<data::PstRecord>& rows) {
    for (const data::PstRecord& p : rows) {
      run = std::max(run, digits_of(p.RUN));
      line = std::max(line, digits_of(p.LINE));
      item = std::max(item, digits_of(p.TITEM));
      sub = std::max(sub, digits_of(p.TSUB));
    }
  }
  int beyond_five() const { return run + line + item + sub - 20; }
};

// The table for a terminal: one line per posted transaction, the amount
// total, and the quantity total when every line is of one cost item (the
// quantities of different items have different units).
void write_text(Output& out, const std::vector<data::PstRecord>& rows) {
  const NumberWidths w(rows);
  char line[320];
  std::snprintf(line, sizeof line, "%*s %*s %-19s %-5s %*s %*s %-1s %-18s %-2s %-10s %12s %14s\n",
                w.run, "RUN", w.line, "LINE", "POSTED", "JOB", w.item, "ITEM", w.sub, "SUB", "T",
                "DESCRIPTION", "UN", "REFERENCE", "QUANTITY", "AMOUNT");
  out.write(line);
  double quantity = 0;
  double amount = 0;
  bool one_item = true;
  for (const data::PstRecord& p : rows) {
    std::snprintf(line, sizeof line, "%*d %*d %-19s %-5s %*d %*d %-1s %-18s %-2s %-10s %12s %14s\n",
                  w.run, p.RUN, w.line, p.LINE, cp437_to_utf8(p.POSTED.view()).c_str(),
                  cp437_to_utf8(p.TJOBNO.view()).c_str(), w.item, p.TITEM, w.sub, p.TSUB,
                  cp437_to_utf8(p.TTYPE.view()).c_str(), cp437_to_utf8(p.TDESC.view()).c_str(),
                  cp437_to_utf8(p.TUNIT.view()).c_str(), cp437_to_utf8(p.TREF.view()).c_str(),
                  fixed(p.TQTY, 3).c_str(), fixed(p.TAMT, 2).c_str());
    out.write(line);
    quantity += p.TQTY;
    amount += p.TAMT;
    one_item = one_item && same_cost_item(p, rows.front());
  }
  const std::string qty_total = !rows.empty() && one_item ? fixed(quantity, 3) : "";
  std::snprintf(
      line, sizeof line, "%-*s %12s %14s\n", 84 + w.beyond_five(),
      (counted(long(rows.size()), "posted transaction", "posted transactions") + ", total").c_str(),
      qty_total.c_str(), fixed(amount, 2).c_str());
  out.write(line);
}

int run_journal(const Context& context, const JournalOptions& o) {
  if (!o.type.empty() &&
      (o.type.size() != 1 || std::string("ELMSelms").find(o.type) == std::string::npos)) {
    throw Failure(kRefused, "cost type " + o.type + " is not one of E L M S");
  }
  Session session(context.folder);
  data::App& app = session.app();
  session.open(app.JOBPOST);
  session.begin_moment();
  const Filters filters(o);
  std::vector<data::PstRecord> rows;
  app.JOBPOST.set(o.job.empty() ? data::RUNKY : data::COSKY);
  for (;;) {
    app.JOBPOST.next();
    if (app.fs.error_code() != 0) break;
    if (filters.pass(app.PST)) rows.push_back(app.PST);
  }
  session.end_moment();  // before the output, which a pager may hold up
  Output out("");
  if (o.format == "text") {
    write_text(out, rows);
  } else {
    const files::FileDef& def = app.JOBPOST.def();
    std::vector<std::string> columns;
    for (const files::FieldDef& f : def.fields) columns.push_back(f.name);
    TableWriter table(out, o.format == "json" ? Format::Json : Format::Csv, columns);
    for (const data::PstRecord& p : rows) table.row(record_values(def, &p));
    table.finish();
  }
  out.commit();
  return kDone;
}

}  // namespace

Added add_journal(CLI::App& app, const Context& context) {
  auto o = std::make_shared<JournalOptions>();
  CLI::App* sub = app.add_subcommand(
      "journal", "Show the posted transactions of the posting journal (JOBPOST.DAT), filtered");
  sub->add_option("--job", o->job, "Only this job's; in cost item order")->type_name("JOB");
  sub->add_option("--item", o->item, "Only this cost item's")->type_name("N");
  sub->add_option("--sub", o->sub, "Only this sub-item's")->type_name("N");
  sub->add_option("--type", o->type, "Only this cost type's (E, L, M or S)")->type_name("T");
  sub->add_option("--ref", o->ref, "Only those with this reference")->type_name("REF");
  sub->add_option("--run", o->run, "Only those of this posting run")->type_name("N");
  sub->add_option("--format", o->format, "text (the default), csv or json")
      ->check(CLI::IsMember({"text", "csv", "json"}));
  sub->footer(
      "Without --job in run and line order. The text table ends with the amount total, and the\n"
      "quantity total when one cost item is shown.");
  return {sub, [&context, o] { return run_journal(context, *o); }};
}

}  // namespace commands
