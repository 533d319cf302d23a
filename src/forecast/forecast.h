#pragma once
// The cost forecast: what each job cost record, each cost type of a job and
// each job will cost at completion, in earned-value terms, from the estimate
// (BAC = COS:ESTAMT), the actual to date (AC = COS:ACTAMT) and the fraction
// completed (PC = COS:PRCENT).
//
// A figure that is not finite, whether read (a NULL reads as NaN, an
// infinity in a hand-damaged file) or computed (a zero divisor, an
// overflow), has no value: it is shown blank, never as a wrong number.
#include <optional>
#include <string>
#include <vector>

#include "data/records.h"

namespace forecast {

using Figure = std::optional<double>;

// The figures of one job cost record.
struct ItemFigures {
  Figure bac, ac, pc;
  Figure ev;   // earned value: BAC x PC, PC taken within 0..1
  Figure eac;  // estimate at completion
  Figure etc;  // cost to complete: EAC - AC
  Figure vac;  // variance at completion: BAC - EAC, negative when it will run over
  Figure cpi;  // cost performance: EV / AC, when AC > 0
  // In quantities, by the same rule on ESTQTY and ACTQTY; no totals (units differ).
  Figure est_qty, act_qty;
  Figure qeac, qvac;
  Figure est_unit_cost;  // ESTAMT / ESTQTY
  Figure act_unit_cost;  // ACTAMT / ACTQTY
};

ItemFigures item_figures(const data::CosRecord& cos);

// The estimate at completion from an estimate, an actual and the fraction
// completed: AC / PC while the item is under way (0 < PC < 1) with something
// spent (AC > 0); AC once it is done (PC >= 1) with something spent;
// otherwise, with nothing earned, nothing spent yet or a credit (AC <= 0),
// the larger of the estimate and the actual (an actual already over the
// estimate is a known overrun).
Figure at_completion(Figure estimate, Figure actual, Figure pc);

// Sums of a group of items (a cost type within a job, a job): each sum has no
// value when one of its members has none; the CPI of a total is the total's
// EV over the total's AC.
struct Totals {
  Figure bac = 0.0, ac = 0.0, ev = 0.0, eac = 0.0, etc = 0.0, vac = 0.0;
  Figure cpi() const;
  void add(const ItemFigures& item);
};

// One line of a forecast: a job cost record, or the total of a cost type
// within a job, or the total of a job.
struct Line {
  enum class Kind { Item, TypeTotal, JobTotal };
  Kind kind = Kind::Item;
  std::string job;  // without trailing blanks
  int item = 0, sub = 0;
  std::string type;         // E L M S; empty for a job total
  std::string name, descr;  // an item's
  std::string unit;
  ItemFigures figures;  // for a total: bac, ac, ev, eac, etc, vac and cpi only
  bool over() const { return figures.vac && *figures.vac < 0; }
};

// Where the lines of a forecast go, one at a time and in order, as soon as
// each is known. A line handed on is only lent: its texts are overwritten by
// the next line.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void line(const Line& l) = 0;
};

// The forecast of the job cost records given in key order: per job its items,
// then the total of each cost type it has (in E, L, M, S order, other types
// after them in the order met), then the job's total. Only the running totals
// of the open job are kept, never the lines: a forecast of any size costs the
// same memory.
class Forecaster {
 public:
  explicit Forecaster(LineSink& sink) : sink_(sink) {}
  void add(const data::CosRecord& cos);
  // Closes the last job (its totals). REQUIRES: not finished yet.
  void finish();

 private:
  void close_job();
  void total(Line::Kind kind, const std::string& type, const Totals& t);

  LineSink& sink_;
  bool open_ = false;
  std::string job_;  // the open job as its first item has it: its totals show that
  bool finished_ = false;
  std::vector<std::pair<std::string, Totals>> types_;
  Totals job_total_;
  Line item_;   // reused for every item: its texts keep their room
  Line total_;  // the same for the totals
};

// The whole forecast as a list of lines, for the few that need them together.
class Builder : private LineSink {
 public:
  void add(const data::CosRecord& cos) { forecaster_.add(cos); }
  std::vector<Line> finish();

 private:
  void line(const Line& l) override { lines_.push_back(l); }
  std::vector<Line> lines_;
  Forecaster forecaster_{*this};
};

}  // namespace forecast
