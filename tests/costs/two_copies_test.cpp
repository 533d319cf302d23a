// The job cost table and its form while another copy of the program writes
// to the same folder: back from the form, however the form was left, the
// table shows what the other copy wrote meanwhile.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "data/app.h"
#include "platform/display/keys.h"
#include "platform/display/program_exit.h"
#include "platform/screen/screen.h"
#include "platform/term/headless.h"
#include "procedures/procedures.h"

namespace {

using namespace keys;

// The headless terminal, running `hook` once just before key number `at`
// (counted from 0) of the script is read: the moment the other copy acts.
class HookedTerminal : public term::Headless {
 public:
  void hook_at(int at, std::function<void()> hook) {
    at_ = reads_ + at;
    hook_ = std::move(hook);
  }
  int read_key() override {
    if (hook_ && reads_ == at_) std::exchange(hook_, nullptr)();
    ++reads_;
    return Headless::read_key();
  }

 private:
  std::function<void()> hook_;
  int at_ = 0, reads_ = 0;
};

void open_files(data::App& app) {
  for (files::RecordFile* f : app.job_files()) {
    f->open();
    if (app.fs.error_code() == 2) f->create();
  }
}

void set_cost_key(data::App& app, int item) {
  app.COS.JOBNO = "100";
  app.COS.ITEM = static_cast<int16_t>(item);
  app.COS.SUB = 1;
  app.COS.TYPE = "E";
}

class TwoCopiesTest : public ::testing::Test {
 protected:
  TwoCopiesTest() : dir_(make_dir()), app_(scr_, dir_) {
    app_.fs.set_durable(false);
    app_.fs.set_halt_handler([](const files::Halt& h) {
      ADD_FAILURE() << "halt: " << h.message << " code " << h.code;
      throw platform::ProgramExit{255};
    });
    open_files(app_);
    app_.NAM.JOBNO = "100";
    app_.NAM.NAME = "HOUSE";
    app_.JOBNAMES.add();
    for (int item = 1; item <= 3; ++item) {
      app_.JOBCOST.blank();
      set_cost_key(app_, item);
      app_.COS.NAME = "HOUSE";
      app_.COS.DESCR = "DESCR " + std::to_string(item);
      app_.COS.ESTAMT = 100;
      app_.JOBCOST.add();
    }
  }
  ~TwoCopiesTest() override {
    for (files::RecordFile* f : app_.job_files()) f->close();
    std::filesystem::remove_all(dir_);
  }

  // The other copy, a process of its own on the folder, gives items 1 and 2
  // new descriptions.
  void other_copy_rewrites_items_1_and_2() {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      term::Headless t;
      screen::Screen s(t);
      data::App other(s, dir_);
      open_files(other);
      for (int item = 1; item <= 2; ++item) {
        set_cost_key(other, item);
        other.JOBCOST.get(data::COSNDX);
        other.COS.DESCR = "THEIRS " + std::to_string(item);
        other.JOBCOST.put();
        if (other.fs.error_code() != 0) _exit(1);
      }
      _exit(0);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  // The description shown in table row `row` on the screen last presented.
  std::string shown_descr(int row) const {
    const screen::Position p = screen::place({1, 1, 80}, 23, 66);
    std::string s;
    for (int c = 0; c < 18; ++c)
      s.push_back(static_cast<char>(term_.last().at(p.row + 3 + row, p.col + 41 + c).ch));
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  std::string descr_on_file(int item) {
    set_cost_key(app_, item);
    app_.JOBCOST.get(data::COSNDX);
    EXPECT_EQ(app_.fs.error_code(), 0);
    return app_.COS.DESCR.trimmed();
  }

  HookedTerminal term_;
  screen::Screen scr_{term_};

 private:
  static std::string make_dir() {
    std::string templ = (std::filesystem::temp_directory_path() / "tavro-test-XXXXXX").string();
    EXPECT_NE(mkdtemp(templ.data()), nullptr);
    return templ;
  }
  std::string dir_;

 protected:
  data::App app_;
};

struct LeaveCase {
  const char* name;
  std::vector<int> form_keys;  // after Enter opened item 1's form
};

TEST_F(TwoCopiesTest, BackFromTheFormTheTableShowsTheOtherCopysWrites) {
  const std::vector<int> refused = {
      ENTER, ENTER, ENTER, ENTER, CTRL_HOME, 'M',   'I',   'N',  'E',
      ENTER, ENTER, ENTER, ENTER, ENTER,     ENTER, ENTER, ENTER /* the stop window */};
  auto then = [](std::vector<int> k, int key) {
    k.push_back(key);
    return k;
  };
  const LeaveCase cases[] = {
      {"write refused, then Ctrl-Esc", then(refused, CTRL_ESC)},
      {"write refused, then Esc", then(refused, ESC)},
      {"Esc at once", {ESC}},
  };
  for (const LeaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    term_.push({ENTER, term::Headless::PAUSE});
    term_.push(c.form_keys);
    // Once the form has read item 1, before its first key.
    term_.hook_at(1, [this] { other_copy_rewrites_items_1_and_2(); });
    try {
      JCTABL(app_);
      ADD_FAILURE() << "the table returned";
    } catch (const term::KeysExhausted&) {
    }
    EXPECT_EQ(shown_descr(1), "THEIRS 1");
    EXPECT_EQ(shown_descr(2), "THEIRS 2");
    EXPECT_EQ(shown_descr(3), "DESCR 3");
    EXPECT_EQ(descr_on_file(1), "THEIRS 1");
    // Back to the descriptions the table opened with, for the next case.
    for (int item = 1; item <= 2; ++item) {
      set_cost_key(app_, item);
      app_.JOBCOST.get(data::COSNDX);
      app_.COS.DESCR = "DESCR " + std::to_string(item);
      app_.JOBCOST.put();
    }
  }
}

}  // namespace
