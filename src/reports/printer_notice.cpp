// The notice after a report whose bytes did not all reach the printer.
#include <algorithm>
#include <string>

#include "platform/screen/screen.h"
#include "reports/report_run.h"

namespace reports {

void tell_printer_failure(data::App& app, const std::string& reason) {
  const std::string title = "PRINTER NOT READY";
  const std::string lost = "The report was not printed in full.";
  const std::string press = "Press any key to continue";
  std::string shown = reason.substr(0, 74);
  int width = static_cast<int>(std::max({title.size(), lost.size(), shown.size()})) + 6;
  const int rows = 8;

  screen::WindowDesc desc;
  desc.rows = rows;
  desc.cols = width;
  desc.row = (25 - rows) / 2 + 1;
  desc.col = (80 - width) / 2 + 1;
  desc.attr = 0x4F;
  desc.frame_attr = 0x4E;
  desc.dividers = {{3, true}};
  desc.texts = {{2, 1 + (width - static_cast<int>(title.size())) / 2, title},
                {4, 4, lost},
                {5, 4, shown},
                {7, 1 + (width - static_cast<int>(press.size())) / 2, press}};
  screen::Window window = app.scr.open(desc);
  app.scr.hide_cursor();
  app.scr.read_key();
}

}  // namespace reports
