#include "data/records.h"

#include <cstddef>

namespace data {

using files::FieldDef;
using files::FieldType;
using files::FileDef;

#define TAVRO_STR(Rec, f) \
  FieldDef { #f, FieldType::String, offsetof(Rec, f), sizeof(Rec::f) }
#define TAVRO_SHORT(Rec, f) \
  FieldDef { #f, FieldType::Short, offsetof(Rec, f), 2 }
#define TAVRO_REAL(Rec, f) \
  FieldDef { #f, FieldType::Real, offsetof(Rec, f), 8 }

const FileDef& jobnames_def() {
  static const FileDef def{
      "JOBNAMES.DAT",
      50,
      {TAVRO_STR(NamRecord, JOBNO), TAVRO_STR(NamRecord, NAME), TAVRO_STR(NamRecord, OWNER)},
      {{"NAMKY", {0}, false}}};
  return def;
}

const FileDef& jobcost_def() {
  static const FileDef def{
      "JOBCOST.DAT",
      90,
      {TAVRO_STR(CosRecord, JOBNO), TAVRO_SHORT(CosRecord, ITEM), TAVRO_SHORT(CosRecord, SUB),
       TAVRO_STR(CosRecord, TYPE), TAVRO_STR(CosRecord, NAME), TAVRO_STR(CosRecord, DESCR),
       TAVRO_STR(CosRecord, UNIT), TAVRO_REAL(CosRecord, ESTQTY), TAVRO_REAL(CosRecord, ESTAMT),
       TAVRO_REAL(CosRecord, PRCENT), TAVRO_REAL(CosRecord, ACTQTY), TAVRO_REAL(CosRecord, ACTAMT)},
      {{"COSNDX", {0, 1, 2, 3}, false}}};
  return def;
}

const FileDef& jobtrans_def() {
  static const FileDef def{
      "JOBTRANS.DAT",
      84,
      {TAVRO_STR(TrnRecord, TJOBNO), TAVRO_SHORT(TrnRecord, TITEM), TAVRO_SHORT(TrnRecord, TSUB),
       TAVRO_STR(TrnRecord, TTYPE), TAVRO_STR(TrnRecord, TNAME), TAVRO_STR(TrnRecord, TDESC),
       TAVRO_STR(TrnRecord, TUNIT), TAVRO_STR(TrnRecord, TREF), TAVRO_REAL(TrnRecord, TPCNT),
       TAVRO_REAL(TrnRecord, TQTY), TAVRO_REAL(TrnRecord, TAMT)},
      {{"TRNDX", {0, 1, 2, 3}, true}, {"REFKY", {7}, true}}};
  return def;
}

}  // namespace data
