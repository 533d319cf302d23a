#pragma once
// The forecast as one self-contained HTML page: per job a table of its items
// and totals (the columns of the terminal table) and a bar chart drawn as
// inline SVG. The page loads nothing and runs no script; it prints one job
// per page.
//
// The chart of a job has a group for each cost type of the job and one for
// the job as a whole, each of three bars side by side: the estimate (BAC),
// the actual to date (AC) and the estimate at completion (EAC). The bars
// stand on one baseline, in whole pixels, and the largest figure of the
// chart is the full height; a figure without a value has no bar ("n/a"), a
// negative one a bar of height 0. A group that will run over (VAC < 0) has
// its EAC bar in the over colour and a marker above it.
#include <string>
#include <vector>

#include "forecast/chunked.h"
#include "forecast/forecast.h"

namespace forecast {

// Writes the page's head at once, each job's table rows as its lines come,
// and the job's chart after its total.
class HtmlPage : public LineSink {
 public:
  HtmlPage(Chunked& out, const std::string& title);
  void line(const Line& l) override;
  // Closes a job left open and the page. REQUIRES: not finished yet
  void finish();

 private:
  void close_job();

  Chunked& out_;
  bool any_ = false;       // a line has come
  bool job_open_ = false;  // its section and table begun
  bool finished_ = false;
  std::vector<Line> groups_;  // the open job's totals, for its chart
};

std::string html_page(const std::vector<Line>& lines, const std::string& title);

// The chart geometry in CSS pixels, and the bar fills: a screenshot of the
// page finds each bar by its fill and its width.
namespace chart {
constexpr int kFullHeight = 200;  // the bar of the chart's largest figure
constexpr int kBarWidth = 24;
constexpr int kBarGap = 4;     // between the bars of a group
constexpr int kGroupGap = 32;  // between groups
constexpr int kSwatch = 12;    // a legend's colour square, smaller than a bar
constexpr const char* kEstimateFill = "#4477aa";
constexpr const char* kActualFill = "#ddaa33";
constexpr const char* kAtCompletionFill = "#228833";
constexpr const char* kOverFill = "#cc3311";  // the EAC bar of a group that runs over

// round(figure / max x kFullHeight), 0 for a figure at or below 0 and for a
// chart whose largest figure is not above 0.
int bar_height(double figure, double max);
}  // namespace chart

// Text with &, <, >, " and ' written as character references.
std::string html_escaped(const std::string& text);

}  // namespace forecast
