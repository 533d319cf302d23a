#include "forecast/forecast.h"

#include <algorithm>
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

int type_rank(const std::string& type) {
  static const std::string kOrder = "ELMS";
  const std::size_t at = type.size() == 1 ? kOrder.find(type[0]) : std::string::npos;
  return at == std::string::npos ? 4 : static_cast<int>(at);
}

}  // namespace

Figure at_completion(Figure estimate, Figure actual, Figure pc) {
  if (!all({actual, pc})) return std::nullopt;
  const double ac = *actual, p = *pc;
  if (p > 0 && p < 1 && ac != 0) return known(ac / p);
  if (p >= 1 && ac != 0) return ac;
  if (!estimate) return std::nullopt;
  return std::max(*estimate, ac);
}

ItemFigures item_figures(const data::CosRecord& cos) {
  ItemFigures f;
  f.bac = known(cos.ESTAMT);
  f.ac = known(cos.ACTAMT);
  f.pc = known(cos.PRCENT);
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

void Totals::add(const ItemFigures& item) {
  bac = plus(bac, item.bac);
  ac = plus(ac, item.ac);
  ev = plus(ev, item.ev);
  eac = plus(eac, item.eac);
  etc = plus(etc, item.etc);
  vac = plus(vac, item.vac);
}

namespace {

Line total_line(Line::Kind kind, const std::string& job, const std::string& type, const Totals& t) {
  Line l;
  l.kind = kind;
  l.job = job;
  l.type = type;
  l.figures.bac = t.bac;
  l.figures.ac = t.ac;
  l.figures.ev = t.ev;
  l.figures.eac = t.eac;
  l.figures.etc = t.etc;
  l.figures.vac = t.vac;
  l.figures.cpi = t.cpi();
  return l;
}

}  // namespace

void Builder::add(const data::CosRecord& cos) {
  const std::string job = cos.JOBNO.trimmed();
  if (open_ && files::compare_key_text(job, job_) != 0) close_job();
  if (!open_) {
    open_ = true;
    job_ = job;
  }
  Line l;
  l.kind = Line::Kind::Item;
  l.job = job;
  l.item = cos.ITEM;
  l.sub = cos.SUB;
  l.type = cos.TYPE.trimmed();
  l.name = cos.NAME.trimmed();
  l.descr = cos.DESCR.trimmed();
  l.unit = cos.UNIT.trimmed();
  l.figures = item_figures(cos);
  auto it = std::find_if(types_.begin(), types_.end(), [&](const auto& t) {
    return files::compare_key_text(t.first, l.type) == 0;
  });
  if (it == types_.end()) it = types_.insert(types_.end(), {l.type, Totals{}});
  it->second.add(l.figures);
  job_total_.add(l.figures);
  lines_.push_back(std::move(l));
}

void Builder::close_job() {
  std::stable_sort(types_.begin(), types_.end(), [](const auto& a, const auto& b) {
    return type_rank(a.first) < type_rank(b.first);
  });
  for (const auto& [type, totals] : types_)
    lines_.push_back(total_line(Line::Kind::TypeTotal, job_, type, totals));
  lines_.push_back(total_line(Line::Kind::JobTotal, job_, "", job_total_));
  types_.clear();
  job_total_ = Totals{};
  open_ = false;
}

std::vector<Line> Builder::finish() {
  if (open_) close_job();
  return std::move(lines_);
}

}  // namespace forecast
