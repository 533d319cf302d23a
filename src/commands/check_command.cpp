// tavro check: each record file's soundness, as SQLite and the record-file
// layer see it, without changing anything.
#include <iostream>
#include <memory>

#include "commands/commands.h"
#include "commands/session.h"
#include "commands/status.h"
#include "commands/wording.h"

namespace commands {

namespace {

// The worse of two statuses: a file that cannot be read outweighs a fault.
int worse(int a, int b) { return a > b ? a : b; }

int check_file(Session& session, files::RecordFile& file) {
  const std::string& name = file.def().filename;
  try {
    session.open(file);
    const std::vector<std::string> faults = file.check();
    if (faults.empty()) {
      std::cout << name << ": sound, " << counted(file.records(), "record", "records") << '\n';
      return kDone;
    }
    for (const std::string& fault : faults) std::cout << name << ": " << fault << '\n';
    return kRefused;
  } catch (const Failure& f) {
    std::cout << f.what() << '\n';
    return f.status();
  } catch (const std::exception& e) {
    std::cout << name << ": " << e.what() << '\n';
    return kDamaged;
  }
}

int run_check(const Context& context) {
  int status = kDone;
  for (int i = 0; i < 4; ++i) {
    // A session of its own for each file: a halt in one leaves the others to be checked.
    Session session(context.folder);
    status = worse(status, check_file(session, *session.app().job_files()[i]));
  }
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
