// The job cost form: adds, changes or deletes one job cost record on the
// form cycle. The job number must name a job on file; when it does not, the
// job names table opens as a lookup. COS:NAME is never typed: it is the job's
// name, shown in a display area.
#include <optional>
#include <string>
#include <vector>

#include "forms/form_cycle.h"
#include "procedures/lookup.h"
#include "procedures/procedures.h"

namespace {

using forms::Check;
using forms::FormCycle;
using picture::Picture;
using screen::Choice;
using screen::Display;
using screen::Divider;
using screen::Field;
using screen::Paint;
using screen::Text;
using screen::WindowDesc;

// Field numbers.
constexpr int kJobField = 2, kItemField = 3, kSubField = 4, kTypeField = 5, kDescrField = 6,
              kEstAmtField = 9, kWriteField = 13, kPauseField = 14;
// Display areas.
constexpr int kMessageDisplay = 1, kNameDisplay = 2;

constexpr uint8_t kWindow = 0x4E, kFrame = 0x40, kBand = 0x4B, kBright = 0x4F, kValue = 0x4A,
                  kEdited = 0x70;

WindowDesc jcos_window(App& app) {
  data::CosRecord& c = app.COS;
  WindowDesc w;
  w.rows = 20;
  w.cols = 36;
  w.attr = kWindow;
  w.frame_attr = kFrame;
  w.dividers = {{4, true}, {10, false}, {15, false}};
  w.paints = {Paint{2, 9, 1, 20, kBand}, Paint{8, 16, 1, 10, kBand}, Paint{16, 11, 1, 3, kBright},
              Paint{16, 14, 1, 11, kBand}, Paint{16, 25, 1, 1, kBright}};
  w.texts = {Text{2, 11, "JOB COST RECORDS"},
             Text{5, 4, "Job No."},
             Text{6, 4, "Item"},
             Text{7, 4, "Sub"},
             Text{8, 4, "Type"},
             Text{9, 4, "NAME"},
             Text{11, 4, "Descr"},
             Text{12, 4, "Unit"},
             Text{13, 4, "Est Qty"},
             Text{14, 4, "Est Amt"},
             Text{16, 14, "COMPLETED"},
             Text{17, 4, "Percent"},
             Text{18, 4, "Quantity"},
             Text{19, 4, "Amount"}};
  w.displays = {Display{3, 4, 30, kBright}, Display{9, 13, 20, kValue}};
  const screen::EntryOptions text{.left_justify = true};
  const screen::EntryOptions number{.insert = true};
  const std::vector<Choice> types = {
      {8, 16, 1, "E"}, {8, 18, 1, "L"}, {8, 20, 1, "M"}, {8, 22, 1, "S"}};
  w.fields = {
      Field::null(9, 33),
      Field::entry(5, 13, Picture::string(5), screen::bind(c.JOBNO), kValue, kEdited,
                   {.upper = true, .left_justify = true}),
      Field::entry(6, 13, Picture::numeric(3, 0), screen::bind(c.ITEM), kValue, kEdited, number),
      Field::entry(7, 13, Picture::numeric(3, 0), screen::bind(c.SUB), kValue, kEdited, number),
      Field::choice(8, 13, types, screen::bind(c.TYPE), kValue, kEdited, false),
      Field::entry(11, 13, Picture::string(18), screen::bind(c.DESCR), kValue, kEdited, text),
      Field::entry(12, 13, Picture::string(2), screen::bind(c.UNIT), kValue, kEdited, text),
      Field::entry(13, 13, Picture::numeric(7, 3), screen::bind(c.ESTQTY), kValue, kEdited, number),
      Field::entry(14, 13, Picture::numeric(9, 2), screen::bind(c.ESTAMT), kValue, kEdited, number),
      Field::entry(17, 14, Picture::numeric(1, 3), screen::bind(c.PRCENT), kBand, kEdited, number),
      Field::entry(18, 14, Picture::numeric(7, 3, true), screen::bind(c.ACTQTY), kBand, kEdited,
                   number),
      Field::entry(19, 14, Picture::numeric(9, 2, true), screen::bind(c.ACTAMT), kBand, kEdited,
                   number),
      Field::null(19, 27),
      Field::pause(19, 27),
  };
  return w;
}

// The checks of this form. One object per call of UPDJCOS.
class JobCostChecks {
 public:
  explicit JobCostChecks(App& app) : app_(app) {}

  Check check(FormCycle& form, int f) {
    data::CosRecord& c = app_.COS;
    switch (f) {
      case 1:
        return form.first_field();
      case kJobField:
        return job_check();
      case kItemField:
        return form.required(kItemField, c.ITEM != 0);
      case kSubField:
        return form.required(kSubField, c.SUB != 0);
      case kTypeField:
        if (form.required(kTypeField, !c.TYPE.is_blank()) == Check::Fail) return Check::Fail;
        return duplicate_check(form);
      case kDescrField:
        return form.required(kDescrField, !c.DESCR.is_blank());
      case kEstAmtField:
        return form.required(kEstAmtField, c.ESTAMT != 0);
      case kWriteField:
        if (app_.RECMODE == 1) c.NAME = app_.NAM.NAME;
        return form.write_step();
      case kPauseField:
        return form.confirm_delete();
      default:
        return Check::Next;
    }
  }

 private:
  // The job number must be on file; otherwise the job names table is the
  // lookup. Whatever the table leaves in the job name buffer is taken, chosen
  // or not. A lookup left without a choice ends the run of checks, so that
  // Ctrl-Enter never writes the record under a job nobody chose.
  Check job_check() {
    app_.NAM.JOBNO = app_.COS.JOBNO;
    app_.JOBNAMES.get(data::NAMKY);
    if (app_.fs.error_code() == 0) {
      if (app_.RECMODE == 1) app_.COS.NAME = app_.NAM.NAME;
      return Check::Next;
    }
    const bool chosen = procedures::lookup(app_, NAMTABL);
    app_.COS.JOBNO = app_.NAM.JOBNO;
    app_.COS.NAME = app_.NAM.NAME;
    looked_up_ = {app_.COS.JOBNO, app_.COS.NAME};
    app_.scr.show_field(kJobField);
    if (chosen) return Check::Next;
    app_.scr.select(kJobField);
    return Check::Fail;
  }

  // The duplicate-key check reloads the stored record (or blanks the buffer
  // when adding) and takes back what the screen shows. COS:NAME is on no
  // field, so the name the job check gave it is put back: when adding it is
  // always the job's name; when changing, the name the lookup brought while
  // the job number is still the one it brought (typed over, the record keeps
  // its stored name).
  Check duplicate_check(FormCycle& form) {
    const auto name = app_.COS.NAME;
    const Check result = form.duplicate_key(data::COSNDX, kTypeField);
    if (app_.RECMODE == 1)
      app_.COS.NAME = name;
    else if (looked_up_ && looked_up_->jobno == app_.COS.JOBNO)
      app_.COS.NAME = looked_up_->name;
    return result;
  }

  // The job number and name the job lookup last left, in this call of the form.
  struct LookedUp {
    cp437::FixedString<5> jobno;
    cp437::FixedString<20> name;
  };

  App& app_;
  std::optional<LookedUp> looked_up_;
};

}  // namespace

void UPDJCOS(App& app) {
  JobCostChecks checks(app);
  forms::FormDesc desc;
  desc.window = jcos_window(app);
  desc.file = &app.JOBCOST;
  desc.message_display = kMessageDisplay;
  desc.refresh = [&app](FormCycle& form) { form.scr.display(kNameDisplay, app.COS.NAME.view()); };
  desc.check = [&checks](FormCycle& form, int f) { return checks.check(form, f); };
  desc.parent = &app.JOBNAMES;
  desc.find_parent = [&app] {
    data::NamRecord& n = app.NAM;
    const data::NamRecord kept = n;
    n.JOBNO = app.COS.JOBNO;
    app.JOBNAMES.get(data::NAMKY);
    if (app.fs.error_code() == 0) return;
    n = kept;
  };
  forms::run_form(app, desc);
}
