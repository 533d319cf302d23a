// The transaction form: changes or deletes one pending transaction on the
// form cycle. The job and item data are shown from the transaction and
// cannot be changed; only the reference and the figures are edited. The
// reference carried from one addition to the next is not touched here.
#include <cstdint>

#include "forms/form_cycle.h"
#include "forms/transaction_fields.h"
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
constexpr int kFirstField = 1, kRefField = 2, kPercentField = 3, kWriteField = 6, kPauseField = 7;
// Display areas: the message line, then the seven transaction areas.
constexpr int kMessageDisplay = 1, kJobDisplay = 2;

constexpr uint8_t kWindow = 0x2F, kFrame = 0x20, kTitleBand = 0x2E, kDataBand = 0x2B,
                  kLabelBand = 0x29, kValue = 0x2E, kEdited = 0x70;

WindowDesc updtrans_window(App& app) {
  data::TrnRecord& t = app.TRN;
  WindowDesc w;
  w.rows = 17;
  w.cols = 36;
  w.attr = kWindow;
  w.frame_attr = kFrame;
  w.dividers = {Divider{4, true}, Divider{12, false}};
  w.paints = {Paint{2, 12, 1, 15, kTitleBand}, Paint{5, 3, 7, 25, kDataBand},
              Paint{5, 4, 7, 8, kLabelBand}};
  w.texts = {Text{2, 13, "TRANSACTIONS"}, Text{5, 4, "Job No."},   Text{6, 4, "Item"},
             Text{7, 4, "Sub"},           Text{8, 4, "Type"},      Text{9, 4, "Name"},
             Text{10, 4, "Desc"},         Text{11, 4, "Unit"},     Text{13, 4, "Reference"},
             Text{14, 4, "Percent"},      Text{15, 4, "Quantity"}, Text{16, 4, "Amount"}};
  w.displays = {Display{3, 4, 30, kWindow},     Display{5, 13, 5, kDataBand},
                Display{6, 13, 3, kDataBand},   Display{7, 13, 3, kDataBand},
                Display{8, 13, 1, kDataBand},   Display{9, 13, 20, kDataBand},
                Display{10, 13, 18, kDataBand}, Display{11, 13, 2, kDataBand}};
  w.fields = {Field::null(11, 15)};
  for (Field& f : forms::transaction_entry_fields(t, 13, kValue, kEdited)) w.fields.push_back(f);
  return w;
}

// The seven display areas show the transaction's own job and item data.
void show_transaction(FormCycle& form) {
  const data::TrnRecord& t = form.app.TRN;
  forms::show_job_and_item(form, kJobDisplay,
                           {t.TJOBNO.view(), t.TITEM, t.TSUB, t.TTYPE.view(), t.TNAME.view(),
                            t.TDESC.view(), t.TUNIT.view()});
}

// A fraction of completion outside 0..1 is refused like a blank required
// field: beep, back to the field.
Check check_field(FormCycle& form, int f) {
  const data::TrnRecord& t = form.app.TRN;
  switch (f) {
    case kFirstField:
      return form.first_field();
    case kRefField:
      return form.required(kRefField, !t.TREF.is_blank());
    case kPercentField:
      return forms::fraction_check(form, kPercentField, t.TPCNT);
    case kWriteField:
      return form.write_step();
    case kPauseField:
      return form.confirm_delete();
    default:
      return Check::Next;
  }
}

}  // namespace

void UPDTRANS(App& app) {
  forms::FormDesc desc;
  desc.window = updtrans_window(app);
  desc.file = &app.JOBTRANS;
  desc.message_display = kMessageDisplay;
  desc.refresh = show_transaction;
  desc.check = check_field;
  forms::run_form(app, desc);
}
