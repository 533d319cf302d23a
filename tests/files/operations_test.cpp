// The operations' rules on small fixtures: key order, positions and marks,
// SKIP, DELETE, record numbers, duplicates, a file that stays closed.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <limits>

#include "job_files.h"
#include "platform/display/halt_text.h"

namespace files_test {
namespace {

using data::COSNDX;
using data::NAMKY;
using data::REFKY;
using data::TRNDX;

std::string cost_key(const data::CosRecord& c) {
  return c.JOBNO.trimmed() + "/" + std::to_string(c.ITEM) + "/" + std::to_string(c.SUB) + "/" +
         c.TYPE.str();
}

std::vector<std::string> cost_keys(JobFiles& j) {
  std::vector<std::string> out;
  j.cost.set(COSNDX);
  for (j.cost.next(); j.fs.error_code() == 0; j.cost.next()) out.push_back(cost_key(j.COS));
  return out;
}

// Names are added in the order given; NEXT must read them in key order.
TEST(KeyOrder, JobNumbersCompareFoldedFullWidthByteByByte) {
  JobFiles j;
  for (const char* no : {"12A", "b", "123", "1", "12", "\x80", "a", "A2", "~"}) j.add(nam(no));
  // "12" is "12" plus three blanks: before "123" and "12A", after "1"; a-z
  // fold to A-Z only, so "~" (0x7E) sorts after the letters and 0x80 after it.
  EXPECT_EQ(j.job_numbers(),
            (std::vector<std::string>{"1", "12", "123", "12A", "a", "A2", "b", "~", "\x80"}));
}

// References are ten bytes: the characters on either side of a-z and A-Z,
// and bytes of 0x80 and more, at the start, in the middle and at the end.
TEST(KeyOrder, ReferencesFoldOnlyLettersWhereverTheyStand) {
  JobFiles j;
  std::vector<std::string> refs;
  for (const char c : std::string("@AZ[`az{\xe1\xff")) {
    for (std::size_t at : {0u, 4u, 9u}) {
      std::string ref(10, 'm');
      ref[at] = c;
      refs.push_back(ref);
    }
  }
  for (const std::string& ref : refs) j.add(trn("J1", 1, 1, "E", ref));
  auto folded = [](std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
  };
  std::vector<std::size_t> expected(refs.size());
  for (std::size_t i = 0; i < refs.size(); ++i) expected[i] = i + 1;  // record numbers
  std::stable_sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) {
    return folded(refs[a - 1]) < folded(refs[b - 1]);
  });
  std::vector<std::size_t> read;
  j.trans.set(data::REFKY);
  for (j.trans.next(); j.fs.error_code() == 0; j.trans.next())
    read.push_back(static_cast<std::size_t>(j.trans.pointer()));
  EXPECT_EQ(read, expected);
}

TEST(KeyOrder, JobCostByItemThenSubThenTypeWithSignedShorts) {
  JobFiles j;
  const std::vector<data::CosRecord> added = {
      cos("J1", 2, 1, "E"), cos("J1", 1, 10, "E"),    cos("J1", 1, 2, "E"),
      cos("J1", 0, 0, "E"), cos("J1", -1, 5, "E"),    cos("J1", 1, 2, "a"),
      cos("J1", 1, 2, "L"), cos("J0", 32767, 0, "S"), cos("J1", -32768, 0, "E")};
  for (const auto& c : added) j.add(c);
  EXPECT_EQ(cost_keys(j), (std::vector<std::string>{"J0/32767/0/S", "J1/-32768/0/E", "J1/-1/5/E",
                                                    "J1/0/0/E", "J1/1/2/a", "J1/1/2/E", "J1/1/2/L",
                                                    "J1/1/10/E", "J1/2/1/E"}));
}

TEST(KeyOrder, CaseIgnoredKeysCollideOnAddAndPut) {
  JobFiles j;
  j.add(nam("AB1", "first"));
  j.add(nam("XY"));
  j.NAM = nam("ab1", "second");
  j.names.add();
  EXPECT_EQ(j.fs.error_code(), 40);
  EXPECT_EQ(j.fs.error_text(), "CREATES DUPLICATE KEY");
  EXPECT_EQ(j.names.records(), 2);

  // PUT of XY's record under ab1 collides too, and writes nothing.
  j.NAM = nam("XY");
  j.names.get(NAMKY);
  ASSERT_EQ(j.fs.error_code(), 0);
  j.NAM.JOBNO = "ab1";
  j.names.put();
  EXPECT_EQ(j.fs.error_code(), 40);
  EXPECT_EQ(j.job_numbers(), (std::vector<std::string>{"AB1", "XY"}));

  // Rewriting a record under its own key in another case is no collision.
  j.NAM = nam("ab1");
  j.names.get(NAMKY);
  ASSERT_EQ(j.fs.error_code(), 0);
  EXPECT_EQ(j.NAM.NAME.trimmed(), "first");
  j.NAM.JOBNO = "Ab1";
  j.names.put();
  EXPECT_EQ(j.fs.error_code(), 0);
}

TEST(Duplicates, EqualKeysFollowRecordNumbersAndFreedNumbersAreReused) {
  JobFiles j;
  j.add(trn("J1", 1, 1, "E", "R2", 1));  // 1
  j.add(trn("J1", 1, 1, "E", "R1", 2));  // 2
  j.add(trn("J0", 1, 1, "E", "R1", 3));  // 3
  j.add(trn("J1", 1, 1, "E", "R1", 4));  // 4
  auto amounts = [&](int key) {
    std::vector<double> out;
    j.trans.set(key);
    for (j.trans.next(); j.fs.error_code() == 0; j.trans.next()) out.push_back(j.TRN.TAMT);
    return out;
  };
  EXPECT_EQ(amounts(TRNDX), (std::vector<double>{3, 1, 2, 4}));
  EXPECT_EQ(amounts(REFKY), (std::vector<double>{2, 3, 4, 1}));

  // Delete 2, then 4: the next additions take 4, then 2, then 5.
  for (long recno : {2L, 4L}) {
    j.trans.get_record(recno);
    j.trans.del();
    ASSERT_EQ(j.fs.error_code(), 0);
  }
  for (long expected : {4L, 2L, 5L}) {
    j.TRN = trn("J1", 1, 1, "E", "R1", static_cast<double>(10 * expected));
    j.trans.add();
    EXPECT_EQ(j.trans.pointer(), expected);
  }
  EXPECT_EQ(amounts(TRNDX), (std::vector<double>{3, 1, 20, 40, 50}));

  // GET by a duplicated value reads the first of them in key order.
  j.TRN = trn("J1", 1, 1, "e", "");
  j.trans.get(TRNDX);
  EXPECT_EQ(j.trans.pointer(), 1);
}

class FiveNames : public ::testing::Test {
 public:
  void SetUp() override {
    for (const char* no : {"A", "B", "C", "D", "E"}) j.add(nam(no));
  }
  std::string read_next() {
    j.names.next();
    return j.fs.error_code() ? "33" : j.NAM.JOBNO.trimmed();
  }
  std::string read_previous() {
    j.names.previous();
    return j.fs.error_code() ? "33" : j.NAM.JOBNO.trimmed();
  }
  void set_at(const char* value) {
    j.NAM.JOBNO = value;
    j.names.set_value(NAMKY);
  }
  JobFiles j;
};

TEST_F(FiveNames, SetWithValueMarksTheRecordAtOrAfterIt) {
  struct Case {
    const char* value;
    const char* next;
    const char* previous;  // read instead of next, after the same SET
    bool eof;
  };
  const Case cases[] = {
      {"C", "C", "C", false},   // exact: marked unread both ways
      {"BB", "C", "B", false},  // between: unread forward only
      {"", "A", "33", false},   // before every record
      {"A", "A", "A", false},  {"E", "E", "E", false},
      {"F", "33", "E", true},  // after every record: on the last, unread backward, EOF at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    set_at(c.value);
    EXPECT_EQ(j.names.eof(), c.eof);
    EXPECT_EQ(read_next(), c.next);
    if (std::string(c.next) == "33") {
      EXPECT_TRUE(j.names.eof());
    }
    set_at(c.value);
    EXPECT_EQ(read_previous(), c.previous);
  }
}

TEST_F(FiveNames, SetClearsAFlagLeftByAnEarlierRead) {
  j.names.set(NAMKY);
  j.names.skip(5);
  ASSERT_TRUE(j.names.eof());
  for (auto set :
       {+[](FiveNames& t) { t.j.names.set(NAMKY); }, +[](FiveNames& t) { t.set_at("C"); }}) {
    j.names.skip(50);  // leaves the end-of-file flag set
    set(*this);
    std::vector<std::string> read;
    while (!j.names.eof()) read.push_back(read_next());
    EXPECT_FALSE(read.empty());
    EXPECT_EQ(read.back(), "E");
  }
}

TEST_F(FiveNames, SkipCountsFromTheEdgeAndPassesTheEnds) {
  struct Case {
    long n;
    const char* next;  // NEXT after SET and SKIP n
    bool eof, bof;
  };
  const Case cases[] = {
      {16, "A", true, false},  // passes the end: the edge, NEXT reads the first record
      {5, "33", true, false},  // ends on the last record
      {4, "E", false, false},  {1, "B", false, false},
      {-1, "E", false, false}, {-4, "B", false, true},  // ends on the first record
      {-5, "A", false, true},                           // passes the first: the edge
      {-40, "A", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    j.names.set(NAMKY);
    j.names.skip(c.n);
    EXPECT_EQ(j.names.eof(), c.eof);
    EXPECT_EQ(j.names.bof(), c.bof);
    EXPECT_EQ(read_next(), c.next);
  }
}

TEST_F(FiveNames, SkipBackOneAfterSetWithValueKeepsTheNextRecord) {
  for (const char* value : {"C", "BB", "A", ""}) {
    SCOPED_TRACE(value);
    set_at(value);
    const std::string expected = read_next();
    set_at(value);
    j.names.skip(-1);
    EXPECT_EQ(read_next(), expected);
  }
}

TEST_F(FiveNames, PointerAfterSetAndPutAfterAFailedNext) {
  j.NAM.JOBNO = "C";
  j.names.get(NAMKY);
  j.names.set(NAMKY);
  EXPECT_EQ(j.names.pointer(), 3);  // SET keeps the current record

  j.names.skip(4);
  read_next();  // on E: the last record
  EXPECT_EQ(read_next(), "33");
  EXPECT_EQ(j.names.pointer(), 0);
  j.NAM = nam("Z", "changed");
  j.names.put();
  EXPECT_EQ(j.fs.error_code(), 33);
  j.names.del();
  EXPECT_EQ(j.fs.error_code(), 33);
  EXPECT_EQ(read_previous(), "D");  // the position stayed on E, which was read
  EXPECT_EQ(j.job_numbers(), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
}

TEST_F(FiveNames, DeletePlacesThePositionBesideTheDeletedRecord) {
  struct Case {
    const char* deleted;
    const char* next;
    const char* previous;
    const char* skip_then_next;  // SKIP 1, then NEXT
  };
  const Case cases[] = {
      {"A", "B", "33", "D"},  // first: on B, unread forward; SKIP counts from B
      {"C", "D", "B", "E"},   // middle: on B, unread backward
      {"E", "33", "D", "A"},  // last: on D; SKIP 1 passes the end to the edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deleted);
    for (const char* expected : {c.next, c.previous, c.skip_then_next}) {
      JobFiles k;
      for (const char* no : {"A", "B", "C", "D", "E"}) k.add(nam(no));
      k.NAM.JOBNO = c.deleted;
      k.names.set_value(NAMKY);
      k.names.next();
      k.names.del();
      ASSERT_EQ(k.fs.error_code(), 0);
      EXPECT_EQ(k.names.pointer(), 0);
      if (expected == c.next) k.names.next();
      if (expected == c.previous) k.names.previous();
      if (expected == c.skip_then_next) {
        k.names.skip(1);
        k.names.next();
      }
      EXPECT_EQ(k.fs.error_code() ? "33" : k.NAM.JOBNO.trimmed(), expected);
    }
  }
}

TEST(Delete, TheOnlyRecordLeavesTheEdgeWithBothFlags) {
  JobFiles j;
  j.add(nam("A"));
  j.names.set(NAMKY);
  j.names.next();
  j.names.del();
  EXPECT_EQ(j.fs.error_code(), 0);
  EXPECT_TRUE(j.names.eof());
  EXPECT_TRUE(j.names.bof());
  j.add(nam("B"));  // the edge: NEXT reads the first record
  EXPECT_EQ(j.names.pointer(), 1);
  j.names.next();
  EXPECT_EQ(j.NAM.JOBNO.trimmed(), "B");
}

TEST_F(FiveNames, ReadsAndWritesElsewhereLeaveThePosition) {
  set_at("B");
  read_next();  // on B
  j.NAM = nam("D");
  j.names.get(NAMKY);
  j.NAM = nam("CC");
  j.names.add();
  j.names.get_record(5);
  EXPECT_EQ(read_next(), "C");
  // A PUT that moves the record under the position takes the position along.
  j.NAM.JOBNO = "DD";
  j.names.put();
  EXPECT_EQ(read_next(), "E");
  EXPECT_EQ(read_previous(), "DD");
  j.NAM = nam("B");
  j.names.get(NAMKY);
  j.NAM.JOBNO = "Z";
  j.names.put();  // moves B's record to the end; the position on DD stays
  EXPECT_EQ(read_next(), "E");
  EXPECT_EQ(read_next(), "Z");
  EXPECT_EQ(j.job_numbers(), (std::vector<std::string>{"A", "CC", "D", "DD", "E", "Z"}));
}

TEST(ClosedFile, StepsReportAndTestsAreTrue) {
  JobFiles j(false, false);  // never opened
  j.NAM = nam("KEEP");
  for (auto op : {&files::RecordFile::next, &files::RecordFile::previous, &files::RecordFile::put,
                  &files::RecordFile::del}) {
    j.fs.set_error(0);
    (j.names.*op)();
    EXPECT_EQ(j.fs.error_code(), 33);
  }
  j.names.skip(3);
  EXPECT_TRUE(j.names.eof());
  EXPECT_TRUE(j.names.bof());
  EXPECT_EQ(j.names.pointer(), 0);
  EXPECT_EQ(j.NAM.JOBNO.trimmed(), "KEEP");
}

TEST(ClosedFile, FirstUseOpensItAgainOrHalts) {
  JobFiles j(false, false);
  // The file does not exist: each of these tries to open it and halts.
  struct Case {
    std::function<void()> op;
    const char* message;
  };
  const Case cases[] = {
      {[&] { j.names.set(NAMKY); }, "ERROR IN SET"},
      {[&] { j.names.set_value(NAMKY); }, "ERROR IN SET"},
      {[&] { j.names.get(NAMKY); }, "ERROR FROM GET"},
      {[&] { j.names.get_record(1); }, "ERROR FROM GET"},
      {[&] { j.names.add(); }, "ERROR IN ADD"},
      {[&] { j.names.records(); }, "JOBNAMES.DAT"},
  };
  for (const Case& c : cases) {
    const files::Halt h = expect_halt(c.op);
    EXPECT_EQ(h.message, c.message);
    EXPECT_EQ(h.code, 2);
    EXPECT_FALSE(j.names.is_open());
  }
  // Once the file is there, the first use opens it.
  {
    files::FileSystem other(j.path);
    data::NamRecord buffer;
    files::RecordFile maker(other, data::jobnames_def(), &buffer);
    maker.create();
    buffer = nam("A1");
    maker.add();
  }
  EXPECT_EQ(j.names.records(), 1);
  EXPECT_TRUE(j.names.is_open());
}

TEST(OpenCreate, ReportsMissingAndAlreadyOpen) {
  JobFiles j(false, false);
  j.names.open();
  EXPECT_EQ(j.fs.error_code(), 2);
  EXPECT_EQ(j.fs.error_text(), "FILE NOT FOUND");
  EXPECT_FALSE(j.names.is_open());
  j.names.create();
  EXPECT_EQ(j.fs.error_code(), 0);
  EXPECT_TRUE(j.names.is_open());
  EXPECT_EQ(j.names.records(), 0);
  EXPECT_TRUE(j.names.eof());
  j.names.open();
  EXPECT_EQ(j.fs.error_code(), 51);
  EXPECT_TRUE(j.names.is_open());
}

TEST(Buffer, FieldsRoundTripExactlyAndShowAsTextInTheFile) {
  JobFiles j;
  data::CosRecord c = cos("\x80\xe9z ", -32768, 32767, "\xdb");
  c.NAME = "Caf\x82 \xc9\xcd\xbb \x01";  // CP437 é, box corner, a control byte
  c.DESCR = "  leading";
  c.ESTQTY = 0.1;
  c.ESTAMT = -1e300;
  c.PRCENT = std::numeric_limits<double>::infinity();
  c.ACTQTY = std::numeric_limits<double>::denorm_min();
  c.ACTAMT = std::numeric_limits<double>::quiet_NaN();
  j.add(c);
  j.COS = data::CosRecord{};
  j.cost.get_record(1);
  EXPECT_EQ(j.COS.JOBNO, c.JOBNO);
  EXPECT_EQ(j.COS.ITEM, -32768);
  EXPECT_EQ(j.COS.SUB, 32767);
  EXPECT_EQ(j.COS.TYPE, c.TYPE);
  EXPECT_EQ(j.COS.NAME, c.NAME);
  EXPECT_EQ(j.COS.DESCR, c.DESCR);
  EXPECT_EQ(j.COS.UNIT.str(), "  ");
  EXPECT_EQ(std::memcmp(&j.COS.ESTQTY, &c.ESTQTY, 4 * sizeof(double)), 0);
  EXPECT_TRUE(std::isnan(j.COS.ACTAMT));
  // A plain SQLite reader sees UTF-8 text without the trailing blanks.
  EXPECT_EQ(query_file(j.file("JOBCOST.DAT"), "SELECT NAME FROM records"),
            "Caf\u00e9 \u2554\u2550\u2557 \x01");
  EXPECT_EQ(query_file(j.file("JOBCOST.DAT"), "SELECT ITEM || ',' || ESTQTY FROM records"),
            "-32768,0.1");

  j.cost.blank();
  EXPECT_TRUE(j.COS.NAME.is_blank());
  EXPECT_EQ(j.COS.ITEM, 0);
  EXPECT_EQ(j.COS.ACTAMT, 0);
}

TEST(Texts, ErrorTextsAndHaltLines) {
  EXPECT_EQ(files::FileSystem::text_of(0), "");
  EXPECT_EQ(files::FileSystem::text_of(16), "CAN'T DELETE CURRENT DIRECTORY");
  EXPECT_EQ(files::FileSystem::text_of(47), "INVALID RECORD DECLARATION");
  std::tm when{};
  when.tm_year = 126;
  when.tm_mon = 0;
  when.tm_mday = 5;
  when.tm_hour = 9;
  when.tm_min = 7;
  when.tm_sec = 3;
  EXPECT_EQ(platform::halt_lines(when, "ERROR IN PUT", 5, files::FileSystem::text_of(5), 13),
            (std::vector<std::string>{" 1/05/26  09:07:03", "ERROR IN PUT",
                                      "ERROR CODE:5 ACCESS DENIED",
                                      "DOS ERROR :13 Permission denied"}));
}

}  // namespace
}  // namespace files_test
