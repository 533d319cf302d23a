// tavro check: each record file's soundness, as SQLite and the record-file
// layer see it, without changing anything.
#include <iostream>
#include <memory>

#include "commands/commands.h"
#include "commands/progress.h"
#include "commands/session.h"
#include "commands/status.h"
#include "commands/wording.h"

namespace commands {

namespace {

// The worse of two statuses: a file that cannot be read outweighs a fault.
int worse(int a, int b) { return a > b ? a : b; }

// Checks one file; its lines go to `report`, shown once every file is checked.
int check_file(Session& session, files::RecordFile& file, std::vector<std::string>& report) {
  const std::string& name = file.def().filename;
  try {
    session.open(file);
    const std::vector<std::string> faults = file.check();
    if (faults.empty()) {
      report.push_back(name + ": sound, " + counted(file.records(), "record", "records"));
      return kDone;
    }
    for (const std::string& fault : faults) report.push_back(name + ": " + fault);
    return kRefused;
  } catch (const Failure& f) {
    report.push_back(f.what());
    return f.status();
  } catch (const std::exception& e) {
    report.push_back(name + ": " + e.what());
    return kDamaged;
  }
}

int run_check(const Context& context) {
  int status = kDone;
  std::vector<std::string> report;
  {
    // The layer checks a file in one call: the progress counts files.
    Progress progress(context, "Checking files", 4);
    for (int i = 0; i < 4; ++i) {
      // A session of its own for each file: a halt in one leaves the others to be checked.
      Session session(context.folder);
      status = worse(status, check_file(session, *session.app().job_files()[i], report));
      progress.advance(1);
    }
  }
  for (const std::string& line : report) std::cout << line << '\n';
  if (status != kDone) std::cerr << "tavro: check found faults\n";
  return status;
}

}  // namespace

Added add_check(CLI::App& app, const Context& context) {
  CLI::App* sub = app.add_subcommand(
      "check",
      "Check every data file: SQLite's integrity check, the record descriptions, "
      "counts and free numbers, the sort keys");
  sub->footer(
      "Exit status: 0 sound, 1 a fault in a readable file, 4 a file cannot be opened or read.");
  return {sub, [&context] { return run_check(context); }};
}

}  // namespace commands
