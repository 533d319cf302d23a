// tavro backup DIR: a copy of the four data files as they stood at one moment
// (never half of a posting run or any other group), made through SQLite's
// backup API while the screen program may go on working.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include "commands/commands.h"
#include "commands/session.h"
#include "commands/status.h"

namespace commands {

namespace {

struct BackupOptions {
  std::string dir;
  bool force = false;
};

// Absolute first, then symbolic links and dot parts are resolved as far as the path exists, so "."
// and the full name of the same folder compare equal even when DIR is not there yet. If resolving
// fails, the name is used as given.
std::filesystem::path resolved(const std::string& dir) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(dir), ec);
  return ec ? std::filesystem::path(dir) : p;
}

// The comparison with the data folder comes before the test of force, so --force cannot override
// it. Without force, one of the data file names found in DIR is enough to refuse.
void refuse_unsafe_target(const Context& context, const BackupOptions& o, data::App& app) {
  if (resolved(o.dir) == resolved(context.folder)) {
    throw Failure(kRefused, o.dir + " is the data folder itself");
  }
  if (o.force) return;
  for (files::RecordFile* f : app.job_files()) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::path(o.dir) / f->def().filename, ec)) {
      throw Failure(kRefused, o.dir + " already holds a backup (" + f->def().filename +
                                  "); --force replaces it");
    }
  }
}

int run_backup(const Context& context, const BackupOptions& o) {
  Session session(context.folder);
  data::App& app = session.app();
  refuse_unsafe_target(context, o, app);
  if (::mkdir(o.dir.c_str(), 0777) != 0 && errno != EEXIST) {
    throw Failure(kDamaged, "cannot make " + o.dir + ": " + std::strerror(errno));
  }
  session.open_all();
  std::vector<files::RecordFile*> all;
  for (files::RecordFile* f : app.job_files()) all.push_back(f);
  const std::string failure = app.fs.backup(all, o.dir);
  if (!failure.empty()) throw Failure(kDamaged, "backup to " + o.dir + " failed: " + failure);
  // What the copy holds: the files here may have changed since the moment it was made.
  Session copy(o.dir);
  copy.open_all();
  for (files::RecordFile* f : copy.app().job_files()) {
    std::cout << f->def().filename << ": " << f->records() << " records\n";
  }
  return kDone;
}

}  // namespace

Added add_backup(CLI::App& app, const Context& context) {
  // CLI11 fills these options during the later parse, after this function has returned, so the
  // runner shares ownership of them. The context is captured by reference and must outlive the
  // runner.
  auto o = std::make_shared<BackupOptions>();
  CLI::App* sub = app.add_subcommand(
      "backup", "Copy the four data files, as they stand at one moment, into DIR");
  sub->add_option("DIR", o->dir, "The folder of the copy (made when missing)")->required();
  sub->add_flag("--force", o->force, "Replace an older backup in DIR");
  sub->footer("Each file is written under a temporary name, synced, then renamed.");
  return {sub, [&context, o] { return run_backup(context, *o); }};
}

}  // namespace commands
