/*
 * Ties each record buffer to its job file when the application object is built, and picks the path
 * the reports spool to.
 */
#include "data/app.h"

namespace data {

// Moving from directory is fine here: directory_ is declared last, after fs has used it.
App::App(screen::Screen& s, std::string directory, files::Access access)
    : scr(s),
      fs(directory, access),
      JOBNAMES(fs, jobnames_def(), &NAM),
      JOBCOST(fs, jobcost_def(), &COS),
      JOBTRANS(fs, jobtrans_def(), &TRN),
      JOBPOST(fs, jobpost_def(), &PST),
      directory_(std::move(directory)) {}

std::string App::printer_path() const {
  return printer_file.empty() ? directory_ + "/PRINTER.PRN" : printer_file;
}

}  // namespace data
