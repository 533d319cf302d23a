/*
 * Supplies what forms on a transaction record share: the entry fields, the display of the job and
 * item they belong to, and a range check for fractions.
 */
#include "forms/transaction_fields.h"

namespace forms {

using picture::Picture;
using screen::Field;

// The null and pause fields must stay last, in this order: FormCycle finds its write step and
// delete confirmation by counting from the end, here fields 5 and 6 of 6.
std::vector<Field> transaction_entry_fields(data::TrnRecord& t, int first_row, uint8_t value,
                                            uint8_t edited) {
  const screen::EntryOptions number{.insert = true};
  const int last_row = first_row + 3;
  return {
      Field::entry(first_row, 15, Picture::string(10), screen::bind(t.TREF), value, edited,
                   {.left_justify = true}),
      Field::entry(first_row + 1, 15, Picture::numeric(1, 3), screen::bind(t.TPCNT), value, edited,
                   number),
      Field::entry(first_row + 2, 15, Picture::numeric(6, 3, true), screen::bind(t.TQTY), value,
                   edited, number),
      Field::entry(last_row, 15, Picture::numeric(7, 2, true), screen::bind(t.TAMT), value, edited,
                   number),
      Field::null(last_row, 26),
      Field::pause(last_row, 26),
  };
}

// Uses seven consecutive display areas: starting at 2 it fills 2 to 8.
void show_job_and_item(FormCycle& form, int first_display, const JobAndItem& shown) {
  static const Picture kThreeDigits = Picture::numeric(3, 0);
  int d = first_display;
  form.scr.display(d++, shown.jobno);
  form.scr.display(d++, picture::format(kThreeDigits, shown.item));
  form.scr.display(d++, picture::format(kThreeDigits, shown.sub));
  form.scr.display(d++, shown.type);
  form.scr.display(d++, shown.name);
  form.scr.display(d++, shown.desc);
  form.scr.display(d, shown.unit);
}

// Zero passes here, as does 1; 1.001 or a NaN beeps and returns to field f.
Check fraction_check(FormCycle& form, int f, double fraction) {
  return form.required(f, fraction >= 0 && fraction <= 1);
}

}  // namespace forms
