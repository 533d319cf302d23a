// Procedures not built yet: each returns at once. Whoever builds one removes
// its line here.
#include "shell/procedures.h"

void TRANTABL(App&) {}
void TRANSADD(App&) {}
void UPDTRANS(App&) {}
void POSTRANS(App&) {}
void TRANPOST(App&) {}
