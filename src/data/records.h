#pragma once
// The three records of the job files and their keys.
#include <cstdint>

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

// Key numbers within their files.
constexpr int NAMKY = 0;   // NAM:NAMKY  = JOBNO, unique
constexpr int COSNDX = 0;  // COS:COSNDX = JOBNO, ITEM, SUB, TYPE, unique
constexpr int TRNDX = 0;   // TRN:TRNDX  = TJOBNO, TITEM, TSUB, TTYPE, duplicates
constexpr int REFKY = 1;   // TRN:REFKY  = TREF, duplicates

const files::FileDef& jobnames_def();
const files::FileDef& jobcost_def();
const files::FileDef& jobtrans_def();

}  // namespace data
