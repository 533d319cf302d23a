// Reading the copies' logs back and judging the history (see concurrency_history.h).
#include "concurrency_history.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/files/record_file.h"

namespace files_test::conc {

// A number outside 0 to kFiles-1 gives "?", so a message can still be built for a file number that
// read_line took from a log without checking it.
const char* file_name(int file) {
  static const char* const names[kFiles] = {"JOBNAMES.DAT", "JOBCOST.DAT", "JOBTRANS.DAT"};
  return file >= 0 && file < kFiles ? names[file] : "?";
}

// --- the lines ---

std::string op_line(const Op& op) {
  // Fields are parted by single blanks and taken back by read_line in this same order, so a change
  // here must be made there too. An empty or blank-holding string would shift the fields after it;
  // "-" stands for no token.
  std::ostringstream out;
  out << "OP " << op.worker << ' ' << op.seq << ' ' << op.kind << ' ' << op.file << ' ' << op.recno
      << ' ' << op.read << ' ' << op.wrote << ' ' << op.code << ' ' << op.start << ' ' << op.end
      << ' ' << op.group << '\n';
  return out.str();
}

std::string group_line(int worker, long group, const GroupEnd& g) {
  std::ostringstream out;
  out << "GRP " << worker << ' ' << group << ' ' << g.begin << ' ' << g.commit_start << ' ' << g.end
      << ' ' << g.outcome << '\n';
  return out.str();
}

std::string problem_line(int worker, const std::string& what) {
  // The text goes last because it may hold blanks: read_line takes the rest of the line for it. A
  // line break inside would split it into two log lines.
  return "PROBLEM " + std::to_string(worker) + ' ' + what + '\n';
}

std::string end_line(int worker) { return "END " + std::to_string(worker) + '\n'; }

std::string stored_line(int file, const Stored& s) {
  // An empty job is written as "-" so that the line keeps its four fields; read_line needs them
  // all and leaves the "-" as it is.
  return "REC " + std::to_string(file) + ' ' + std::to_string(s.recno) + ' ' + s.token + ' ' +
         (s.job.empty() ? "-" : s.job) + '\n';
}

std::string count_line(int file, long counted, long scanned) {
  return "COUNT " + std::to_string(file) + ' ' + std::to_string(counted) + ' ' +
         std::to_string(scanned) + '\n';
}

std::string fault_line(int file, const std::string& what) {
  return "FAULT " + std::to_string(file) + ' ' + what + '\n';
}

namespace {

std::string rest_of(std::istringstream& in) {
  // Skips the blank after the last field read; if nothing follows, the text is empty.
  std::string rest;
  std::getline(in >> std::ws, rest);
  return rest;
}

void read_line(const std::string& line, History& h) {
  // The first word decides how the line is read, and a line with an unknown tag is ignored.
  std::istringstream in(line);
  std::string tag;
  in >> tag;
  if (tag == "OP") {
    Op op;
    in >> op.worker >> op.seq >> op.kind >> op.file >> op.recno >> op.read >> op.wrote >> op.code >>
        op.start >> op.end >> op.group;
    // A line that lacks a field, or has a word where a number belongs, leaves the stream failed
    // and is dropped without a complaint.
    if (in) h.ops.push_back(op);
  } else if (tag == "GRP") {
    int worker = 0;
    long group = 0;
    GroupEnd g;
    in >> worker >> group >> g.begin >> g.commit_start >> g.end >> g.outcome;
    // Group numbers are counted per worker, so the key needs both. A second line for the same key
    // replaces the first.
    if (in) h.groups[{worker, group}] = g;
  } else if (tag == "PROBLEM") {
    int worker = 0;
    in >> worker;
    h.problems.push_back("copy " + std::to_string(worker) + ": " + rest_of(in));
  } else if (tag == "END") {
    int worker = 0;
    if (in >> worker) h.ended.insert(worker);
  } else if (tag == "REC") {
    int file = 0;
    Stored s;
    in >> file >> s.recno >> s.token >> s.job;
    if (in && file >= 0 && file < kFiles) h.stored[file].push_back(s);
    // Set even when the record itself could not be used: it says that the files were read at all,
    // which integrity() asks first.
    h.dumped = true;
  } else if (tag == "COUNT") {
    int file = 0;
    in >> file;
    if (file >= 0 && file < kFiles) in >> h.counted[file] >> h.scanned[file];
    h.dumped = true;
  } else if (tag == "FAULT") {
    int file = 0;
    in >> file;
    h.faults.push_back(std::string(file_name(file)) + ": " + rest_of(in));
    h.dumped = true;
  }
}

// --- the judgement ---

bool is_read(const std::string& kind) {
  return kind == "GET" || kind == "GETREC" || kind == "NEXT" || kind == "PREV";
}

// The codes each operation may report beside other writers; any other code
// (5 of a wait given up among them) is a failure.
const std::map<std::string, std::set<int>>& expected_codes() {
  static const std::map<std::string, std::set<int>> table = {
      {"ADD", {0, kDuplicateKey}},  {"PUT", {0, kRecordChanged}}, {"DEL", {0, kRecordChanged}},
      {"GET", {0, kNotFound}},      {"GETREC", {0, kNotFound}},   {"NEXT", {0, kNotAvailable}},
      {"PREV", {0, kNotAvailable}},
  };
  return table;
}

std::string describe(const Op& op) {
  // Leaves out what does not apply, "-" tokens and group 0. A grouped PUT reads like "copy 2 op 7
  // (PUT JOBCOST.DAT record 3, read a, wrote b, group 4)".
  std::ostringstream out;
  out << "copy " << op.worker << " op " << op.seq << " (" << op.kind << ' ' << file_name(op.file)
      << " record " << op.recno;
  if (op.read != "-") out << ", read " << op.read;
  if (op.wrote != "-") out << ", wrote " << op.wrote;
  if (op.group) out << ", group " << op.group;
  out << ')';
  return out.str();
}

// A version: the token a committed ADD or PUT wrote, and the committed PUTs
// and DELETEs that replaced it.
struct Version {
  // Points into the ops of the History being judged, as `next` does, so that vector must not
  // change while a Judge is at work.
  const Op* by = nullptr;
  long long visible_from = 0;  // the write began, or its group began to commit
  // Empty for the version a record ends with, one entry for a version properly replaced; two or
  // more mean a lost update.
  std::vector<const Op*> next;
};

// Compares the logged operations with each other and with the final contents of the files. Each
// check adds its complaints to the caller's list and goes on, so one run shows every kind of
// damage. Tokens tie it together: a write names the version it read and the one it wrote, which
// links the versions of a record into a chain.
class Judge {
 public:
  Judge(const History& h, std::vector<std::string>& out) : h_(h), out_(out) {}

  void reports(const std::set<int>& must_end) {
    for (const std::string& p : h_.problems) fail(p);
    // Only the copies named in must_end are held to this; another copy may stop without its END
    // line.
    for (int w : must_end)
      if (!h_.ended.count(w)) fail("copy " + std::to_string(w) + " did not run to its end");
    const auto& table = expected_codes();
    for (const Op& op : h_.ops) {
      // A kind missing from the table is a complaint too, whatever its code.
      const auto codes = table.find(op.kind);
      if (codes == table.end() || !codes->second.count(op.code))
        fail(describe(op) + " reported " + std::to_string(op.code) + " " +
             files::FileSystem::text_of(op.code));
    }
    for (const auto& [key, g] : h_.groups)
      if (g.outcome == "failed")
        fail("copy " + std::to_string(key.first) + " group " + std::to_string(key.second) +
             ": the commit failed");
  }

  void integrity() {
    if (!h_.dumped) {
      // Without a dump the counts say nothing, so they are not compared.
      fail("the files were not read after the copies had ended");
      return;
    }
    for (const std::string& f : h_.faults) fail(f);
    for (int f = 0; f < kFiles; ++f)
      if (h_.counted[f] != h_.scanned[f])
        fail(std::string(file_name(f)) + ": records() is " + std::to_string(h_.counted[f]) +
             " but a full scan reads " + std::to_string(h_.scanned[f]));
  }

  void chains() {
    for (int f = 0; f < kFiles; ++f) {
      // The order matters: build_versions clears and fills the maps for this file, link_versions
      // adds the successors, and the three checks rely on both.
      build_versions(f);
      link_versions(f);
      check_reads(f);
      check_stored(f);
      check_numbers(f);
    }
  }

  void pairs() {
    // Indexed by file number, so kNames and kCost must be 0 and 1. Both files must hold the same
    // pair jobs, each with the same token on both sides.
    std::map<std::string, std::string> sides[2];
    for (int f : {kNames, kCost})
      for (const Stored& s : h_.stored[f])
        if (!s.job.empty() && s.job[0] == kPairJob) sides[f][s.job] = s.token;
    if (sides[0] != sides[1]) fail("the paired job names and job cost records differ at the end");
  }

 private:
  void fail(const std::string& what) { out_.push_back(what); }

  const GroupEnd* group_of(const Op& op) const {
    // Null means either no group or a group whose end was never logged; committed_write counts the
    // writes of the latter as not committed.
    if (!op.group) return nullptr;
    const auto g = h_.groups.find({op.worker, op.group});
    return g == h_.groups.end() ? nullptr : &g->second;
  }
  bool committed(const Op& op) const { return committed_write(h_, op); }
  // When the write became part of the file, at the latest.
  long long settled(const Op& op) const {
    // A grouped write is settled only when its commit has returned. With the write ending at 10
    // and the commit running from 40 to 50, it is settled at 50, while visible_from is 40.
    const GroupEnd* g = group_of(op);
    return g ? g->end : op.end;
  }

  void build_versions(int f) {
    // Cleared for each file because a token need only be unique within one: the two records of a
    // pair share theirs.
    versions_.clear();
    written_.clear();
    for (const Op& op : h_.ops) {
      if (op.file != f || op.wrote == "-" || op.code != 0) continue;
      // Entered before the test for a commit, since check_reads must also find writes of groups
      // still open or rolled back.
      if (!written_.emplace(op.wrote, &op).second) fail("token written twice: " + describe(op));
      if (!committed(op)) continue;
      const GroupEnd* g = group_of(op);
      versions_[op.wrote] = Version{&op, g ? g->commit_start : op.start, {}};
    }
  }

  void link_versions(int f) {
    // A pass of its own, after all versions are known, because a write may stand in the logs ahead
    // of the one it replaced.
    for (const Op& op : h_.ops) {
      if (op.file != f || (op.kind != "PUT" && op.kind != "DEL") || !committed(op)) continue;
      const auto v = versions_.find(op.read);
      if (v == versions_.end()) {
        fail(describe(op) + " replaced a version no committed write left");
        continue;
      }
      v->second.next.push_back(&op);
      if (op.recno != v->second.by->recno)
        fail(describe(op) + " wrote record " + std::to_string(op.recno) + " but read record " +
             std::to_string(v->second.by->recno));
    }
    for (const auto& [token, v] : versions_) {
      // Two committed writes that both read version A mean that the second overwrote the first
      // without having seen it.
      if (v.next.size() < 2) continue;
      std::string who;
      for (const Op* op : v.next) who += "\n    " + describe(*op);
      fail(std::string("lost update in ") + file_name(f) + ": version " + token + " of record " +
           std::to_string(v.by->recno) + " was replaced by " + std::to_string(v.next.size()) +
           " writes:" + who);
    }
  }

  // A read sees a committed version, once it was committed, of the record
  // it was written to; or a write of its own group not committed yet. Outside
  // a group it sees the latest: not a version replaced before the read began.
  void check_reads(int f) {
    for (const Op& op : h_.ops) {
      if (op.file != f || !is_read(op.kind) || op.code != 0) continue;
      const auto v = versions_.find(op.read);
      if (v == versions_.end()) {
        const auto w = written_.find(op.read);
        // Group 0 is no group, so two ungrouped operations of one worker must not match here.
        const bool own_group = w != written_.end() && w->second->worker == op.worker &&
                               op.group != 0 && w->second->group == op.group;
        if (!own_group) fail(describe(op) + " read a version that was never committed");
        continue;
      }
      const Op& by = *v->second.by;
      // Only a certain error counts. If the commit began at 40, a read that ended at 39 cannot
      // have seen it, but one that ended at 45 may have. The writer's own copy is exempt, as it
      // sees its group's writes before the commit.
      if (by.worker != op.worker && op.end < v->second.visible_from)
        fail(describe(op) + " read a version before " + describe(by) + " committed it");
      if (op.recno != by.recno)
        fail(describe(op) + " found version " + op.read + " in another record than its own (" +
             std::to_string(by.recno) + ")");
      // Again only the certain case: with the replacement settled at 50, a read begun at 51 must
      // not return the old version, while one begun earlier may have overlapped the commit.
      for (const Op* next : v->second.next)
        if (op.group == 0 && settled(*next) < op.start)
          fail(describe(op) + " read a version that " + describe(*next) + " had replaced");
    }
  }

  // The file holds the last version of every record not deleted, in the
  // record it was written to, and nothing else.
  void check_stored(int f) {
    // Gathers the tokens found, first to catch one stored twice, then to find the live versions
    // that are missing.
    std::set<std::string> seen;
    for (const Stored& s : h_.stored[f]) {
      const std::string at = std::string(file_name(f)) + " record " + std::to_string(s.recno);
      if (!seen.insert(s.token).second) fail(at + " holds version " + s.token + " twice");
      const auto v = versions_.find(s.token);
      if (v == versions_.end()) {
        fail(at + " holds version " + s.token + ", which no committed write left");
      } else if (!v->second.next.empty()) {
        fail(at + " holds version " + s.token + ", which " + describe(*v->second.next.front()) +
             " replaced: that write is lost");
      } else if (v->second.by->recno != s.recno) {
        fail(at + " holds version " + s.token + ", written to record " +
             std::to_string(v->second.by->recno));
      }
    }
    // A deleted record is not expected here, as the DELETE stands in `next` of its last version.
    // Without a dump every live version is reported missing.
    for (const auto& [token, v] : versions_)
      if (v.next.empty() && !seen.count(token))
        fail(std::string(file_name(f)) +
             ": the last version of a record is missing: " + describe(*v.by));
  }

  // A record lives from its ADD to the DELETE that ends its chain. Two
  // records that got the same number must not both surely have been alive
  // at one moment: both ADDs settled before either DELETE began.
  void check_numbers(int f) {
    struct Life {
      const Op* add;
      // The narrowest span in which the record surely existed: from the ADD's latest moment to the
      // DELETE's earliest. A record never deleted keeps the largest value as its end.
      long long born, dies;
    };
    std::map<long, std::vector<Life>> by_number;
    for (const auto& [token, v] : versions_) {
      if (v.by->kind != "ADD") continue;
      long long dies = std::numeric_limits<long long>::max();
      // Follows the PUTs from version to version until a DELETE or the end of the chain. Where a
      // version has several successors the first is taken; link_versions has already reported the
      // others.
      for (const Version* at = &v; !at->next.empty();) {
        const Op& next = *at->next.front();
        if (next.kind == "DEL") {
          dies = next.start;
          break;
        }
        const auto n = versions_.find(next.wrote);
        if (n == versions_.end()) break;
        at = &n->second;
      }
      by_number[v.by->recno].push_back({v.by, settled(*v.by), dies});
    }
    for (const auto& [recno, lives] : by_number)
      for (std::size_t i = 0; i < lives.size(); ++i)
        for (std::size_t j = i + 1; j < lives.size(); ++j)
          if (std::max(lives[i].born, lives[j].born) < std::min(lives[i].dies, lives[j].dies))
            fail(std::string(file_name(f)) + ": record number " + std::to_string(recno) +
                 " given to two records alive at once: " + describe(*lives[i].add) + " and " +
                 describe(*lives[j].add));
  }

  const History& h_;
  std::vector<std::string>& out_;
  std::map<std::string, Version> versions_;   // of the file being judged
  std::map<std::string, const Op*> written_;  // every token written with code 0
};

}  // namespace

void read_log(const std::string& path, History& h) {
  // Adds to `h`, so the logs of several copies can be gathered into one History. A file that
  // cannot be opened adds nothing and raises no error; a copy in must_end then shows up as not
  // having ended.
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) read_line(line, h);
}

bool committed_write(const History& h, const Op& op) {
  // A write that reported a code other than 0 changed nothing that counts, even inside a group
  // that committed.
  if (op.code != 0 || is_read(op.kind)) return false;
  if (!op.group) return true;
  const auto g = h.groups.find({op.worker, op.group});
  // Only the outcome "commit" counts; a group with any other outcome, or with no GRP line, leaves
  // no versions.
  return g != h.groups.end() && g->second.outcome == "commit";
}

std::vector<std::string> check_history(const History& h, const std::set<int>& must_end) {
  std::vector<std::string> out;
  // The judge keeps references to both, so `out` must be declared first and stay in place until
  // the last check. An empty list means that no rule was broken.
  Judge judge(h, out);
  judge.reports(must_end);
  judge.integrity();
  judge.chains();
  judge.pairs();
  return out;
}

// With five lines and n = 3 it gives the first three and "... and 2 more"; an empty list gives an
// empty string.
std::string first_lines(const std::vector<std::string>& lines, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < lines.size() && i < n; ++i) out += "  " + lines[i] + "\n";
  if (lines.size() > n) out += "  ... and " + std::to_string(lines.size() - n) + " more\n";
  return out;
}

}  // namespace files_test::conc
