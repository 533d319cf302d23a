/*
 * Turns a stream of forecast lines into an HTML page, appended piece by piece to a Chunked buffer.
 * HtmlPage writes the head when constructed, adds a table row per line and keeps a copy of the
 * total lines; a job total ends the table and draws the job's chart from those copies. Text from
 * the records goes through append_escaped, while the cell and SVG helpers that take ready markup
 * insert it unchanged, so escaping is up to their callers. Lines must come job by job, and
 * finish() once after the last of them.
 */
#include "forecast/html_page.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string_view>

#include "platform/cp437/cp437.h"

namespace forecast {

namespace chart {

// Both tests are written as !(x > 0) so that a NaN also gives 0. With max 300 a figure of 100
// gives 66.67 and so 67 pixels; a figure too small for half a pixel gives 0 as well.
int bar_height(double figure, double max) {
  if (!(figure > 0) || !(max > 0)) return 0;
  // The ratio is held at 1, so a figure above max cannot draw a bar higher than the plot.
  const long h = std::lround(std::min(figure / max, 1.0) * kFullHeight);
  assert(h >= 0 && h <= kFullHeight);
  return static_cast<int>(h);
}

}  // namespace chart

// Works byte by byte and appends to what out already holds. The input is taken as CP437: text that
// is already UTF-8 would have each byte of its non-ASCII characters converted again.
void append_escaped(std::string& out, std::string_view text) {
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
        // Where char is signed, bytes from 0x80 up are negative; without the cast they would pass
        // this test and reach the page unconverted.
        if (static_cast<unsigned char>(c) < 0x80)
          out += c;
        else
          cp437::append_text_as_utf8(out, std::string_view(&c, 1));  // the page is UTF-8
    }
  }
}

// The reserved size is only a starting point, as references and converted characters are longer
// than the byte they replace.
std::string html_escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

namespace {

using namespace chart;

// Goes into the page as it stands. Passed through append_escaped, its bytes would be taken for
// CP437 characters.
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

// A figure's text is cut after this many characters: only a figure of
// absurd size, from a hand-damaged file, is longer.
constexpr std::size_t kFigureText = 63;

// A figure with `decimals` places, empty without a value.
void append_number(std::string& out, Figure f, int decimals) {
  if (!f) return;
  // The cut counts from here, because out already holds the page written before this figure.
  const std::size_t start = out.size();
  append_fixed(out, *f, decimals);
  if (out.size() - start > kFigureText) out.resize(start + kFigureText);
}

// The figure as a string of its own, for the chart's labels and titles; the table cells append
// straight to the page.
std::string number(Figure f, int decimals) {
  std::string text;
  append_number(text, f, decimals);
  return text;
}

// <td class="cls"> or <td>: the cell's start.
void open_cell(std::string& out, const char* cls) {
  if (!cls) {
    out += "<td>";
    return;
  }
  out += "<td class=\"";
  out += cls;
  out += "\">";
}

// Inserts the text unchanged, so it must be markup already; text from a record belongs in
// escaped_cell.
void text_cell(std::string& out, std::string_view escaped_text, const char* cls = nullptr) {
  open_cell(out, cls);
  out += escaped_text;
  out += "</td>";
}

void escaped_cell(std::string& out, std::string_view text) {
  open_cell(out, nullptr);
  append_escaped(out, text);
  out += "</td>";
}

// A figure's cell, right-aligned; empty without a value.
void number_cell(std::string& out, Figure f, int decimals) {
  open_cell(out, "n");
  append_number(out, f, decimals);
  out += "</td>";
}

void int_cell(std::string& out, int n) {
  open_cell(out, "n");
  append_int(out, n);
  out += "</td>";
}

// Each kind of row fills the 14 columns of kTableHead: the job, four columns that tell the item or
// name the total, eight figures and the mark. A column added here needs its heading there, in the
// same place.
void append_row(std::string& out, const Line& l) {
  const ItemFigures& f = l.figures;
  out += "<tr class=\"";
  out += l.kind == Line::Kind::Item        ? "item"
         : l.kind == Line::Kind::TypeTotal ? "type-total"
                                           : "job-total";
  if (l.over()) out += " over";
  out += "\">";
  escaped_cell(out, l.job);
  switch (l.kind) {
    case Line::Kind::Item:
      int_cell(out, l.item);
      int_cell(out, l.sub);
      escaped_cell(out, l.type);
      escaped_cell(out, l.descr);
      break;
    case Line::Kind::TypeTotal:
      // The one cell spans the item, sub, type and description columns, so the figures stay under
      // their headings.
      out += "<td colspan=\"4\">total of type ";
      append_escaped(out, l.type);
      out += "</td>";
      break;
    case Line::Kind::JobTotal:
      out += "<td colspan=\"4\">total of the job</td>";
      break;
  }
  number_cell(out, f.bac, 2);
  number_cell(out, f.ac, 2);
  // A total shows no share done, whatever its figures hold; the empty cell is still written to
  // keep the later columns in place.
  number_cell(out, l.kind == Line::Kind::Item ? f.pc : std::nullopt, 3);
  number_cell(out, f.ev, 2);
  number_cell(out, f.eac, 2);
  number_cell(out, f.etc, 2);
  number_cell(out, f.vac, 2);
  number_cell(out, f.cpi, 2);
  text_cell(out, l.over() ? kOverMark : "", "mark");
  out += "</tr>\n";
}

// Leaves the table and its body open for the rows; kTableEnd closes both.
constexpr const char* kTableHead =
    "<table class=\"forecast\">\n<thead><tr><th>JOB</th><th class=\"n\">ITEM</th>"
    "<th class=\"n\">SUB</th><th>T</th><th>DESCRIPTION</th><th class=\"n\">ESTIMATE</th>"
    "<th class=\"n\">ACTUAL</th><th class=\"n\">DONE</th><th class=\"n\">EARNED</th>"
    "<th class=\"n\">AT COMPLETION</th><th class=\"n\">TO COMPLETE</th>"
    "<th class=\"n\">VARIANCE</th><th class=\"n\">CPI</th><th></th></tr></thead>\n<tbody>\n";
constexpr const char* kTableEnd = "</tbody>\n</table>\n";

// --- the chart ---

constexpr int kLeft = 80;  // room for the amounts of the vertical axis
constexpr int kTop = 40;   // room for the over marker above a full bar
// SVG's y grows downward, so the foot of the bars is at 40 + 200 = 240 and a bar of height h
// starts at 240 - h.
constexpr int kBase = kTop + kFullHeight;
// 3 x 24 + 2 x 4 + 32 = 112 pixels from the start of one group to the next.
constexpr int kGroupWidth = 3 * kBarWidth + 2 * kBarGap + kGroupGap;
constexpr int kLegendWidth = 260;
constexpr int kBelow = 50;  // the group labels and the axis title

// Serves the bars of a group and the entries of the legend, which leave the figure empty. The text
// in `what` goes into the SVG unescaped, so it has to be written as markup.
struct Bar {
  const char* what;
  Figure figure;
  const char* fill;
  bool marked = false;  // the EAC bar of a group that runs over
};

std::string attr(int v) { return "\"" + std::to_string(v) + "\""; }

// Neither text nor cls is escaped here. The y is the text's baseline, and anchor tells whether x
// is the start, middle or end of the text.
std::string text_at(int x, int y, const std::string& text, const char* anchor = "start",
                    const char* cls = nullptr) {
  std::string out = "<text x=" + attr(x) + " y=" + attr(y) + " text-anchor=\"" + anchor + "\"";
  if (cls) out += std::string(" class=\"") + cls + "\"";
  return out + ">" + text + "</text>\n";
}

// The element is left open: the caller adds "/>" or, as group_bars does for the title, a ">" with
// content and the end tag.
std::string filled_rect(int x, int y, int w, int h, const char* fill) {
  return "<rect x=" + attr(x) + " y=" + attr(y) + " width=" + attr(w) + " height=" + attr(h) +
         " fill=\"" + fill + "\"";
}

// Returns escaped text, ready for text_at and the bar titles. It is meant for total lines; a line
// of another kind than the job total is labelled by its type.
std::string group_label(const Line& l) {
  return l.kind == Line::Kind::JobTotal ? "the job" : "type " + html_escaped(l.type);
}

// Looks only at the three figures that are drawn. Starting from 0 means that a chart with no
// positive figure gets 0, for which bar_height draws nothing.
double largest_figure(const std::vector<Line>& groups) {
  double max = 0;
  for (const Line& g : groups)
    for (const Figure& f : {g.figures.bac, g.figures.ac, g.figures.eac})
      if (f) max = std::max(max, *f);
  return max;
}

// Ticks stand at 0, half and the full maximum: for 400 they are at y 240, 140 and 40, labelled 0,
// 200 and 400. Without a positive maximum only the 0 tick is drawn, as all three would carry the
// same label.
std::string vertical_axis(double max) {
  // One pixel longer than the plot, so that the axis meets the baseline drawn at kBase.
  std::string out = filled_rect(kLeft - 1, kTop, 1, kFullHeight + 1, "#333") + "/>\n";
  const int ticks = max > 0 ? 2 : 0;
  for (int i = 0; i <= ticks; ++i) {
    // Multiplied before it is divided: i / 2 in whole numbers would put the middle tick on the
    // baseline.
    const int y = kBase - i * kFullHeight / 2;
    out += filled_rect(kLeft - 5, y, 4, 1, "#333") + "/>\n";
    out += text_at(kLeft - 8, y + 4, number(max * i / 2, 0), "end");
  }
  out += "<text transform=\"translate(14," + std::to_string(kTop + kFullHeight / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">amount</text>\n";
  return out;
}

// Draws four swatches 20 pixels apart from kTop on, then the two notes below them, at y 130 and
// 150.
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
  // x is the left edge of the first bar. It is a copy, so moving it along the bars leaves the
  // caller's position alone.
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
        // Set here and not reset, so one flag gathers the answer over all groups of the chart.
        clipped = true;
        out += text_at(centre, kBase - 4, "&lt; 0", "middle", "na");
      }
      // A negative figure keeps its rectangle, of height 0, and with it the title that states the
      // real amount.
      out += filled_rect(x, kBase - h, kBarWidth, h, b.fill) + "><title>" + group_label(g) + ", " +
             b.what + ": " + number(b.figure, 2) + "</title></rect>\n";
      // Above a full bar the marker is at y 240 - 200 - 6 = 34, within the 40 pixels that kTop
      // leaves free.
      if (b.marked) out += text_at(centre, kBase - h - 6, kOverMark, "middle", "over");
    }
    // Moves on for a missing figure too, so each of the three figures has the same place in every
    // group.
    x += kBarWidth + kBarGap;
  }
  return out;
}

// The chart of a job from its totals, and the note on clipped figures when
// there was one.
std::string job_chart(const std::vector<Line>& groups) {
  // A job closed without any total line has a table but no chart.
  if (groups.empty()) return "";
  const double max = largest_figure(groups);
  // Three groups end at 80 + 3 x 112 = 416, which makes the chart 416 + 20 + 260 = 696 pixels
  // wide.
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
  // Half the gap goes before the first group and half after the last. The bars thus start at 96,
  // and each label is centred 40 pixels on, in the middle of the 80 that the bars take.
  int x = kLeft + kGroupGap / 2;
  for (const Line& g : groups) {
    svg += group_bars(g, x, max, clipped);
    svg += text_at(x + (kGroupWidth - kGroupGap) / 2, kBase + 16, group_label(g), "middle");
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

}  // namespace

// Keeps a reference to out, which must outlive the page. The title is escaped like record text,
// and so is read as CP437.
HtmlPage::HtmlPage(Chunked& out, const std::string& title) : out_(out) {
  std::string& page = out_.text();
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<title>" + html_escaped(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n";
  page += "<body>\n<h1>" + html_escaped(title) + "</h1>\n";
  page +=
      "<p class=\"note\">Per job its cost items, the totals per cost type and the job's total. "
      "A blank figure has no value. Lines marked " +
      std::string(kOverMark) + " will run over the estimate (negative variance).</p>\n";
}

// Job numbers are not compared: a section starts with the first line after a job total, takes its
// heading from that line, and runs until the next job total.
void HtmlPage::line(const Line& l) {
  assert(!finished_);
  std::string& out = out_.text();
  if (!job_open_) {
    out += "<section class=\"job\">\n<h2>Job ";
    append_escaped(out, l.job);
    out += "</h2>\n";
    out += kTableHead;
    job_open_ = true;
    any_ = true;
  }
  append_row(out, l);
  // Must come before close_job, or the job's own group would be absent from the chart. The groups
  // are drawn in the order their totals came.
  if (l.kind != Line::Kind::Item) groups_.push_back(l);
  if (l.kind == Line::Kind::JobTotal) close_job();
  out_.line_done();
}

// The end of the job's table, its chart and the end of its section.
void HtmlPage::close_job() {
  std::string& out = out_.text();
  out += kTableEnd;
  out += job_chart(groups_);
  out += "</section>\n";
  // Without this the next job's chart would also show these totals.
  groups_.clear();
  job_open_ = false;
}

// An open job is closed first, since its table and section must end before the body does. A
// forecast without lines gets a note instead of an empty page.
void HtmlPage::finish() {
  assert(!finished_);
  // Lines after the last job total form a job too.
  if (job_open_) close_job();
  if (!any_) out_.text() += "<p class=\"note\">No job cost records.</p>\n";
  out_.text() += "</body>\n</html>\n";
  finished_ = true;
}

std::string html_page(const std::vector<Line>& lines, const std::string& title) {
  Chunked out;
  HtmlPage page(out, title);
  for (const Line& l : lines) page.line(l);
  page.finish();
  // text() gives access to the buffer's own string, so the move is what avoids copying the whole
  // page; neither out nor page is used afterwards.
  return std::move(out.text());
}

}  // namespace forecast
