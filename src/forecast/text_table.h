#pragma once
// The forecast as an aligned table for a terminal: one line per job cost
// record, the totals per cost type and per job after each job's items, a
// mark at the end of every line whose variance at completion is negative.
#include <string>
#include <vector>

#include "forecast/chunked.h"
#include "forecast/forecast.h"

namespace forecast {

// Writes the table's heading at once and each line as it comes.
class TextTable : public LineSink {
 public:
  explicit TextTable(Chunked& out);
  void line(const Line& l) override;

 private:
  Chunked& out_;
};

std::string text_table(const std::vector<Line>& lines);

// A figure in `width` columns with `decimals` places: blank without a
// value, asterisks when it does not fit.
std::string column(Figure f, int width, int decimals);

}  // namespace forecast
