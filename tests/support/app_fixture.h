#pragma once
// A fresh App in its own temporary folder, on the headless terminal, with the
// three job files created: the fixture every procedure test starts from.
// Keys go in with keys()/type(); the screen, RECMODE, buffers and files are
// read back afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "data/app.h"
#include "platform/display/program_exit.h"
#include "platform/display/keys.h"
#include "platform/screen/screen.h"
#include "platform/term/headless.h"

namespace app_test {

class AppTest : public ::testing::Test {
 protected:
  AppTest() : dir_(make_dir()), app_(scr, dir_) {
    app_.fs.set_durable(false);  // these tests do not crash the machine
    app_.fs.set_halt_handler([](const files::Halt& h) {
      ADD_FAILURE() << "halt: " << h.message << " code " << h.code;
      throw platform::ProgramExit{255};
    });
    for (files::RecordFile* f : app_.job_files()) {
      f->open();
      if (app_.fs.error_code() == 2) f->create();
    }
  }
  ~AppTest() override {
    for (files::RecordFile* f : app_.job_files()) f->close();
    std::filesystem::remove_all(dir_);
  }

  App& app() { return app_; }
  const std::string& dir() const { return dir_; }

  void keys(const std::vector<int>& k) { term.push(k); }
  void type(std::string_view text) { term.push_text(text); }

  // --- fixtures in the files ----------------------------------------------------
  long add_job(std::string_view jobno, std::string_view name, std::string_view owner = "") {
    app_.JOBNAMES.blank();
    app_.NAM.JOBNO = jobno;
    app_.NAM.NAME = name;
    app_.NAM.OWNER = owner;
    app_.JOBNAMES.add();
    EXPECT_EQ(app_.fs.error_code(), 0) << "adding job " << jobno;
    return app_.JOBNAMES.pointer();
  }
  long add_cost(std::string_view jobno, int item, int sub, std::string_view type,
                std::string_view descr = "DESCR", double estamt = 100) {
    app_.JOBCOST.blank();
    app_.COS.JOBNO = jobno;
    app_.COS.ITEM = static_cast<int16_t>(item);
    app_.COS.SUB = static_cast<int16_t>(sub);
    app_.COS.TYPE = type;
    app_.COS.NAME = "NAME OF " + std::string(jobno);
    app_.COS.DESCR = descr;
    app_.COS.UNIT = "EA";
    app_.COS.ESTAMT = estamt;
    app_.JOBCOST.add();
    EXPECT_EQ(app_.fs.error_code(), 0) << "adding job cost " << jobno << " " << item;
    return app_.JOBCOST.pointer();
  }
  long add_trans(std::string_view jobno, int item, int sub, std::string_view type,
                 std::string_view ref, double pcnt, double qty, double amt) {
    app_.JOBTRANS.blank();
    app_.TRN.TJOBNO = jobno;
    app_.TRN.TITEM = static_cast<int16_t>(item);
    app_.TRN.TSUB = static_cast<int16_t>(sub);
    app_.TRN.TTYPE = type;
    app_.TRN.TREF = ref;
    app_.TRN.TPCNT = pcnt;
    app_.TRN.TQTY = qty;
    app_.TRN.TAMT = amt;
    app_.JOBTRANS.add();
    EXPECT_EQ(app_.fs.error_code(), 0) << "adding transaction " << ref;
    return app_.JOBTRANS.pointer();
  }

  // --- the screen -------------------------------------------------------------------
  std::string text_at(int row, int col, int len) const {
    std::string s;
    for (int c = col; c < col + len; ++c) s.push_back(static_cast<char>(scr.model().at(row, c).ch));
    return s;
  }
  uint8_t attr_at(int row, int col) const { return scr.model().at(row, col).attr; }
  std::string screen_text() const {
    std::string s;
    for (int r = 1; r <= screen::ROWS; ++r) s += text_at(r, 1, screen::COLS) + "\n";
    return s;
  }
  // True when the text appears anywhere on screen row `row`.
  bool row_has(int row, std::string_view text) const {
    return text_at(row, 1, screen::COLS).find(text) != std::string::npos;
  }

  // Runs a procedure until it returns; a test that runs out of keys fails.
  template <typename Proc>
  void run(Proc proc) {
    try {
      proc(app_);
    } catch (const term::KeysExhausted&) {
      ADD_FAILURE() << "the procedure waited for more keys than the test gave:\n" << screen_text();
    }
  }

  // Runs a procedure until it waits for a key the test did not give: the
  // screen it showed then is term.last(), read with shown_text/shown_attr.
  template <typename Proc>
  void run_to_wait(Proc proc) {
    try {
      proc(app_);
      ADD_FAILURE() << "the procedure returned instead of waiting for a key";
    } catch (const term::KeysExhausted&) {
    }
  }
  std::string shown_text(int row, int col, int len) const {
    std::string s;
    for (int c = col; c < col + len; ++c) s.push_back(static_cast<char>(term.last().at(row, c).ch));
    return s;
  }
  uint8_t shown_attr(int row, int col) const { return term.last().at(row, col).attr; }
  bool shown_attrs_are(int row, int col, int len, uint8_t attr) const {
    for (int c = col; c < col + len; ++c)
      if (shown_attr(row, c) != attr) return false;
    return true;
  }

  term::Headless term;
  screen::Screen scr{term, [] {
                       std::tm t{};
                       t.tm_year = 126;
                       t.tm_mon = 11;
                       t.tm_mday = 20;
                       return t;
                     }};

 private:
  static std::string make_dir() {
    std::string templ = (std::filesystem::temp_directory_path() / "tavro-test-XXXXXX").string();
    char* made = mkdtemp(templ.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    return made;
  }
  std::string dir_;
  App app_;
};

}  // namespace app_test
