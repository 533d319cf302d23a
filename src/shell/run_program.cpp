#include "shell/run_program.h"

#include <functional>

#include "platform/display/program_exit.h"
#include "platform/screen/screen.h"
#include "shell/busy_window.h"
#include "procedures/procedures.h"

namespace {

// The program's end: the screen is blank and the cursor at row 25, column 1.
void leave_screen(screen::Screen& scr) {
  scr.clear_area();
  scr.place_cursor(25, 1);
  scr.present();
}

}  // namespace

int run_program(term::Terminal& terminal, const std::string& directory) {
  screen::Screen scr(terminal);
  shell::BusyWindow busy(scr);  // outlives the App, whose files may wait
  App app(scr, directory);
  app.fs.set_halt_handler([&scr](const files::Halt& h) {
    scr.halt(h.message, h.code, files::FileSystem::text_of(h.code), h.os_error);
  });
  app.fs.set_busy_handler(std::ref(busy));
  int status = 0;
  try {
    TAVRO(app);
  } catch (const platform::ProgramExit& e) {
    status = e.status;
  }
  // An atomic group left open by a stop or halt is rolled back, never committed.
  if (app.fs.in_group()) app.fs.rollback_group();
  for (files::RecordFile* f : app.job_files()) f->close();
  leave_screen(scr);
  return status;
}
