#pragma once
// The posting run as it was before the journal, kept here as the benchmark's
// "before" side: for each transaction in TRN:TRNDX order, NEXT, GET of its
// job cost record, add_into, PUT of the record and DELETE of the
// transaction, one after the other, with the commits paced as the program
// paces them (posting::Batching) and nothing written to JOBPOST.DAT.
#include <algorithm>
#include <chrono>

#include "data/app.h"
#include "platform/screen/screen.h"
#include "posting/posting.h"

namespace before {

using Clock = std::chrono::steady_clock;

// The atomic groups of one run, committed when full or old enough; after a
// commit that took long, the next group stays open eight times as long (at
// most four intervals).
class Batches {
 public:
  Batches(data::App& app, const posting::Batching& batching) : app_(app), batching_(batching) {
    begin();
  }
  ~Batches() {
    if (open_) app_.fs.rollback_group();
  }
  Batches(const Batches&) = delete;
  Batches& operator=(const Batches&) = delete;

  bool stepped(bool wrote) {
    if (wrote) ++in_group_;
    if (app_.fs.wait_given_up()) {
      give_up();
      return false;
    }
    if (in_group_ < batching_.transactions && Clock::now() - started_ < open_for_) return true;
    if (!commit()) return false;
    app_.scr.check_break();
    begin();
    return true;
  }
  bool finish() { return commit(); }
  void give_up() {
    open_ = false;
    in_group_ = 0;
    app_.fs.rollback_group();
  }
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
    if (!app_.fs.commit_group()) return false;
    committed_ += in_group_;
    const Clock::duration took = Clock::now() - start;
    open_for_ = std::clamp<Clock::duration>(kRunPerCommit * took, batching_.interval,
                                            kMostIntervals * batching_.interval);
    return true;
  }

  static constexpr int kRunPerCommit = 8;
  static constexpr int kMostIntervals = 4;

  data::App& app_;
  const posting::Batching& batching_;
  bool open_ = false;
  long in_group_ = 0;
  long committed_ = 0;
  Clock::time_point started_;
  Clock::duration open_for_ = batching_.interval;
};

inline bool written(data::App& app, const char* message) {
  if (app.fs.error_code() == 0) return true;
  if (app.fs.wait_given_up()) return false;
  app.fs.halt({message, app.fs.error_code(), 0});
}

inline bool post_one(data::App& app) {
  posting::add_into(app.COS, app.TRN);
  app.JOBCOST.put();
  if (!written(app, "ERROR IN PUT")) return false;
  app.JOBTRANS.del();
  return written(app, "ERROR IN DELETE");
}

inline bool find_job_cost(data::App& app) {
  app.COS.JOBNO = app.TRN.TJOBNO;
  app.COS.ITEM = app.TRN.TITEM;
  app.COS.SUB = app.TRN.TSUB;
  app.COS.TYPE = app.TRN.TTYPE;
  app.JOBCOST.get(data::COSNDX);
  return app.fs.error_text().empty();
}

// The transactions posted (committed).
inline long post_transactions(data::App& app, const posting::Batching& batching = {}) {
  app.JOBTRANS.set(data::TRNDX);
  Batches batches(app, batching);
  bool given_up = false;
  while (!app.JOBTRANS.eof()) {
    app.JOBTRANS.next();
    if (app.fs.error_code() != 0) break;
    bool going_on = true;
    if (!find_job_cost(app)) {
      going_on = batches.stepped(false);
    } else if (post_one(app)) {
      going_on = batches.stepped(true);
    } else {
      batches.give_up();
      going_on = false;
    }
    if (!going_on) {
      given_up = true;
      break;
    }
  }
  if (!given_up) batches.finish();
  return batches.committed();
}

}  // namespace before
