#include "forecast/html_page.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <span>

namespace forecast {

namespace chart {

int bar_height(double figure, double max) {
  if (!(figure > 0) || !(max > 0)) return 0;
  const long h = std::lround(std::min(figure / max, 1.0) * kFullHeight);
  assert(h >= 0 && h <= kFullHeight);
  return static_cast<int>(h);
}

}  // namespace chart

std::string html_escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

using namespace chart;

constexpr const char* kOverMark = "\u25B2 over";

// The page's style: on screen and on paper, one job to a printed page.
constexpr const char* kStyle = R"(
body { font: 13px sans-serif; color: #111; background: #fff; margin: 8px; }
h1 { font-size: 20px; margin: 0 0 4px; }
h2 { font-size: 16px; margin: 18px 0 6px; }
p.note { margin: 4px 0; color: #444; }
table.forecast { border-collapse: collapse; font-variant-numeric: tabular-nums; }
table.forecast th, table.forecast td { padding: 2px 6px; border-bottom: 1px solid #ddd; white-space: nowrap; }
table.forecast th { text-align: left; border-bottom: 2px solid #555; }
table.forecast td.n, table.forecast th.n { text-align: right; }
tr.type-total td { font-style: italic; }
tr.job-total td { font-weight: bold; border-top: 1px solid #555; }
tr.over td { background: #fbe3dd; }
td.mark { color: #a01800; font-weight: bold; }
svg.chart { display: block; margin-top: 8px; }
svg.chart text { font: 11px sans-serif; fill: #222; }
svg.chart text.over { fill: #a01800; font-weight: bold; }
svg.chart text.na { fill: #666; }
@page { size: A4 landscape; margin: 12mm; }
@media print {
  body { margin: 0; }
  section.job { break-after: page; page-break-after: always; }
  section.job:last-of-type { break-after: auto; page-break-after: auto; }
  table.forecast, svg.chart { break-inside: avoid; page-break-inside: avoid; }
  svg.chart { max-width: 100%; height: auto; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)";

// A figure with `decimals` places, empty without a value.
std::string number(Figure f, int decimals) {
  if (!f) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, *f);
  return text;
}

std::string cell(const std::string& text, const char* cls = nullptr) {
  std::string out = cls ? std::string("<td class=\"") + cls + "\">" : std::string("<td>");
  return out + text + "</td>";
}

std::string table_row(const Line& l) {
  const ItemFigures& f = l.figures;
  std::string cls = l.kind == Line::Kind::Item        ? "item"
                    : l.kind == Line::Kind::TypeTotal ? "type-total"
                                                      : "job-total";
  if (l.over()) cls += " over";
  std::string row = "<tr class=\"" + cls + "\">" + cell(html_escaped(l.job));
  switch (l.kind) {
    case Line::Kind::Item:
      row += cell(std::to_string(l.item), "n") + cell(std::to_string(l.sub), "n") +
             cell(html_escaped(l.type)) + cell(html_escaped(l.descr));
      break;
    case Line::Kind::TypeTotal:
      row += "<td colspan=\"4\">total of type " + html_escaped(l.type) + "</td>";
      break;
    case Line::Kind::JobTotal:
      row += "<td colspan=\"4\">total of the job</td>";
      break;
  }
  row += cell(number(f.bac, 2), "n") + cell(number(f.ac, 2), "n");
  row += cell(l.kind == Line::Kind::Item ? number(f.pc, 3) : "", "n");
  row += cell(number(f.ev, 2), "n") + cell(number(f.eac, 2), "n") + cell(number(f.etc, 2), "n") +
         cell(number(f.vac, 2), "n") + cell(number(f.cpi, 2), "n");
  row += cell(l.over() ? kOverMark : "", "mark");
  return row + "</tr>\n";
}

std::string job_table(std::span<const Line> job) {
  std::string out =
      "<table class=\"forecast\">\n<thead><tr><th>JOB</th><th class=\"n\">ITEM</th>"
      "<th class=\"n\">SUB</th><th>T</th><th>DESCRIPTION</th><th class=\"n\">ESTIMATE</th>"
      "<th class=\"n\">ACTUAL</th><th class=\"n\">DONE</th><th class=\"n\">EARNED</th>"
      "<th class=\"n\">AT COMPLETION</th><th class=\"n\">TO COMPLETE</th>"
      "<th class=\"n\">VARIANCE</th><th class=\"n\">CPI</th><th></th></tr></thead>\n<tbody>\n";
  for (const Line& l : job) out += table_row(l);
  return out + "</tbody>\n</table>\n";
}

// --- the chart ---

constexpr int kLeft = 80;  // room for the amounts of the vertical axis
constexpr int kTop = 40;   // room for the over marker above a full bar
constexpr int kBase = kTop + kFullHeight;
constexpr int kGroupWidth = 3 * kBarWidth + 2 * kBarGap + kGroupGap;
constexpr int kLegendWidth = 260;
constexpr int kBelow = 50;  // the group labels and the axis title

struct Bar {
  const char* what;
  Figure figure;
  const char* fill;
  bool marked = false;  // the EAC bar of a group that runs over
};

std::string attr(int v) { return "\"" + std::to_string(v) + "\""; }

std::string text_at(int x, int y, const std::string& text, const char* anchor = "start",
                    const char* cls = nullptr) {
  std::string out = "<text x=" + attr(x) + " y=" + attr(y) + " text-anchor=\"" + anchor + "\"";
  if (cls) out += std::string(" class=\"") + cls + "\"";
  return out + ">" + text + "</text>\n";
}

std::string filled_rect(int x, int y, int w, int h, const char* fill) {
  return "<rect x=" + attr(x) + " y=" + attr(y) + " width=" + attr(w) + " height=" + attr(h) +
         " fill=\"" + fill + "\"";
}

std::string group_label(const Line& l) {
  return l.kind == Line::Kind::JobTotal ? "the job" : "type " + html_escaped(l.type);
}

double largest_figure(const std::vector<const Line*>& groups) {
  double max = 0;
  for (const Line* g : groups)
    for (const Figure& f : {g->figures.bac, g->figures.ac, g->figures.eac})
      if (f) max = std::max(max, *f);
  return max;
}

std::string vertical_axis(double max) {
  std::string out = filled_rect(kLeft - 1, kTop, 1, kFullHeight + 1, "#333") + "/>\n";
  const int ticks = max > 0 ? 2 : 0;
  for (int i = 0; i <= ticks; ++i) {
    const int y = kBase - i * kFullHeight / 2;
    out += filled_rect(kLeft - 5, y, 4, 1, "#333") + "/>\n";
    out += text_at(kLeft - 8, y + 4, number(max * i / 2, 0), "end");
  }
  out += "<text transform=\"translate(14," + std::to_string(kTop + kFullHeight / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">amount</text>\n";
  return out;
}

std::string legend(int x) {
  const Bar entries[] = {{"estimate (BAC)", {}, kEstimateFill},
                         {"actual to date (AC)", {}, kActualFill},
                         {"estimate at completion (EAC)", {}, kAtCompletionFill},
                         {"EAC over the estimate (VAC &lt; 0)", {}, kOverFill}};
  std::string out;
  int y = kTop;
  for (const Bar& e : entries) {
    out += filled_rect(x, y, kSwatch, kSwatch, e.fill) + "/>\n";
    out += text_at(x + kSwatch + 6, y + 10, e.what);
    y += 20;
  }
  out += text_at(x, y + 10, "n/a: the figure has no value", "start", "na");
  out += text_at(x, y + 30, "&lt; 0: a negative figure, drawn at 0", "start", "na");
  return out;
}

// One group's three bars; `clipped` is set when a negative figure was drawn at 0.
std::string group_bars(const Line& g, int x, double max, bool& clipped) {
  const ItemFigures& f = g.figures;
  const Bar bars[] = {
      {"estimate (BAC)", f.bac, kEstimateFill},
      {"actual to date (AC)", f.ac, kActualFill},
      {"estimate at completion (EAC)", f.eac, g.over() ? kOverFill : kAtCompletionFill, g.over()}};
  std::string out;
  for (const Bar& b : bars) {
    const int centre = x + kBarWidth / 2;
    if (!b.figure) {
      out += text_at(centre, kBase - 4, "n/a", "middle", "na");
    } else {
      const int h = bar_height(*b.figure, max);
      if (*b.figure < 0) {
        clipped = true;
        out += text_at(centre, kBase - 4, "&lt; 0", "middle", "na");
      }
      out += filled_rect(x, kBase - h, kBarWidth, h, b.fill) + "><title>" + group_label(g) + ", " +
             b.what + ": " + number(b.figure, 2) + "</title></rect>\n";
      if (b.marked) out += text_at(centre, kBase - h - 6, kOverMark, "middle", "over");
    }
    x += kBarWidth + kBarGap;
  }
  return out;
}

// The chart of a job, and the note on clipped figures when there was one.
std::string job_chart(std::span<const Line> job) {
  std::vector<const Line*> groups;
  for (const Line& l : job)
    if (l.kind != Line::Kind::Item) groups.push_back(&l);
  if (groups.empty()) return "";
  const double max = largest_figure(groups);
  const int plot_right = kLeft + static_cast<int>(groups.size()) * kGroupWidth;
  const int width = plot_right + 20 + kLegendWidth;
  const int height = kBase + kBelow;
  std::string svg = "<svg class=\"chart\" width=" + attr(width) + " height=" + attr(height) +
                    " viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
                    "\" shape-rendering=\"crispEdges\" role=\"img\" aria-label=\"estimate, "
                    "actual and estimate at completion per cost type and for the job\">\n";
  svg += vertical_axis(max);
  svg += filled_rect(kLeft - 1, kBase, plot_right - kLeft + 1, 1, "#333") + "/>\n";
  bool clipped = false;
  int x = kLeft + kGroupGap / 2;
  for (const Line* g : groups) {
    svg += group_bars(*g, x, max, clipped);
    svg += text_at(x + (kGroupWidth - kGroupGap) / 2, kBase + 16, group_label(*g), "middle");
    x += kGroupWidth;
  }
  svg +=
      text_at((kLeft + plot_right) / 2, kBase + 36, "cost type, and the job as a whole", "middle");
  svg += legend(plot_right + 20);
  svg += "</svg>\n";
  if (clipped)
    svg +=
        "<p class=\"note\">A negative figure is drawn as a bar of height 0; the table shows "
        "its amount.</p>\n";
  return svg;
}

std::string job_section(std::span<const Line> job) {
  assert(!job.empty());
  std::string out = "<section class=\"job\">\n<h2>Job " + html_escaped(job.front().job) + "</h2>\n";
  out += job_table(job);
  out += job_chart(job);
  return out + "</section>\n";
}

}  // namespace

std::string html_page(const std::vector<Line>& lines, const std::string& title) {
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<title>" + html_escaped(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n";
  page += "<body>\n<h1>" + html_escaped(title) + "</h1>\n";
  page +=
      "<p class=\"note\">Per job its cost items, the totals per cost type and the job's total. "
      "A blank figure has no value. Lines marked " +
      std::string(kOverMark) + " will run over the estimate (negative variance).</p>\n";
  if (lines.empty()) page += "<p class=\"note\">No job cost records.</p>\n";
  // A job's lines run to its total; lines after the last total form a job too.
  const std::span<const Line> all(lines);
  std::size_t start = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == Line::Kind::JobTotal || i + 1 == lines.size()) {
      page += job_section(all.subspan(start, i + 1 - start));
      start = i + 1;
    }
  }
  return page + "</body>\n</html>\n";
}

}  // namespace forecast
