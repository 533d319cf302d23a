#include "forecast/text_table.h"

#include <cstdio>

namespace forecast {

namespace {

constexpr int kAmount = 14;  // a blank, then up to -9999999999.99
constexpr std::size_t kLabel = 38;

std::string pad_right(const std::string& s, std::size_t width) {
  std::string out = s.substr(0, width);
  out.resize(width, ' ');
  return out;
}

std::string label(const Line& l) {
  char text[64];
  switch (l.kind) {
    case Line::Kind::Item:
      std::snprintf(text, sizeof text, "%-5s %5d %5d %-1s %-18s", l.job.c_str(), l.item, l.sub,
                    l.type.c_str(), l.descr.c_str());
      return text;
    case Line::Kind::TypeTotal:
      return pad_right(pad_right(l.job, 5) + "   total of type " + l.type, kLabel);
    case Line::Kind::JobTotal:
      return pad_right(pad_right(l.job, 5) + "   total of the job", kLabel);
  }
  return "";
}

std::string heading(const char* name, int width) {
  char text[64];
  std::snprintf(text, sizeof text, "%*s", width, name);
  return text;
}

}  // namespace

std::string column(Figure f, int width, int decimals) {
  if (!f) return std::string(width, ' ');
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%*.*f", width, decimals, *f);
  if (n < 0 || n > width) return std::string(width, '*');
  return text;
}

std::string text_table(const std::vector<Line>& lines) {
  std::string out = pad_right("JOB    ITEM   SUB T DESCRIPTION", kLabel) +
                    heading("ESTIMATE", kAmount) + heading("ACTUAL", kAmount) + heading("DONE", 7) +
                    heading("EARNED", kAmount) + heading("AT COMPLETION", kAmount + 2) +
                    heading("TO COMPLETE", kAmount) + heading("VARIANCE", kAmount) +
                    heading("CPI", 6) + "\n";
  for (const Line& l : lines) {
    const ItemFigures& f = l.figures;
    std::string row = label(l);
    row += column(f.bac, kAmount, 2) + column(f.ac, kAmount, 2);
    row += l.kind == Line::Kind::Item ? column(f.pc, 7, 3) : std::string(7, ' ');
    row += column(f.ev, kAmount, 2) + column(f.eac, kAmount + 2, 2) + column(f.etc, kAmount, 2) +
           column(f.vac, kAmount, 2) + column(f.cpi, 6, 2);
    if (l.over()) row += "  OVER";
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out += row + "\n";
    if (l.kind == Line::Kind::JobTotal) out += "\n";
  }
  return out;
}

}  // namespace forecast
