// Start-up: prepare the screen, make sure the four job files are open, run
// the main menu.
#include <initializer_list>

#include "platform/screen/screen.h"
#include "procedures/procedures.h"

namespace {

// A missing file is created empty; any other failure of OPEN is left for the
// first use of the file to report.
void open_job_file(App& app, files::RecordFile& file) {
  file.open();
  if (app.fs.error_code() == 2) file.create();
}

}  // namespace

void TAVRO(App& app) {
  app.scr.set_colour(7, 0);
  app.scr.clear_area();
  app.scr.reset_colour();
  for (files::RecordFile* file : app.job_files()) open_job_file(app, *file);
  MAIN_MENU(app);
}
