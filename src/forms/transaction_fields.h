#pragma once
// What the two transaction forms share: the entered figures of a transaction
// (reference, fraction, quantity, amount) followed by the write step and the
// delete confirmation, the seven job and item display areas, and the
// fraction check.
#include <cstdint>
#include <string_view>
#include <vector>

#include "data/records.h"
#include "forms/form_cycle.h"
#include "platform/screen/screen.h"

namespace forms {

// The four entry fields on rows first_row to first_row + 3 at column 15,
// then the write step's null field and the pause field after the amount.
std::vector<screen::Field> transaction_entry_fields(data::TrnRecord& t, int first_row,
                                                    uint8_t value_attr, uint8_t edited_attr);

// The job and item data of a transaction, written into the display areas
// first_display to first_display + 6.
struct JobAndItem {
  std::string_view jobno;
  int16_t item, sub;
  std::string_view type, name, desc, unit;
};
void show_job_and_item(FormCycle& form, int first_display, const JobAndItem& shown);

// The fraction of completion lies between 0 and 1 inclusive.
Check fraction_check(FormCycle& form, int f, double fraction);

}  // namespace forms
