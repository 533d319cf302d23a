// tavro check: each record file's soundness, as SQLite and the record-file
// layer see it, without changing anything.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/session.h"
#include "commands/status.h"

namespace commands {

namespace {

// The worse of two statuses: a file that cannot be read outweighs a fault.
int worse(int a, int b) { return a > b ? a : b; }

// What check says of one file, and the status it gives.
struct Finding {
  std::vector<std::string> lines;
  int status = kDone;
};

Finding check_file(files::RecordFile& file) {
  const std::string& name = file.def().filename;
  try {
    const std::vector<std::string> faults = file.check();
    if (faults.empty()) return {{name + ": sound, " + std::to_string(file.records()) + " records"}};
    Finding finding{{}, kRefused};
    for (const std::string& fault : faults) finding.lines.push_back(name + ": " + fault);
    return finding;
  } catch (const Failure& f) {
    return {{f.what()}, f.status()};
  } catch (const std::exception& e) {
    return {{name + ": " + e.what()}, kDamaged};
  }
}

int run_check(const Context& context) {
  Session session(context.folder);
  const auto all = session.app().job_files();
  std::vector<Finding> findings(all.size());
  // A file that cannot be opened leaves the others to be checked.
  for (std::size_t i = 0; i < all.size(); ++i) {
    try {
      session.open(*all[i]);
    } catch (const Failure& f) {
      findings[i] = {{f.what()}, f.status()};
    }
  }
  // The files as they stood together at one moment: a commit of another copy
  // between two of a file's checks would look like a fault.
  try {
    session.begin_moment();
  } catch (const Failure& f) {
    std::cout << f.what() << '\n';
    return f.status();
  }
  int status = kDone;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i]->is_open()) findings[i] = check_file(*all[i]);
    for (const std::string& line : findings[i].lines) std::cout << line << '\n';
    status = worse(status, findings[i].status);
  }
  session.end_moment();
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
