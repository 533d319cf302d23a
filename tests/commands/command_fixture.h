#pragma once
// A data folder with the report fixtures' records (the jobs, job cost records
// and transactions of tests/reports), made through the record-file layer and
// closed again before the binary runs on it.
#include <sys/stat.h>

#include "reports/report_fixture.h"
#include "run_tavro.h"

namespace commands_test {

// An empty data folder: the four files, no records.
class FolderTest : public reports_test::ReportTest {
 protected:
  // The folder as the binary finds it: no file held open by the test.
  void close_files() { app_.reset(); }

  Result tavro(std::initializer_list<std::string> args) {
    close_files();
    return run_tavro(dir_, args);
  }
};

class CommandTest : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    add_golden_records();
  }
};

}  // namespace commands_test
