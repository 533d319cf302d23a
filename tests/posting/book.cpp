/*
 * Builds a random book of cost records and transactions, stores it through the application's own
 * files, and later checks what posting left on disk. The book stays in memory as the reference:
 * after_run computes the final figures from it, and the two expect functions compare it with a
 * Ledger. read_ledger fills that Ledger over separate SQLite connections, so the checks do not
 * depend on the application's record buffers. A transaction is known by its position in the book,
 * which write_book turns into its reference, so the vector must not be reordered between writing
 * and checking.
 */
#include "posting/book.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "platform/files/record_file.h"

namespace posting_test {

namespace {

const char* const kTypes[] = {"E", "L", "M", "S"};

// Maps each n to its own key: 40 keys per job, made of 10 items with 4 types each. For n = 47 the
// job is J0001, the item 11 % 10 + 1 = 2 and the type S. Job names keep the five-character width
// up to J9999.
CostKey key_number(int n) {
  char job[16];
  std::snprintf(job, sizeof job, "J%04d", n / 40);
  return CostKey{job, (n / 4) % 10 + 1, 1, kTypes[n % 4]};
}

// A multiple of 1/16 in [0, limit): exact in binary, and so are its sums.
double sixteenths(std::mt19937& rng, int limit) {
  // Draws a whole number of sixteenths, so a limit of 1 gives 0 to 15/16 and the limit itself is
  // never reached.
  return std::uniform_int_distribution<int>(0, limit * 16 - 1)(rng) / 16.0;
}

// A process killed in the middle of a commit leaves a hot journal, which only
// a connection that may write can roll back: the next OPEN of the program
// does exactly this, and so does a plain read here.
void roll_back_hot_journal(const std::string& path) {
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a missing file stays missing instead of appearing as an empty
  // database.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    // Opening alone does not touch the database content; this first read is what makes SQLite
    // notice the journal and play it back.
    sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  }
  // Closing is also right after a failed open, since SQLite usually hands out a handle even then,
  // and closing null does nothing.
  sqlite3_close_v2(db);
}

// Opens one data file read-only and hands each row of `sql` to `row`.
template <class Row>
std::string read_file(const std::string& path, const std::string& sql, Row row) {
  // Must come before the read-only open below, which could not do the rollback itself.
  roll_back_hot_journal(path);
  sqlite3* db = nullptr;
  std::string integrity = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      // The check yields the single row "ok" for a sound file, otherwise a description of a
      // problem. Copied into the string because the column text dies with the statement.
      integrity = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    } else {
      integrity = sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) row(st);
    } else {
      // A query that cannot be prepared replaces even an "ok", so the caller's integrity
      // expectation fails too.
      integrity = sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close_v2(db);
  return integrity;
}

// SQLite returns a null pointer for SQL NULL, from which a std::string must not be built; it
// becomes an empty string here.
std::string text(sqlite3_stmt* st, int col) {
  const unsigned char* t = sqlite3_column_text(st, col);
  return t ? reinterpret_cast<const char*>(t) : "";
}

// Relies on every query that uses it selecting job, item, sub-item and type as its first four
// columns, in that order.
CostKey key_of_row(sqlite3_stmt* st) {
  return CostKey{text(st, 0), sqlite3_column_int(st, 1), sqlite3_column_int(st, 2), text(st, 3)};
}

}  // namespace

std::string ref_of(long n) { return "T" + std::to_string(n); }

Book random_book(int costs, int transactions, int orphans, uint32_t seed) {
  std::mt19937 rng(seed);
  Book book;
  std::vector<CostKey> keys;
  for (int n = 0; n < costs; ++n) {
    keys.push_back(key_number(n));
    // Starting fractions stay below 1/2 and added ones below 1/4, so the cap at 1 is reached only
    // after several postings to one record.
    book.costs[keys.back()] =
        Figures{sixteenths(rng, 1) / 2, sixteenths(rng, 100), sixteenths(rng, 1000)};
  }
  // Needs at least one cost record, as the range 0 to -1 is not valid. Keys are drawn with
  // repetition, so one record can receive many transactions.
  std::uniform_int_distribution<int> pick(0, costs - 1);
  for (int n = 0; n < transactions; ++n) {
    // Strictly positive quantities and amounts: a transaction posted twice or
    // lost always shows in the sums.
    book.transactions.push_back(
        {keys[pick(rng)],
         Figures{sixteenths(rng, 1) / 4, 1 + sixteenths(rng, 10), 1 + sixteenths(rng, 500)}});
  }
  for (int n = 0; n < orphans; ++n) {
    CostKey orphan = keys[pick(rng)];
    orphan.sub = 99;  // no job cost record has sub-item 99
    // The upper bound is size() itself, which stands for appending, so an orphan can land anywhere
    // from first to last.
    std::uniform_int_distribution<std::size_t> at(0, book.transactions.size());
    book.transactions.insert(book.transactions.begin() + static_cast<long>(at(rng)),
                             {orphan, Figures{0.5, 2, 3}});
  }
  return book;
}

void write_book(data::App& app, const Book& book) {
  // A failed ASSERT below returns from this function at once, so commit() is reached only when
  // every add succeeded.
  files::Group group(app.fs);
  for (const auto& [key, f] : book.costs) {
    app.JOBCOST.blank();
    app.COS.JOBNO = key.job;
    app.COS.ITEM = static_cast<int16_t>(key.item);
    app.COS.SUB = static_cast<int16_t>(key.sub);
    app.COS.TYPE = key.type;
    app.COS.DESCR = "COST ITEM";
    app.COS.PRCENT = f.prcent;
    app.COS.ACTQTY = f.qty;
    app.COS.ACTAMT = f.amt;
    app.JOBCOST.add();
    ASSERT_EQ(app.fs.error_code(), 0);
  }
  long n = 0;
  for (const Transaction& t : book.transactions) {
    app.JOBTRANS.blank();
    app.TRN.TJOBNO = t.key.job;
    app.TRN.TITEM = static_cast<int16_t>(t.key.item);
    app.TRN.TSUB = static_cast<int16_t>(t.key.sub);
    app.TRN.TTYPE = t.key.type;
    // Numbers follow the final vector order, orphans included; expect_journaled rebuilds the same
    // references from the index.
    app.TRN.TREF = ref_of(n++);
    app.TRN.TPCNT = t.add.prcent;
    app.TRN.TQTY = t.add.qty;
    app.TRN.TAMT = t.add.amt;
    app.JOBTRANS.add();
    ASSERT_EQ(app.fs.error_code(), 0);
  }
  group.commit();
}

std::map<CostKey, Figures> after_run(const Book& book) {
  std::map<CostKey, Figures> costs = book.costs;
  // Equal keys keep the order they were added in; a stable pass per key is
  // therefore the TRN:TRNDX order as far as each record can tell.
  for (const Transaction& t : book.transactions) {
    auto it = costs.find(t.key);
    // An orphan has no record to add to; find() is used so that looking it up does not create one.
    if (it == costs.end()) continue;
    Figures& c = it->second;
    // Capped after each addition: 0.46875 plus three times 0.234375 goes 0.703125, 0.9375, then 1
    // instead of 1.171875.
    c.prcent = std::min(1.0, c.prcent + t.add.prcent);
    c.qty += t.add.qty;
    c.amt += t.add.amt;
  }
  return costs;
}

Ledger read_ledger(const std::string& dir) {
  Ledger l;
  l.integrity_jobcost = read_file(dir + "/JOBCOST.DAT",
                                  "SELECT JOBNO, ITEM, SUB, TYPE, PRCENT, ACTQTY, ACTAMT "
                                  "FROM records",
                                  [&](sqlite3_stmt* st) {
                                    l.costs[key_of_row(st)] = Figures{sqlite3_column_double(st, 4),
                                                                      sqlite3_column_double(st, 5),
                                                                      sqlite3_column_double(st, 6)};
                                  });
  l.integrity_jobtrans =
      read_file(dir + "/JOBTRANS.DAT", "SELECT TJOBNO, TITEM, TSUB, TTYPE, TQTY, TAMT FROM records",
                [&](sqlite3_stmt* st) {
                  const CostKey key = key_of_row(st);
                  // The first transaction of a key creates a zeroed entry. Only quantity and
                  // amount are summed, so prcent stays 0 here.
                  Figures& p = l.pending[key];
                  p.qty += sqlite3_column_double(st, 4);
                  p.amt += sqlite3_column_double(st, 5);
                  ++l.pending_per_key[key];
                  ++l.pending_count;
                });
  // A second pass keeps each transaction whole under its reference; the integrity result is
  // already held from the first pass.
  read_file(dir + "/JOBTRANS.DAT", "SELECT TJOBNO, TITEM, TSUB, TTYPE, TREF, TPCNT, TQTY, TAMT FROM records",
            [&](sqlite3_stmt* st) {
              l.pending_by_ref[text(st, 4)] =
                  Transaction{key_of_row(st), Figures{sqlite3_column_double(st, 5),
                                                      sqlite3_column_double(st, 6),
                                                      sqlite3_column_double(st, 7)}};
            });
  // Without a journal file the journal stays empty and its integrity result unset, which
  // expect_journaled does not accept as "ok".
  if (access((dir + "/JOBPOST.DAT").c_str(), F_OK) != 0) return l;
  l.integrity_jobpost = read_file(
      dir + "/JOBPOST.DAT",
      "SELECT TJOBNO, TITEM, TSUB, TTYPE, RUN, LINE, TREF, TPCNT, TQTY, TAMT, PCTBEF, QTYBEF, "
      "AMTBEF, PCTAFT, QTYAFT, AMTAFT FROM records ORDER BY key_RUNKY",
      [&](sqlite3_stmt* st) {
        auto d = [&](int col) { return sqlite3_column_double(st, col); };
        l.journal.push_back(JournalLine{sqlite3_column_int64(st, 4), sqlite3_column_int64(st, 5),
                                        key_of_row(st), text(st, 6), Figures{d(7), d(8), d(9)},
                                        Figures{d(10), d(11), d(12)}, Figures{d(13), d(14), d(15)}});
      });
  return l;
}

void expect_journaled(const Book& book, const Ledger& ledger) {
  EXPECT_EQ(ledger.integrity_jobpost, "ok");
  // Replays the journal over the starting figures: each line must begin where the previous line
  // for the same key ended. This depends on the journal being in run and line order.
  std::map<CostKey, Figures> replayed = book.costs;
  std::set<std::string> journaled;
  for (const JournalLine& j : ledger.journal) {
    const auto it = replayed.find(j.key);
    if (it == replayed.end()) {
      ADD_FAILURE() << "journaled without a job cost record: " << j.ref;
      continue;
    }
    EXPECT_TRUE(j.before == it->second) << "run " << j.run << " line " << j.line;
    // Moves on to the journaled figures even after a mismatch, so one broken link is not reported
    // again for every later line.
    it->second = j.after;
    EXPECT_TRUE(journaled.insert(j.ref).second) << j.ref << " journaled twice";
    EXPECT_EQ(ledger.pending_by_ref.count(j.ref), 0u) << j.ref << " journaled and pending";
  }
  for (const auto& [key, figures] : replayed) {
    const auto now = ledger.costs.find(key);
    ASSERT_NE(now, ledger.costs.end());
    // Compares bytes because == would treat 0.0 and -0.0 as equal. Figures is three doubles, with
    // no padding to disturb the result. Records without journal lines must still hold their
    // starting figures.
    EXPECT_EQ(std::memcmp(&now->second, &figures, sizeof figures), 0)
        << key.job << " " << key.item << key.type << ": actuals are not the journal's last AFT";
  }
  // Every transaction is pending or journaled, as it was entered.
  std::map<std::string, const JournalLine*> by_ref;
  for (const JournalLine& j : ledger.journal) by_ref[j.ref] = &j;
  for (std::size_t n = 0; n < book.transactions.size(); ++n) {
    const Transaction& t = book.transactions[n];
    const std::string ref = ref_of(static_cast<long>(n));
    const auto pending = ledger.pending_by_ref.find(ref);
    const auto posted = by_ref.find(ref);
    // A reference found in both places has already failed in the loop above, so checking the
    // pending copy is enough here.
    if (pending != ledger.pending_by_ref.end()) {
      EXPECT_TRUE(pending->second.key == t.key && pending->second.add == t.add) << ref;
    } else if (posted != by_ref.end()) {
      EXPECT_TRUE(posted->second->key == t.key && posted->second->add == t.add) << ref;
    } else {
      ADD_FAILURE() << ref << " neither pending nor journaled";
    }
  }
}

long expect_conserved(const Book& book, const Ledger& ledger) {
  EXPECT_EQ(ledger.integrity_jobcost, "ok");
  EXPECT_EQ(ledger.integrity_jobtrans, "ok");
  EXPECT_EQ(ledger.costs.size(), book.costs.size());
  std::map<CostKey, std::vector<const Transaction*>> per_key;
  // Keeps the book's order within each key, which the prefix check below depends on.
  for (const Transaction& t : book.transactions) per_key[t.key].push_back(&t);
  long pending_with_record = 0;
  for (const auto& [key, list] : per_key) {
    const auto count_it = ledger.pending_per_key.find(key);
    const long pending = count_it == ledger.pending_per_key.end() ? 0 : count_it->second;
    const auto cost = book.costs.find(key);
    if (cost == book.costs.end()) {
      // Orphans can never be posted, so all of them must still be pending.
      EXPECT_EQ(pending, static_cast<long>(list.size())) << "orphans of " << key.job;
      continue;
    }
    pending_with_record += pending;
    // What was posted is the key's first transactions, each once.
    Figures expected = cost->second;
    // With 33 transactions for a key and 30 pending, 3 count as posted, and the record must equal
    // its start plus list[0] to list[2]. Posting a later one in place of an earlier one shows
    // wherever their figures differ.
    const long posted = static_cast<long>(list.size()) - pending;
    if (posted < 0) {
      ADD_FAILURE() << "more pending than added for " << key.job << " " << key.item << key.type;
      continue;
    }
    for (long i = 0; i < posted; ++i) {
      expected.qty += list[i]->add.qty;
      expected.amt += list[i]->add.amt;
    }
    const Figures actual = ledger.costs.at(key);
    // Exact comparison works because all figures are sixteenths, whose sums carry no rounding.
    EXPECT_EQ(actual.qty, expected.qty) << key.job << " " << key.item << key.type;
    EXPECT_EQ(actual.amt, expected.amt) << key.job << " " << key.item << key.type;
    // And the sum over what is pending gives back the value before the run.
    const auto p = ledger.pending.find(key);
    const Figures pend = p == ledger.pending.end() ? Figures{} : p->second;
    // Despite the names, these become the starting figure plus all the key's transactions, a total
    // that posting must not change. A record at 10 with transactions of 2 and 3 totals 15; with
    // the first posted that is 12 + 3.
    double before_qty = cost->second.qty, before_amt = cost->second.amt;
    for (const Transaction* t : list) {
      before_qty += t->add.qty;
      before_amt += t->add.amt;
    }
    EXPECT_EQ(actual.qty + pend.qty, before_qty);
    EXPECT_EQ(actual.amt + pend.amt, before_amt);
  }
  return pending_with_record;
}

}  // namespace posting_test
