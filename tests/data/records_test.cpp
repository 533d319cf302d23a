// The field descriptions of the job files against their records: in record
// order, side by side without gaps or overlaps, inside the record struct, and
// as long in all as the record length the files store.
#include <gtest/gtest.h>

#include "data/records.h"

namespace {

struct Described {
  const files::FileDef& def;
  std::size_t struct_size;
};

TEST(Records, FieldDescriptionsCoverEachRecordExactly) {
  for (const Described& d : {Described{data::jobnames_def(), sizeof(data::NamRecord)},
                             Described{data::jobcost_def(), sizeof(data::CosRecord)},
                             Described{data::jobtrans_def(), sizeof(data::TrnRecord)},
                             Described{data::jobpost_def(), sizeof(data::PstRecord)}}) {
    SCOPED_TRACE(d.def.filename);
    std::size_t total = 0, end = 0;
    for (const files::FieldDef& f : d.def.fields) {
      SCOPED_TRACE(f.name);
      EXPECT_GE(f.offset, end) << "overlaps the field before";
      EXPECT_LE(f.offset + f.width, d.struct_size);
      const std::size_t expected_width = f.type == files::FieldType::Short  ? 2
                                         : f.type == files::FieldType::Long ? 4
                                         : f.type == files::FieldType::Real ? 8
                                                                            : f.width;
      EXPECT_EQ(f.width, expected_width);
      end = f.offset + f.width;
      total += f.width;
    }
    EXPECT_EQ(total, d.def.record_length);
  }
}

}  // namespace
