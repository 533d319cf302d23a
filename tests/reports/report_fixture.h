#pragma once
// A fresh App in its own folder, with the three job files, a fixed date and a
// headless screen, for printing reports into PRINTER.PRN and comparing bytes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/app.h"
#include "platform/screen/screen.h"
#include "platform/term/headless.h"

namespace reports_test {

// The printer's bytes as lines: the text up to each LF with "|" for the LF
// and "^M" for each CR; "$" ends the bytes after the last LF.
inline std::vector<std::string> visible(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : bytes) {
    if (c == '\n') {
      lines.push_back(line + "|");
      line.clear();
    } else if (c == '\r') {
      line += "^M";
    } else {
      line += c;
    }
  }
  lines.push_back(line + "$");
  return lines;
}

// A golden in the visible form, with "(N empty lines)" standing for N "|".
inline std::vector<std::string> expand(const std::string& golden) {
  std::vector<std::string> lines;
  std::istringstream in(golden);
  std::string line;
  while (std::getline(in, line)) {
    int n = 0;
    if (std::sscanf(line.c_str(), "(%d empty lines)", &n) == 1) {
      lines.insert(lines.end(), static_cast<std::size_t>(n), "|");
    } else {
      lines.push_back(line);
    }
  }
  if (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
  return lines;
}

// Empty when the bytes are the golden's; else where they first differ.
inline std::string golden_diff(const std::string& golden, const std::string& bytes) {
  std::vector<std::string> want = expand(golden);
  std::vector<std::string> got = visible(bytes);
  for (std::size_t i = 0; i < want.size() || i < got.size(); ++i) {
    std::string w = i < want.size() ? want[i] : "(nothing)";
    std::string g = i < got.size() ? got[i] : "(nothing)";
    if (w == g) continue;
    std::size_t col = 0;
    while (col < w.size() && col < g.size() && w[col] == g[col]) ++col;
    return "line " + std::to_string(i + 1) + ", column " + std::to_string(col + 1) +
           " of the visible form:\n  want: " + w + "\n  got:  " + g;
  }
  return "";
}

// January 5, 2026 at noon, local time: the same date in every time zone.
inline std::chrono::system_clock::time_point fixed_day(int year = 2026, int month = 1,
                                                       int day = 5) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tavro-reports-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    screen_ = std::make_unique<screen::Screen>(terminal());
    app_ = std::make_unique<data::App>(*screen_, dir_);
    app_->fs.set_halt_handler([](const files::Halt& h) {
      throw std::runtime_error("halt: " + h.message + " " + std::to_string(h.code));
    });
    app_->fs.set_durable(false);
    for (files::RecordFile* f : app_->job_files()) {
      f->open();
      if (app_->fs.error_code() == 2) f->create();
      ASSERT_TRUE(f->is_open());
    }
    app_->clock = [] { return fixed_day(); };
  }
  void TearDown() override {
    app_.reset();
    screen_.reset();
    std::filesystem::remove_all(dir_);
  }

  data::App& app() { return *app_; }
  // The terminal the screen shows on and reads keys from; a test may put its
  // own in front of term_.
  virtual term::Terminal& terminal() { return term_; }

  void add_name(const char* job, const char* name, const char* owner) {
    app().NAM.JOBNO = job;
    app().NAM.NAME = name;
    app().NAM.OWNER = owner;
    app().JOBNAMES.add();
    ASSERT_EQ(app().fs.error_code(), 0);
  }

  struct Cost {
    const char* job;
    int16_t item, sub;
    const char* type;
    const char* descr;
    const char* unit;
    double estqty, estamt, prcent, actqty, actamt;
  };
  void add_cost(const Cost& c) {
    data::CosRecord& r = app().COS;
    r.JOBNO = c.job;
    r.ITEM = c.item;
    r.SUB = c.sub;
    r.TYPE = c.type;
    r.NAME = "";
    r.DESCR = c.descr;
    r.UNIT = c.unit;
    r.ESTQTY = c.estqty;
    r.ESTAMT = c.estamt;
    r.PRCENT = c.prcent;
    r.ACTQTY = c.actqty;
    r.ACTAMT = c.actamt;
    app().JOBCOST.add();
    ASSERT_EQ(app().fs.error_code(), 0);
  }

  struct Trans {
    const char* job;
    int16_t item, sub;
    const char* type;
    const char* name;
    const char* descr;
    const char* unit;
    const char* ref;
    double pcnt, qty, amt;
  };
  void add_trans(const Trans& t) {
    data::TrnRecord& r = app().TRN;
    r.TJOBNO = t.job;
    r.TITEM = t.item;
    r.TSUB = t.sub;
    r.TTYPE = t.type;
    r.TNAME = t.name;
    r.TDESC = t.descr;
    r.TUNIT = t.unit;
    r.TREF = t.ref;
    r.TPCNT = t.pcnt;
    r.TQTY = t.qty;
    r.TAMT = t.amt;
    app().JOBTRANS.add();
    ASSERT_EQ(app().fs.error_code(), 0);
  }

  // The records the golden reports print, which the command line's tests
  // print and export too.
  void add_golden_records() {
    add_name("J1", "HARBOR BRIDGE", "CITY OF PORTVILLE");
    add_name("A7", "MILL ROAD CULVERT", "R. ANDERSEN & SONS");
    add_name("Z10", "SCHOOL ANNEX", "COUNTY SCHOOL BOARD");
    // Another job before and after J1 in key order; inside J1 zero divisors,
    // negative amounts, an item above 999, a fraction of 10, amounts too wide.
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
    // Two groups by job (with the later name of J1 differing), a blank
    // reference, a duplicate TRNDX key.
    add_trans({"J1", 1, 1, "E", "HARBOR BRIDGE", "FORMS", "SF", "V-1001", 0.25, 12.5, 310.40});
    add_trans({"J1", 1, 2, "L", "HARBOR BRIDGE", "FORM LABOR", "HR", "V-1002", 0, 8, 355});
    add_trans({"A7", 1, 1, "E", "MILL ROAD CULVERT", "PIPE", "LF", "V-1001", 0.5, -3, -120.75});
    add_trans({"J1", 2, 1, "E", "HARBOR BRIDGE RENAMED", "REBAR", "LB", "", 0, 100, 62.5});
    add_trans({"A7", 1, 1, "E", "MILL ROAD CULVERT", "PIPE", "LF", "", 0, 1, 40.10});
  }

  std::string printed() const {
    std::ifstream in(dir_ + "/PRINTER.PRN", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void clear_printer() { std::filesystem::remove(dir_ + "/PRINTER.PRN"); }

  std::string dir_;
  term::Headless term_;
  std::unique_ptr<screen::Screen> screen_;
  std::unique_ptr<data::App> app_;
};

}  // namespace reports_test
