// The six job cost reports: the job cost records of the job in SELJOB, with
// item groups and totals (quantities, percentages, amounts) or as a plain
// listing.
#include <memory>

#include "reports/report_run.h"
#include "reports/reports.h"

namespace reports {

namespace {

using print::Computed;
using print::Section;

// A job cost report with item groups: the layout, its sections and the
// fields the run stores into.
struct ItemReport {
  print::Layout layout;
  Computed* date = nullptr;
  int16_t item = 0;  // the remembered item number, printed by the item line
  Section item_line;
  Section detail;
  Section item_totals;
  Section job_totals;
  Computed* item_actual = nullptr;
  Computed* item_estimated = nullptr;
  Computed* job_actual = nullptr;
  Computed* job_estimated = nullptr;
};

// The item line: the remembered item number, picture 3.0, at `column`.
Section item_line(ItemReport& r, int column) {
  Section s({column + 2});
  s.source(1, column, num(3, 0), r.item);
  return s;
}

// The run with item groups: amounts added after each detail line are the
// record's actual amount and the report's estimated figure (a printed value
// where it is a computed field).
void print_item_groups(data::App& app, ItemReport& r, bool by_type, std::function<void()> compute,
                       std::function<double()> estimated) {
  r.job_actual->store(0);
  r.job_estimated->store(0);
  ReportRun run(app, r.layout, *r.date);
  JobCostReader reader(app, by_type, std::move(compute));
  GroupedReport grouped{
      r.item_line,
      r.detail,
      r.item_totals,
      r.job_totals,
      [&] {
        r.item = app.COS.ITEM;
        r.item_actual->store(0);
        r.item_estimated->store(0);
      },
      [&] { return app.COS.ITEM == r.item; },
      [&] {
        double est = estimated();
        r.item_actual->add(app.COS.ACTAMT);
        r.item_estimated->add(est);
        r.job_actual->add(app.COS.ACTAMT);
        r.job_estimated->add(est);
      },
  };
  run_grouped(run, reader, grouped);
  run.end();
}

// "Job No." and the job number, the title, the date: line 3 of every job
// cost report's page header.
void title_line(ItemReport& r, Section& header, const files::FixedString<5>& job, const char* title,
                int title_column, int date_column) {
  header.text(3, 1, "Job No.").source(3, 9, job).text(3, title_column, title);
  r.date = &header.computed(3, date_column, picture::Picture::date());
}

void name_line(data::App& app, Section& header) {
  header.text(4, 1, "Name").source(4, 9, app.NAM.NAME);
}

// --- by quantities (all types, or one type) ---------------------------------

struct QuantityFields {
  Computed* actual_unit = nullptr;
  Computed* estimated_unit = nullptr;
  Computed* estimated_total = nullptr;
};

void compute_quantities(data::App& app, const QuantityFields& q) {
  const data::CosRecord& c = app.COS;
  q.actual_unit->store(divide(c.ACTAMT, c.ACTQTY));
  q.estimated_unit->store(divide(c.ESTAMT, c.ESTQTY));
  // One double-precision expression, rounded only when stored.
  double accumulator = divide(c.ESTAMT, c.ESTQTY);
  accumulator *= c.ACTQTY;
  q.estimated_total->store(accumulator);
}

std::unique_ptr<ItemReport> quantities_layout(data::App& app, QuantityFields& q) {
  auto r = std::make_unique<ItemReport>();
  r->layout.page_length = 56;
  Section& h = r->layout.header = Section({0, 0, 105, 28, 33, 105, 105, 105});
  title_line(*r, h, app.NAM.JOBNO, "JOB COST BY QUANTITIES", 46, 98);
  name_line(app, h);
  h.text(5, 1, "Owner").source(5, 9, app.NAM.OWNER);
  h.text(6, 38, "-------------- ACTUAL --------------").text(6, 78, "--------- ESTIMATED --------");
  h.text(7, 1, "ITM").text(7, 5, "SUB").text(7, 9, "T").text(7, 12, "DESCRIPTION");
  h.text(7, 31, "UN").text(7, 38, "QUANTITY").text(7, 51, "UNIT-COST").text(7, 64, "TOTAL-COST");
  h.text(7, 82, "UNIT-COST").text(7, 96, "TOTAL-COST");
  h.repeat(8, 1, 105, '=');
  r->layout.footer = Section({0, 0});

  r->item_line = item_line(*r, 1);
  Section& d = r->detail = Section({105});
  d.source(1, 5, num(3, 0), app.COS.SUB).source(1, 9, app.COS.TYPE);
  d.source(1, 12, app.COS.DESCR).source(1, 31, app.COS.UNIT);
  d.source(1, 35, signed_num(7, 3), app.COS.ACTQTY);
  q.actual_unit = &d.computed(1, 48, signed_num(8, 3));
  d.source(1, 62, signed_num(9, 2), app.COS.ACTAMT);
  q.estimated_unit = &d.computed(1, 78, num(9, 3));
  q.estimated_total = &d.computed(1, 92, num(11, 2));

  Section& it = r->item_totals = Section({105, 0});
  it.text(1, 12, "* * *  ITEM TOTALS");
  r->item_actual = &it.computed(1, 61, signed_num(10, 2));
  r->item_estimated = &it.computed(1, 92, num(11, 2));
  Section& jt = r->job_totals = Section({105});
  jt.text(1, 12, "* * *  JOB TOTALS");
  r->job_actual = &jt.computed(1, 60, signed_num(11, 2));
  r->job_estimated = &jt.computed(1, 91, num(12, 2));
  return r;
}

std::unique_ptr<ItemReport> type_quantities_layout(data::App& app, QuantityFields& q) {
  auto r = std::make_unique<ItemReport>();
  r->layout.page_length = 57;
  Section& h = r->layout.header = Section({0, 0, 104, 28, 0, 104, 104});
  title_line(*r, h, app.SELJOB, "JOB COST BY", 47, 97);
  h.source(3, 60, app.SELTYPE).text(3, 63, "TYPES");
  name_line(app, h);
  h.text(6, 1, "ITEM").text(6, 6, "SUB").text(6, 10, "T").text(6, 13, "DESCRIPTION");
  h.text(6, 33, "UN").text(6, 40, "QUANTITY").text(6, 53, "UNIT-COST").text(6, 66, "TOTAL-COST");
  h.text(6, 82, "UNIT-COST").text(6, 100, "TOTAL");
  h.repeat(7, 1, 104, '=');
  r->layout.footer = Section({0, 0});

  r->item_line = item_line(*r, 2);
  Section& d = r->detail = Section({104});
  d.source(1, 6, num(3, 0), app.COS.SUB).source(1, 10, app.COS.TYPE);
  d.source(1, 13, app.COS.DESCR).source(1, 33, app.COS.UNIT);
  d.source(1, 37, signed_num(7, 3), app.COS.ACTQTY);
  q.actual_unit = &d.computed(1, 50, signed_num(8, 3));
  d.source(1, 64, signed_num(9, 2), app.COS.ACTAMT);
  q.estimated_unit = &d.computed(1, 79, num(9, 2));
  q.estimated_total = &d.computed(1, 92, num(10, 2));

  Section& it = r->item_totals = Section({104, 0});
  it.text(1, 13, "* * *  ITEM TOTAL");
  r->item_actual = &it.computed(1, 63, signed_num(10, 2));
  r->item_estimated = &it.computed(1, 91, num(11, 2));
  Section& jt = r->job_totals = Section({104, 0});
  jt.text(1, 13, "* * *  JOB TOTAL");
  r->job_actual = &jt.computed(1, 62, signed_num(11, 2));
  r->job_estimated = &jt.computed(1, 90, num(12, 2));
  return r;
}

void print_quantities(data::App& app, bool by_type) {
  QuantityFields q;
  auto r = by_type ? type_quantities_layout(app, q) : quantities_layout(app, q);
  print_item_groups(
      app, *r, by_type, [&] { compute_quantities(app, q); },
      [&] { return q.estimated_total->value(); });
}

// --- by percentages (all types, or one type) --------------------------------

std::unique_ptr<ItemReport> percentages_layout(data::App& app, Computed*& earned) {
  auto r = std::make_unique<ItemReport>();
  r->layout.page_length = 56;
  Section& h = r->layout.header = Section({0, 0, 78, 28, 33, 0, 78, 78});
  title_line(*r, h, app.SELJOB, "JOB COSTS BY PERCENTAGES", 29, 71);
  name_line(app, h);
  h.text(5, 1, "Owner").source(5, 9, app.NAM.OWNER);
  h.text(7, 1, "ITEM").text(7, 7, "SUB").text(7, 12, "T").text(7, 15, "DESCRIPTION");
  h.text(7, 34, "UNIT").text(7, 41, "PERCENT").text(7, 53, "TOTAL-COST").text(7, 70, "ESTIMATED");
  h.repeat(8, 1, 78, '=');
  r->layout.footer = Section({0, 0});

  r->item_line = item_line(*r, 2);
  Section& d = r->detail = Section({78});
  d.source(1, 7, num(3, 0), app.COS.SUB).source(1, 12, app.COS.TYPE);
  d.source(1, 15, app.COS.DESCR).source(1, 35, app.COS.UNIT);
  d.source(1, 43, num(1, 3), app.COS.PRCENT);
  d.source(1, 51, signed_num(9, 2), app.COS.ACTAMT);
  earned = &d.computed(1, 67, num(9, 2));

  Section& it = r->item_totals = Section({78, 0});
  it.text(1, 15, "* * *  ITEM TOTALS");
  r->item_actual = &it.computed(1, 50, signed_num(10, 2));
  r->item_estimated = &it.computed(1, 66, num(10, 2));
  Section& jt = r->job_totals = Section({78});
  jt.text(1, 15, "* * *  JOB TOTALS");
  r->job_actual = &jt.computed(1, 49, signed_num(11, 2));
  r->job_estimated = &jt.computed(1, 65, num(11, 2));
  return r;
}

std::unique_ptr<ItemReport> type_percentages_layout(data::App& app, Computed*& earned) {
  auto r = std::make_unique<ItemReport>();
  r->layout.page_length = 57;
  Section& h = r->layout.header = Section({0, 0, 78, 28, 0, 78, 78});
  title_line(*r, h, app.SELJOB, "PERCENT COSTS BY", 29, 71);
  h.source(3, 47, app.SELTYPE).text(3, 50, "TYPE");
  name_line(app, h);
  h.text(6, 1, "ITEM").text(6, 7, "SUB").text(6, 12, "T").text(6, 16, "DESCRIPTION");
  h.text(6, 35, "UNIT").text(6, 42, "PERCENT").text(6, 53, "TOTAL-COSTS").text(6, 70, "ESTIMATED");
  h.repeat(7, 1, 78, '=');
  r->layout.footer = Section({0, 0});

  // The body lines are one character wider than the header.
  r->item_line = item_line(*r, 2);
  Section& d = r->detail = Section({79});
  d.source(1, 7, num(3, 0), app.COS.SUB).source(1, 12, app.COS.TYPE);
  d.source(1, 16, app.COS.DESCR).source(1, 36, app.COS.UNIT);
  d.source(1, 44, num(1, 3), app.COS.PRCENT);
  d.source(1, 52, signed_num(9, 2), app.COS.ACTAMT);
  earned = &d.computed(1, 67, signed_num(9, 2));

  Section& it = r->item_totals = Section({79, 0});
  it.text(1, 16, "* * *  ITEM TOTALS");
  r->item_actual = &it.computed(1, 51, signed_num(10, 2));
  r->item_estimated = &it.computed(1, 67, signed_num(9, 2));
  Section& jt = r->job_totals = Section({79, 0});
  jt.text(1, 16, "* * *  JOB TOTALS");
  r->job_actual = &jt.computed(1, 50, signed_num(11, 2));
  r->job_estimated = &jt.computed(1, 66, signed_num(10, 2));
  return r;
}

void print_percentages(data::App& app, bool by_type) {
  Computed* earned = nullptr;
  auto r = by_type ? type_percentages_layout(app, earned) : percentages_layout(app, earned);
  print_item_groups(
      app, *r, by_type, [&] { earned->store(app.COS.ESTAMT * app.COS.PRCENT); },
      [&] { return earned->value(); });
}

// --- amounts ------------------------------------------------------------------

std::unique_ptr<ItemReport> amounts_layout(data::App& app) {
  auto r = std::make_unique<ItemReport>();
  r->layout.page_length = 57;
  Section& h = r->layout.header = Section({0, 0, 75, 28, 0, 75, 75});
  title_line(*r, h, app.SELJOB, "JOB COST AMOUNTS", 33, 68);
  name_line(app, h);
  h.text(6, 1, "ITEM").text(6, 7, "SUB").text(6, 12, "T").text(6, 16, "DESCRIPTION");
  h.text(6, 36, "UNIT").text(6, 46, "ACTUAL-COSTS").text(6, 67, "ESTIMATED");
  h.repeat(7, 1, 75, '=');
  r->layout.footer = Section({0, 0});

  r->item_line = item_line(*r, 2);
  Section& d = r->detail = Section({75});
  d.source(1, 7, num(3, 0), app.COS.SUB).source(1, 12, app.COS.TYPE);
  d.source(1, 16, app.COS.DESCR).source(1, 37, app.COS.UNIT);
  d.source(1, 46, signed_num(9, 2), app.COS.ACTAMT);
  d.source(1, 64, num(9, 2), app.COS.ESTAMT);

  Section& it = r->item_totals = Section({75, 0});
  it.text(1, 16, "* * *  ITEM TOTALS");
  r->item_actual = &it.computed(1, 45, signed_num(10, 2));
  r->item_estimated = &it.computed(1, 62, num(11, 2));
  Section& jt = r->job_totals = Section({75});
  jt.text(1, 16, "* * *  JOB TOTALS");
  r->job_actual = &jt.computed(1, 44, signed_num(11, 2));
  r->job_estimated = &jt.computed(1, 61, num(12, 2));
  return r;
}

}  // namespace

void QTYPRRPT(data::App& app) { print_quantities(app, false); }
void TYQPRT(data::App& app) { print_quantities(app, true); }
void PRCNTPRT(data::App& app) { print_percentages(app, false); }
void TPCPRT(data::App& app) { print_percentages(app, true); }

void AMTPRT(data::App& app) {
  auto r = amounts_layout(app);
  print_item_groups(app, *r, false, {}, [&] { return app.COS.ESTAMT; });
}

// The job cost listing: no item groups; each detail line carries its item.
void JCLSTPRT(data::App& app) {
  print::Layout layout;
  layout.page_length = 57;
  Section& h = layout.header = Section({0, 0, 78, 28, 0, 78, 78});
  h.text(3, 1, "Job No.").source(3, 9, app.SELJOB).text(3, 33, "JOB COST LISTING");
  Computed& date = h.computed(3, 71, picture::Picture::date());
  h.text(4, 1, "Name").source(4, 9, app.NAM.NAME);
  h.text(6, 1, "ITEM").text(6, 7, "SUB").text(6, 12, "TYPE").text(6, 19, "DESCRIPTION");
  h.text(6, 39, "UNIT").text(6, 53, "QUANTITY").text(6, 73, "AMOUNT");
  h.repeat(7, 1, 78, '=');
  layout.footer = Section({0, 0});

  Section opening, closing;
  Section detail({78});
  detail.source(1, 2, num(3, 0), app.COS.ITEM).source(1, 7, num(3, 0), app.COS.SUB);
  detail.source(1, 13, app.COS.TYPE).source(1, 19, app.COS.DESCR).source(1, 40, app.COS.UNIT);
  detail.source(1, 50, num(7, 3), app.COS.ESTQTY).source(1, 67, num(9, 2), app.COS.ESTAMT);
  Section job_total({0, 78, 0});
  job_total.text(2, 19, "* * *  JOB TOTAL");
  Computed& total = job_total.computed(2, 64, num(12, 2));

  total.store(0);
  ReportRun run(app, layout, date);
  JobCostReader reader(app, false);
  run_marked(run, reader,
             {opening, detail, closing, job_total, [&] { total.add(app.COS.ESTAMT); }});
  run.end();
}

}  // namespace reports
