#pragma once
// A book of job cost records and pending transactions for the posting tests:
// built at random (values exact in binary, so sums compare exactly), written
// into the files, and read back from the files with a plain read-only SQLite
// connection to check what a run left there.
#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "data/app.h"

namespace posting_test {

struct CostKey {
  std::string job;  // blank-padded to 5
  int item = 0, sub = 0;
  std::string type;
  auto operator<=>(const CostKey&) const = default;
};

struct Figures {
  double prcent = 0, qty = 0, amt = 0;
  bool operator==(const Figures&) const = default;
};

struct Transaction {
  CostKey key;
  Figures add;  // TPCNT, TQTY, TAMT
};

struct Book {
  std::map<CostKey, Figures> costs;       // PRCENT, ACTQTY, ACTAMT before the run
  std::vector<Transaction> transactions;  // in the order they are added
};

// `costs` job cost records and `transactions` transactions spread over them
// at random, plus `orphans` transactions for keys without a record.
Book random_book(int costs, int transactions, int orphans, uint32_t seed);

// The reference of the book's transaction n (unique, so that each can be found).
std::string ref_of(long n);

// Adds the book's records to the (empty) files of app, in one atomic group.
void write_book(data::App& app, const Book& book);

// What an uninterrupted run leaves in each job cost record: every transaction
// added in TRN:TRNDX order (equal keys in the order they were added), the
// fraction capped at 1 after each.
std::map<CostKey, Figures> after_run(const Book& book);

// One record of the posting journal.
struct JournalLine {
  long run = 0, line = 0;
  CostKey key;
  std::string ref;
  Figures add;  // TPCNT, TQTY, TAMT
  Figures before, after;
};

// The files as a reader sees them on disk.
struct Ledger {
  std::string integrity_jobcost, integrity_jobtrans, integrity_jobpost;  // "ok" when sound
  std::map<CostKey, Figures> costs;
  std::map<CostKey, Figures> pending;  // per key: the sums of TQTY and TAMT pending
  std::map<CostKey, long> pending_per_key;
  long pending_count = 0;
  std::map<std::string, Transaction> pending_by_ref;  // TREF: unique in a book
  std::vector<JournalLine> journal;                   // in RUN, LINE order
};
Ledger read_ledger(const std::string& dir);

// Fails the test unless, for every job cost key, the actual quantity and
// amount plus those of its pending transactions equal the book's before the
// run, what was posted is exactly the key's first transactions (none posted
// twice, none lost, none skipped), and every orphan is still pending.
// Returns the number of pending transactions that have a job cost record.
long expect_conserved(const Book& book, const Ledger& ledger);

// Fails the test unless the journal tells how every job cost record came to
// its actuals: its first journal record's BEF figures are the record's before
// the first run, each later one's BEF the AFT of the one before, the last
// one's AFT the record's actuals now, bit for bit; and every transaction of
// the book is either pending or journaled, field by field, never both.
void expect_journaled(const Book& book, const Ledger& ledger);

}  // namespace posting_test
