// The three listings of a whole file: the job names, and the pending
// transactions grouped by job or by reference.
#include "reports/report_run.h"
#include "procedures/procedures.h"

namespace reports {

using print::Computed;
using print::Section;

// The records of JOBNAMES print one line each in NAMKY order. The detail line is bound to the NAM
// buffer, so each read-ahead changes what the next print shows.
void NAMLST(data::App& app) {
  print::Layout layout;
  layout.page_length = 58;
  // Each number is the last column its line fills: OWNER starts at column 39 and ends at 43, and
  // the rule of 77 signs from column 2 ends at 78.
  Section& h = layout.header = Section({0, 0, 78, 0, 43, 78});
  h.text(3, 33, "JOB NAME LISTING");
  Computed& date = h.computed(3, 71, picture::Picture::date());
  h.text(5, 2, "NO.").text(5, 13, "NAME").text(5, 39, "OWNER");
  h.repeat(6, 2, 77, '=');
  layout.footer = Section({0, 0});

  // These stay empty because the listing has no marks or totals, but run_marked takes references
  // to all of them, so they must exist until the run is over.
  Section opening, closing, final_mark;
  Section detail({63});
  detail.source(1, 2, app.NAM.JOBNO).source(1, 13, app.NAM.NAME).source(1, 39, app.NAM.OWNER);

  ReportRun run(app, layout, date);
  FileReader reader(app, app.JOBNAMES, data::NAMKY);
  run_marked(run, reader, {opening, detail, closing, final_mark, {}});
  run.end();
}

namespace {

// The sections of a transaction listing; the two differ in layout, key and
// group value only.
struct TransactionListing {
  print::Layout layout;
  Computed* date = nullptr;
  Section group_line;
  Section detail;
  Section group_total;
  Section grand_total;
  // Both amounts are set through total_line and must be set before print_transactions, which
  // dereferences them unchecked.
  Computed* group_amount = nullptr;
  Computed* grand_amount = nullptr;
};

// A total line of a transaction listing (the line, then a blank line): its
// label and the total amount, each at its column.
Section total_line(int width, int label_column, const char* label, int amount_column,
                   const picture::Picture& amount_picture, Computed*& amount) {
  Section s({width, 0});
  s.text(1, label_column, label);
  amount = &s.computed(1, amount_column, amount_picture);
  return s;
}

// `current` is the live field in the TRN buffer and `remembered` the copy made when a group opens.
// The key must bring equal group values together: values A, A, B give two groups, but A, B, A
// would give three, with A totalled twice in parts.
template <class GroupValue>
void print_transactions(data::App& app, TransactionListing& t, int key, GroupValue& remembered,
                        const GroupValue& current) {
  // Cleared once per run, before the first read, so a file without records still prints a grand
  // total of 0.
  t.grand_amount->store(0);
  ReportRun run(app, t.layout, *t.date);
  FileReader reader(app, app.JOBTRANS, key);
  GroupedReport grouped{
      t.group_line,
      t.detail,
      t.group_total,
      t.grand_total,
      [&] {
        // run_grouped calls this before it prints the group line, which shows the remembered
        // value.
        remembered = current;
        t.group_amount->store(0);
      },
      [&] { return current == remembered; },
      [&] {
        // Runs before the next read-ahead overwrites TAMT. Amounts of 100.00 and -25.50 in one
        // group leave 74.50 in its total.
        t.group_amount->add(app.TRN.TAMT);
        t.grand_amount->add(app.TRN.TAMT);
      },
  };
  run_grouped(run, reader, grouped);
  run.end();
}

}  // namespace

void TRNLST(data::App& app) {
  TransactionListing t;
  t.layout.page_length = 57;
  Section& h = t.layout.header = Section({0, 0, 79, 0, 11, 79, 79});
  h.text(3, 31, "TRANSACTIONS BY JOB");
  t.date = &h.computed(3, 72, picture::Picture::date());
  h.text(5, 1, "NO.").text(5, 8, "NAME");
  h.text(6, 8, "ITM").text(6, 12, "SUB").text(6, 16, "T").text(6, 19, "DESCRIPTION");
  h.text(6, 38, "UN").text(6, 41, "REFERENCE").text(6, 53, "PCNT").text(6, 60, "QUANTITY");
  h.text(6, 74, "AMOUNT");
  h.repeat(7, 1, 79, '=');
  t.layout.footer = Section({0, 0});

  cp437::FixedString<5> job;  // the remembered job number
  t.group_line = Section({27});
  // The name comes straight from the buffer, so it is that of the group's first record.
  t.group_line.source(1, 1, job).source(1, 8, app.TRN.TNAME);
  Section& d = t.detail = Section({80});
  d.source(1, 8, num(3, 0), app.TRN.TITEM).source(1, 12, num(3, 0), app.TRN.TSUB);
  d.source(1, 16, app.TRN.TTYPE).source(1, 19, app.TRN.TDESC).source(1, 38, app.TRN.TUNIT);
  d.source(1, 41, app.TRN.TREF).source(1, 52, num(1, 3), app.TRN.TPCNT);
  d.source(1, 58, signed_num(6, 3), app.TRN.TQTY).source(1, 70, signed_num(7, 2), app.TRN.TAMT);
  // The amounts end in one column: 7 digits, point, 2 decimals and sign take 11 places from column
  // 70, the group total 13 from 68 and the grand total 15 from 66, all ending at 80.
  t.group_total = total_line(80, 52, "* * *  TOTAL", 68, signed_num(9, 2), t.group_amount);
  t.grand_total =
      total_line(80, 19, "* * *  TOTAL TRANSACTIONS", 66, signed_num(11, 2), t.grand_amount);

  print_transactions(app, t, data::TRNDX, job, app.TRN.TJOBNO);
}

void TRANREFLST(data::App& app) {
  TransactionListing t;
  t.layout.page_length = 57;
  Section& h = t.layout.header = Section({0, 0, 78, 0, 9, 78, 78});
  h.text(3, 28, "TRANSACTIONS BY REFERENCE");
  t.date = &h.computed(3, 71, picture::Picture::date());
  h.text(5, 1, "REFERENCE");
  h.text(6, 6, "NO.").text(6, 12, "ITEM").text(6, 18, "SUB").text(6, 23, "T");
  h.text(6, 26, "DESCRIPTION").text(6, 46, "UN").text(6, 51, "PCENT").text(6, 59, "QUANTITY");
  h.text(6, 73, "AMOUNT");
  h.repeat(7, 1, 78, '=');
  t.layout.footer = Section({0, 0});

  cp437::FixedString<10> reference;  // the remembered reference
  t.group_line = Section({10});
  t.group_line.source(1, 1, reference);
  Section& d = t.detail = Section({79});
  d.source(1, 6, app.TRN.TJOBNO).source(1, 13, num(3, 0), app.TRN.TITEM);
  d.source(1, 18, num(3, 0), app.TRN.TSUB).source(1, 23, app.TRN.TTYPE);
  d.source(1, 26, app.TRN.TDESC).source(1, 46, app.TRN.TUNIT);
  d.source(1, 51, num(1, 3), app.TRN.TPCNT).source(1, 57, signed_num(6, 3), app.TRN.TQTY);
  d.source(1, 69, signed_num(7, 2), app.TRN.TAMT);
  // Here the amounts end at column 79: 11 places from 69, 14 from 66 and 15 from 65.
  t.group_total = total_line(79, 51, "* * *  TOTAL", 66, signed_num(10, 2), t.group_amount);
  t.grand_total =
      total_line(79, 26, "* * *  TRANSACTION TOTALS", 65, signed_num(11, 2), t.grand_amount);

  print_transactions(app, t, data::REFKY, reference, app.TRN.TREF);
}

}  // namespace reports
