#pragma once
// A reference figure beside the posting run: Debian's `ledger` balancing the
// same postings, `ledger -f FILE bal` run as a subprocess. The journal file
// holds one transaction per pending transaction of JOBTRANS.DAT, in TRN:TRNDX
// order: its reference as the payee, its amount to the account
// Jobs:<job>:<item>:<type>, balanced against Pending.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bench_sqlite.h"

namespace ledger_ref {

// The ledger program on PATH; empty when it is not installed.
inline std::string find_ledger() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/ledger";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Writes the journal file `out` from the transactions of `jobtrans`, dated
// `date` (YYYY/MM/DD); their amounts' sum in cents.
inline long long write_journal(const std::string& jobtrans, const std::string& out,
                               const std::string& date) {
  bench::Db db(jobtrans, SQLITE_OPEN_READONLY);
  sqlite3_stmt* st = bench::prepare(
      db.get(), "SELECT TJOBNO, TITEM, TTYPE, TREF, TAMT FROM records ORDER BY key_TRNDX");
  std::ofstream file(out);
  long long cents = 0;
  char amount[32];
  while (sqlite3_step(st) == SQLITE_ROW) {
    auto text = [&](int i) { return reinterpret_cast<const char*>(sqlite3_column_text(st, i)); };
    const double amt = sqlite3_column_double(st, 4);
    std::snprintf(amount, sizeof amount, "%.2f", amt);
    cents += std::llround(amt * 100);
    file << date << ' ' << text(3) << "\n    Jobs:" << text(0) << ':' << sqlite3_column_int(st, 1)
         << ':' << text(2) << "    " << amount << "\n    Pending\n\n";
  }
  sqlite3_finalize(st);
  if (!file.flush()) throw std::runtime_error("cannot write " + out);
  return cents;
}

// Runs `ledger -f journal bal`; its standard output, and whether it ended with 0.
struct Balance {
  bool ok = false;
  std::string output;
};

inline Balance run_balance(const std::string& ledger, const std::string& journal) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    execl(ledger.c_str(), ledger.c_str(), "-f", journal.c_str(), "bal",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  Balance b;
  char buf[65536];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) b.output.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  b.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return b;
}

// Empty when the balance shows every posting: Pending at minus the sum.
inline std::string balance_wrong(const Balance& b, long long cents) {
  if (!b.ok) return "ledger did not end with status 0";
  std::string total = "-" + std::to_string(cents / 100);
  if (cents % 100 != 0) {
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%02lld", cents % 100);
    total += frac;
    while (total.back() == '0') total.pop_back();
  }
  std::istringstream lines(b.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string figure, account;
    if (words >> figure >> account && account == "Pending") {
      return figure == total ? "" : "Pending is " + figure + ", not " + total;
    }
  }
  return "no balance of Pending in ledger's output";
}

}  // namespace ledger_ref
