#pragma once
// The procedures of the system, declared once for every folder that defines
// or calls them (shell, tables, forms, posting, reports): they call one
// another across those folders (a table opens its form, a form looks up in a
// table), so their declarations sit below all of them. Each is a function
// with the system's name; none takes a value or returns one: what they hand
// each other passes through the record buffers and the work variables of the
// App.
#include "data/app.h"

namespace reports {

// The nine printed reports. Each prints in one pass to the printer (the spool
// PRINTER.PRN of the data folder) and returns; none reads a key or shows a
// window, except the one notice after a report whose printer failed.
//
// The six job cost reports print the job in SELJOB (the two by type only the
// records of the cost type in SELTYPE); the caller has read the job's record
// of JOBNAMES into NAM. The three listings print their whole file.
void QTYPRRPT(data::App& app);    // job cost by quantities
void PRCNTPRT(data::App& app);    // job costs by percentages
void TYQPRT(data::App& app);      // job cost by types (quantities of one cost type)
void TPCPRT(data::App& app);      // percent costs by type
void AMTPRT(data::App& app);      // job cost amounts
void JCLSTPRT(data::App& app);    // job cost listing
void NAMLST(data::App& app);      // job name listing
void TRNLST(data::App& app);      // transactions by job
void TRANREFLST(data::App& app);  // transactions by reference

}  // namespace reports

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
