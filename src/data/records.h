#pragma once
// The three records of the job files and their keys.
#include <cstdint>
#include <type_traits>

#include "platform/cp437/fixed_string.h"
#include "platform/files/record_file.h"

namespace data {

using cp437::FixedString;

// JOBNAMES.DAT, prefix NAM, 50 bytes.
struct NamRecord {
  FixedString<5> JOBNO;
  FixedString<20> NAME;
  FixedString<25> OWNER;
};

// JOBCOST.DAT, prefix COS, 90 bytes.
struct CosRecord {
  FixedString<5> JOBNO;
  int16_t ITEM = 0;
  int16_t SUB = 0;
  FixedString<1> TYPE;
  FixedString<20> NAME;
  FixedString<18> DESCR;
  FixedString<2> UNIT;
  double ESTQTY = 0;
  double ESTAMT = 0;
  double PRCENT = 0;
  double ACTQTY = 0;
  double ACTAMT = 0;
};

// JOBTRANS.DAT, prefix TRN, 84 bytes.
struct TrnRecord {
  FixedString<5> TJOBNO;
  int16_t TITEM = 0;
  int16_t TSUB = 0;
  FixedString<1> TTYPE;
  FixedString<20> TNAME;
  FixedString<18> TDESC;
  FixedString<2> TUNIT;
  FixedString<10> TREF;
  double TPCNT = 0;
  double TQTY = 0;
  double TAMT = 0;
};

// JOBPOST.DAT, prefix PST, 159 bytes: the posting journal, one record per
// posted transaction, written only by the posting run.
struct PstRecord {
  int32_t RUN = 0;         // posting run number
  int32_t LINE = 0;        // 1, 2, ... in the order the run posted
  FixedString<19> POSTED;  // local time the run started, YYYY-MM-DD HH:MM:SS
  // The transaction as it stood.
  FixedString<5> TJOBNO;
  int16_t TITEM = 0;
  int16_t TSUB = 0;
  FixedString<1> TTYPE;
  FixedString<20> TNAME;
  FixedString<18> TDESC;
  FixedString<2> TUNIT;
  FixedString<10> TREF;
  double TPCNT = 0;
  double TQTY = 0;
  double TAMT = 0;
  // The job cost record's PRCENT, ACTQTY, ACTAMT just before and just after
  // the transaction was added (after the cap at 1).
  double PCTBEF = 0;
  double QTYBEF = 0;
  double AMTBEF = 0;
  double PCTAFT = 0;
  double QTYAFT = 0;
  double AMTAFT = 0;
};

// The record-file layer copies records as bytes and reads their fields at
// the offsets of their descriptions: plain data, with fields that add up to
// the file's record length (sizeof would count padding too).
template <class Rec>
constexpr bool kPlainRecord = std::is_standard_layout_v<Rec>&& std::is_trivially_copyable_v<Rec>;
static_assert(kPlainRecord<NamRecord> && kPlainRecord<CosRecord> && kPlainRecord<TrnRecord> &&
              kPlainRecord<PstRecord>);
static_assert(sizeof(NamRecord::JOBNO) + sizeof(NamRecord::NAME) + sizeof(NamRecord::OWNER) == 50);
static_assert(sizeof(CosRecord::JOBNO) + 2 * sizeof(int16_t) + sizeof(CosRecord::TYPE) +
                  sizeof(CosRecord::NAME) + sizeof(CosRecord::DESCR) + sizeof(CosRecord::UNIT) +
                  5 * sizeof(double) ==
              90);
static_assert(sizeof(TrnRecord::TJOBNO) + 2 * sizeof(int16_t) + sizeof(TrnRecord::TTYPE) +
                  sizeof(TrnRecord::TNAME) + sizeof(TrnRecord::TDESC) + sizeof(TrnRecord::TUNIT) +
                  sizeof(TrnRecord::TREF) + 3 * sizeof(double) ==
              84);

static_assert(2 * sizeof(int32_t) + sizeof(PstRecord::POSTED) + sizeof(PstRecord::TJOBNO) +
                  2 * sizeof(int16_t) + sizeof(PstRecord::TTYPE) + sizeof(PstRecord::TNAME) +
                  sizeof(PstRecord::TDESC) + sizeof(PstRecord::TUNIT) + sizeof(PstRecord::TREF) +
                  9 * sizeof(double) ==
              159);

// Key numbers within their files.
constexpr int NAMKY = 0;     // NAM:NAMKY  = JOBNO, unique
constexpr int COSNDX = 0;    // COS:COSNDX = JOBNO, ITEM, SUB, TYPE, unique
constexpr int TRNDX = 0;     // TRN:TRNDX  = TJOBNO, TITEM, TSUB, TTYPE, duplicates
constexpr int REFKY = 1;     // TRN:REFKY  = TREF, duplicates
constexpr int RUNKY = 0;     // PST:RUNKY  = RUN, LINE, unique
constexpr int COSKY = 1;     // PST:COSKY  = TJOBNO, TITEM, TSUB, TTYPE, RUN, LINE, duplicates
constexpr int PSTREFKY = 2;  // PST:REFKY = TREF, duplicates

const files::FileDef& jobnames_def();
const files::FileDef& jobcost_def();
const files::FileDef& jobtrans_def();
const files::FileDef& jobpost_def();

// SET of JOBCOST.DAT by COS:COSNDX to the key value just below the job's
// first job cost record: the job number in cos.JOBNO with the lowest item,
// sub-item and type byte, which cos keeps. The next NEXT reads the job's
// first record, whatever record the buffer held before.
void set_at_first_cost_of_job(files::RecordFile& jobcost, CosRecord& cos);

// A transaction's fields, TJOBNO to TAMT, into its journal record (the
// posting run) and back into a pending transaction (the undo of a run).
void copy_transaction(const TrnRecord& from, PstRecord& to);
void copy_transaction(const PstRecord& from, TrnRecord& to);

}  // namespace data
