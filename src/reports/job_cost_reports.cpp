// The six job cost reports: the job cost records of the job in SELJOB, with
// item groups and totals (quantities, percentages, amounts) or as a plain
// listing.
#include <memory>

#include "reports/report_run.h"
#include "procedures/procedures.h"

namespace reports {

namespace {

using picture::Picture;
using print::Computed;
using print::Section;

// A job cost report with item groups: the layout, its sections and the
// fields the run stores into.
struct ItemReport {
  ItemReport() { layout.footer = Section({0, 0}); }  // the page footer: two blank lines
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

// Where an item totals or job totals line puts its label and its two totals,
// each with its picture, and whether a blank line follows the line.
struct TotalsColumns {
  int label_column;
  const char* label;
  int actual;
  Picture actual_picture;
  int estimated;
  Picture estimated_picture;
  bool blank_line_after;
};

Section totals_line(int width, const TotalsColumns& c, Computed*& actual, Computed*& estimated) {
  Section s = c.blank_line_after ? Section({width, 0}) : Section({width});
  s.text(1, c.label_column, c.label);
  actual = &s.computed(1, c.actual, c.actual_picture);
  estimated = &s.computed(1, c.estimated, c.estimated_picture);
  return s;
}

// The body sections every item report has around its detail line.
void item_sections(ItemReport& r, int width, int item_column, const TotalsColumns& item_totals,
                   const TotalsColumns& job_totals) {
  r.item_line = item_line(r, item_column);
  r.item_totals = totals_line(width, item_totals, r.item_actual, r.item_estimated);
  r.job_totals = totals_line(width, job_totals, r.job_actual, r.job_estimated);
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
void title_line(ItemReport& r, Section& header, const cp437::FixedString<5>& job, const char* title,
                int title_column, int date_column) {
  header.text(3, 1, "Job No.").source(3, 9, job).text(3, title_column, title);
  r.date = &header.computed(3, date_column, Picture::date());
}

void name_line(data::App& app, Section& header) {
  header.text(4, 1, "Name").source(4, 9, app.NAM.NAME);
}

void owner_line(data::App& app, Section& header) {
  header.text(5, 1, "Owner").source(5, 9, app.NAM.OWNER);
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

// Where the detail line of a by-quantities report puts its fields. The two
// reports also differ in the pictures of the estimated figures.
struct QuantityColumns {
  int sub, type, descr, unit, quantity, actual_unit, actual_amount;
  int estimated_unit;
  Picture estimated_unit_picture;
  int estimated_total;
  Picture estimated_total_picture;
};

Section quantity_detail(data::App& app, int width, const QuantityColumns& c, QuantityFields& q) {
  const data::CosRecord& cos = app.COS;
  Section d({width});
  d.source(1, c.sub, num(3, 0), cos.SUB).source(1, c.type, cos.TYPE);
  d.source(1, c.descr, cos.DESCR).source(1, c.unit, cos.UNIT);
  d.source(1, c.quantity, signed_num(7, 3), cos.ACTQTY);
  q.actual_unit = &d.computed(1, c.actual_unit, signed_num(8, 3));
  d.source(1, c.actual_amount, signed_num(9, 2), cos.ACTAMT);
  q.estimated_unit = &d.computed(1, c.estimated_unit, c.estimated_unit_picture);
  q.estimated_total = &d.computed(1, c.estimated_total, c.estimated_total_picture);
  return d;
}

std::unique_ptr<ItemReport> quantities_layout(data::App& app, QuantityFields& q) {
  auto r = std::make_unique<ItemReport>();
  r->layout.page_length = 56;
  Section& h = r->layout.header = Section({0, 0, 105, 28, 33, 105, 105, 105});
  title_line(*r, h, app.NAM.JOBNO, "JOB COST BY QUANTITIES", 46, 98);
  name_line(app, h);
  owner_line(app, h);
  h.text(6, 38, "-------------- ACTUAL --------------").text(6, 78, "--------- ESTIMATED --------");
  h.text(7, 1, "ITM").text(7, 5, "SUB").text(7, 9, "T").text(7, 12, "DESCRIPTION");
  h.text(7, 31, "UN").text(7, 38, "QUANTITY").text(7, 51, "UNIT-COST").text(7, 64, "TOTAL-COST");
  h.text(7, 82, "UNIT-COST").text(7, 96, "TOTAL-COST");
  h.repeat(8, 1, 105, '=');

  // SUB, T, DESCRIPTION, UN, QUANTITY, UNIT-COST, TOTAL-COST; estimated UNIT-COST, TOTAL-COST
  r->detail =
      quantity_detail(app, 105, {5, 9, 12, 31, 35, 48, 62, 78, num(9, 3), 92, num(11, 2)}, q);
  item_sections(*r, 105, 1, {12, "* * *  ITEM TOTALS", 61, signed_num(10, 2), 92, num(11, 2), true},
                {12, "* * *  JOB TOTALS", 60, signed_num(11, 2), 91, num(12, 2), false});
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

  r->detail =
      quantity_detail(app, 104, {6, 10, 13, 33, 37, 50, 64, 79, num(9, 2), 92, num(10, 2)}, q);
  item_sections(*r, 104, 2, {13, "* * *  ITEM TOTAL", 63, signed_num(10, 2), 91, num(11, 2), true},
                {13, "* * *  JOB TOTAL", 62, signed_num(11, 2), 90, num(12, 2), true});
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

// Where the detail line of a by-percentages report puts its fields; the
// estimated earned is signed in the report by type only.
struct PercentColumns {
  int sub, type, descr, unit, percent, actual_amount, earned;
  Picture earned_picture;
};

Section percent_detail(data::App& app, int width, const PercentColumns& c, Computed*& earned) {
  const data::CosRecord& cos = app.COS;
  Section d({width});
  d.source(1, c.sub, num(3, 0), cos.SUB).source(1, c.type, cos.TYPE);
  d.source(1, c.descr, cos.DESCR).source(1, c.unit, cos.UNIT);
  d.source(1, c.percent, num(1, 3), cos.PRCENT);
  d.source(1, c.actual_amount, signed_num(9, 2), cos.ACTAMT);
  earned = &d.computed(1, c.earned, c.earned_picture);
  return d;
}

std::unique_ptr<ItemReport> percentages_layout(data::App& app, Computed*& earned) {
  auto r = std::make_unique<ItemReport>();
  r->layout.page_length = 56;
  Section& h = r->layout.header = Section({0, 0, 78, 28, 33, 0, 78, 78});
  title_line(*r, h, app.SELJOB, "JOB COSTS BY PERCENTAGES", 29, 71);
  name_line(app, h);
  owner_line(app, h);
  h.text(7, 1, "ITEM").text(7, 7, "SUB").text(7, 12, "T").text(7, 15, "DESCRIPTION");
  h.text(7, 34, "UNIT").text(7, 41, "PERCENT").text(7, 53, "TOTAL-COST").text(7, 70, "ESTIMATED");
  h.repeat(8, 1, 78, '=');

  // SUB, T, DESCRIPTION, UNIT, PERCENT, TOTAL-COST, ESTIMATED
  r->detail = percent_detail(app, 78, {7, 12, 15, 35, 43, 51, 67, num(9, 2)}, earned);
  item_sections(*r, 78, 2, {15, "* * *  ITEM TOTALS", 50, signed_num(10, 2), 66, num(10, 2), true},
                {15, "* * *  JOB TOTALS", 49, signed_num(11, 2), 65, num(11, 2), false});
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

  // The body lines are one character wider than the header.
  r->detail = percent_detail(app, 79, {7, 12, 16, 36, 44, 52, 67, signed_num(9, 2)}, earned);
  item_sections(*r, 79, 2,
                {16, "* * *  ITEM TOTALS", 51, signed_num(10, 2), 67, signed_num(9, 2), true},
                {16, "* * *  JOB TOTALS", 50, signed_num(11, 2), 66, signed_num(10, 2), true});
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

  const data::CosRecord& cos = app.COS;
  Section& d = r->detail = Section({75});
  d.source(1, 7, num(3, 0), cos.SUB).source(1, 12, cos.TYPE);
  d.source(1, 16, cos.DESCR).source(1, 37, cos.UNIT);
  d.source(1, 46, signed_num(9, 2), cos.ACTAMT);
  d.source(1, 64, num(9, 2), cos.ESTAMT);
  item_sections(*r, 75, 2, {16, "* * *  ITEM TOTALS", 45, signed_num(10, 2), 62, num(11, 2), true},
                {16, "* * *  JOB TOTALS", 44, signed_num(11, 2), 61, num(12, 2), false});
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
  Computed& date = h.computed(3, 71, Picture::date());
  name_line(app, h);
  h.text(6, 1, "ITEM").text(6, 7, "SUB").text(6, 12, "TYPE").text(6, 19, "DESCRIPTION");
  h.text(6, 39, "UNIT").text(6, 53, "QUANTITY").text(6, 73, "AMOUNT");
  h.repeat(7, 1, 78, '=');
  layout.footer = Section({0, 0});

  const data::CosRecord& cos = app.COS;
  Section opening, closing;
  Section detail({78});
  detail.source(1, 2, num(3, 0), cos.ITEM).source(1, 7, num(3, 0), cos.SUB);
  detail.source(1, 13, cos.TYPE).source(1, 19, cos.DESCR).source(1, 40, cos.UNIT);
  detail.source(1, 50, num(7, 3), cos.ESTQTY).source(1, 67, num(9, 2), cos.ESTAMT);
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
