#pragma once
// The procedures of the system. Each is a function with the system's name;
// none takes a value or returns one: what they hand each other passes through
// the record buffers and the work variables of the App.
#include "data/app.h"
#include "reports/reports.h"

using data::App;

// Application shell.
void TAVRO(App& app);
void MAIN_MENU(App& app);
void TITLE(App& app);
void TRANMNU(App& app);
void JBNAMMU(App& app);
void RPTMENU(App& app);

// Browse tables.
void NAMTABL(App& app);
void JCTABL(App& app);
void TRANTABL(App& app);

// Update forms.
void UPDNAMES(App& app);
void UPDJCOS(App& app);
void TRANSADD(App& app);
void UPDTRANS(App& app);

// Posting.
void POSTRANS(App& app);
void TRANPOST(App& app);

// Report prompts.
void QTYPR(App& app);
void PRCNTPR(App& app);
void TYQPR(App& app);
void TPCPR(App& app);
void AMTPR(App& app);
void JCLSTPR(App& app);

// Reports (printed by the reports layer).
using reports::AMTPRT;
using reports::JCLSTPRT;
using reports::NAMLST;
using reports::PRCNTPRT;
using reports::QTYPRRPT;
using reports::TPCPRT;
using reports::TRANREFLST;
using reports::TRNLST;
using reports::TYQPRT;
