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
    add_name("J1", "HARBOR BRIDGE", "CITY OF PORTVILLE");
    add_name("A7", "MILL ROAD CULVERT", "R. ANDERSEN & SONS");
    add_name("Z10", "SCHOOL ANNEX", "COUNTY SCHOOL BOARD");
    add_cost({"Z10", 1, 1, "E", "GRADING", "CY", 50, 2500, 0.2, 10, 480});
    add_cost({"J1", 1000, 1, "E", "SPECIAL", "LS", 1, 1234567890.125, 1, 1, 99999.999});
    add_cost({"J1", 1, 1, "E", "FORMS", "SF", 3, 1000, 0.75, 1, 310.40});
    add_cost({"J1", 1, 2, "L", "FORM LABOR", "HR", 3, 1000, 1, 1, 355});
    add_cost({"J1", 1, 3, "M", "TIES", "EA", 3, 1000, 0.333, 1, 0});
    add_cost({"J1", 1, 4, "S", "PUMP TRUCK", "DY", 0, 1200, 0, 2, 1500});
    add_cost({"J1", 2, 1, "E", "REBAR", "LB", 4, -10, 10, 0, -5.25});
    add_cost({"J1", 2, 2, "L", "IRONWORKER", "HR", 2, 0.005, 0.5, -1, 0.005});
    add_cost({"J1", 3, 1, "L", "CLEANUP", "HR", 8, 400, 0.125, 8, 388});
    add_cost({"A7", 1, 1, "E", "PIPE", "LF", 10, 500, 0.5, 4, 220});
    add_trans({"J1", 1, 1, "E", "HARBOR BRIDGE", "FORMS", "SF", "V-1001", 0.25, 12.5, 310.40});
    add_trans({"J1", 1, 2, "L", "HARBOR BRIDGE", "FORM LABOR", "HR", "V-1002", 0, 8, 355});
    add_trans({"A7", 1, 1, "E", "MILL ROAD CULVERT", "PIPE", "LF", "V-1001", 0.5, -3, -120.75});
    add_trans({"J1", 2, 1, "E", "HARBOR BRIDGE RENAMED", "REBAR", "LB", "", 0, 100, 62.5});
    add_trans({"A7", 1, 1, "E", "MILL ROAD CULVERT", "PIPE", "LF", "", 0, 1, 40.10});
  }
};

}  // namespace commands_test
