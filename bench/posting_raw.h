#pragma once
// The raw side of posting_bench: the posting run's work done with plain
// SQLite on the program's own tables, leaving exactly what the program
// leaves. One statement steps the pending transactions in TRN:TRNDX order;
// each job cost record is read once when its first transaction comes, its
// transactions added into it in memory and journaled, and it is written back
// when the next record's begin. The transactions posted are deleted in one
// of three ways (Deletion): 4,096 at a time, one DELETE each in
// record-number order (in key order the record-number index would be read
// and written back at random, far beyond the page cache); by one DELETE per
// stretch of the key order that was posted whole (one for the whole run when
// no transaction is kept back); or, when every pending transaction was
// posted, by one DELETE of the whole table. The numbers freed go on the free list in the order one
// DELETE after the other in key order frees them, a hundred to a statement;
// the files' counts, the journal's highest number and its run counter are
// written once. The journal's rows carry the sort keys the layer stores:
// built from the transaction's stored sort keys (checked against the layer's
// codec first). They go in `rows_per_insert` at a time, by one INSERT of that
// many rows (the last few one by one): a statement that inserts many rows
// keeps its cursors where the last row went, so each row after the first is
// appended to the four b-trees without a search from their roots. One
// durable transaction over the three files, in the rollback journal with
// synchronous EXTRA and secure_delete FAST as the program has them, and
// SQLite's own page cache (about 2 MB) as the program has it, or a larger
// one (Options::cache_kib).
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench_sqlite.h"
#include "data/records.h"
#include "platform/files/record_codec.h"

namespace raw_posting {

// The journal's field columns as the layer's codec names them.
constexpr const char* kJournalColumns =
    "text_fields, RUN, LINE, TITEM, TSUB, TPCNT, TQTY, TAMT, PCTBEF, QTYBEF, AMTBEF, PCTAFT, "
    "QTYAFT, AMTAFT";
constexpr std::size_t kCostKeyBytes = 5 + 2 + 2 + 1;  // TRNDX's value: job, item, sub, type
constexpr std::size_t kRefBytes = 10;                 // REFKY's value: TREF
constexpr std::size_t kRecnoBytes = 4;
constexpr int kFreeBatch = 100;

inline void put_flipped(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}
inline void put_long(std::string& out, std::int32_t v) {
  put_flipped(out, static_cast<std::uint32_t>(v) ^ 0x80000000u);
}
inline void put_recno(std::string& out, std::int64_t recno) {
  put_flipped(out, static_cast<std::uint32_t>(recno));
}

// The journal's three sort keys of line `line` of run `run`, journal record
// number `recno`, from the transaction's stored TRNDX and REFKY sort keys.
struct JournalKeys {
  std::string runky, cosky, refky;
  void build(std::string_view trndx, std::string_view trn_refky, std::int32_t run,
             std::int32_t line, std::int64_t recno) {
    runky.clear();
    put_long(runky, run);
    put_long(runky, line);
    cosky.assign(trndx.substr(0, kCostKeyBytes));
    cosky += runky;
    put_recno(cosky, recno);
    refky.assign(trn_refky.substr(0, kRefBytes));
    put_recno(refky, recno);
  }
};

// True when the columns and the keys built above are the layer's own: the
// codec's column list, and its sort keys of a sample transaction journaled.
inline bool same_as_the_layer() {
  files::detail::RowCodec trn(data::jobtrans_def()), pst(data::jobpost_def());
  if (pst.column_list() != kJournalColumns) return false;
  data::TrnRecord t;
  t.TJOBNO = "j12x";
  t.TITEM = -3;
  t.TSUB = 700;
  t.TTYPE = "m";
  t.TREF = "ref-9z";
  data::PstRecord p;
  p.RUN = 7;
  p.LINE = 70000;
  p.TJOBNO = t.TJOBNO;
  p.TITEM = t.TITEM;
  p.TSUB = t.TSUB;
  p.TTYPE = t.TTYPE;
  p.TREF = t.TREF;
  std::string trndx, trn_ref, want;
  trn.sort_key(&t, data::TRNDX, 4242, trndx);
  trn.sort_key(&t, data::REFKY, 4242, trn_ref);
  JournalKeys k;
  k.build(trndx, trn_ref, p.RUN, p.LINE, 123456);
  const std::string* built[] = {&k.runky, &k.cosky, &k.refky};
  for (int key : {data::RUNKY, data::COSKY, data::PSTREFKY}) {
    pst.sort_key(&p, key, 123456, want);
    if (want != *built[key]) return false;
  }
  return true;
}

// A journal row as bound: recno, text_fields, RUN, LINE, TITEM, TSUB, the
// nine amounts, the three sort keys.
constexpr int kJournalParams = 18;
struct JournalRow {
  sqlite3_int64 recno = 0;
  std::string text;
  std::array<int, 4> numbers{};
  std::array<double, 9> amounts{};
  std::array<std::string, 3> keys;
};

// How the posted transactions leave JOBTRANS.DAT.
enum class Deletion { InStretches = 0, ByKeyRange = 1, WholeTable = 2 };

struct Options {
  int rows_per_insert = 1;  // journal rows per INSERT
  Deletion deletion = Deletion::InStretches;
  long cache_kib = 0;  // each file's page cache; 0: SQLite's own
};

class Loop {
 public:
  // posted_at: the journal's POSTED text, as the program writes it.
  Loop(const std::string& dir, std::string posted_at, const Options& options)
      : anchor_(dir + "/raw-main.db"),
        db_(anchor_),
        posted_at_(std::move(posted_at)),
        deletion_(options.deletion),
        rows_(static_cast<std::size_t>(options.rows_per_insert)) {
    const int rows_per_insert = options.rows_per_insert;
    if (rows_per_insert < 1) throw std::runtime_error("rows per INSERT");
    if (!same_as_the_layer()) throw std::runtime_error("the journal's shape is not the layer's");
    if (posted_at_.size() != sizeof(data::PstRecord::POSTED)) throw std::runtime_error("POSTED");
    sqlite3* c = db_.get();
    for (const auto& [file, schema] :
         {std::pair{"JOBCOST.DAT", "cost"}, {"JOBTRANS.DAT", "trn"}, {"JOBPOST.DAT", "pst"}}) {
      sqlite3_stmt* attach = bench::prepare(c, std::string("ATTACH DATABASE ?1 AS ") + schema);
      const std::string path = dir + "/" + file;
      sqlite3_bind_text(attach, 1, path.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(attach) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(c));
      sqlite3_finalize(attach);
    }
    for (const char* schema : {"main", "cost", "trn", "pst"}) {
      bench::exec(c, std::string("PRAGMA ") + schema + ".journal_mode = DELETE");
      bench::exec(c, std::string("PRAGMA ") + schema + ".synchronous = EXTRA");
      bench::exec(c, std::string("PRAGMA ") + schema + ".secure_delete = FAST");
      if (options.cache_kib > 0)
        bench::exec(c, std::string("PRAGMA ") + schema +
                           ".cache_size = " + std::to_string(-options.cache_kib));
    }
    pending_ = bench::prepare(c,
                              "SELECT recno, text_fields, TITEM, TSUB, TPCNT, TQTY, TAMT, "
                              "key_TRNDX, key_REFKY FROM trn.record_rows ORDER BY key_TRNDX");
    cost_read_ = bench::prepare(
        c, "SELECT PRCENT, ACTQTY, ACTAMT FROM cost.record_rows WHERE key_COSNDX = ?1");
    cost_write_ = bench::prepare(c,
                                 "UPDATE cost.record_rows SET PRCENT = ?1, ACTQTY = ?2, "
                                 "ACTAMT = ?3 WHERE key_COSNDX = ?4");
    remove_ = bench::prepare(c, "DELETE FROM trn.record_rows WHERE key_TRNDX = ?1");
    remove_range_ =
        bench::prepare(c, "DELETE FROM trn.record_rows WHERE key_TRNDX >= ?1 AND key_TRNDX <= ?2");
    remove_all_ = bench::prepare(c, "DELETE FROM trn.record_rows");
    std::string many = "INSERT INTO trn.free_recnos(recno) VALUES(?1)";
    for (int i = 2; i <= kFreeBatch; ++i) many += ", (?" + std::to_string(i) + ")";
    free_batch_ = bench::prepare(c, many);
    free_one_ = bench::prepare(c, "INSERT INTO trn.free_recnos(recno) VALUES(?1)");
    trn_count_ =
        bench::prepare(c, "UPDATE trn.file_info SET record_count = record_count - ?1 WHERE id = 1");
    run_take_ = bench::prepare(c,
                               "UPDATE pst.file_info SET highest_run = highest_run + 1 "
                               "WHERE id = 1 RETURNING highest_run, highest_recno");
    pst_free_ = bench::prepare(c, "SELECT count(*) FROM pst.free_recnos");
    journal_one_ = bench::prepare(c, journal_sql(1));
    journal_many_ = bench::prepare(c, journal_sql(rows_per_insert));
    pst_numbers_ = bench::prepare(c,
                                  "UPDATE pst.file_info SET highest_recno = ?1, "
                                  "record_count = record_count + ?2 WHERE id = 1");
  }
  ~Loop() {
    for (sqlite3_stmt* st :
         {pending_, cost_read_, cost_write_, remove_, remove_range_, remove_all_, free_batch_,
          free_one_, trn_count_, run_take_, pst_free_, journal_one_, journal_many_, pst_numbers_})
      sqlite3_finalize(st);
    std::error_code ignored;
    std::filesystem::remove(anchor_, ignored);
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // Posts every pending transaction that has a job cost record; the number posted.
  long run() {
    bench::exec(db_.get(), "BEGIN");
    take_run();
    while (sqlite3_step(pending_) == SQLITE_ROW) post_row();
    sqlite3_reset(pending_);
    write_cost();
    delete_posted();
    close_stretch();
    delete_stretches();
    write_journal(true);
    push_freed(true);
    step_once(trn_count_, {posted_});
    step_once(pst_numbers_, {pst_recno_, posted_});
    bench::exec(db_.get(), "COMMIT");
    return posted_;
  }

 private:
  void take_run() {
    if (sqlite3_step(pst_free_) != SQLITE_ROW || sqlite3_column_int64(pst_free_, 0) != 0)
      throw std::runtime_error("the journal has free record numbers");  // not handled here
    sqlite3_reset(pst_free_);
    if (sqlite3_step(run_take_) != SQLITE_ROW) throw std::runtime_error("no file_info");
    run_ = static_cast<std::int32_t>(sqlite3_column_int64(run_take_, 0));
    pst_recno_ = sqlite3_column_int64(run_take_, 1);
    sqlite3_step(run_take_);
    sqlite3_reset(run_take_);
  }

  void post_row() {
    // Copied out before the writes, which may move the page the row was read from.
    sqlite3_stmt* t = pending_;
    trndx_.assign(blob(t, 7));
    trn_refky_.assign(blob(t, 8));
    text_.assign(posted_at_);
    text_.append(blob(t, 1));
    const sqlite3_int64 trn_recno = sqlite3_column_int64(t, 0);
    const int item = sqlite3_column_int(t, 2), sub = sqlite3_column_int(t, 3);
    const double pcnt = sqlite3_column_double(t, 4), qty = sqlite3_column_double(t, 5),
                 amt = sqlite3_column_double(t, 6);
    if (trndx_.size() != kCostKeyBytes + kRecnoBytes) throw std::runtime_error("TRNDX");
    if (!has_cost_ || trndx_.compare(0, kCostKeyBytes, cost_key_) != 0) {
      write_cost();
      cost_key_.assign(trndx_, 0, kCostKeyBytes);
      has_cost_ = read_cost();
    }
    if (!has_cost_) {  // no job cost record: the transaction stays pending
      close_stretch();
      ++kept_;
      return;
    }
    const double before[] = {prcent_, actqty_, actamt_};
    prcent_ = prcent_ + pcnt;
    if (prcent_ > 1) prcent_ = 1;
    actqty_ = actqty_ + qty;
    actamt_ = actamt_ + amt;
    ++line_;
    ++pst_recno_;
    keys_.build(trndx_, trn_refky_, run_, line_, pst_recno_);
    JournalRow& row = rows_[waiting_++];
    row.recno = pst_recno_;
    row.text.assign(text_);
    row.numbers = {run_, line_, item, sub};
    row.amounts = {pcnt, qty, amt, before[0], before[1], before[2], prcent_, actqty_, actamt_};
    row.keys[0].assign(keys_.runky);
    row.keys[1].assign(keys_.cosky);
    row.keys[2].assign(keys_.refky);
    write_journal(false);
    ++in_cost_;
    if (deletion_ == Deletion::InStretches) {
      posted_keys_.emplace_back(trn_recno, trndx_);
      if (posted_keys_.size() == kDeleteAtOnce) delete_posted();
    } else {
      if (stretch_.count == 0) stretch_.first = trndx_;
      stretch_.last = trndx_;
      ++stretch_.count;
    }
    freed_.push_back(trn_recno);
    push_freed(false);
    ++posted_;
  }

  // The INSERT of n journal rows, 18 parameters a row.
  static std::string journal_sql(int n) {
    std::string sql = std::string("INSERT INTO pst.record_rows(recno, ") + kJournalColumns +
                      ", key_RUNKY, key_COSKY, key_REFKY) VALUES";
    for (int r = 0; r < n; ++r) {
      sql += r ? ", (" : "(";
      for (int i = 1; i <= kJournalParams; ++i)
        sql += (i > 1 ? ", ?" : "?") + std::to_string(r * kJournalParams + i);
      sql += ")";
    }
    return sql;
  }

  void bind_row(sqlite3_stmt* j, int first, const JournalRow& r) {
    sqlite3_bind_int64(j, first, r.recno);
    sqlite3_bind_text(j, first + 1, r.text.data(), static_cast<int>(r.text.size()), SQLITE_STATIC);
    for (int i = 0; i < 4; ++i) sqlite3_bind_int(j, first + 2 + i, r.numbers[i]);
    for (int i = 0; i < 9; ++i) sqlite3_bind_double(j, first + 6 + i, r.amounts[i]);
    for (int i = 0; i < 3; ++i)
      sqlite3_bind_blob(j, first + 15 + i, r.keys[i].data(), static_cast<int>(r.keys[i].size()),
                        SQLITE_STATIC);
  }

  // The journal rows waiting: all of them by one INSERT when there are
  // rows_per_insert; with `all` the rest one by one.
  void write_journal(bool all) {
    if (waiting_ == rows_.size()) {
      for (std::size_t r = 0; r < waiting_; ++r)
        bind_row(journal_many_, static_cast<int>(r) * kJournalParams + 1, rows_[r]);
      step_checked(journal_many_, static_cast<long>(waiting_));
      waiting_ = 0;
    }
    if (!all) return;
    for (std::size_t r = 0; r < waiting_; ++r) {
      bind_row(journal_one_, 1, rows_[r]);
      step_checked(journal_one_, 1);
    }
    waiting_ = 0;
  }

  bool read_cost() {
    sqlite3_bind_blob(cost_read_, 1, cost_key_.data(), static_cast<int>(cost_key_.size()),
                      SQLITE_STATIC);
    const bool found = sqlite3_step(cost_read_) == SQLITE_ROW;
    if (found) {
      prcent_ = sqlite3_column_double(cost_read_, 0);
      actqty_ = sqlite3_column_double(cost_read_, 1);
      actamt_ = sqlite3_column_double(cost_read_, 2);
    }
    sqlite3_reset(cost_read_);
    return found;
  }

  // The job cost record written back.
  void write_cost() {
    if (in_cost_ == 0) return;
    const double figures[] = {prcent_, actqty_, actamt_};
    for (int i = 0; i < 3; ++i) sqlite3_bind_double(cost_write_, i + 1, figures[i]);
    sqlite3_bind_blob(cost_write_, 4, cost_key_.data(), static_cast<int>(cost_key_.size()),
                      SQLITE_STATIC);
    step_checked(cost_write_, 1);
    in_cost_ = 0;
  }

  // The transactions posted since the last deletion, deleted in number order.
  void delete_posted() {
    std::sort(posted_keys_.begin(), posted_keys_.end());
    for (const auto& [recno, key] : posted_keys_) {
      sqlite3_bind_blob(remove_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
      step_checked(remove_, 1);
    }
    posted_keys_.clear();
  }

  // The stretch of posted transactions that a kept one (or the end) ends.
  void close_stretch() {
    if (stretch_.count > 0) stretches_.push_back(stretch_);
    stretch_ = Stretch{};
  }

  // By key range: one DELETE per stretch; the whole table: one DELETE of
  // all, when no transaction was kept back.
  void delete_stretches() {
    if (deletion_ == Deletion::WholeTable) {
      if (kept_ > 0)
        throw std::runtime_error("raw loop: a whole-table delete would lose kept ones");
      if (posted_ > 0) step_checked(remove_all_, posted_);
    } else {
      for (const Stretch& s : stretches_) {
        sqlite3_bind_blob(remove_range_, 1, s.first.data(), static_cast<int>(s.first.size()),
                          SQLITE_STATIC);
        sqlite3_bind_blob(remove_range_, 2, s.last.data(), static_cast<int>(s.last.size()),
                          SQLITE_STATIC);
        step_checked(remove_range_, s.count);
      }
    }
    stretches_.clear();
  }

  // The numbers freed so far onto the free list, oldest first: full
  // batches, and with `all` the rest one by one.
  void push_freed(bool all) {
    if (freed_.size() < static_cast<std::size_t>(kFreeBatch) && !all) return;
    std::size_t i = 0;
    for (; i + kFreeBatch <= freed_.size(); i += kFreeBatch) {
      for (int j = 0; j < kFreeBatch; ++j) sqlite3_bind_int64(free_batch_, j + 1, freed_[i + j]);
      step_checked(free_batch_, kFreeBatch);
    }
    for (; i < freed_.size(); ++i) step_once(free_one_, {freed_[i]});
    freed_.clear();
  }

  void step_checked(sqlite3_stmt* st, long changes) {
    if (sqlite3_step(st) != SQLITE_DONE || sqlite3_changes(db_.get()) != changes)
      throw std::runtime_error(std::string("raw loop: ") + sqlite3_errmsg(db_.get()));
    sqlite3_reset(st);
  }
  void step_once(sqlite3_stmt* st, std::initializer_list<sqlite3_int64> values) {
    int i = 0;
    for (sqlite3_int64 v : values) sqlite3_bind_int64(st, ++i, v);
    step_checked(st, 1);
  }
  static std::string_view blob(sqlite3_stmt* st, int column) {
    const void* p = sqlite3_column_blob(st, column);
    const int n = sqlite3_column_bytes(st, column);
    return {static_cast<const char*>(p), static_cast<std::size_t>(n)};
  }

  std::string anchor_;
  bench::Db db_;
  const std::string posted_at_;
  const Deletion deletion_;
  sqlite3_stmt *pending_, *cost_read_, *cost_write_, *remove_, *remove_range_, *remove_all_,
      *free_batch_, *free_one_, *trn_count_, *run_take_, *pst_free_, *journal_one_, *journal_many_,
      *pst_numbers_;

  std::int32_t run_ = 0, line_ = 0;
  sqlite3_int64 pst_recno_ = 0;  // the journal's highest record number
  long posted_ = 0;
  // The job cost record of cost_key_ (the TRNDX value), as added into so far.
  bool has_cost_ = false;
  std::string cost_key_;
  double prcent_ = 0, actqty_ = 0, actamt_ = 0;
  long in_cost_ = 0;  // transactions added into it since it was read
  // The transactions posted and not deleted yet: number and TRNDX sort key.
  static constexpr std::size_t kDeleteAtOnce = 4096;
  std::vector<std::pair<sqlite3_int64, std::string>> posted_keys_;
  // By key range or the whole table: the stretches of TRNDX posted whole.
  struct Stretch {
    std::string first, last;
    long count = 0;
  };
  Stretch stretch_;
  std::vector<Stretch> stretches_;
  long kept_ = 0;
  std::vector<sqlite3_int64> freed_;
  JournalKeys keys_;
  std::string trndx_, trn_refky_, text_;  // of the transaction being posted
  std::vector<JournalRow> rows_;          // the journal rows not written yet: waiting_ of them
  std::size_t waiting_ = 0;
};

}  // namespace raw_posting
