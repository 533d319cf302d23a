// LONG fields (32-bit signed) in the posting journal's file: stored as
// INTEGER columns, read back exactly, and ordered in a key as numbers, the
// negative ones first, also next to a STRING field in the same key.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "test_support.h"

namespace files_test {
namespace {

struct Journal {
  Journal() : fs(dir.path()), file(fs, data::jobpost_def(), &PST) {
    fs.set_durable(false);
    throw_on_halt(fs);
    file.create();
  }
  void add(int32_t run, int32_t line, const std::string& job) {
    PST = data::PstRecord{};
    PST.RUN = run;
    PST.LINE = line;
    PST.TJOBNO = job;
    file.add();
    ASSERT_EQ(fs.error_code(), 0);
  }
  // RUN, LINE of every record in the order of `key`.
  std::vector<std::pair<int32_t, int32_t>> in_order(int key) {
    std::vector<std::pair<int32_t, int32_t>> out;
    file.set(key);
    for (file.next(); fs.error_code() == 0; file.next()) out.emplace_back(PST.RUN, PST.LINE);
    return out;
  }
  TempDir dir;
  files::FileSystem fs;
  data::PstRecord PST;
  files::RecordFile file;
};

TEST(LongFields, KeysOrderThemAsSignedNumbers) {
  Journal j;
  j.add(70000, 1, "B");
  j.add(-1, 2, "A");
  j.add(INT32_MAX, 1, "A");
  j.add(INT32_MIN, 5, "B");
  j.add(0, 1, "a");  // folded: the same job as "A"
  j.add(-1, 1, "B");
  j.add(256, 1, "B");
  using P = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(j.in_order(data::RUNKY),
            (P{{INT32_MIN, 5}, {-1, 1}, {-1, 2}, {0, 1}, {256, 1}, {70000, 1}, {INT32_MAX, 1}}));
  EXPECT_EQ(j.in_order(data::COSKY),
            (P{{-1, 2}, {0, 1}, {INT32_MAX, 1}, {INT32_MIN, 5}, {-1, 1}, {256, 1}, {70000, 1}}));
  EXPECT_EQ(query_file(j.dir.file("JOBPOST.DAT"),
                       "SELECT group_concat(RUN || '.' || LINE, ' ') FROM "
                       "(SELECT RUN, LINE FROM records ORDER BY key_RUNKY)"),
            "-2147483648.5 -1.1 -1.2 0.1 256.1 70000.1 2147483647.1");
}

TEST(LongFields, AUniqueKeyOfTwoLongsRefusesItsDuplicate) {
  Journal j;
  j.add(3, 1, "A");
  j.PST.RUN = 3;
  j.PST.LINE = 1;
  j.file.add();
  EXPECT_EQ(j.fs.error_code(), 40);
  j.PST.RUN = 3;
  j.PST.LINE = 2;
  j.file.get(data::RUNKY);
  EXPECT_EQ(j.fs.error_code(), 35);
}

}  // namespace
}  // namespace files_test
