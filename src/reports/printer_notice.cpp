// The two "PRINTER NOT READY" windows: the notice after a report whose bytes
// did not all reach the printer, and the question while the printer takes
// nothing. Both have one look: white on red in the middle of the screen, the
// title over a double line, two lines of text, the keys at the foot.
#include <algorithm>
#include <string>

#include "platform/display/keys.h"
#include "platform/screen/screen.h"
#include "reports/report_run.h"

namespace reports {

namespace {

screen::Window open_printer_window(data::App& app, const std::string& first,
                                   const std::string& second, const std::string& keys_line) {
  const screen::WindowDesc desc =
      screen::notice_window("PRINTER NOT READY", first, second, keys_line);
  screen::Window window = app.scr.open(desc);
  app.scr.hide_cursor();
  return window;
}

}  // namespace

void tell_printer_failure(data::App& app, const std::string& reason) {
  screen::Window window = open_printer_window(app, "The report was not printed in full.",
                                              reason.substr(0, 74), "Press any key to continue");
  app.scr.read_key();
}

bool keep_waiting_for_printer(data::App& app, const std::string& printer) {
  screen::Window window =
      open_printer_window(app, (printer + " has taken nothing for a while.").substr(0, 74),
                          "Stopping drops the rest of the report.",
                          "Press Esc to stop the report, Enter to keep waiting");
  return app.scr.read_answer({keys::ESC, keys::ENTER}) == keys::ENTER;
}

}  // namespace reports
