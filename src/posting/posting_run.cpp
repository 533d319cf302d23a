// The posting run: each pending transaction read in TRN:TRNDX order, added
// into its job cost record and journaled in JOBPOST.DAT, the record rewritten
// and the transaction deleted.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/folder_lock.h"
#include "platform/files/key_text.h"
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
  // flush: writes what the run holds in memory for the open group; false
  // when a wait for a busy file was given up.
  Batches(data::App& app, const Batching& batching, std::function<bool()> flush,
          const std::function<void()>& between_groups)
      : app_(app), batching_(batching), flush_(std::move(flush)), between_groups_(between_groups) {
    begin();
  }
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
    app_.scr.check_break();           // Esc here ends the program with the files consistent
    app_.fs.let_waiting_copies_in();  // another copy's write waits at most about one group
    if (between_groups_) between_groups_();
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
  // The run writes the three files it posts through; JOBNAMES.DAT stays free.
  void begin() {
    app_.fs.begin_group({&app_.JOBCOST, &app_.JOBTRANS, &app_.JOBPOST}, {});
    open_ = true;
    in_group_ = 0;
    started_ = Clock::now();
  }
  bool commit() {
    if (!flush_()) {
      give_up();
      return false;
    }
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
  std::function<bool()> flush_;
  const std::function<void()>& between_groups_;
  bool open_ = false;
  long in_group_ = 0;
  long committed_ = 0;
  Clock::time_point started_;
  Clock::duration open_for_ = batching_.interval;  // how long the next group stays open
};

// The key of the job cost record a transaction posts into, as the files
// compare it.
struct CostKey {
  cp437::FixedString<5> job;
  int16_t item = 0, sub = 0;
  cp437::FixedString<1> type;

  static CostKey of(const data::TrnRecord& t) { return {t.TJOBNO, t.TITEM, t.TSUB, t.TTYPE}; }
  bool operator==(const CostKey& o) const {
    return item == o.item && sub == o.sub &&
           files::compare_key_text(job.view(), o.job.view()) == 0 &&
           files::compare_key_text(type.view(), o.type.view()) == 0;
  }
};

// Transactions come in TRN:TRNDX order, so those of one job cost record are
// side by side. The record is read once when its first transaction comes;
// each transaction is added into it in memory, in order, and journaled; the
// record is written back when the next record's transactions begin, before
// every commit and at the end. The transactions posted lie side by side too,
// over many job cost records, until one is kept pending: they are deleted as
// one range (RecordFile::del_run) when one is kept, before every commit and
// at the end. A long range lets the file delete them in record-number order,
// which walks its record-number index once instead of at random (and a range
// of every transaction empties the file at once), and the scan of the
// transactions reads on without a new search. Each transaction's journal record, its share of the
// rewrite and its deletion are thus always in the same atomic group.
class Poster {
 public:
  explicit Poster(data::App& app) : app_(app), posted_at_(local_time_text(app)) {}

  enum class Result { Posted, Kept, Passed, GivenUp };

  // Only the transactions pending as the run begins are posted: those other
  // copies add or change meanwhile wait for the next run, a new one that
  // takes the number of one deleted meanwhile too (unless it holds, field
  // for field, what the deleted one held: then it is the same transaction
  // to anyone). Until the first commit no other copy can write JOBTRANS.DAT,
  // so every transaction read is one of them; at that commit those not read
  // yet are noted, each by its number and what it holds. A run of one group
  // notes none.
  // The scan stays on the transaction it read last, TRN holding it again.
  void note_pending_ahead() {
    if (noted_) return;
    noted_ = true;
    files::RecordFile& trans = app_.JOBTRANS;
    if (trans.eof()) return;
    const data::TrnRecord last = app_.TRN;
    const long last_recno = trans.pointer();
    for (;;) {
      trans.next();
      if (app_.fs.error_code() != 0) break;
      const auto recno = static_cast<std::size_t>(trans.pointer());
      if (recno >= pending_.size()) pending_.resize(recno + 1, kNotPending);
      pending_[recno] = digest_of(app_.TRN);
    }
    // Back onto the last one read: the first of its key, then on by number.
    app_.TRN = last;
    trans.set_value(data::TRNDX);
    do trans.next();
    while (app_.fs.error_code() == 0 && trans.pointer() != last_recno);
  }

  // Posts the transaction just read into TRN, or keeps it pending when its
  // job cost record does not exist.
  Result post() {
    const long recno = app_.JOBTRANS.pointer();
    if (!was_pending(recno, app_.TRN)) {
      // Added since the run began: it stays, and the range of posted ones ends before it.
      return delete_posted() ? Result::Passed : Result::GivenUp;
    }
    const CostKey key = CostKey::of(app_.TRN);
    if (!has_record_ || !(key == key_)) {
      if (!write_back()) return Result::GivenUp;
      key_ = key;
      has_record_ = find_job_cost();
    }
    if (!has_record_) {
      // It stays: the range of posted transactions ends before it.
      return delete_posted() ? Result::Kept : Result::GivenUp;
    }
    if (run_ == 0) {
      run_ = static_cast<int32_t>(app_.JOBPOST.take_counter());
      if (!written("ERROR IN COUNTER")) return Result::GivenUp;
    }
    journal();
    if (!written("ERROR IN ADD")) return Result::GivenUp;
    added_ = true;
    // Its number may be given to a transaction added after this run's commit.
    if (static_cast<std::size_t>(recno) < pending_.size())
      pending_[static_cast<std::size_t>(recno)] = kNotPending;
    if (first_ == 0) first_ = recno;
    last_ = recno;
    return Result::Posted;
  }

  // Writes back the job cost record and deletes the transactions posted
  // since they were last deleted. False when a wait for a busy file was
  // given up.
  // The record is read again in the next group: another copy may change it
  // between the two.
  bool flush() {
    if (!write_back()) return false;
    note_pending_ahead();  // before the deletion, while the last one read is there
    if (!delete_posted()) return false;
    has_record_ = false;
    return true;
  }

  // The open group was rolled back: what is held in memory is gone with it.
  void forget() {
    has_record_ = added_ = false;
    first_ = last_ = 0;
  }

 private:
  static std::string local_time_text(data::App& app) {
    const std::time_t t = std::chrono::system_clock::to_time_t(app.clock());
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
  }

  // What a transaction holds, in 64 bits (FNV-1a over its fields); never
  // kNotPending.
  static std::uint64_t digest_of(const data::TrnRecord& t) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    const auto add = [&h](const void* p, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i)
        h = (h ^ static_cast<const unsigned char*>(p)[i]) * 0x100000001b3ULL;
    };
    for (std::string_view text : {t.TJOBNO.view(), t.TTYPE.view(), t.TNAME.view(), t.TDESC.view(),
                                  t.TUNIT.view(), t.TREF.view()})
      add(text.data(), text.size());
    for (const int16_t n : {t.TITEM, t.TSUB}) add(&n, sizeof n);
    for (const double x : {t.TPCNT, t.TQTY, t.TAMT}) add(&x, sizeof x);
    return h == kNotPending ? 1 : h;
  }

  bool was_pending(long recno, const data::TrnRecord& t) const {
    if (!noted_) return true;
    return recno > 0 && static_cast<std::size_t>(recno) < pending_.size() &&
           pending_[static_cast<std::size_t>(recno)] == digest_of(t);
  }

  // Reads the job cost record of the transaction's key.
  bool find_job_cost() {
    app_.COS.JOBNO = app_.TRN.TJOBNO;
    app_.COS.ITEM = app_.TRN.TITEM;
    app_.COS.SUB = app_.TRN.TSUB;
    app_.COS.TYPE = app_.TRN.TTYPE;
    app_.JOBCOST.get(data::COSNDX);
    return app_.fs.error_text().empty();
  }

  // Adds the transaction into the record in memory and journals it with the
  // record's figures before and after.
  void journal() {
    data::PstRecord& p = app_.PST;
    const data::TrnRecord& t = app_.TRN;
    data::CosRecord& c = app_.COS;
    p.RUN = run_;
    p.LINE = ++line_;
    p.POSTED = posted_at_;
    data::copy_transaction(t, p);
    p.PCTBEF = c.PRCENT;
    p.QTYBEF = c.ACTQTY;
    p.AMTBEF = c.ACTAMT;
    add_into(c, t);
    p.PCTAFT = c.PRCENT;
    p.QTYAFT = c.ACTQTY;
    p.AMTAFT = c.ACTAMT;
    app_.JOBPOST.add();
  }

  // The job cost record written back, when a transaction was added into it
  // since it was read or last written.
  bool write_back() {
    if (!added_) return true;
    app_.JOBCOST.put();
    if (!written("ERROR IN PUT")) return false;
    added_ = false;
    return true;
  }

  // The transactions posted since the last deletion, deleted.
  bool delete_posted() {
    if (first_ == 0) return true;
    app_.JOBTRANS.del_run(first_, last_);
    if (!written("ERROR IN DELETE")) return false;
    first_ = last_ = 0;
    return true;
  }

  // A write that the run cannot go on without: a reported error here (no
  // current record, a duplicate) would leave a transaction posted and still
  // pending, so it halts, which rolls the open group back. A wait for a busy
  // file given up is no fault of the files: false, and the run stops.
  bool written(const char* message) {
    if (app_.fs.error_code() == 0) return true;
    if (app_.fs.wait_given_up()) return false;
    app_.fs.halt({message, app_.fs.error_code(), 0});
  }

  data::App& app_;
  const std::string posted_at_;
  int32_t run_ = 0;  // taken with the run's first journal record
  int32_t line_ = 0;
  // By record number: what each transaction pending as the run began and
  // not read by its first commit held, until it is posted.
  static constexpr std::uint64_t kNotPending = 0;
  std::vector<std::uint64_t> pending_;
  bool noted_ = false;       // pending_ holds those not read at the first commit
  bool has_record_ = false;  // COS holds the job cost record of key_
  bool added_ = false;       // a transaction was added into it since it was read or written
  CostKey key_;
  // The transactions posted and not deleted yet, side by side in TRN:TRNDX
  // order: the first's and the last's numbers.
  long first_ = 0, last_ = 0;
};

}  // namespace

void add_into(data::CosRecord& cos, const data::TrnRecord& trn) {
  cos.PRCENT = cos.PRCENT + trn.TPCNT;
  if (cos.PRCENT > 1) cos.PRCENT = 1;
  cos.ACTQTY = cos.ACTQTY + trn.TQTY;
  cos.ACTAMT = cos.ACTAMT + trn.TAMT;
}

Outcome post_transactions(data::App& app, const Batching& batching,
                          const std::function<void()>& between_groups) {
  Outcome outcome;
  // One run at a time over every copy on the folder; an undo of a run too.
  const files::FolderLock one_run(app.fs, "posting", kWaitingForAnotherRun);
  if (!one_run.held()) {
    outcome.given_up = true;
    return outcome;
  }
  Poster poster(app);
  app.JOBTRANS.set(data::TRNDX);
  Batches batches(
      app, batching, [&] { return poster.flush(); }, between_groups);
  while (!app.JOBTRANS.eof()) {
    app.JOBTRANS.next();
    // No transaction read: the buffer still holds the last one, which must
    // not be posted a second time.
    if (app.fs.error_code() != 0) break;
    bool going_on = true;
    switch (poster.post()) {
      case Poster::Result::Kept:
        // Kept pending: the position stays on it, so the next NEXT reads the
        // transaction after it.
        ++outcome.kept;
        going_on = batches.stepped(false);
        break;
      case Poster::Result::Posted:
        going_on = batches.stepped(true);
        break;
      case Poster::Result::Passed:
        going_on = batches.stepped(false);
        break;
      case Poster::Result::GivenUp:
        batches.give_up();
        going_on = false;
        break;
    }
    if (!going_on) {
      poster.forget();
      outcome.given_up = true;
      break;
    }
  }
  if (!outcome.given_up) outcome.given_up = !batches.finish();
  outcome.posted = batches.committed();
  return outcome;
}

}  // namespace posting
