// The additions form: enters one new transaction on the form cycle. The job
// cost record it is for is picked in the job cost table, which opens each
// time the cursor reaches the job number going forward or back; the job and
// item data are copied from that record. The reference starts as the one of
// the last transaction added.
#include <cstdint>

#include "forms/form_cycle.h"
#include "forms/transaction_fields.h"
#include "procedures/lookup.h"
#include "procedures/procedures.h"

namespace {

using forms::Check;
using forms::FormCycle;
using screen::Display;
using screen::Divider;
using screen::Field;
using screen::Paint;
using screen::Text;
using screen::WindowDesc;

// Field numbers.
constexpr int kFirstField = 1, kLookupField = 2, kRefField = 3, kPercentField = 4, kWriteField = 7,
              kPauseField = 8;
// Display areas: the message line, the job number, then the six item areas.
constexpr int kMessageDisplay = 1, kJobDisplay = 2;

constexpr uint8_t kWindow = 0x5F, kFrame = 0x50, kTitleBand = 0x5E, kMessage = 0x5B,
                  kItemBand = 0x5B, kValue = 0x5E, kEdited = 0x70;

WindowDesc transadd_window(App& app) {
  data::TrnRecord& t = app.TRN;
  WindowDesc w;
  w.rows = 18;
  w.cols = 36;
  w.attr = kWindow;
  w.frame_attr = kFrame;
  w.dividers = {Divider{4, true}, Divider{6, false}, Divider{13, false}};
  w.paints = {Paint{2, 14, 1, 12, kTitleBand}, Paint{7, 4, 6, 26, kItemBand}};
  w.texts = {Text{2, 15, "ADDITIONS"}, Text{5, 4, "Job No."},   Text{7, 4, "ITEM"},
             Text{8, 4, "SUB"},        Text{9, 4, "TYPE"},      Text{10, 4, "NAME"},
             Text{11, 4, "DESC"},      Text{12, 4, "UNIT"},     Text{14, 4, "Reference"},
             Text{15, 4, "Percent"},   Text{16, 4, "Quantity"}, Text{17, 4, "Amount"}};
  w.displays = {Display{3, 4, 30, kMessage},    Display{5, 12, 5, kValue},
                Display{7, 12, 3, kItemBand},   Display{8, 12, 3, kItemBand},
                Display{9, 12, 1, kItemBand},   Display{10, 12, 20, kItemBand},
                Display{11, 12, 18, kItemBand}, Display{12, 12, 2, kItemBand}};
  w.fields = {Field::null(12, 14), Field::null(5, 12, screen::bind(t.TJOBNO))};
  for (Field& f : forms::transaction_entry_fields(t, 14, kValue, kEdited)) w.fields.push_back(f);
  return w;
}

// The item display areas show the job cost record buffer: after the lookup,
// the record the transaction was taken from.
void show_item(FormCycle& form) {
  const data::CosRecord& c = form.app.COS;
  forms::show_job_and_item(form, kJobDisplay,
                           {form.app.TRN.TJOBNO.view(), c.ITEM, c.SUB, c.TYPE.view(), c.NAME.view(),
                            c.DESCR.view(), c.UNIT.view()});
}

// The item lookup: the job cost table in select mode, opened at the job cost
// key of the transaction. Whatever record the table leaves in the job cost
// buffer is taken, chosen or not; left without a choice, the cursor goes back
// to the first field, where the key that left the table (Esc, Ctrl-Esc) ends
// the form.
Check item_lookup(FormCycle& form) {
  App& app = form.app;
  data::TrnRecord& t = app.TRN;
  data::CosRecord& c = app.COS;
  c.JOBNO = t.TJOBNO;
  app.JOBCOST.get(data::COSNDX);  // not found: the buffer still holds the key to start from
  const bool chosen = procedures::lookup(app, JCTABL);
  form.scr.display(kJobDisplay, c.JOBNO.view());
  t.TJOBNO = c.JOBNO;
  form.scr.show_field(kLookupField);
  if (!chosen) form.scr.select(kFirstField);
  t.TITEM = c.ITEM;
  t.TSUB = c.SUB;
  t.TTYPE = c.TYPE;
  t.TNAME = c.NAME;
  t.TDESC = c.DESCR;
  t.TUNIT = c.UNIT;
  return Check::Next;
}

// A fraction of completion outside 0..1 is refused like a blank required
// field: beep, back to the field.
Check check_field(FormCycle& form, int f) {
  const data::TrnRecord& t = form.app.TRN;
  switch (f) {
    case kFirstField:
      return form.first_field();
    case kLookupField:
      return item_lookup(form);
    case kRefField:
      return form.required(kRefField, !t.TREF.is_blank());
    case kPercentField:
      return forms::fraction_check(form, kPercentField, t.TPCNT);
    case kWriteField:
      form.app.LASTREF = t.TREF;
      return form.write_step();
    case kPauseField:
      return form.confirm_delete();
    default:
      return Check::Next;
  }
}

}  // namespace

void TRANSADD(App& app) {
  forms::FormDesc desc;
  desc.window = transadd_window(app);
  desc.file = &app.JOBTRANS;
  desc.message_display = kMessageDisplay;
  desc.preset = [](FormCycle& form) { form.app.TRN.TREF = form.app.LASTREF; };
  desc.refresh = show_item;
  desc.check = check_field;
  forms::run_form(app, desc);
}
