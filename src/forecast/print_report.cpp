/*
 * Prints forecast lines as a paged report of fixed columns. PrintedForecast hands each line to its
 * Run, which fills the text slots of the Body and then has the frame print the section built on
 * them, so filling must come before printing. Totals are summed here from the rounded item figures
 * and not taken from the total lines, which means that a job's items must come before its totals.
 * finish() ends the last page and is called once.
 */
#include "forecast/print_report.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

namespace forecast {

namespace {

using picture::Picture;
using print::Section;

const Picture kAmount = Picture::numeric(7, 2, true);  // 11 columns: 9999999.99-
const Picture kNumber = Picture::numeric(3, 0);
// The columns are 12 apart and an amount takes 11, which leaves a blank between them. The last
// amount ends at 77, just before the mark at 78.
constexpr int kColumns[] = {31, 43, 55, 67};  // estimate, actual, at completion, variance

// A text field of the report that the run fills before each line it prints.
template <std::size_t N>
struct Slot {
  std::array<char, N> bytes;
  // Blanks first, then the text from the left: "12" in five bytes becomes "12" and three blanks.
  // Longer text is cut at N, and no NUL is added.
  void set(std::string_view s) {
    bytes.fill(' ');
    std::memcpy(bytes.data(), s.data(), std::min(s.size(), N));
  }
  std::string_view view() const { return {bytes.data(), N}; }
  const char* data() const { return bytes.data(); }
  std::size_t size() const { return N; }
};

// The four figures of a line, as printed, and their sums over a group of
// printed lines.
struct Printed {
  std::array<Figure, 4> figures;

  // Rounds before anything is summed, so that a total agrees with the column above it: three items
  // of 0.333 print as 0.33 each and total 0.99.
  static Printed of(const ItemFigures& f) {
    Printed p{{f.bac, f.ac, f.eac, f.vac}};
    for (Figure& x : p.figures)
      if (x) x = picture::round_to(kAmount, *x);
    return p;
  }
  // A missing figure empties that sum for good, as later values find nothing to add to. A sum must
  // therefore start from zeros; a default Printed holds four empty figures and would stay empty.
  void add(const Printed& item) {
    for (std::size_t i = 0; i < 4; ++i)
      figures[i] =
          figures[i] && item.figures[i] ? Figure(*figures[i] + *item.figures[i]) : std::nullopt;
  }
};

struct Body {
  // Binds the sections to the slots once; from then on only the text in the slots changes from
  // line to line.
  Body() {
    job_line = Section({78});
    job_line.text(1, 2, "Job No.").source(1, 10, job);
    detail = Section({78});
    detail.source(1, 2, item).source(1, 6, sub).source(1, 10, type).source(1, 12, descr);
    total = Section({78});
    total.source(1, 4, label);
    // The second, empty line of this section is the blank line after a job.
    job_total = Section({78, 0});
    job_total.source(1, 4, label);
    for (std::size_t i = 0; i < 4; ++i) {
      detail.source(1, kColumns[i], amounts[i]);
      total.source(1, kColumns[i], amounts[i]);
      job_total.source(1, kColumns[i], amounts[i]);
    }
    detail.source(1, 78, mark);
    total.source(1, 78, mark);
    job_total.source(1, 78, mark);
  }

  void fill(const Printed& p) {
    for (std::size_t i = 0; i < 4; ++i)
      amounts[i].set(p.figures[i] ? picture::format(kAmount, *p.figures[i]) : "");
    // Figure 3 is the variance, tested as rounded: -0.004 prints as zero and gets no asterisk.
    mark.set(p.figures[3] && *p.figures[3] < 0 ? "*" : "");
  }

  Slot<5> job;
  Slot<3> item, sub;
  Slot<1> type;
  Slot<18> descr;
  Slot<20> label;
  std::array<Slot<11>, 4> amounts;
  Slot<1> mark;
  Section job_line, detail, total, job_total;
};

print::Layout layout(print::Computed*& date) {
  print::Layout l;
  l.page_length = 58;
  l.header = Section({0, 0, 78, 0, 78, 78});
  l.header.text(3, 33, "COST FORECAST");
  date = &l.header.computed(3, 71, Picture::date());
  // The headings end over the figures' last digit.
  l.header.text(5, 2, "ITEM SUB T DESCRIPTION").text(5, 33, "ESTIMATE").text(5, 47, "ACTUAL");
  l.header.text(5, 57, "FORECAST").text(5, 69, "VARIANCE");
  l.header.repeat(6, 2, 77, '=');
  l.footer = Section({0, 0});
  return l;
}

}  // namespace

// The layout with its fields, the frame, and the sums of the open job as
// printed.
struct PrintedForecast::Run {
  Run(print::Output& out, const print::Date& today) : l(layout(date)), frame(l, out) {
    // The date must be in place before frame.start(), which sends out the first header.
    date->store_date(today);
    out.send("\r");  // as each of the nine reports begins; outside the layout, no line
    frame.start();
  }

  void item(const Line& line);
  void type_total(const Line& line);
  void job_total(const Line& line);

  // The order of these members matters. layout(date) sets this pointer while l is being
  // initialized, so date has to be declared before l, or its nullptr would overwrite the result;
  // frame is built on l and has to follow it.
  print::Computed* date = nullptr;
  const print::Layout l;
  Body body;
  print::Frame frame;
  std::vector<std::pair<std::string, Printed>> types;
  Printed job_sum{{0.0, 0.0, 0.0, 0.0}};
  bool job_open = false;
  bool finished = false;
};

void PrintedForecast::Run::item(const Line& line) {
  const Printed p = Printed::of(line.figures);
  body.item.set(picture::format(kNumber, line.item));
  body.sub.set(picture::format(kNumber, line.sub));
  body.type.set(line.type);
  body.descr.set(line.descr);
  body.fill(p);
  frame.print(body.detail);
  // The types are kept in order of first appearance and searched one by one; a new one starts from
  // zeros so that add() can work.
  auto it =
      std::find_if(types.begin(), types.end(), [&](const auto& t) { return t.first == line.type; });
  if (it == types.end()) it = types.insert(types.end(), {line.type, {{0.0, 0.0, 0.0, 0.0}}});
  it->second.add(p);
  job_sum.add(p);
}

void PrintedForecast::Run::type_total(const Line& line) {
  auto it =
      std::find_if(types.begin(), types.end(), [&](const auto& t) { return t.first == line.type; });
  body.label.set("Total of type " + line.type);
  // A type for which no item was printed in this job has blank figures.
  body.fill(it == types.end() ? Printed{} : it->second);
  frame.print(body.total);
}

void PrintedForecast::Run::job_total(const Line& line) {
  // The label slot holds 20 characters, so 7 are left for the job number after "Total of job ".
  body.label.set("Total of job " + line.job);
  body.fill(job_sum);
  frame.print(body.job_total);
  // Reset only after printing, so that the next job starts with empty sums and its own heading.
  types.clear();
  job_sum = Printed{{0.0, 0.0, 0.0, 0.0}};
  job_open = false;
}

PrintedForecast::PrintedForecast(print::Output& out, const print::Date& today)
    : run_(std::make_unique<Run>(out, today)) {}

// Defined here, where Run is complete, as the unique_ptr needs the full type to delete it.
PrintedForecast::~PrintedForecast() = default;

void PrintedForecast::line(const Line& line) {
  Run& r = *run_;
  assert(!r.finished);
  // The first line after a job total prints the job heading; a change of job number alone does
  // not.
  if (!r.job_open) {
    r.body.job.set(line.job);
    r.frame.print(r.body.job_line);
    r.job_open = true;
  }
  switch (line.kind) {
    case Line::Kind::Item:
      r.item(line);
      break;
    case Line::Kind::TypeTotal:
      r.type_total(line);
      break;
    case Line::Kind::JobTotal:
      r.job_total(line);
      break;
  }
}

void PrintedForecast::finish() {
  assert(!run_->finished);
  run_->frame.finish();
  run_->finished = true;
}

void print_report(const std::vector<Line>& lines, print::Output& out, const print::Date& today) {
  PrintedForecast report(out, today);
  for (const Line& line : lines) report.line(line);
  report.finish();
}

}  // namespace forecast
