// Procedures not built yet: each returns at once. Whoever builds one removes
// its line here.
#include "shell/procedures.h"
