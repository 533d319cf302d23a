/*
 * Borrows RECMODE to have a table pick a record.
 */
#include "procedures/lookup.h"

namespace procedures {

bool lookup(data::App& app, void (*table)(data::App&)) {
  const int16_t saved_mode = app.RECMODE;
  const auto saved_message = app.FORMMSG;
  app.RECMODE = 4;
  table(app);
  // The table answers with RECMODE 0, so test it before the restore overwrites it.
  const bool chosen = app.RECMODE == 0;
  app.RECMODE = saved_mode;
  app.FORMMSG = saved_message;
  return chosen;
}

}  // namespace procedures
