#pragma once
// A copy of the program at work on the three job files beside other copies:
// random ADDs, PUTs and DELETEs, NEXT and PREVIOUS scans that write some of
// the records they pass, atomic groups of a few writes (some rolled back on
// purpose), and groups that add, rewrite or delete a job name together with
// its job cost record or read all such pairs at once. Every operation is
// logged with the version it read and the one it wrote (see
// concurrency_history.h). Each version token is "W<copy>-<n>", written into
// the record's name field (NAM:NAME, COS:NAME, TRN:TNAME).
#include <random>
#include <string>

#include "concurrency_support.h"

namespace files_test::conc {

class Worker {
 public:
  Worker(int id, unsigned seed, Session& s, Log& log);

  // One random step.
  void step();

  // The first records of the files, written by the copy that creates them.
  void seed();

  // Inside a group of its own: ADDs a record of job `job` to each file and
  // deletes a job name, then writes one byte to `ready_fd` and goes on
  // adding transactions of the job in the same group until it is killed.
  [[noreturn]] void hold_group_until_killed(const std::string& job, int ready_fd);

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int one_in) { return pick(one_in) == 0; }
  int random_file() { return pick(kFiles); }
  std::string new_token() { return "W" + std::to_string(id_) + "-" + std::to_string(++tokens_); }

  // The logged operations. The key or record number to read is set by the
  // caller; a write of no given token writes a new one. They return the code.
  template <class How>
  int read(const char* kind, int f, How how);
  int write(const char* kind, int f, const std::string& token = "");

  void fill_key(int f);  // a random key of the copies' own key space
  void fill_pair_key(int f, const std::string& job);
  bool is_pair(int f) const;  // the current record is one of a pair
  bool pick_record(int f);    // read a random record; true when found

  // The steps; each returns false when a write it made failed.
  bool add_one(int f);
  bool rewrite_one(int f, bool del);
  void scan(int f);
  void group_of_writes();
  void change_pair();
  void scan_pairs();

  // Starts a logged group; finish ends it, committed or rolled back.
  long long begin_group();
  void finish(files::Group& group, long long begun, bool commit);

  int id_;
  std::mt19937 rng_;
  Session& s_;
  Log& log_;
  long seq_ = 0;
  long tokens_ = 0;
  long groups_ = 0;
  long group_ = 0;                  // the open group, 0 outside one
  std::string held_[kFiles];        // the version the current record held when last read or written
  long highest_seen_[kFiles] = {};  // the highest record number seen, for GET by number
};

}  // namespace files_test::conc
