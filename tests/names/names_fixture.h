#pragma once
// What the job name form and the job names table tests share: jobs and job
// cost records in the files, and reading them back in key order.
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "procedures/procedures.h"
#include "support/app_fixture.h"

namespace names_test {

// Job numbers J01, J02, ... J99 in key order.
inline std::string job(int i) { return (i < 10 ? "J0" : "J") + std::to_string(i); }

class NamesTest : public app_test::AppTest {
 protected:
  void add_jobs(int count) {
    for (int i = 1; i <= count; ++i) add_job(job(i), "NAME " + job(i), "OWNER " + job(i));
  }

  // Loads a job into the buffer and makes it the current record, as the
  // table does before a change or a delete.
  void load_job(const std::string& jobno) {
    app().NAM.JOBNO = jobno;
    app().JOBNAMES.get(data::NAMKY);
    ASSERT_EQ(app().fs.error_code(), 0) << jobno;
  }

  // True when the text appears anywhere on the screen last shown.
  bool shown_anywhere(std::string_view text) const {
    for (int r = 1; r <= screen::ROWS; ++r)
      if (shown_text(r, 1, screen::COLS).find(text) != std::string::npos) return true;
    return false;
  }

  // The job numbers on file, in key order.
  std::vector<std::string> jobs_on_file() {
    std::vector<std::string> out;
    files::RecordFile& f = app().JOBNAMES;
    f.set(data::NAMKY);
    for (f.next(); app().fs.error_code() == 0; f.next()) out.push_back(app().NAM.JOBNO.trimmed());
    return out;
  }

  // The job cost records on file as "JOB item/sub type", in key order.
  std::vector<std::string> costs_on_file() {
    std::vector<std::string> out;
    files::RecordFile& f = app().JOBCOST;
    const data::CosRecord& c = app().COS;
    f.set(data::COSNDX);
    for (f.next(); app().fs.error_code() == 0; f.next())
      out.push_back(c.JOBNO.trimmed() + " " + std::to_string(c.ITEM) + "/" + std::to_string(c.SUB) +
                    " " + c.TYPE.trimmed());
    return out;
  }
};

// A test name made of the letters and digits of a case's description.
inline std::string test_name(std::string_view what) {
  std::string out;
  bool upper = true;
  for (char c : what) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
      upper = false;
    } else {
      upper = true;
    }
  }
  return out;
}

}  // namespace names_test
