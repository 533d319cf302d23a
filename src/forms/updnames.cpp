// The job name form: adds, changes or deletes one job name record on the
// form cycle. Deleting a job also deletes every job cost record of the job;
// the cascade and the deletion of the job name record are one atomic group,
// so that either the job and all its cost records are gone, or nothing is.
#include <cstdint>
#include <limits>
#include <string_view>

#include "forms/form_cycle.h"
#include "platform/files/key_text.h"
#include "procedures/procedures.h"

namespace {

using forms::Check;
using forms::FormCycle;
using picture::Picture;
using screen::Display;
using screen::Field;
using screen::Paint;
using screen::Text;
using screen::WindowDesc;

// Field numbers.
constexpr int kJobField = 2, kNameField = 3, kOwnerField = 4, kWriteField = 5, kPauseField = 6;
constexpr int kMessageDisplay = 1;

constexpr uint8_t kWindow = 0x1B, kFrame = 0x13, kBand = 0x1E, kMessage = 0x1F, kValue = 0x1A,
                  kEdited = 0x70;

WindowDesc names_window(App& app) {
  data::NamRecord& n = app.NAM;
  WindowDesc w;
  w.rows = 8;
  w.cols = 37;
  w.attr = kWindow;
  w.frame_attr = kFrame;
  w.dividers = {{4, true}};
  w.paints = {Paint{2, 14, 1, 12, kBand}};
  w.texts = {Text{2, 15, "JOB NAMES"}, Text{5, 4, "No."}, Text{6, 4, "Name"}, Text{7, 4, "Owner"}};
  w.displays = {Display{3, 5, 30, kMessage}};
  const screen::EntryOptions text{.left_justify = true};
  w.fields = {
      Field::null(3, 35),
      Field::entry(5, 11, Picture::string(5), screen::bind(n.JOBNO), kValue, kEdited,
                   {.upper = true, .left_justify = true}),
      Field::entry(6, 11, Picture::string(20), screen::bind(n.NAME), kValue, kEdited, text),
      Field::entry(7, 11, Picture::string(25), screen::bind(n.OWNER), kValue, kEdited, text),
      Field::null(7, 36),
      Field::pause(7, 36),
  };
  return w;
}

// Deletes every job cost record of the job in NAM:JOBNO, inside an atomic
// group that the write step commits with the deletion of the job name record
// (or rolls back when that fails). The scan starts at the job's first cost
// record in COS:COSNDX order and stops at the first record of a later job.
void delete_job_costs(App& app) {
  app.fs.begin_group();
  // Given up waiting for the files: the deletion that follows fails as well.
  if (app.fs.wait_given_up()) return;
  app.SELJOB = app.NAM.JOBNO;
  files::RecordFile& costs = app.JOBCOST;
  data::CosRecord& c = app.COS;
  c.JOBNO = app.SELJOB;
  data::set_at_first_cost_of_job(costs, c);
  while (!costs.eof()) {
    costs.next();
    if (app.fs.error_code() != 0) break;
    const int order = files::compare_key_text(c.JOBNO.view(), app.SELJOB.view());
    if (order == 0) costs.del();
    if (order > 0) break;
  }
  app.SELJOB.blank();
}

Check check(FormCycle& form, int f) {
  data::NamRecord& n = form.app.NAM;
  switch (f) {
    case 1:
      return form.first_field();
    case kJobField:
      if (form.required(kJobField, !n.JOBNO.is_blank()) == Check::Fail) return Check::Fail;
      return form.duplicate_key(data::NAMKY, kJobField);
    case kNameField:
      return form.required(kNameField, !n.NAME.is_blank());
    case kWriteField:
      return form.write_step();
    case kPauseField:
      return form.confirm_delete([&form] { delete_job_costs(form.app); });
    case kOwnerField:
    default:
      return Check::Next;
  }
}

}  // namespace

void UPDNAMES(App& app) {
  forms::FormDesc desc;
  desc.window = names_window(app);
  desc.file = &app.JOBNAMES;
  desc.message_display = kMessageDisplay;
  desc.check = check;
  forms::run_form(app, desc);
}
