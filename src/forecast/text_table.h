#pragma once
// The forecast as an aligned table for a terminal: one line per job cost
// record, the totals per cost type and per job after each job's items, a
// mark at the end of every line whose variance at completion is negative.
#include <string>
#include <vector>

#include "forecast/forecast.h"

namespace forecast {

std::string text_table(const std::vector<Line>& lines);

// A figure in `width` columns with `decimals` places: blank without a
// value, asterisks when it does not fit.
std::string column(Figure f, int width, int decimals);

}  // namespace forecast
