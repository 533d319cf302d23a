// A copy of the program at work beside others (see concurrency_worker.h).
#include "concurrency_worker.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace files_test::conc {
namespace {

// The key spaces are small, so that the copies meet on the same records
// and the same unique keys.
constexpr int kNameKeys = 30;  // J00 .. J29
// With items 0 to 3 this gives 32 cost keys in all, so two copies often ADD the same one and one
// of them sees 40.
constexpr int kCostJobs = 8;   // J0 .. J7, items 0 .. 3
constexpr int kPairs = 6;      // Q0 .. Q5
constexpr int kScanLength = 25;

std::string two_digits(int n) { return std::string(1, char('0' + n / 10)) + char('0' + n % 10); }

}  // namespace

// Seed and copy number together start the generator: seed 2 and copy 3 give 2003, so copies of one
// run draw different sequences.
Worker::Worker(int id, unsigned seed, Session& s, Log& log)
    : id_(id), rng_(seed * 1000u + static_cast<unsigned>(id)), s_(s), log_(log) {
  std::fill(std::begin(held_), std::end(held_), "-");
}

// Times only the call itself, so the logged interval encloses the moment the operation took
// effect. Token and record number are taken on success alone; after a failure the log shows record
// 0 and "-", and held_ keeps the version read before.
template <class How>
int Worker::read(const char* kind, int f, How how) {
  Op op{.worker = id_, .seq = ++seq_, .kind = kind, .file = f, .group = group_};
  op.start = now_ns();
  how();
  op.end = now_ns();
  op.code = s_.fs.error_code();
  if (op.code == 0) {
    op.recno = s_.file(f).pointer();
    op.read = s_.token(f);
    held_[f] = op.read;
    highest_seen_[f] = std::max(highest_seen_[f], op.recno);
  }
  log_.write(op_line(op));
  return op.code;
}

// PUT and DEL act on the record this copy last read or added in the file, so a successful read()
// or ADD must come first. An empty token asks for a fresh one; DEL ignores it.
int Worker::write(const char* kind, int f, const std::string& token) {
  files::RecordFile& file = s_.file(f);
  const bool add = std::strcmp(kind, "ADD") == 0, del = std::strcmp(kind, "DEL") == 0;
  Op op{.worker = id_, .seq = ++seq_, .kind = kind, .file = f, .group = group_};
  if (!add) {
    // Taken before the call, as is the replaced version. That comes from held_, since set_token
    // below overwrites the token in the record itself.
    op.recno = file.pointer();
    op.read = held_[f];
  }
  if (!del) {
    op.wrote = token.empty() ? new_token() : token;
    s_.set_token(f, op.wrote);
  }
  op.start = now_ns();
  if (add) {
    file.add();
  } else if (del) {
    file.del();
  } else {
    file.put();
  }
  op.end = now_ns();
  op.code = s_.fs.error_code();
  // An ADD has its record number only after the call.
  if (add) op.recno = file.pointer();
  if (op.code == 0) {
    // After a DEL this is "-", because op.wrote was never set.
    held_[f] = op.wrote;
    highest_seen_[f] = std::max(highest_seen_[f], op.recno);
  }
  log_.write(op_line(op));
  return op.code;
}

void Worker::fill_key(int f) {
  s_.file(f).blank();
  if (f == kNames) {
    s_.NAM.JOBNO = "J" + two_digits(pick(kNameKeys));
  } else if (f == kCost) {
    s_.COS.JOBNO = "J" + std::to_string(pick(kCostJobs));
    s_.COS.ITEM = static_cast<int16_t>(pick(4));
    s_.COS.TYPE = "E";
  } else {
    s_.TRN.TJOBNO = "J" + std::to_string(pick(kCostJobs));
    s_.TRN.TITEM = static_cast<int16_t>(pick(4));
    s_.TRN.TTYPE = "E";
    s_.TRN.TREF = "R" + std::to_string(pick(50));
  }
}

// For JOBNAMES and JOBCOST only. Type P and the letter Q keep pairs apart from the J jobs of
// fill_key.
void Worker::fill_pair_key(int f, const std::string& job) {
  s_.file(f).blank();
  if (f == kNames) {
    s_.NAM.JOBNO = job;
  } else {
    s_.COS.JOBNO = job;
    s_.COS.TYPE = "P";
  }
}

bool Worker::is_pair(int f) const {
  const std::string job = s_.job(f);
  return f != kTrans && !job.empty() && job[0] == kPairJob;
}

bool Worker::pick_record(int f) {
  files::RecordFile& file = s_.file(f);
  if (f == kTrans || chance(3)) {
    // Reaches up to 8 past the highest number seen: with 20 seen it asks for 1 to 28, so records
    // added by other copies are found and 35 is met too.
    const long recno = 1 + pick(static_cast<int>(highest_seen_[f]) + 8);
    return read("GETREC", f, [&] { file.get_record(recno); }) == 0;
  }
  fill_key(f);
  return read("GET", f, [&] { file.get(0); }) == 0;
}

bool Worker::add_one(int f) {
  fill_key(f);
  const int code = write("ADD", f);
  // Sometimes a PUT of the record just added: its last write was this copy's ADD.
  if (code == 0 && chance(3)) return write("PUT", f) == 0;
  return code == 0;
}

// True also when no record was found or a pair came up: nothing was written, so a surrounding
// group may go on. Pairs are left alone because changing one side here would part them.
bool Worker::rewrite_one(int f, bool del) {
  if (!pick_record(f) || is_pair(f)) return true;
  return write(del ? "DEL" : "PUT", f) == 0;
}

void Worker::scan(int f) {
  files::RecordFile& file = s_.file(f);
  const bool backward = f == kNames && chance(2);
  file.set(f == kTrans ? pick(2) : 0);  // JOBTRANS.DAT by TRN:TRNDX or TRN:REFKY
  for (int i = 0; i < kScanLength; ++i) {
    const int code = backward ? read("PREV", f, [&] { file.previous(); })
                              : read("NEXT", f, [&] { file.next(); });
    if (code != 0) return;
    // The code is not looked at: a 90 is already logged, and the scan goes on with the next
    // record.
    if (!is_pair(f) && chance(6)) write(chance(2) ? "DEL" : "PUT", f);
  }
}

// Must run before the group's first operation, since read() and write() stamp each line with
// group_. Numbers are counted up first because 0 means outside a group.
long long Worker::begin_group() {
  group_ = ++groups_;
  return now_ns();
}

// The times before and after the commit bracket the moment its writes became visible to others.
// group_ is cleared last, as the group's line still needs it.
void Worker::finish(files::Group& group, long long begun, bool commit) {
  GroupEnd end;
  end.begin = begun;
  end.commit_start = now_ns();
  if (commit) {
    end.outcome = group.commit() ? "commit" : "failed";
  } else {
    s_.fs.rollback_group();
    end.outcome = "rollback";
  }
  end.end = now_ns();
  log_.write(group_line(id_, group_, end));
  group_ = 0;
}

void Worker::group_of_writes() {
  const long long begun = begin_group();
  files::Group group(s_.fs);
  bool ok = true;
  // Two to four steps, ending at the first that fails.
  for (int n = 2 + pick(3); n > 0 && ok; --n) {
    const int f = random_file();
    const int what = pick(3);
    ok = what == 0 ? add_one(f) : rewrite_one(f, what == 2);
  }
  // A write that failed leaves the group to be rolled back; some go back on purpose.
  finish(group, begun, ok && !chance(4));
}

// Reads both sides inside the group, then adds both when neither exists, or rewrites or deletes
// both. The shared token lets a reader see that the two sides belong to the same change.
void Worker::change_pair() {
  const std::string job = std::string(1, kPairJob) + std::to_string(pick(kPairs));
  const long long begun = begin_group();
  files::Group group(s_.fs);
  // Indexed by file number, which fits because kNames and kCost are 0 and 1.
  bool found[2] = {};
  for (int f : {kNames, kCost}) {
    fill_pair_key(f, job);
    found[f] = read("GET", f, [&] { s_.file(f).get(0); }) == 0;
  }
  bool ok = true;
  const std::string token = new_token();
  if (found[kNames] != found[kCost]) {
    log_.write(problem_line(id_, "inside a group job " + job + " is in " +
                                     file_name(found[kNames] ? kNames : kCost) + " only"));
    ok = false;
  } else if (!found[kNames]) {
    for (int f : {kNames, kCost}) {
      fill_pair_key(f, job);
      ok = ok && write("ADD", f, token) == 0;
    }
  } else {
    if (s_.token(kNames) != s_.token(kCost))
      log_.write(problem_line(id_, "inside a group job " + job + " holds versions " +
                                       s_.token(kNames) + " and " + s_.token(kCost)));
    const bool del = chance(3);
    // Each file still holds its own record from the GET above. If the first write fails the second
    // is not tried, and the group is rolled back.
    for (int f : {kNames, kCost}) ok = ok && write(del ? "DEL" : "PUT", f, token) == 0;
  }
  finish(group, begun, ok);
}

// Both files are read in one group so that they show the same state, even while another copy
// commits a pair in between.
void Worker::scan_pairs() {
  const long long begun = begin_group();
  files::Group group(s_.fs);
  std::map<std::string, std::string> sides[2];
  for (int f : {kNames, kCost}) {
    files::RecordFile& file = s_.file(f);
    // The bare letter sorts before Q0, so NEXT starts at the first pair; the loop ends at the
    // first other job or at the end of the file.
    fill_pair_key(f, std::string(1, kPairJob));
    file.set_value(0);
    while (read("NEXT", f, [&] { file.next(); }) == 0 && is_pair(f))
      sides[f][s_.job(f)] = s_.token(f);
  }
  if (sides[kNames] != sides[kCost]) {
    std::string seen;
    for (int f : {kNames, kCost}) {
      seen += std::string(" ") + file_name(f) + ":";
      for (const auto& [job, token] : sides[f]) seen += " " + job + "=" + token;
    }
    log_.write(problem_line(id_, "a group read the pairs apart:" + seen));
  }
  // Nothing was written, so a rollback is enough to end the group.
  finish(group, begun, false);
}

// Results are dropped here because every operation is logged with its code and judged later.
void Worker::step() {
  switch (pick(12)) {
    case 0:
    case 1:
    case 2:
      add_one(random_file());
      break;
    case 3:
    case 4:
      rewrite_one(random_file(), false);
      break;
    case 5:
      rewrite_one(random_file(), true);
      break;
    case 6:
    case 7:
      scan(random_file());
      break;
    case 8:
    case 9:
      group_of_writes();
      break;
    case 10:
      change_pair();
      break;
    default:
      scan_pairs();
      break;
  }
}

// Runs alone, before the other copies start. Names J00 to J19 leave J20 to J29 free for later
// ADDs.
void Worker::seed() {
  for (int n = 0; n < 20; ++n) {
    s_.names.blank();
    s_.NAM.JOBNO = "J" + two_digits(n);
    write("ADD", kNames);
  }
  for (int f : {kCost, kTrans})
    for (int n = 0; n < 20; ++n) add_one(f);
  // Three calls, each with a job drawn at random, so a later one may rewrite or delete the pair of
  // an earlier one.
  for (int n = 0; n < kPairs; n += 2) change_pair();
}

// Never returns normally and never calls finish(), so no end of the group is logged.
void Worker::hold_group_until_killed(const std::string& job, int ready_fd) {
  begin_group();
  files::Group group(s_.fs);
  s_.names.blank();
  s_.NAM.JOBNO = job;
  write("ADD", kNames);
  s_.cost.blank();
  s_.COS.JOBNO = job;
  s_.COS.TYPE = "E";
  write("ADD", kCost);
  s_.trans.blank();
  s_.TRN.TJOBNO = job;
  write("ADD", kTrans);
  s_.names.blank();
  s_.NAM.JOBNO = "J00";
  if (read("GET", kNames, [&] { s_.names.get(0); }) == 0) write("DEL", kNames);
  // The log must be out before the byte is sent, since the kill may come at any time after it.
  log_.flush();
  const char inside = 'G';
  if (::write(ready_fd, &inside, 1) != 1) _exit(5);
  // Killed while writing: the group grows until SQLite spills it to the file.
  s_.trans.blank();
  s_.TRN.TJOBNO = job;
  s_.TRN.TNAME = "UNLOGGED";
  for (long n = 0; n < 200000 && s_.fs.error_code() == 0; ++n) {
    // A new reference for each record keeps the keys distinct. These ADDs bypass write(), so they
    // leave no log line.
    s_.TRN.TREF = std::to_string(n);
    s_.trans.add();
  }
  // Keeps the group open until a signal ends the process.
  for (;;) pause();
}

}  // namespace files_test::conc
