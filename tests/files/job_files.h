#pragma once
// The three job files in a temporary directory, created and open.
#include <string>
#include <vector>

#include "test_support.h"

namespace files_test {

struct JobFiles {
  // The files live in a fresh temporary directory, or in `at` when given.
  explicit JobFiles(bool durable = false, bool create = true, const std::string& at = "")
      : path(at.empty() ? dir.path() : at),
        fs(path),
        names(fs, data::jobnames_def(), &NAM),
        cost(fs, data::jobcost_def(), &COS),
        trans(fs, data::jobtrans_def(), &TRN) {
    fs.set_durable(durable);
    throw_on_halt(fs);
    if (!create) return;
    for (files::RecordFile* f : {&names, &cost, &trans}) {
      f->create();
      EXPECT_EQ(fs.error_code(), 0) << f->def().filename;
    }
  }

  void add(const data::NamRecord& r) {
    NAM = r;
    names.add();
    EXPECT_EQ(fs.error_code(), 0);
  }
  void add(const data::CosRecord& r) {
    COS = r;
    cost.add();
    EXPECT_EQ(fs.error_code(), 0);
  }
  void add(const data::TrnRecord& r) {
    TRN = r;
    trans.add();
    EXPECT_EQ(fs.error_code(), 0);
  }

  // Every job number of JOBNAMES.DAT, reading with NEXT from the edge.
  std::vector<std::string> job_numbers() {
    std::vector<std::string> out;
    names.set(data::NAMKY);
    for (names.next(); fs.error_code() == 0; names.next()) out.push_back(NAM.JOBNO.trimmed());
    return out;
  }

  std::string file(const std::string& name) const { return path + "/" + name; }

  TempDir dir;
  std::string path;
  files::FileSystem fs;
  data::NamRecord NAM;
  data::CosRecord COS;
  data::TrnRecord TRN;
  files::RecordFile names;
  files::RecordFile cost;
  files::RecordFile trans;
};

}  // namespace files_test
