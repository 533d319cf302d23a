// The posting run: each pending transaction read in TRN:TRNDX order, added
// into its job cost record, the record rewritten and the transaction deleted.
#include <algorithm>
#include <chrono>

#include "platform/screen/screen.h"
#include "posting/posting.h"

namespace posting {

namespace {

using Clock = std::chrono::steady_clock;

// The atomic groups of one run. A group is open from the start of the run
// to its end, except for the moment between a commit and the next begin,
// when Ctrl-Break may open the stop window: whatever the user answers there,
// everything posted so far is on disk and nothing is half done. A wait for a
// busy file given up rolls the open group back and ends the run there.
class Batches {
 public:
  Batches(data::App& app, const Batching& batching) : app_(app), batching_(batching) { begin(); }
  ~Batches() {
    if (open_) app_.fs.rollback_group();  // leaving by an exception: nothing half done
  }
  Batches(const Batches&) = delete;
  Batches& operator=(const Batches&) = delete;

  // After each transaction read: commits when the group is full or old
  // enough. False when the run was given up.
  bool stepped(bool wrote) {
    if (wrote) ++in_group_;
    if (app_.fs.wait_given_up()) {  // a wait that failed no write (a page spill)
      give_up();
      return false;
    }
    if (in_group_ < batching_.transactions && Clock::now() - started_ < open_for_) return true;
    if (!commit()) return false;
    app_.scr.check_break();  // Esc here ends the program with the files consistent
    begin();
    return true;
  }
  bool finish() { return commit(); }
  // The open group is rolled back: what it posted stays pending.
  void give_up() {
    open_ = false;
    in_group_ = 0;
    app_.fs.rollback_group();
  }
  // Transactions posted by the groups committed.
  long committed() const { return committed_; }

 private:
  void begin() {
    app_.fs.begin_group();
    open_ = true;
    in_group_ = 0;
    started_ = Clock::now();
  }
  bool commit() {
    open_ = false;
    const Clock::time_point start = Clock::now();
    if (!app_.fs.commit_group()) return false;  // given up: rolled back
    committed_ += in_group_;
    const Clock::duration took = Clock::now() - start;
    open_for_ = std::clamp<Clock::duration>(kRunPerCommit * took, batching_.interval,
                                            kMostIntervals * batching_.interval);
    return true;
  }

  static constexpr int kRunPerCommit = 8;
  static constexpr int kMostIntervals = 4;

  data::App& app_;
  const Batching& batching_;
  bool open_ = false;
  long in_group_ = 0;
  long committed_ = 0;
  Clock::time_point started_;
  Clock::duration open_for_ = batching_.interval;  // how long the next group stays open
};

// A write that the run cannot go on without: a reported error here (no
// current record, a duplicate) would leave a transaction posted and still
// pending, so it halts, which rolls the open group back. A wait for a busy
// file given up is no fault of the files: false, and the run stops.
bool written(data::App& app, const char* message) {
  if (app.fs.error_code() == 0) return true;
  if (app.fs.wait_given_up()) return false;
  app.fs.halt({message, app.fs.error_code(), 0});
}

// Adds the transaction into its job cost record, rewrites that and deletes
// the transaction. False when a wait for a busy file was given up.
bool post_one(data::App& app) {
  add_into(app.COS, app.TRN);
  app.JOBCOST.put();
  if (!written(app, "ERROR IN PUT")) return false;
  app.JOBTRANS.del();
  return written(app, "ERROR IN DELETE");
}

// Fills the job cost key from the transaction and reads that record.
bool find_job_cost(data::App& app) {
  app.COS.JOBNO = app.TRN.TJOBNO;
  app.COS.ITEM = app.TRN.TITEM;
  app.COS.SUB = app.TRN.TSUB;
  app.COS.TYPE = app.TRN.TTYPE;
  app.JOBCOST.get(data::COSNDX);
  return app.fs.error_text().empty();
}

}  // namespace

void add_into(data::CosRecord& cos, const data::TrnRecord& trn) {
  cos.PRCENT = cos.PRCENT + trn.TPCNT;
  if (cos.PRCENT > 1) cos.PRCENT = 1;
  cos.ACTQTY = cos.ACTQTY + trn.TQTY;
  cos.ACTAMT = cos.ACTAMT + trn.TAMT;
}

Outcome post_transactions(data::App& app, const Batching& batching) {
  Outcome outcome;
  app.JOBTRANS.set(data::TRNDX);
  Batches batches(app, batching);
  while (!app.JOBTRANS.eof()) {
    app.JOBTRANS.next();
    // No transaction read: the buffer still holds the last one, which must
    // not be posted a second time.
    if (app.fs.error_code() != 0) break;
    bool going_on = true;
    if (!find_job_cost(app)) {
      // Kept pending: the position stays on it, so the next NEXT reads the
      // transaction after it.
      ++outcome.kept;
      going_on = batches.stepped(false);
    } else if (post_one(app)) {
      going_on = batches.stepped(true);
    } else {
      batches.give_up();
      going_on = false;
    }
    if (!going_on) {
      outcome.given_up = true;
      break;
    }
  }
  if (!outcome.given_up) outcome.given_up = !batches.finish();
  outcome.posted = batches.committed();
  return outcome;
}

}  // namespace posting
