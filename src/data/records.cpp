#include "data/records.h"

#include <cstddef>
#include <limits>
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
  } else if constexpr (std::is_same_v<Member, int32_t>) {
    return FieldDef{name, FieldType::Long, offset, sizeof(Member)};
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
       TAVRO_FIELD(CosRecord, PRCENT), TAVRO_FIELD(CosRecord, ACTQTY),
       TAVRO_FIELD(CosRecord, ACTAMT)},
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

// The journal's keys: by run and line; by cost item, then run and line (the
// drill-down from a cost record; the run and line make every key unique, so
// it never holds duplicates although declared with them, and an add needs
// no search for them); by reference.
const FileDef& jobpost_def() {
  static const FileDef def{
      "JOBPOST.DAT",
      159,
      {TAVRO_FIELD(PstRecord, RUN),    TAVRO_FIELD(PstRecord, LINE),
       TAVRO_FIELD(PstRecord, POSTED), TAVRO_FIELD(PstRecord, TJOBNO),
       TAVRO_FIELD(PstRecord, TITEM),  TAVRO_FIELD(PstRecord, TSUB),
       TAVRO_FIELD(PstRecord, TTYPE),  TAVRO_FIELD(PstRecord, TNAME),
       TAVRO_FIELD(PstRecord, TDESC),  TAVRO_FIELD(PstRecord, TUNIT),
       TAVRO_FIELD(PstRecord, TREF),   TAVRO_FIELD(PstRecord, TPCNT),
       TAVRO_FIELD(PstRecord, TQTY),   TAVRO_FIELD(PstRecord, TAMT),
       TAVRO_FIELD(PstRecord, PCTBEF), TAVRO_FIELD(PstRecord, QTYBEF),
       TAVRO_FIELD(PstRecord, AMTBEF), TAVRO_FIELD(PstRecord, PCTAFT),
       TAVRO_FIELD(PstRecord, QTYAFT), TAVRO_FIELD(PstRecord, AMTAFT)},
      {{"RUNKY", {0, 1}, false}, {"COSKY", {3, 4, 5, 6, 0, 1}, true}, {"REFKY", {10}, true}},
      "highest_run"};
  return def;
}

void set_at_first_cost_of_job(files::RecordFile& jobcost, CosRecord& cos) {
  cos.ITEM = std::numeric_limits<int16_t>::min();
  cos.SUB = std::numeric_limits<int16_t>::min();
  cos.TYPE.bytes[0] = '\0';
  jobcost.set_value(COSNDX);
}

namespace {

// The fields a transaction and its journal record share, in record order.
template <class From, class To>
void copy_shared_fields(const From& from, To& to) {
  to.TJOBNO = from.TJOBNO;
  to.TITEM = from.TITEM;
  to.TSUB = from.TSUB;
  to.TTYPE = from.TTYPE;
  to.TNAME = from.TNAME;
  to.TDESC = from.TDESC;
  to.TUNIT = from.TUNIT;
  to.TREF = from.TREF;
  to.TPCNT = from.TPCNT;
  to.TQTY = from.TQTY;
  to.TAMT = from.TAMT;
}

}  // namespace

void copy_transaction(const TrnRecord& from, PstRecord& to) { copy_shared_fields(from, to); }
void copy_transaction(const PstRecord& from, TrnRecord& to) { copy_shared_fields(from, to); }

}  // namespace data
