// tavro undo-posting: takes the newest posting run back in one atomic group.
// Its transactions go back to JOBTRANS.DAT, every job cost record it touched
// gets back the PRCENT, ACTQTY and ACTAMT it had before the run (the BEF
// figures of its first journal record of the run), and the run's journal
// records are removed. The run counter never goes back: the next run gets a
// new number.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "commands/commands.h"
#include "commands/fields.h"
#include "commands/progress.h"
#include "commands/session.h"
#include "commands/status.h"
#include "commands/wording.h"
#include "platform/files/folder_lock.h"
#include "platform/files/key_text.h"
#include "posting/posting.h"

namespace commands {

namespace {

struct UndoOptions {
  std::optional<long> run;
  bool dry_run = false;
};

// The cost item of a journal record, ordered as the key COS:COSNDX orders
// its job cost record (text with a-z as A-Z): the records of one job cost
// record are one item, however their job number and type are written.
struct CostItem {
  explicit CostItem(const data::PstRecord& p)
      : job(p.TJOBNO), item(p.TITEM), sub(p.TSUB), type(p.TTYPE) {}
  bool operator<(const CostItem& o) const {
    if (const int c = files::compare_key_text(job.view(), o.job.view())) return c < 0;
    if (item != o.item) return item < o.item;
    if (sub != o.sub) return sub < o.sub;
    return files::compare_key_text(type.view(), o.type.view()) < 0;
  }
  cp437::FixedString<5> job;
  int16_t item;
  int16_t sub;
  cp437::FixedString<1> type;
};

// The journal records of one run in line order, and the numbers of its first
// and last: the run's records lie side by side in PST:RUNKY order.
struct RunRecords {
  long run = 0;
  std::vector<data::PstRecord> records;
  long first_recno = 0, last_recno = 0;
};

RunRecords newest_run(data::App& app) {
  RunRecords r;
  app.JOBPOST.set(data::RUNKY);
  app.JOBPOST.previous();
  if (app.fs.error_code() != 0) return r;  // an empty journal
  r.run = app.PST.RUN;
  r.last_recno = app.JOBPOST.pointer();
  // Back to the run's first line, read last line first.
  while (app.fs.error_code() == 0 && app.PST.RUN == r.run) {
    r.records.push_back(app.PST);
    r.first_recno = app.JOBPOST.pointer();
    app.JOBPOST.previous();
  }
  std::reverse(r.records.begin(), r.records.end());
  return r;
}

struct Restore {
  data::PstRecord first;  // its BEF figures go back into the record
  data::PstRecord last;   // the record must still hold its AFT figures
};

// Reads the job cost record of the cost item into COS; refuses when it is
// gone or was changed after the run.
void check_cost_record(data::App& app, const Restore& r) {
  app.COS.JOBNO = r.first.TJOBNO;
  app.COS.ITEM = r.first.TITEM;
  app.COS.SUB = r.first.TSUB;
  app.COS.TYPE = r.first.TTYPE;
  app.JOBCOST.get(data::COSNDX);
  const std::string item = cp437_to_utf8(r.first.TJOBNO.trimmed()) + " " +
                           std::to_string(r.first.TITEM) + "/" + std::to_string(r.first.TSUB) +
                           "/" + cp437_to_utf8(r.first.TTYPE.trimmed());
  if (app.fs.error_code() != 0) {
    throw Failure(kRefused, "the job cost record " + item + " of the run is gone");
  }
  if (app.COS.PRCENT != r.last.PCTAFT || app.COS.ACTQTY != r.last.QTYAFT ||
      app.COS.ACTAMT != r.last.AMTAFT) {
    throw Failure(kRefused, "the job cost record " + item + " was changed after the run");
  }
}

void require_written(data::App& app, const char* what) {
  const int code = app.fs.error_code();
  if (code == 0) return;
  if (code == 5) throw Failure(kInUse, "the folder is in use: nothing was taken back");
  throw Failure(kDamaged, std::string(what) + ": " + files::FileSystem::text_of(code));
}

// The group writes the three files a posting run writes; JOBNAMES.DAT stays
// free for other copies meanwhile.
void take_back(data::App& app, const RunRecords& run, const std::map<CostItem, Restore>& items,
               Progress& progress) {
  files::Group group(app.fs, {&app.JOBCOST, &app.JOBTRANS, &app.JOBPOST}, {});
  if (app.fs.wait_given_up())
    throw Failure(kInUse, "the data folder is in use by another copy of TAVRO");
  for (const auto& [key, r] : items) {
    check_cost_record(app, r);
    app.COS.PRCENT = r.first.PCTBEF;
    app.COS.ACTQTY = r.first.QTYBEF;
    app.COS.ACTAMT = r.first.AMTBEF;
    app.JOBCOST.put();
    require_written(app, "JOBCOST.DAT");
  }
  // Last line first: the run freed its transactions' record numbers in line
  // order and the most recently freed is given first, so each gets its own
  // number back while nothing else was added since, and transactions of equal
  // TRN:TRNDX keys keep the order they had.
  for (auto it = run.records.rbegin(); it != run.records.rend(); ++it) {
    progress.step();
    data::copy_transaction(*it, app.TRN);
    app.JOBTRANS.add();
    require_written(app, "JOBTRANS.DAT");
  }
  // In line order, as the run wrote them: their numbers are freed in that order.
  app.JOBPOST.set(data::RUNKY);
  app.JOBPOST.del_run(run.first_recno, run.last_recno);
  require_written(app, "JOBPOST.DAT");
  if (!group.commit()) throw Failure(kInUse, "the folder is in use: nothing was taken back");
}

// The newest run and the job cost records it touched, as read and checked.
struct Plan {
  RunRecords run;
  std::map<CostItem, Restore> items;
};

// Reads the newest run from the journal and refuses what cannot be taken
// back; the job cost records are checked where they are written.
Plan read_plan(data::App& app, const UndoOptions& o) {
  Plan plan{newest_run(app), {}};
  const RunRecords& run = plan.run;
  if (run.records.empty()) throw Failure(kRefused, "the journal holds no posting run");
  if (o.run && *o.run != run.run) {
    throw Failure(kRefused, "only the newest run, " + std::to_string(run.run) +
                                ", can be taken back, not run " + std::to_string(*o.run));
  }
  for (const data::PstRecord& p : run.records) {
    auto [it, added] = plan.items.try_emplace(CostItem(p), Restore{p, p});
    if (!added) it->second.last = p;
  }
  return plan;
}

void tell_done(const Plan& plan, const char* what) {
  std::cout << what << plan.run.run << ": "
            << counted(long(plan.run.records.size()), "transaction", "transactions")
            << " to JOBTRANS.DAT, "
            << counted(long(plan.items.size()), "job cost record", "job cost records")
            << " restored\n";
}

std::string text_of(std::string_view cp437) { return cp437_to_utf8(cp437); }

// What a dry run tells before its summary: each transaction it would put
// back, in the order the run posted them, and each job cost record with its
// figures now and those it would get back, in key order.
void tell_plan(const Plan& plan) {
  char line[400];
  std::cout << "transactions back to JOBTRANS.DAT:\n";
  std::snprintf(line, sizeof line, "%5s %-5s %5s %5s %-1s %-18s %-2s %-10s %12s %12s %14s\n",
                "LINE", "JOB", "ITEM", "SUB", "T", "DESCRIPTION", "UN", "REFERENCE", "FRACTION",
                "QUANTITY", "AMOUNT");
  std::cout << line;
  for (const data::PstRecord& p : plan.run.records) {
    std::snprintf(line, sizeof line, "%5d %-5s %5d %5d %-1s %-18s %-2s %-10s %12s %12s %14s\n",
                  p.LINE, text_of(p.TJOBNO.view()).c_str(), p.TITEM, p.TSUB,
                  text_of(p.TTYPE.view()).c_str(), text_of(p.TDESC.view()).c_str(),
                  text_of(p.TUNIT.view()).c_str(), text_of(p.TREF.view()).c_str(),
                  number_text(p.TPCNT).c_str(), number_text(p.TQTY).c_str(),
                  number_text(p.TAMT).c_str());
    std::cout << line;
  }
  std::cout << "job cost records restored:\n";
  std::snprintf(line, sizeof line, "%-5s %5s %5s %-1s %12s %12s %12s %12s %14s %14s\n", "JOB",
                "ITEM", "SUB", "T", "PRCENT", "BACK TO", "ACTQTY", "BACK TO", "ACTAMT", "BACK TO");
  std::cout << line;
  for (const auto& [key, r] : plan.items) {
    std::snprintf(line, sizeof line, "%-5s %5d %5d %-1s %12s %12s %12s %12s %14s %14s\n",
                  text_of(r.first.TJOBNO.view()).c_str(), r.first.TITEM, r.first.TSUB,
                  text_of(r.first.TTYPE.view()).c_str(), number_text(r.last.PCTAFT).c_str(),
                  number_text(r.first.PCTBEF).c_str(), number_text(r.last.QTYAFT).c_str(),
                  number_text(r.first.QTYBEF).c_str(), number_text(r.last.AMTAFT).c_str(),
                  number_text(r.first.AMTBEF).c_str());
    std::cout << line;
  }
}

const char* const kPosting = "another copy of TAVRO is posting: nothing was taken back";

int run_undo(const Context& context, const UndoOptions& o) {
  refuse_a_folder_without_books(context.folder, "no posting run to take back");
  Session session(context.folder, files::Access::ReadWrite);
  data::App& app = session.app();
  session.open_all_for_writing();
  // No run posts while this one is read and taken back: not between its
  // groups either, which the posting lock keeps out.
  const files::FolderLock no_run(app.fs, "posting", posting::kWaitingForAnotherRun);
  if (!no_run.held()) throw Failure(kInUse, kPosting);
  const Plan plan = read_plan(app, o);
  Progress progress(context, "Taking back run " + std::to_string(plan.run.run),
                    long(plan.run.records.size()));
  take_back(app, plan.run, plan.items, progress);
  tell_done(plan, "took back run ");
  return kDone;
}

// A dry run is a reader: it makes nothing in the folder, and holds the
// posting lock shared, so that no run goes on while it reads. With no lock
// file there no run had begun when it looked; one that begins meanwhile
// makes the file before it writes anything, and the dry run reads again
// under its lock.
bool lock_file_there(const std::string& folder) {
  return std::filesystem::exists(folder + "/.tavro-posting.lock");
}

int run_dry(const Context& context, const UndoOptions& o) {
  // No journal, no run to take back; a missing file is not made.
  if (!std::filesystem::exists(context.folder + "/JOBPOST.DAT"))
    throw Failure(kRefused, "the journal holds no posting run");
  for (;;) {
    Session session(context.folder);
    data::App& app = session.app();
    const files::FolderLock no_run(app.fs, "posting", posting::kWaitingForAnotherRun,
                                   files::FolderLock::Mode::Shared);
    if (!no_run.held()) throw Failure(kInUse, kPosting);
    const bool unlocked = !no_run.found();
    try {
      session.open_all();
      session.begin_moment();
      const Plan plan = read_plan(app, o);
      for (const auto& [key, r] : plan.items) check_cost_record(app, r);
      session.end_moment();
      if (unlocked && lock_file_there(context.folder)) continue;
      tell_plan(plan);
      tell_done(plan, "would take back run ");
      return kDone;
    } catch (const Failure&) {
      if (unlocked && lock_file_there(context.folder)) continue;
      throw;
    }
  }
}

}  // namespace

Added add_undo_posting(CLI::App& app, const Context& context) {
  auto o = std::make_shared<UndoOptions>();
  CLI::App* sub = app.add_subcommand(
      "undo-posting",
      "Take back the newest posting run: its transactions pending again, its job cost records "
      "as they were");
  sub->add_option("--run", o->run, "Refuse unless N is the newest run")->type_name("N");
  sub->add_flag("--dry-run", o->dry_run, "Check, and list what it would restore, writing nothing");
  sub->footer(
      "Refused (status 1) when a job cost record of the run is gone or was changed after it.\n"
      "All of it is written in one atomic group, or nothing.");
  return {sub, [&context, o] { return o->dry_run ? run_dry(context, *o) : run_undo(context, *o); }};
}

}  // namespace commands
