#pragma once
// The nine printed reports. Each prints in one pass to the printer (the spool
// PRINTER.PRN of the data folder) and returns; none reads a key or shows a
// window, except the one notice after a report whose printer failed.
//
// The six job cost reports print the job in SELJOB (the two by type only the
// records of the cost type in SELTYPE); the caller has read the job's record
// of JOBNAMES into NAM. The three listings print their whole file.
#include "data/app.h"

namespace reports {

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
