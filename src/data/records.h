#pragma once
// The three records of the job files and their keys.
#include <cstdint>
#include <type_traits>

#include "platform/files/fixed_string.h"
#include "platform/files/record_file.h"

namespace data {

using files::FixedString;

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

// The record-file layer copies records as bytes and reads their fields at
// the offsets of their descriptions: plain data, with fields that add up to
// the file's record length (sizeof would count padding too).
template <class Rec>
constexpr bool kPlainRecord = std::is_standard_layout_v<Rec> && std::is_trivially_copyable_v<Rec>;
static_assert(kPlainRecord<NamRecord> && kPlainRecord<CosRecord> && kPlainRecord<TrnRecord>);
static_assert(sizeof(NamRecord::JOBNO) + sizeof(NamRecord::NAME) + sizeof(NamRecord::OWNER) == 50);
static_assert(sizeof(CosRecord::JOBNO) + 2 * sizeof(int16_t) + sizeof(CosRecord::TYPE) +
                  sizeof(CosRecord::NAME) + sizeof(CosRecord::DESCR) + sizeof(CosRecord::UNIT) +
                  5 * sizeof(double) ==
              90);
static_assert(sizeof(TrnRecord::TJOBNO) + 2 * sizeof(int16_t) + sizeof(TrnRecord::TTYPE) +
                  sizeof(TrnRecord::TNAME) + sizeof(TrnRecord::TDESC) + sizeof(TrnRecord::TUNIT) +
                  sizeof(TrnRecord::TREF) + 3 * sizeof(double) ==
              84);

// Key numbers within their files.
constexpr int NAMKY = 0;   // NAM:NAMKY  = JOBNO, unique
constexpr int COSNDX = 0;  // COS:COSNDX = JOBNO, ITEM, SUB, TYPE, unique
constexpr int TRNDX = 0;   // TRN:TRNDX  = TJOBNO, TITEM, TSUB, TTYPE, duplicates
constexpr int REFKY = 1;   // TRN:REFKY  = TREF, duplicates

const files::FileDef& jobnames_def();
const files::FileDef& jobcost_def();
const files::FileDef& jobtrans_def();

}  // namespace data
