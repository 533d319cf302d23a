/*
 * Turns job cost records into forecast lines. A record's figures are computed as optional values,
 * where a missing operand leaves the result missing too, then added to the running totals of its
 * cost type and its job before its line goes to the sink. A record with a different job number
 * first closes the open job, so a job's records must arrive together. finish() must follow the
 * last record, or that job's totals are not sent.
 */
#include "forecast/forecast.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "platform/files/key_text.h"

namespace forecast {

namespace {

Figure known(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

bool all(std::initializer_list<Figure> figures) {
  return std::all_of(figures.begin(), figures.end(), [](const Figure& f) { return f.has_value(); });
}

// a op b, no value when either has none or the result is not finite.
template <class Op>
Figure combine(Figure a, Figure b, Op op) {
  if (!a || !b) return std::nullopt;
  return known(op(*a, *b));
}

Figure minus(Figure a, Figure b) {
  return combine(a, b, [](double x, double y) { return x - y; });
}
Figure plus(Figure a, Figure b) {
  return combine(a, b, [](double x, double y) { return x + y; });
}
// a / b where b is not 0.
Figure over(Figure a, Figure b) {
  if (!b || *b == 0) return std::nullopt;
  return combine(a, b, [](double x, double y) { return x / y; });
}

// E, L, M and S rank 0 to 3 and any other text, empty or longer ones included, ranks 4. Those
// equal ranks rely on the stable sort in close_job() to stay in the order met.
int type_rank(const std::string& type) {
  static const std::string kOrder = "ELMS";
  const std::size_t at = type.size() == 1 ? kOrder.find(type[0]) : std::string::npos;
  return at == std::string::npos ? 4 : static_cast<int>(at);
}

}  // namespace

// With an estimate of 1000 and an actual of 600, a fraction of 0.5 gives 1200, 1 gives 600 and 0
// gives 1000. The estimate is needed only by the last rule, so an item without one can still have
// a forecast.
Figure at_completion(Figure estimate, Figure actual, Figure pc) {
  if (!all({actual, pc})) return std::nullopt;
  const double ac = *actual, p = *pc;
  // Performance is measured by a positive cost only: a credit (a negative
  // actual) forecasts as nothing spent does, never below the estimate.
  if (p > 0 && p < 1 && ac > 0) return known(ac / p);
  if (p >= 1 && ac > 0) return ac;
  if (!estimate) return std::nullopt;
  return std::max(*estimate, ac);
}

ItemFigures item_figures(const data::CosRecord& cos) {
  ItemFigures f;
  f.bac = known(cos.ESTAMT);
  f.ac = known(cos.ACTAMT);
  f.pc = known(cos.PRCENT);
  // A fraction of 1.2 on an estimate of 1000 earns 1000, not 1200; f.pc itself keeps 1.2.
  if (f.bac && f.pc) f.ev = known(*f.bac * std::clamp(*f.pc, 0.0, 1.0));
  f.eac = at_completion(f.bac, f.ac, f.pc);
  f.etc = minus(f.eac, f.ac);
  f.vac = minus(f.bac, f.eac);
  if (f.ac && *f.ac > 0) f.cpi = over(f.ev, f.ac);
  f.est_qty = known(cos.ESTQTY);
  f.act_qty = known(cos.ACTQTY);
  f.qeac = at_completion(f.est_qty, f.act_qty, f.pc);
  f.qvac = minus(f.est_qty, f.qeac);
  f.est_unit_cost = over(f.bac, f.est_qty);
  f.act_unit_cost = over(f.ac, f.act_qty);
  return f;
}

Figure Totals::cpi() const {
  if (!ac || *ac <= 0) return std::nullopt;
  return over(ev, ac);
}

// A sum that has lost its value stays without one until the totals are replaced, while the other
// sums carry on.
void Totals::add(const ItemFigures& item) {
  bac = plus(bac, item.bac);
  ac = plus(ac, item.ac);
  ev = plus(ev, item.ev);
  eac = plus(eac, item.eac);
  etc = plus(etc, item.etc);
  vac = plus(vac, item.vac);
}

namespace {

// The text of a record's field without its trailing blanks, in place.
template <std::size_t N>
std::string_view trimmed(const cp437::FixedString<N>& text) {
  std::string_view v = text.view();
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return v;
}

}  // namespace

void Forecaster::add(const data::CosRecord& cos) {
  assert(!finished_);
  const std::string_view job = trimmed(cos.JOBNO);
  if (open_ && files::compare_key_text(job, job_) != 0) close_job();
  if (!open_) {
    open_ = true;
    job_.assign(job);
  }
  item_.job.assign(job);
  item_.item = cos.ITEM;
  item_.sub = cos.SUB;
  item_.type.assign(trimmed(cos.TYPE));
  item_.name.assign(trimmed(cos.NAME));
  item_.descr.assign(trimmed(cos.DESCR));
  item_.unit.assign(trimmed(cos.UNIT));
  item_.figures = item_figures(cos);
  auto it = std::find_if(types_.begin(), types_.end(), [&](const auto& t) {
    return files::compare_key_text(t.first, item_.type) == 0;
  });
  // Appending keeps the types in the order met, which the later sort preserves among equal ranks.
  if (it == types_.end()) it = types_.insert(types_.end(), {item_.type, Totals{}});
  it->second.add(item_.figures);
  job_total_.add(item_.figures);
  sink_.line(item_);
}

void Forecaster::total(Line::Kind kind, const std::string& type, const Totals& t) {
  total_.kind = kind;
  total_.job = job_;
  total_.type = type;
  // Clears everything first, so that the figures a total doesn't have, such as quantities and unit
  // costs, stay without a value.
  total_.figures = ItemFigures{};
  total_.figures.bac = t.bac;
  total_.figures.ac = t.ac;
  total_.figures.ev = t.ev;
  total_.figures.eac = t.eac;
  total_.figures.etc = t.etc;
  total_.figures.vac = t.vac;
  total_.figures.cpi = t.cpi();
  sink_.line(total_);
}

// Must run before job_ takes the next job's number, because total() labels its lines from job_.
void Forecaster::close_job() {
  std::stable_sort(types_.begin(), types_.end(), [](const auto& a, const auto& b) {
    return type_rank(a.first) < type_rank(b.first);
  });
  for (const auto& [type, totals] : types_) total(Line::Kind::TypeTotal, type, totals);
  total(Line::Kind::JobTotal, "", job_total_);
  types_.clear();
  job_total_ = Totals{};
  open_ = false;
}

void Forecaster::finish() {
  assert(!finished_);
  if (open_) close_job();
  finished_ = true;
}

std::vector<Line> Builder::finish() {
  // Closing the last job appends its totals to lines_ through line(), so this comes before the
  // move.
  forecaster_.finish();
  return std::move(lines_);
}

}  // namespace forecast
