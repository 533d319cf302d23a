#pragma once
// The lookup protocol of a field that needs the user to pick a record, shared
// by the forms and the report prompts: calls `table` in select mode
// (RECMODE 4) and puts RECMODE back afterwards. A form opened from inside
// the table leaves its own message in FORMMSG, so FORMMSG is put back too.
// Returns true when a record was chosen; the table leaves in the record
// buffer whatever it last held either way.
#include "data/app.h"

namespace procedures {

bool lookup(data::App& app, void (*table)(data::App&));

}  // namespace procedures
