#pragma once
// The forecast as a printed report in the style of the nine: the same page
// frame (66 lines a page, the page header with the date, CR/LF lines), the
// same pictures, totals as sums of the printed values.
//
// Layout (columns from 1):
//   header   line 3: "COST FORECAST" at 33, the date at 71 (mm/dd/yy);
//            line 5: ITEM SUB T DESCRIPTION ESTIMATE ACTUAL FORECAST (the
//            estimate at completion) VARIANCE; line 6: '=' from 2 to 78
//   per job  "Job No. " and the job number; then per job cost record: item
//            (2, 3.0), sub-item (6, 3.0), type (10), description (12, 18
//            wide), estimate (31), actual (43), estimate at completion (55),
//            variance at completion (67), each 9999999.99- in 11 columns, and
//            '*' at 78 when the variance is negative; then per cost type
//            "Total of type X" at 4 and per job "Total of job NNNNN" at 4 with
//            the same four figures, a blank line after the job
//   footer   two blank lines; 58 body lines a page
// A figure without a value prints blank, and so does a total one of whose
// members has none; a figure too wide for its picture prints asterisks.
#include <memory>
#include <vector>

#include "forecast/forecast.h"
#include "platform/print/frame.h"

namespace forecast {

// The report printed line by line as the forecast's lines come.
class PrintedForecast : public LineSink {
 public:
  // Starts the report: the first page's header goes out.
  PrintedForecast(print::Output& out, const print::Date& today);
  ~PrintedForecast() override;
  void line(const Line& l) override;
  // The last page's padding and footer. REQUIRES: not finished yet
  void finish();

 private:
  struct Run;
  std::unique_ptr<Run> run_;
};

void print_report(const std::vector<Line>& lines, print::Output& out, const print::Date& today);

}  // namespace forecast
