// Random operation sequences run on the SQLite layer and on the in-memory
// model side by side, compared after every step. Seeds are fixed: a failure
// names its seed and step, and replays. The grouped runs write inside atomic
// groups, where the file keeps its count and freed numbers back until the
// commit; reopening the file after a commit shows what reached the disk.
#include "model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "test_support.h"

namespace files_test {
namespace {

using data::CosRecord;
using data::NamRecord;
using data::TrnRecord;

// Small value pools, so that keys collide, differ only in case or trailing
// blanks, and SHORTs are negative.
const std::vector<std::string> kJobs = {"",  "a1", "A1",  "A1 ", "ab1",   "AB1",
                                        "1", "12", "123", "12A", "\x81x", "zz"};
// Both ends of the 16-bit range are here beside values around zero, so a key order that treated
// the sign wrongly would show up as a different record from NEXT or PREVIOUS.
const std::vector<int> kShorts = {-32768, -2, -1, 0, 1, 2, 10, 32767};
const std::vector<std::string> kTypes = {"E", "L", "m", "M", "S", " "};
const std::vector<std::string> kRefs = {"", "R1", "r1", "R10", "R2", "\xe9t\xe9"};

// The pool must not be empty, since size() - 1 would wrap round. The result refers into the pool,
// so a caller passing a temporary vector has to copy the element within the same statement, as the
// assignments below do.
template <class T>
const T& pick(std::mt19937& rng, const std::vector<T>& pool) {
  return pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)];
}

std::string random_text(std::mt19937& rng, std::size_t max) {
  static const std::string chars = std::string("abcXYZ 019-.,") + "\x80\xb0\xc9\xdb\xe1\xff\x01";
  std::string s(std::uniform_int_distribution<std::size_t>(0, max)(rng), ' ');
  for (char& c : s) c = pick(rng, std::vector<char>(chars.begin(), chars.end()));
  return s;
}

double random_real(std::mt19937& rng) {
  // Dividing by 64 gives fractions a double holds exactly, such as 1 / 64 = 0.015625 and -100000 /
  // 64 = -1562.5, so a stored value can be compared for equality.
  return std::uniform_int_distribution<int>(-100000, 100000)(rng) / 64.0;
}

// Fills the record's key fields (always) and other fields (sometimes).
void randomize(std::mt19937& rng, NamRecord& r, bool keys_only) {
  r.JOBNO = pick(rng, kJobs);
  if (keys_only) return;
  r.NAME = random_text(rng, 20);
  r.OWNER = random_text(rng, 25);
}

void randomize(std::mt19937& rng, CosRecord& r, bool keys_only) {
  // The first five jobs are blank, three spellings of A1 and ab1, which fold to three different
  // keys. The narrow choice makes duplicates frequent.
  r.JOBNO = pick(rng, std::vector<std::string>(kJobs.begin(), kJobs.begin() + 5));
  r.ITEM = static_cast<int16_t>(pick(rng, kShorts));
  r.SUB = static_cast<int16_t>(pick(rng, std::vector<int>{-1, 0, 2, 10}));
  r.TYPE = pick(rng, kTypes);
  if (keys_only) return;
  r.NAME = random_text(rng, 20);
  r.DESCR = random_text(rng, 18);
  r.UNIT = random_text(rng, 2);
  r.ESTQTY = random_real(rng);
  r.ESTAMT = random_real(rng);
  r.PRCENT = random_real(rng);
  r.ACTQTY = random_real(rng);
  r.ACTAMT = random_real(rng);
}

void randomize(std::mt19937& rng, TrnRecord& r, bool keys_only) {
  r.TJOBNO = pick(rng, std::vector<std::string>(kJobs.begin(), kJobs.begin() + 4));
  r.TITEM = static_cast<int16_t>(pick(rng, std::vector<int>{-1, 0, 1}));
  r.TSUB = static_cast<int16_t>(pick(rng, std::vector<int>{0, 1}));
  r.TTYPE = pick(rng, std::vector<std::string>{"E", "e", "L"});
  r.TREF = pick(rng, kRefs);
  if (keys_only) return;
  r.TNAME = random_text(rng, 20);
  r.TDESC = random_text(rng, 18);
  r.TUNIT = random_text(rng, 2);
  r.TPCNT = random_real(rng);
  r.TQTY = random_real(rng);
  r.TAMT = random_real(rng);
}

// Holds one random run: file_ works on the buffer real_ and model_ on mirror_. Each operation is
// given the same input on both sides, and difference() then compares everything a caller can
// observe.
template <class Rec>
class ModelRun {
 public:
  ModelRun(const files::FileDef& def, const TempDir& dir, unsigned seed, bool grouped)
      : fs_(dir.path()),
        file_(fs_, def, &real_),
        model_(def, &mirror_),
        rng_(seed),
        seed_(seed),
        grouped_(grouped) {
    fs_.set_durable(false);
    throw_on_halt(fs_);
    // CREATE opens a file that already has records with those records in it, while the model
    // starts empty, so the old file has to go first.
    std::filesystem::remove(dir.file(def.filename));  // the run before left it
    file_.create();
    EXPECT_EQ(fs_.error_code(), 0);
    key_count_ = static_cast<int>(def.keys.size());
    if (grouped_) fs_.begin_group();
  }

  // Runs `steps` random operations; stops at the first difference.
  void run(int steps) {
    // Stops at the first difference because the two sides have parted by then, and later
    // differences would only follow from it.
    for (int step = 0; step < steps; ++step) {
      std::string op;
      try {
        op = one_step();
      } catch (const Halted& h) {
        // A halt on the file side counts as a failure. The step that halted is missing from the
        // log, which gets its line only after both sides have run.
        ADD_FAILURE() << "seed " << seed_ << " step " << step << " halted: " << h.halt.message
                      << " code " << h.halt.code << "\nops so far:" << log_.str();
        return;
      }
      const std::string diff = difference();
      if (!diff.empty()) {
        ADD_FAILURE() << "seed " << seed_ << " step " << step << " after " << op << ": " << diff
                      << "\nops so far:" << log_.str();
        return;
      }
    }
  }

 private:
  std::string one_step() {
    if (grouped_) {
      // In a grouped run 5 steps in 100 commit, and one of those 5 also reopens the file. This
      // extra draw makes a seed give other operations than in an ungrouped run.
      const int group_roll = std::uniform_int_distribution<int>(0, 99)(rng_);
      if (group_roll < 5) return group_step(group_roll == 0);
    }
    // The roll shares out 100 parts by the bounds below: 20 for NEXT (14 to 33), 15 for ADD (67 to
    // 81), 1 for BLANK (99). Changing a bound or the order of the draws changes what every seed
    // replays.
    const int roll = std::uniform_int_distribution<int>(0, 99)(rng_);
    const int key = std::uniform_int_distribution<int>(0, key_count_ - 1)(rng_);
    std::ostringstream op;
    if (roll < 6) {
      op << "SET " << key;
      both([&] { file_.set(key); }, [&] { model_.set(key); });
    } else if (roll < 14) {
      // Only the key fields are redrawn; the others keep what the last operation left. Copying the
      // whole buffer afterwards gives both sides the same search value.
      randomize(rng_, real_, true);
      mirror_ = real_;
      op << "SET-VALUE " << key;
      both([&] { file_.set_value(key); }, [&] { model_.set_value(key); });
    } else if (roll < 34) {
      op << "NEXT";
      both([&] { file_.next(); }, [&] { model_.next(); });
    } else if (roll < 50) {
      op << "PREVIOUS";
      both([&] { file_.previous(); }, [&] { model_.previous(); });
    } else if (roll < 60) {
      long n = std::uniform_int_distribution<long>(-6, 6)(rng_);
      // One SKIP in ten goes up to 30 records either way, far enough to run off either end of a
      // short file.
      if (roll == 59) n *= 5;
      op << "SKIP " << n;
      both([&] { file_.skip(n); }, [&] { model_.skip(n); });
    } else if (roll < 64) {
      randomize(rng_, real_, true);
      mirror_ = real_;
      op << "GET " << key;
      both([&] { file_.get(key); }, [&] { model_.get(key); });
    } else if (roll < 67) {
      // With 4 records this draws 0 to 7, which takes in zero, numbers in use, freed numbers and
      // numbers not yet given.
      const long recno = std::uniform_int_distribution<long>(0, model_.records() + 3)(rng_);
      op << "GET-RECORD " << recno;
      both([&] { file_.get_record(recno); }, [&] { model_.get_record(recno); });
    } else if (roll < 82) {
      randomize(rng_, real_, false);
      mirror_ = real_;
      op << "ADD";
      both([&] { file_.add(); }, [&] { model_.add(); });
    } else if (roll < 91) {
      // Rolls 82 to 85 change only the keys and 86 to 90 every field.
      randomize(rng_, real_, roll < 86);
      mirror_ = real_;
      op << "PUT";
      both([&] { file_.put(); }, [&] { model_.put(); });
    } else if (roll < 99) {
      op << "DELETE";
      both([&] { file_.del(); }, [&] { model_.del(); });
    } else {
      op << "BLANK";
      file_.blank();
      // The model's error is left alone, so difference() also expects BLANK to keep the file's
      // last error code.
      mirror_ = Rec{};
    }
    log_ << "\n  " << op.str() << " -> " << fs_.error_code() << " ptr " << file_.pointer();
    return op.str();
  }

  // Commits the group (and with reopen closes and opens the file) and begins the next.
  std::string group_step(bool reopen) {
    // The model knows nothing of groups, so a plain commit must change nothing that difference()
    // looks at: error, position, count or buffer.
    fs_.commit_group();
    if (reopen) {
      file_.close();
      file_.open();
      model_.reopen();
      // A successful OPEN leaves error 0 on the file side.
      model_.error = 0;
    }
    fs_.begin_group();
    const std::string op = reopen ? "COMMIT-REOPEN" : "COMMIT";
    log_ << "\n  " << op;
    return op;
  }

  template <class A, class B>
  static void both(A&& on_file, B&& on_model) {
    // The file goes first, so if it halts, the exception skips the model's half.
    on_file();
    on_model();
  }

  std::string difference() {
    std::ostringstream d;
    files::RecordFile& f = file_;
    if (fs_.error_code() != model_.error)
      d << "error " << fs_.error_code() << " vs " << model_.error << "; ";
    if (f.eof() != model_.eof()) d << "eof " << f.eof() << " vs " << model_.eof() << "; ";
    if (f.bof() != model_.bof()) d << "bof " << f.bof() << " vs " << model_.bof() << "; ";
    if (f.pointer() != model_.pointer())
      d << "pointer " << f.pointer() << " vs " << model_.pointer() << "; ";
    if (f.records() != model_.records())
      d << "records " << f.records() << " vs " << model_.records() << "; ";
    // A temporary model over the file's buffer lets the same code read the fields of both buffers.
    ModelFile real_view(file_.def(), &real_);
    if (real_view.fields_of_buffer() != model_.fields_of_buffer()) d << "buffer differs; ";
    return d.str();
  }

  files::FileSystem fs_;
  // The buffers are declared before file_ and model_, which hold their addresses, so they are
  // built first and destroyed last.
  Rec real_;
  Rec mirror_;
  files::RecordFile file_;
  ModelFile model_;
  std::mt19937 rng_;
  unsigned seed_;
  bool grouped_;
  int key_count_ = 1;
  std::ostringstream log_;
};

// Sequence i uses the seed first_seed + i, so a reported seed replays alone as first_seed with one
// sequence and the same steps and grouping. A failure earlier in the same test keeps further
// sequences from starting.
template <class Rec>
void run_sequences(const files::FileDef& def, unsigned first_seed, int sequences, int steps,
                   bool grouped = false) {
  TempDir dir;
  for (int i = 0; i < sequences && !::testing::Test::HasFailure(); ++i) {
    ModelRun<Rec> run(def, dir, first_seed + static_cast<unsigned>(i), grouped);
    run.run(steps);
  }
}

TEST(ModelTest, JobNamesWithCaseFoldedAndTrailingBlankKeys) {
  run_sequences<NamRecord>(data::jobnames_def(), 1000, 500, 60);
}

TEST(ModelTest, JobCostWithNegativeShorts) {
  run_sequences<CosRecord>(data::jobcost_def(), 2000, 500, 60);
}

TEST(ModelTest, TransactionsWithDuplicateKeysInTwoSequences) {
  run_sequences<TrnRecord>(data::jobtrans_def(), 3000, 500, 60);
}

TEST(ModelTest, WritesInsideGroupsAndAfterReopening) {
  run_sequences<NamRecord>(data::jobnames_def(), 4000, 150, 80, true);
  run_sequences<CosRecord>(data::jobcost_def(), 5000, 150, 80, true);
  run_sequences<TrnRecord>(data::jobtrans_def(), 6000, 150, 80, true);
}

}  // namespace
}  // namespace files_test
