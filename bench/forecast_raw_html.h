/*
 * Turns the stream of forecast lines into a page, appending each piece to the caller's buffer.
 * HtmlWriter offers the `line` and `finish` calls that `run` expects of a writer, and its
 * constructor has already put the page's head into the buffer. Each line becomes a table row at
 * once; the total lines are also kept as chart groups until the job's total arrives, which closes
 * the table, draws the chart and ends the section. So the order matters: a job's items and type
 * totals must come before its job total, and `finish` must come last. The helpers in `html` keep
 * no state and only append to or return strings.
 */
#pragma once
// The HTML page of forecast_raw.h's loop, written by hand: the page's head,
// per job a section with the table of its lines and the bar chart of its
// totals (the estimate, the actual and the estimate at completion of each
// cost type and of the job, as inline SVG), the page's end. The texts come
// from the file as UTF-8, and the page says it is UTF-8: they go into it as
// they are, escaped.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "forecast_raw.h"

namespace raw::forecast {

// The page's style.
inline constexpr const char* kStyle = R"(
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

namespace html {

// Goes into the table, the chart and the opening note without passing through `escaped`, so it
// must not contain markup characters.
constexpr const char* kOverMark = "\u25B2 over";
constexpr int kFullHeight = 200, kBarWidth = 24, kBarGap = 4, kGroupGap = 32, kSwatch = 12;
// SVG's y grows downward, so kBase = 40 + 200 = 240 is the zero line, and a bar of height h starts
// at y = kBase - h.
constexpr int kLeft = 80, kTop = 40, kBase = kTop + kFullHeight, kLegendWidth = 260, kBelow = 50;
// Three bars and the two gaps between them take 3 * 24 + 2 * 4 = 80; with the gap to the next
// group a group takes 112.
constexpr int kGroupWidth = 3 * kBarWidth + 2 * kBarGap + kGroupGap;
constexpr const char* kEstimateFill = "#4477aa";
constexpr const char* kActualFill = "#ddaa33";
constexpr const char* kAtCompletionFill = "#228833";
constexpr const char* kOverFill = "#cc3311";

// Fourteen columns, which `row` has to match: the job, four cells (or one spanning four in a
// total), eight figures and the mark.
constexpr const char* kTableHead =
    "<table class=\"forecast\">\n<thead><tr><th>JOB</th><th class=\"n\">ITEM</th>"
    "<th class=\"n\">SUB</th><th>T</th><th>DESCRIPTION</th><th class=\"n\">ESTIMATE</th>"
    "<th class=\"n\">ACTUAL</th><th class=\"n\">DONE</th><th class=\"n\">EARNED</th>"
    "<th class=\"n\">AT COMPLETION</th><th class=\"n\">TO COMPLETE</th>"
    "<th class=\"n\">VARIANCE</th><th class=\"n\">CPI</th><th></th></tr></thead>\n<tbody>\n";

// Appends to `out` in a single pass, so the ampersands it writes are not escaped again. Going byte
// by byte is sound for UTF-8, since the bytes of a multi-byte character are all 0x80 or above and
// match none of the cases.
inline void escaped(std::string& out, std::string_view text) {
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
}

// A figure with `decimals` places, cut after 63 characters; nothing without a value.
inline void number(std::string& out, Figure f, int decimals) {
  if (!f) return;
  char at[numbers::kCharsMax];
  const auto n = static_cast<std::size_t>(numbers::fixed_chars(at, *f, decimals) - at);
  out.append(at, std::min<std::size_t>(n, 63));
}

// The same as a string, for use inside a concatenation; empty when the figure has no value.
inline std::string number(Figure f, int decimals) {
  std::string out;
  number(out, f, decimals);
  return out;
}

inline std::string q(int v) { return "\"" + std::to_string(v) + "\""; }

// `text` goes in as it is, so callers pass it already escaped, as with "&lt; 0" or a group's
// label.
inline std::string text_at(int x, int y, const std::string& text, const char* anchor = "start",
                           const char* cls = nullptr) {
  std::string out = "<text x=" + q(x) + " y=" + q(y) + " text-anchor=\"" + anchor + "\"";
  if (cls) out += std::string(" class=\"") + cls + "\"";
  return out + ">" + text + "</text>\n";
}

// Leaves the element open after its last attribute: the caller ends it with "/>", or with ">" and
// a title child as `bars` does.
inline std::string rect(int x, int y, int w, int h, const char* fill) {
  return "<rect x=" + q(x) + " y=" + q(y) + " width=" + q(w) + " height=" + q(h) + " fill=\"" +
         fill + "\"";
}

// A group of the chart: a cost type of the job, or the job.
struct Group {
  std::string label;  // escaped
  Figure bac, ac, eac;
  bool over = false;
};

// Scales against the chart's largest figure: 750 with a max of 1000 gives 0.75 * 200 = 150. The
// negated comparisons send NaN to 0 along with zero and negative values, and keep a max of 0 from
// being divided by.
inline int bar_height(double figure, double max) {
  if (!(figure > 0) || !(max > 0)) return 0;
  return static_cast<int>(std::lround(std::min(figure / max, 1.0) * kFullHeight));
}

// `x` is the left edge of the group's first bar. `clipped` is only ever set here, never reset, so
// that one flag gathers the negative figures of all the groups of a chart.
inline void bars(std::string& out, const Group& g, int x, double max, bool& clipped) {
  struct Bar {
    const char* what;
    Figure figure;
    const char* fill;
    bool marked;
  };
  const Bar all[] = {
      {"estimate (BAC)", g.bac, kEstimateFill, false},
      {"actual to date (AC)", g.ac, kActualFill, false},
      {"estimate at completion (EAC)", g.eac, g.over ? kOverFill : kAtCompletionFill, g.over}};
  for (const Bar& b : all) {
    const int centre = x + kBarWidth / 2;
    if (!b.figure) {
      out += text_at(centre, kBase - 4, "n/a", "middle", "na");
    } else {
      const int h = bar_height(*b.figure, max);
      // The rectangle is still written below, with height 0.
      if (*b.figure < 0) {
        clipped = true;
        out += text_at(centre, kBase - 4, "&lt; 0", "middle", "na");
      }
      // The title child is what browsers show as a tooltip, here with the exact amount. The label
      // is already escaped in the group; escaping it again would show the entities as text.
      out += rect(x, kBase - h, kBarWidth, h, b.fill) + "><title>" + g.label + ", " + b.what +
             ": " + number(b.figure, 2) + "</title></rect>\n";
      if (b.marked) out += text_at(centre, kBase - h - 6, kOverMark, "middle", "over");
    }
    // Moves on even after a figure without a value, so each kind of bar keeps its place within the
    // group.
    x += kBarWidth + kBarGap;
  }
}

inline void chart(std::string& out, const std::vector<Group>& groups) {
  if (groups.empty()) return;
  // Starting from 0 keeps the zero line at the base when figures are negative. If none is positive
  // max stays 0, and only the zero tick is drawn.
  double max = 0;
  for (const Group& g : groups)
    for (Figure f : {g.bac, g.ac, g.eac})
      if (f) max = std::max(max, *f);
  // For two type totals and the job: right = 80 + 3 * 112 = 416, width = 416 + 20 + 260 = 696,
  // height = 240 + 50 = 290.
  const int right = kLeft + static_cast<int>(groups.size()) * kGroupWidth;
  const int width = right + 20 + kLegendWidth, height = kBase + kBelow;
  out += "<svg class=\"chart\" width=" + q(width) + " height=" + q(height) + " viewBox=\"0 0 " +
         std::to_string(width) + " " + std::to_string(height) +
         "\" shape-rendering=\"crispEdges\" role=\"img\" aria-label=\"estimate, actual and "
         "estimate at completion per cost type and for the job\">\n";
  out += rect(kLeft - 1, kTop, 1, kFullHeight + 1, "#333") + "/>\n";
  // Ticks at zero, half and full height: with a max of 1000, i = 1 gives y = 240 - 100 = 140 and
  // the label 500.
  for (int i = 0; i <= (max > 0 ? 2 : 0); ++i) {
    const int y = kBase - i * kFullHeight / 2;
    out += rect(kLeft - 5, y, 4, 1, "#333") + "/>\n";
    out += text_at(kLeft - 8, y + 4, number(max * i / 2, 0), "end");
  }
  out += "<text transform=\"translate(14," + std::to_string(kTop + kFullHeight / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">amount</text>\n";
  out += rect(kLeft - 1, kBase, right - kLeft + 1, 1, "#333") + "/>\n";
  bool clipped = false;
  // Half the group gap goes before the first group, so the bars stand centred in their 112: the
  // first starts at 80 + 16 = 96.
  int x = kLeft + kGroupGap / 2;
  for (const Group& g : groups) {
    bars(out, g, x, max, clipped);
    // (112 - 32) / 2 = 40 is the middle of the 80 the three bars cover.
    out += text_at(x + (kGroupWidth - kGroupGap) / 2, kBase + 16, g.label, "middle");
    x += kGroupWidth;
  }
  out += text_at((kLeft + right) / 2, kBase + 36, "cost type, and the job as a whole", "middle");
  const char* const legend[][2] = {{"estimate (BAC)", kEstimateFill},
                                   {"actual to date (AC)", kActualFill},
                                   {"estimate at completion (EAC)", kAtCompletionFill},
                                   {"EAC over the estimate (VAC &lt; 0)", kOverFill}};
  int y = kTop;
  for (const auto& e : legend) {
    out += rect(right + 20, y, kSwatch, kSwatch, e[1]) + "/>\n";
    out += text_at(right + 20 + kSwatch + 6, y + 10, e[0]);
    y += 20;
  }
  // The loop leaves y one step below the last legend entry, at 40 + 4 * 20 = 120, so the two notes
  // follow at 130 and 150.
  out += text_at(right + 20, y + 10, "n/a: the figure has no value", "start", "na");
  out += text_at(right + 20, y + 30, "&lt; 0: a negative figure, drawn at 0", "start", "na");
  out += "</svg>\n";
  // A paragraph is HTML, not SVG, so it has to come after the closing svg tag.
  if (clipped)
    out +=
        "<p class=\"note\">A negative figure is drawn as a bar of height 0; the table shows its "
        "amount.</p>\n";
}

}  // namespace html

// Holds no offsets into the buffer, since `run` may have it written out and cleared between jobs.
// The buffer itself must outlive the writer.
class HtmlWriter {
 public:
  explicit HtmlWriter(std::string& out) : out_(out) {
    out_ +=
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Cost "
        "forecast</title>\n<style>";
    out_ += kStyle;
    out_ += "</style>\n</head>\n<body>\n<h1>Cost forecast</h1>\n";
    out_ +=
        "<p class=\"note\">Per job its cost items, the totals per cost type and the job's total. "
        "A blank figure has no value. Lines marked ";
    out_ += html::kOverMark;
    out_ += " will run over the estimate (negative variance).</p>\n";
  }

  // The views in `l` need to last only for this call: what is kept for the chart is copied into
  // strings and figures.
  void line(const Line& l) {
    // The section is opened by a job's first line, whatever its kind, as nothing else announces a
    // new job.
    if (!open_) {
      out_ += "<section class=\"job\">\n<h2>Job ";
      html::escaped(out_, l.job);
      out_ += "</h2>\n";
      out_ += html::kTableHead;
      open_ = true;
      any_ = true;
    }
    row(l);
    if (l.kind != Kind::Item) {
      std::string label = l.kind == Kind::JobTotal ? "the job" : "type ";
      if (l.kind == Kind::TypeTotal) html::escaped(label, l.type);
      groups_.push_back({label, l.bac, l.ac, l.eac, l.over()});
    }
    // Without clearing the groups the next job's chart would repeat this job's bars, and without
    // resetting `open_` its rows would land outside any table.
    if (l.kind == Kind::JobTotal) {
      out_ += "</tbody>\n</table>\n";
      html::chart(out_, groups_);
      out_ += "</section>\n";
      groups_.clear();
      open_ = false;
    }
  }

  void finish() {
    // `open_` is false again after each job, so it can't tell an empty page from a finished one;
    // `any_` stays true from the first line on.
    if (!any_) out_ += "<p class=\"note\">No job cost records.</p>\n";
    out_ += "</body>\n</html>\n";
  }

 private:
  void cell(std::string_view text) {
    out_ += "<td>";
    html::escaped(out_, text);
    out_ += "</td>";
  }
  void number_cell(Figure f, int decimals) {
    out_ += "<td class=\"n\">";
    html::number(out_, f, decimals);
    out_ += "</td>";
  }
  void row(const Line& l) {
    out_ += l.kind == Kind::Item        ? "<tr class=\"item"
            : l.kind == Kind::TypeTotal ? "<tr class=\"type-total"
                                        : "<tr class=\"job-total";
    // Completes the class attribute begun above, giving for example class="type-total over", so
    // the row takes both styles.
    out_ += l.over() ? " over\">" : "\">";
    cell(l.job);
    if (l.kind == Kind::Item) {
      for (int n : {l.item, l.sub}) {
        out_ += "<td class=\"n\">";
        append_int(out_, n);
        out_ += "</td>";
      }
      cell(l.type);
      cell(l.descr);
    } else if (l.kind == Kind::TypeTotal) {
      out_ += "<td colspan=\"4\">total of type ";
      html::escaped(out_, l.type);
      out_ += "</td>";
    } else {
      out_ += "<td colspan=\"4\">total of the job</td>";
    }
    number_cell(l.bac, 2);
    number_cell(l.ac, 2);
    number_cell(l.kind == Kind::Item ? l.pc : std::nullopt, 3);
    for (Figure f : {l.ev, l.eac, l.etc, l.vac, l.cpi}) number_cell(f, 2);
    // Written even when empty, so that each row fills the last column.
    out_ += "<td class=\"mark\">";
    if (l.over()) out_ += html::kOverMark;
    out_ += "</td></tr>\n";
  }

  std::string& out_;
  bool any_ = false, open_ = false;
  std::vector<html::Group> groups_;  // the open job's totals, for its chart
};

}  // namespace raw::forecast
