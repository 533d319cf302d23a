#pragma once
// The history of several copies of the program on one data folder: what each
// copy logged (every operation, what it read and wrote, the code it reported,
// when it began and ended, and how each of its atomic groups ended), and what
// the files held afterwards. The checks judge the history as a whole once all
// copies have ended:
//  - every operation reported a code it may report beside other writers;
//  - the files are sound, and their counts are those of a full scan;
//  - every record goes through one chain of versions: each version (a token
//    written into the record's token field by an ADD or PUT) is read by at
//    most one PUT or DELETE that succeeded, and the file holds the last
//    version of every chain not ended by a DELETE, and nothing else;
//  - reads see committed versions only, only once they were committed, and
//    outside a group never one that was replaced before the read began;
//  - no record number belongs to two records alive at the same moment;
//  - the records that groups write in pairs are always found together.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace files_test::conc {

constexpr int kNames = 0;  // JOBNAMES.DAT
constexpr int kCost = 1;   // JOBCOST.DAT
constexpr int kTrans = 2;  // JOBTRANS.DAT
constexpr int kFiles = 3;
const char* file_name(int file);

// The codes an operation may report while other copies write beside it.
constexpr int kNotAvailable = 33;   // NEXT past the end, PREVIOUS before the beginning
constexpr int kNotFound = 35;       // GET of a key or a record number that no record has
constexpr int kDuplicateKey = 40;   // ADD of a unique key that another copy has added
constexpr int kRecordChanged = 90;  // PUT or DELETE of a record changed or deleted since read

// The job numbers of the records that groups write in pairs (a job name and
// its job cost record with the same token) begin with this letter.
constexpr char kPairJob = 'Q';

// One operation as a copy logged it. "-" stands for no token.
struct Op {
  int worker = 0;
  long seq = 0;
  std::string kind;  // ADD PUT DEL GET GETREC NEXT PREV
  int file = 0;
  long recno = 0;          // the record written or read (for PUT and DEL: before it)
  std::string read = "-";  // the version the record held when read, or that PUT/DEL replaces
  std::string wrote = "-";
  int code = 0;
  long long start = 0, end = 0;  // monotonic ns
  long group = 0;                // the copy's group number, 0 outside a group
};

struct GroupEnd {
  long long begin = 0, commit_start = 0, end = 0;
  std::string outcome;  // commit, rollback, failed (commit_group returned false)
};

struct Stored {
  long recno = 0;
  std::string token, job;
};

struct History {
  std::vector<Op> ops;
  std::map<std::pair<int, long>, GroupEnd> groups;  // by copy and group number
  std::vector<std::string> problems;                // reported by the copies themselves
  std::set<int> ended;                              // copies that ran to their end
  // Written by the copy that read the files after all others had ended.
  std::vector<Stored> stored[kFiles];
  bool dumped = false;
  long counted[kFiles] = {-1, -1, -1};  // records()
  long scanned[kFiles] = {-1, -1, -1};  // NEXT from the edge
  std::vector<std::string> faults;      // check() lines and what could not be read
};

// The log lines, written by the copies and read back by read_log.
std::string op_line(const Op& op);
std::string group_line(int worker, long group, const GroupEnd& g);
std::string problem_line(int worker, const std::string& what);  // a failure the copy saw
std::string end_line(int worker);
std::string stored_line(int file, const Stored& s);
std::string count_line(int file, long counted, long scanned);
std::string fault_line(int file, const std::string& what);

// Adds the lines of a log file to the history; a missing file adds nothing.
void read_log(const std::string& path, History& h);

// An ADD, PUT or DELETE that succeeded, outside a group or in one that committed.
bool committed_write(const History& h, const Op& op);

// Every failure found, one line each; empty when the history is right.
// `must_end`: the copies that had to run to their end.
std::vector<std::string> check_history(const History& h, const std::set<int>& must_end);

// The first lines of a list of failures, for a test's message.
std::string first_lines(const std::vector<std::string>& lines, std::size_t n = 40);

}  // namespace files_test::conc
