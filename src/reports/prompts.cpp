// The six report prompts: a job prompt or a job-and-type prompt, one prompt
// cycle, and the report each one prints.
#include <functional>

#include "platform/screen/field_loop.h"
#include "platform/screen/screen.h"
#include "procedures/lookup.h"
#include "procedures/procedures.h"

namespace {

using screen::Choice;
using screen::Field;
using screen::Paint;
using screen::Text;
using screen::WindowDesc;
using Report = void (*)(App&);

WindowDesc job_prompt(App& app) {
  WindowDesc w;
  w.rows = 7;
  w.cols = 32;
  w.attr = 0x1E;
  w.frame_attr = 0x1B;
  w.dividers = {{3, true}};
  w.texts = {Text{2, 11, "JOB TO PRINT"}, Text{5, 8, "Job Number:"}};
  w.fields = {Field::null(5, 19),
              Field::entry(5, 21, picture::Picture::string(5), screen::bind(app.SELJOB), 0x1E, 0x61,
                           {.upper = true, .left_justify = true}),
              Field::null(5, 26)};
  return w;
}

// The two job-and-type prompts differ in the colour of their fields and of
// the band behind the type choices.
WindowDesc job_and_type_prompt(App& app, uint8_t field_attr, uint8_t band_attr, int band_end) {
  WindowDesc w;
  w.rows = 8;
  w.cols = 38;
  w.attr = 0x2F;
  w.frame_attr = 0x20;
  w.dividers = {{3, true}};
  w.paints = {Paint{2, 9, 1, 24, 0x2E}, Paint{6, 23, 1, band_end - 23 + 1, band_attr}};
  w.texts = {Text{2, 11, "JOB & TYPE TO PRINT"}, Text{5, 7, "Job Number:"},
             Text{6, 7, "Cost Type:"}};
  std::vector<Choice> types = {{6, 23, 1, "E"}, {6, 25, 1, "L"}, {6, 27, 1, "M"}, {6, 29, 1, "S"}};
  w.fields = {Field::null(6, 17),
              Field::entry(5, 20, picture::Picture::string(5), screen::bind(app.SELJOB), field_attr,
                           0x70, {.upper = true, .left_justify = true}),
              Field::choice(6, 20, types, screen::bind(app.SELTYPE), field_attr, 0x70, false),
              Field::null(6, 30)};
  return w;
}

using screen::Step;

// The job must be on file; otherwise the job names table is the lookup. A
// lookup left without a choice ends the run of checks, so nothing prints for
// whatever job the table left in the buffer.
Step job_check(App& app) {
  app.NAM.JOBNO = app.SELJOB;
  app.JOBNAMES.get(data::NAMKY);
  if (app.fs.error_code() == 0) return Step::Next;
  const bool chosen = procedures::lookup(app, NAMTABL);
  app.SELJOB = app.NAM.JOBNO;
  app.scr.show_field(2);
  if (chosen) return Step::Next;
  app.scr.select(2);
  return Step::Fail;
}

Step print_step(App& app, Report report) {
  if (app.RECMODE == 3) {
    app.RECMODE = 0;
    return Step::Return;
  }
  app.RECMODE = 2;
  report(app);
  // The prompt stays open on its last entry field, ready for another job.
  app.scr.select(app.scr.last_field() - 1);
  return Step::Fail;
}

Step check_field(App& app, int f, bool has_type, Report report) {
  const int print_field = has_type ? 4 : 3;
  if (f == 1) return app.scr.key() == keys::ESC ? Step::Return : Step::Next;
  if (f == 2) return job_check(app);
  if (has_type && f == 3) {
    if (!app.SELTYPE.is_blank()) return Step::Next;
    app.scr.beep();
    app.scr.select(3);
    return Step::Fail;
  }
  if (f == print_field) return print_step(app, report);
  return Step::Next;
}

// The prompt cycle shared by the six prompts.
void run_prompt(App& app, const WindowDesc& desc, bool has_type, Report report) {
  screen::Screen& scr = app.scr;
  screen::Window window = scr.open(desc);
  scr.hide_cursor();
  scr.show_fields();
  screen::run_field_loop(
      scr, {.field_code = [&](int f) { return check_field(app, f, has_type, report); }});
}

}  // namespace

void QTYPR(App& app) { run_prompt(app, job_prompt(app), false, QTYPRRPT); }
void PRCNTPR(App& app) { run_prompt(app, job_prompt(app), false, PRCNTPRT); }
void AMTPR(App& app) { run_prompt(app, job_prompt(app), false, AMTPRT); }
void JCLSTPR(App& app) { run_prompt(app, job_prompt(app), false, JCLSTPRT); }
void TYQPR(App& app) { run_prompt(app, job_and_type_prompt(app, 0x2B, 0x29, 29), true, TYQPRT); }
void TPCPR(App& app) { run_prompt(app, job_and_type_prompt(app, 0x29, 0x2B, 30), true, TPCPRT); }
