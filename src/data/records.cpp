#include "data/records.h"

#include <cstddef>
#include <type_traits>

namespace data {

using files::FieldDef;
using files::FieldType;
using files::FileDef;

namespace {

// A field description from its member: the member's type decides the field's
// type and width, so a description cannot disagree with its record.
template <class Member>
FieldDef field(const char* name, std::size_t offset) {
  if constexpr (std::is_same_v<Member, int16_t>) {
    return FieldDef{name, FieldType::Short, offset, sizeof(Member)};
  } else if constexpr (std::is_same_v<Member, double>) {
    return FieldDef{name, FieldType::Real, offset, sizeof(Member)};
  } else {
    static_assert(sizeof(Member) == sizeof(Member::bytes), "a STRING field is its bytes");
    return FieldDef{name, FieldType::String, offset, sizeof(Member)};
  }
}

}  // namespace

#define TAVRO_FIELD(Rec, f) field<decltype(Rec::f)>(#f, offsetof(Rec, f))

const FileDef& jobnames_def() {
  static const FileDef def{
      "JOBNAMES.DAT",
      50,
      {TAVRO_FIELD(NamRecord, JOBNO), TAVRO_FIELD(NamRecord, NAME), TAVRO_FIELD(NamRecord, OWNER)},
      {{"NAMKY", {0}, false}}};
  return def;
}

const FileDef& jobcost_def() {
  static const FileDef def{
      "JOBCOST.DAT",
      90,
      {TAVRO_FIELD(CosRecord, JOBNO), TAVRO_FIELD(CosRecord, ITEM), TAVRO_FIELD(CosRecord, SUB),
       TAVRO_FIELD(CosRecord, TYPE), TAVRO_FIELD(CosRecord, NAME), TAVRO_FIELD(CosRecord, DESCR),
       TAVRO_FIELD(CosRecord, UNIT), TAVRO_FIELD(CosRecord, ESTQTY), TAVRO_FIELD(CosRecord, ESTAMT),
       TAVRO_FIELD(CosRecord, PRCENT), TAVRO_FIELD(CosRecord, ACTQTY), TAVRO_FIELD(CosRecord, ACTAMT)},
      {{"COSNDX", {0, 1, 2, 3}, false}}};
  return def;
}

const FileDef& jobtrans_def() {
  static const FileDef def{
      "JOBTRANS.DAT",
      84,
      {TAVRO_FIELD(TrnRecord, TJOBNO), TAVRO_FIELD(TrnRecord, TITEM), TAVRO_FIELD(TrnRecord, TSUB),
       TAVRO_FIELD(TrnRecord, TTYPE), TAVRO_FIELD(TrnRecord, TNAME), TAVRO_FIELD(TrnRecord, TDESC),
       TAVRO_FIELD(TrnRecord, TUNIT), TAVRO_FIELD(TrnRecord, TREF), TAVRO_FIELD(TrnRecord, TPCNT),
       TAVRO_FIELD(TrnRecord, TQTY), TAVRO_FIELD(TrnRecord, TAMT)},
      {{"TRNDX", {0, 1, 2, 3}, true}, {"REFKY", {7}, true}}};
  return def;
}

}  // namespace data
