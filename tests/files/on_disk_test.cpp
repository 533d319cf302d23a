// The files on disk: what survives a close, damaged and foreign files, files
// that cannot be opened, and a second copy of the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "job_files.h"

namespace files_test {
namespace {

using data::NAMKY;
using data::TRNDX;

// Runs f in a child process and returns its exit status (f returns it).
int in_child(const std::function<int()>& f) {
  // Output still buffered would be copied into the child and could be written twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  // Ends the child without running the parent's exit handlers or the destructors of the objects it
  // inherited.
  if (pid == 0) _exit(f());
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal is reported as 100 plus its number, for example 111 for signal 11, apart
  // from the small codes the tests return.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Replaces any content. Binary mode and the string's own length keep line ends and zero bytes as
// given.
void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Works through a plain SQLite connection, past the record layer. Callers close the record file
// first. A missing file is created, which one of the bad-file cases relies on.
void run_sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Six records get the numbers 1 to 6 and two are deleted; a second FileSystem must then find the
// same order, count and free numbers.
TEST(Reopen, RecordsNumbersFreeNumbersAndOrderSurvive) {
  TempDir dir;
  std::vector<std::string> order_before;
  files::FileSystem fs(dir.path());
  throw_on_halt(fs);
  data::TrnRecord trn_buf;
  files::RecordFile trans(fs, data::jobtrans_def(), &trn_buf);
  trans.create();
  for (int i = 1; i <= 6; ++i) {
    trn_buf = trn(i % 2 ? "J1" : "J0", i % 3, 0, "E", "R" + std::to_string(i), i);
    trans.add();
  }
  for (long recno : {5L, 2L}) {  // 2 is now the most recently freed number
    trans.get_record(recno);
    trans.del();
  }
  // Lists number and reference in key order until next reports an error. It checks the error of
  // fs, so it cannot serve the second FileSystem below, and b must be the buffer of f.
  auto scan = [&](files::RecordFile& f, data::TrnRecord& b) {
    std::vector<std::string> out;
    f.set(TRNDX);
    for (f.next(); fs.error_code() == 0; f.next())
      out.push_back(std::to_string(f.pointer()) + ":" + b.TREF.trimmed());
    return out;
  };
  order_before = scan(trans, trn_buf);
  trans.close();
  EXPECT_FALSE(trans.is_open());

  files::FileSystem fs2(dir.path());
  throw_on_halt(fs2);
  data::TrnRecord buf2;
  files::RecordFile again(fs2, data::jobtrans_def(), &buf2);
  again.open();
  ASSERT_EQ(fs2.error_code(), 0);
  EXPECT_EQ(again.records(), 4);
  std::vector<std::string> after;
  again.set(TRNDX);
  for (again.next(); fs2.error_code() == 0; again.next())
    after.push_back(std::to_string(again.pointer()) + ":" + buf2.TREF.trimmed());
  EXPECT_EQ(after, order_before);
  // The freed numbers come back last freed first, then the highest number, 6, plus one.
  for (long expected : {2L, 5L, 7L}) {
    buf2 = trn("J9", 0, 0, "E", "NEW");
    again.add();
    EXPECT_EQ(again.pointer(), expected);
  }
}

// Each case puts something wrong in the place of JOBCOST.DAT. The field halts tells whether OPEN
// must halt or only set the error code; either way the file must stay closed.
TEST(BadFiles, DamagedOrForeignFilesHaltOrReport) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> make;
    int code;
    bool halts;
  };
  const Case cases[] = {
      {"text file", [](const TempDir& d) { write_text(d.file("JOBCOST.DAT"), "JOB COSTS\r\n"); },
       36, true},
      {"one byte", [](const TempDir& d) { write_text(d.file("JOBCOST.DAT"), "x"); }, 36, true},
      {"header then garbage",
       [](const TempDir& d) {
         // The explicit length keeps the zero byte that ends the 16-byte header; with 4080 bytes
         // of garbage the file has 4096 bytes.
         write_text(d.file("JOBCOST.DAT"),
                    std::string("SQLite format 3\0", 16) + std::string(4080, '\xAA'));
       },
       36, true},
      {"another program's database",
       [](const TempDir& d) { run_sql(d.file("JOBCOST.DAT"), "CREATE TABLE t(x);"); }, 47, true},
      {"job names file under the job cost name",
       [](const TempDir& d) {
         // Builds a valid file of another layout and renames it, so it is the description that
         // fails to match, not the database format.
         files::FileSystem fs(d.path());
         data::NamRecord b;
         files::RecordFile names(fs, data::jobnames_def(), &b);
         names.create();
         names.close();
         std::rename(d.file("JOBNAMES.DAT").c_str(), d.file("JOBCOST.DAT").c_str());
       },
       47, true},
      {"empty file, as left by an unfinished CREATE",
       [](const TempDir& d) { write_text(d.file("JOBCOST.DAT"), ""); }, 2, false},
      {"a directory in its place",
       [](const TempDir& d) { mkdir(d.file("JOBCOST.DAT").c_str(), 0755); }, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new set of files for each case, so that one bad file cannot affect the next.
    JobFiles j(false, false);
    c.make(j.dir);
    if (c.halts) {
      const files::Halt h = expect_halt([&] { j.cost.open(); });
      EXPECT_EQ(h.message, "ERROR IN OPEN");
      EXPECT_EQ(h.code, c.code);
    } else {
      j.cost.open();
      EXPECT_EQ(j.fs.error_code(), c.code);
    }
    EXPECT_FALSE(j.cost.is_open());
    // The other files are not affected.
    j.names.create();
    EXPECT_EQ(j.fs.error_code(), 0);
  }
}

// A lost key index is reported without a halt, and the file stays closed, so no sequence can be
// read through a missing key.
TEST(BadFiles, MissingKeyIndexReports46) {
  JobFiles j;
  j.add(trn("J1", 1, 1, "E", "R1"));
  j.trans.close();
  run_sql(j.file("JOBTRANS.DAT"), "DROP INDEX records_key_REFKY;");
  j.trans.open();
  EXPECT_EQ(j.fs.error_code(), 46);
  EXPECT_EQ(j.fs.error_text(), "KEY FILE MUST BE REBUILT");
  EXPECT_FALSE(j.trans.is_open());
}

// text_fields edited by hand: what is missing reads as blanks, what is too
// long is cut, what is not CP437 (or not UTF-8) reads as '?'. The readable
// view cannot be written, so it never disagrees with the rows.
TEST(BadFiles, HandEditedTextFieldsReadAsWellAsTheyCan) {
  JobFiles j;
  j.add(nam("A1", "HARBOR BRIDGE", "CITY"));
  j.names.close();
  const std::string file = j.file("JOBNAMES.DAT");
  // The text is cut into 5, 20 and 25 characters. The first case is too short, so NAME and OWNER
  // are blank. The second fills all 50 and loses the MORE after them. The third puts a byte that
  // is not UTF-8 at the start of NAME, which gives '?', followed by B and two characters that
  // CP437 has as 82 and C9; 16 blanks fill the rest.
  const struct {
    std::string text_fields;  // an SQL expression
    std::string name, owner;  // as read into the buffer
  } cases[] = {
      {"'A1'", std::string(20, ' '), std::string(25, ' ')},
      {"printf('%-5s%-20s%-25s', 'A1', 'HARBOR BRIDGE', 'CITY') || 'MORE'",
       "HARBOR BRIDGE       ", "CITY                     "},
      {"'A1   ' || CAST(x'ff' AS TEXT) || 'B' || '\u00e9\u2554'",
       "?B\x82\xc9" + std::string(16, ' '), std::string(25, ' ')},
  };
  for (const auto& c : cases) {
    // The edit goes to the table record_rows, since records is a view. There is one record, so no
    // WHERE is needed.
    run_sql(file, "UPDATE record_rows SET text_fields = " + c.text_fields + ";");
    j.names.open();
    j.names.get_record(1);
    EXPECT_EQ(j.fs.error_code(), 0) << c.text_fields;
    EXPECT_EQ(j.NAM.JOBNO.str(), "A1   ") << c.text_fields;
    EXPECT_EQ(j.NAM.NAME.str(), c.name) << c.text_fields;
    EXPECT_EQ(j.NAM.OWNER.str(), c.owner) << c.text_fields;
    j.names.close();
  }
  EXPECT_EQ(query_file(file, "SELECT JOBNO FROM records"), "A1");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // SQLite refuses to update a view that has no trigger for it.
  EXPECT_NE(sqlite3_exec(db, "UPDATE records SET NAME = 'OTHER'", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

// A JOBTRANS.DAT as the first format kept it, turned back from this one:
// every field in a column of the table `records`, text without trailing blanks.
void to_first_format(const std::string& file) {
  // The insert copies by position, so the view must list its columns in the order of the old
  // table. The view has to be dropped before the old table can take over its name.
  run_sql(file,
          "CREATE TABLE old(recno INTEGER, TJOBNO TEXT, TITEM INTEGER, TSUB INTEGER, "
          "TTYPE TEXT, TNAME TEXT, TDESC TEXT, TUNIT TEXT, TREF TEXT, TPCNT REAL, TQTY REAL, "
          "TAMT REAL, key_TRNDX BLOB NOT NULL PRIMARY KEY, key_REFKY BLOB NOT NULL) WITHOUT ROWID;"
          "INSERT INTO old SELECT * FROM records;"
          "DROP VIEW records; DROP TABLE record_rows; ALTER TABLE old RENAME TO records;"
          "CREATE UNIQUE INDEX records_recno ON records(recno);"
          "CREATE UNIQUE INDEX records_key_REFKY ON records(key_REFKY);"
          "PRAGMA user_version = 1;");
}

// Writes 40 records, turns the closed file back to the first format and lets OPEN convert it.
// Values, order and the free number must all come through.
TEST(Upgrade, AFileOfTheFirstFormatKeepsItsRecordsAndOrder) {
  JobFiles j;
  std::vector<data::TrnRecord> written;
  for (int i = 0; i < 40; ++i) {
    data::TrnRecord t = trn(i % 3 ? "J" + std::to_string(i % 7) : "caf\x82", i % 5, i, "L",
                            "R" + std::to_string(i % 4), i * 1.25);
    // Line-drawing bytes alternate with empty text, to check both the character conversion and
    // blank fields.
    t.TDESC = i % 2 ? "\xc9\xcd\xbb box" : "";
    // Record 8, where i is 7, gets a NaN. It is not equal even to itself, so it is checked with
    // isnan below.
    t.TQTY = i == 7 ? std::numeric_limits<double>::quiet_NaN() : i;
    j.add(t);
    written.push_back(j.TRN);
  }
  j.TRN = written[5];
  j.trans.get_record(6);
  j.trans.del();  // a free number to keep
  j.trans.close();
  const std::string file = j.file("JOBTRANS.DAT");
  to_first_format(file);

  j.trans.open();
  ASSERT_EQ(j.fs.error_code(), 0);
  // OPEN itself has converted the file: the version was set to 1 just before.
  EXPECT_EQ(query_file(file, "PRAGMA user_version"), "2");
  EXPECT_EQ(integrity(file), "ok");
  EXPECT_EQ(j.trans.records(), 39);
  for (long recno = 1; recno <= 40; ++recno) {
    j.trans.get_record(recno);
    if (recno == 6) {
      EXPECT_EQ(j.fs.error_code(), 35);
      continue;
    }
    // Record numbers start at 1 and the vector at 0.
    const data::TrnRecord& w = written[static_cast<std::size_t>(recno - 1)];
    EXPECT_EQ(j.TRN.TJOBNO, w.TJOBNO) << recno;
    EXPECT_EQ(j.TRN.TDESC, w.TDESC) << recno;
    EXPECT_EQ(j.TRN.TREF, w.TREF) << recno;
    EXPECT_EQ(j.TRN.TSUB, w.TSUB) << recno;
    EXPECT_EQ(j.TRN.TAMT, w.TAMT) << recno;
    EXPECT_EQ(std::isnan(j.TRN.TQTY), recno == 8) << recno;
  }
  // Both sequences read as before, and the freed number is given again.
  std::vector<long> by_reference;
  j.trans.set(data::REFKY);
  for (j.trans.next(); j.fs.error_code() == 0; j.trans.next())
    by_reference.push_back(j.trans.pointer());
  EXPECT_EQ(by_reference.size(), 39u);
  EXPECT_EQ(by_reference.front(), 1);
  // The number freed before the conversion is used again instead of 41.
  j.add(trn("NEW", 1, 1, "E", "R9"));
  EXPECT_EQ(j.trans.pointer(), 6);
}

TEST(BadFiles, DamagedPagesHaltTheReadThatMeetsThem) {
  JobFiles j;
  for (int i = 0; i < 300; ++i) j.add(cos("J" + std::to_string(i), i, 0, "E"));
  j.cost.close();
  // The root page is looked up in the schema, as its number depends on how the file was built.
  const long root = std::stol(query_file(
      j.file("JOBCOST.DAT"), "SELECT rootpage FROM sqlite_schema WHERE name = 'record_rows'"));
  {
    // Overwrite the root page of the records: OPEN reads only the file's description.
    std::fstream f(j.file("JOBCOST.DAT"), std::ios::in | std::ios::out | std::ios::binary);
    // SQLite numbers its pages from 1, so root page 3 would start at byte 8192. This holds for a
    // page size of 4096.
    f.seekp((root - 1) * 4096);
    f << std::string(4096, '\x5A');
  }
  j.cost.open();
  // OPEN has passed, so the damage must show in the reading. The loop allows more steps than there
  // are records, and the message proves that NEXT halted, not SET.
  files::Halt h = expect_halt([&] {
    j.cost.set(data::COSNDX);
    for (int i = 0; i < 400; ++i) j.cost.next();
  });
  EXPECT_EQ(h.message, "ERROR IN NEXT");
  EXPECT_EQ(h.code, 36);
}

TEST(BadFiles, UnreadableFileStaysClosedAndTheFirstSetHalts) {
  TempDir dir;
  {
    JobFiles j;
    j.add(nam("A1"));
    std::filesystem::copy_file(j.file("JOBNAMES.DAT"), dir.file("JOBNAMES.DAT"));
  }
  // Other users may enter the folder, so that only the file's own mode shuts them out.
  chmod(dir.path().c_str(), 0755);
  chmod(dir.file("JOBNAMES.DAT").c_str(), 0);
  // Test assertions in a child would not reach the parent, so its exit status carries the result:
  // 1 for a wrong OPEN, 2 for a wrong halt, 3 for a SET that returned, 77 for a skip.
  const int status = in_child([&] {
    // Root reads every file: drop to an ordinary user for the check.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 77;
    if (access(dir.file("JOBNAMES.DAT").c_str(), R_OK) == 0) return 77;
    files::FileSystem fs(dir.path());
    data::NamRecord b;
    files::RecordFile names(fs, data::jobnames_def(), &b);
    names.open();
    if (fs.error_code() != 5 || names.is_open()) return 1;
    // Set only after OPEN, which must report 5 without halting. The handler ends the child, so the
    // line after SET is reached only when no halt came.
    fs.set_halt_handler(
        [](const files::Halt& h) { _exit(h.message == "ERROR IN SET" && h.code == 5 ? 0 : 2); });
    names.set(NAMKY);
    return 3;
  });
  if (status == 77) GTEST_SKIP() << "cannot run as a user the file's mode shuts out";
  EXPECT_EQ(status, 0);
}

TEST(BadFiles, AFolderThatCannotTakeTheGroupAnchorHaltsAtOpenAndLeavesTheFileWhole) {
  TempDir dir;
  {
    JobFiles j(true, true, dir.path());
    j.add(nam("A1"));
  }
  // The file may be written, the folder may not: neither the group anchor nor
  // a rollback journal can be made, and no write could be atomic.
  chmod(dir.path().c_str(), 0555);
  // Leaves the file itself writable for the other user, so the folder alone is the obstacle.
  chmod(dir.file("JOBNAMES.DAT").c_str(), 0666);
  const int status = in_child([&] {
    // The group is changed first, since after setuid the process may no longer do it.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 77;
    if (access(dir.path().c_str(), W_OK) == 0) return 77;
    files::FileSystem fs(dir.path());
    data::NamRecord b;
    files::RecordFile names(fs, data::jobnames_def(), &b);
    // Set before OPEN, because here OPEN itself must halt.
    fs.set_halt_handler([](const files::Halt& h) {
      _exit(h.message == "CANNOT WRITE IN THE DATA FOLDER" && h.code == 5 && h.os_error == EACCES
                ? 0
                : 2);
    });
    names.open();
    return 3;
  });
  // Gives the owner write access to the folder again, without which its files could not be
  // deleted. It comes before the skip, so that it happens on that path too.
  chmod(dir.path().c_str(), 0700);
  if (status == 77) GTEST_SKIP() << "cannot run as a user the folder's mode shuts out";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(integrity(dir.file("JOBNAMES.DAT")), "ok");
  EXPECT_EQ(query_file(dir.file("JOBNAMES.DAT"), "SELECT group_concat(JOBNO) FROM records"), "A1");
}

// An empty folder the program may not write in is refused at the first OPEN
// as one with files is, not left for the first CREATE.
TEST(BadFiles, AnEmptyFolderThatCannotBeWrittenHaltsAtTheFirstOpen) {
  TempDir dir;
  chmod(dir.path().c_str(), 0555);
  const int status = in_child([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 77;
    if (access(dir.path().c_str(), W_OK) == 0) return 77;
    files::FileSystem fs(dir.path());
    data::NamRecord b;
    files::RecordFile names(fs, data::jobnames_def(), &b);
    fs.set_halt_handler([](const files::Halt& h) {
      _exit(h.message == "CANNOT WRITE IN THE DATA FOLDER" && h.code == 5 ? 0 : 2);
    });
    names.open();
    return 3;
  });
  chmod(dir.path().c_str(), 0700);
  if (status == 77) GTEST_SKIP() << "cannot run as a user the folder's mode shuts out";
  EXPECT_EQ(status, 0);
}

// While one FileSystem holds the file, a second one in the same process gets 5 from both OPEN and
// CREATE. The count of 1 shows that the refused CREATE emptied nothing, and closing the first lets
// the second in.
TEST(SecondCopy, AnotherFileSystemOfThisProcessGets5) {
  JobFiles first;
  first.add(nam("A1"));
  files::FileSystem fs(first.path);
  data::NamRecord b;
  files::RecordFile names(fs, data::jobnames_def(), &b);
  names.open();
  EXPECT_EQ(fs.error_code(), 5);
  EXPECT_FALSE(names.is_open());
  names.create();  // nor may CREATE empty it
  EXPECT_EQ(fs.error_code(), 5);
  EXPECT_EQ(first.names.records(), 1);
  first.names.close();
  names.open();
  EXPECT_EQ(fs.error_code(), 0);
  EXPECT_EQ(names.records(), 1);
}

// A separate process is let in, unlike a second FileSystem in this one. The child returns 1 when
// it cannot open the file or sees a wrong count, and 2 when its add fails.
TEST(SecondCopy, AnotherProcessOpensTheFilesAndEachSeesTheOthersWrites) {
  JobFiles first;
  first.add(nam("A1"));
  first.names.set(NAMKY);
  first.names.next();  // read between two keys: no lock is left behind
  const int status = in_child([&] {
    files::FileSystem fs(first.path);
    data::NamRecord b;
    files::RecordFile names(fs, data::jobnames_def(), &b);
    names.open();
    if (fs.error_code() != 0 || names.records() != 1) return 1;
    b.JOBNO = "C3";
    b.NAME = "THIRD";
    names.add();
    return fs.error_code() == 0 ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
  // The child's record is counted without opening the file again.
  EXPECT_EQ(first.names.records(), 2);
  first.add(nam("B2"));
  // C3 was written before B2, so this is key order, not the order of writing.
  EXPECT_EQ(first.job_numbers(), (std::vector<std::string>{"A1", "B2", "C3"}));
}

TEST(SecondCopy, TheSqliteShellStillReadsAnOpenFile) {
  if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sqlite3 shell";
  JobFiles j;
  for (const char* no : {"A1", "B2", "C3"}) j.add(nam(no));
  j.names.set(NAMKY);
  j.names.next();  // holds a read on the file
  // The single quotes protect the path from the shell, provided that it contains none itself.
  const std::string cmd = "sqlite3 -readonly '" + j.file("JOBNAMES.DAT") +
                          "' 'SELECT group_concat(JOBNO) FROM records ORDER BY key_NAMKY'";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  EXPECT_EQ(pclose(p), 0);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(line), "A1,B2,C3\n");
  // The shell's open and close of the file left our locks in place.
  j.names.next();
  // The position set before the shell ran still counts: the step after A1 gives B2.
  EXPECT_EQ(j.NAM.JOBNO.trimmed(), "B2");
  j.add(nam("D4"));
  EXPECT_EQ(j.fs.error_code(), 0);
}

// No halt handler is set, so the built-in one runs; its error output is caught through a pipe.
TEST(DefaultHalt, WritesTheFourLinesAndEnds255) {
  TempDir dir;  // no JOBNAMES.DAT in it
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  const int status = in_child([&] {
    dup2(err[1], 2);
    files::FileSystem fs(dir.path());
    data::NamRecord b;
    files::RecordFile names(fs, data::jobnames_def(), &b);
    names.set(NAMKY);  // tries to open the missing file and halts
    return 0;
  });
  // The parent must close its own writing end, or the read below would never meet the end of the
  // data. The child has already ended, so its text has to fit in the pipe's buffer.
  close(err[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  close(err[0]);
  EXPECT_EQ(status, 255);
  EXPECT_NE(text.find("Program Halt"), std::string::npos) << text;
  EXPECT_NE(text.find("\nERROR IN SET\nERROR CODE:2 FILE NOT FOUND\nDOS ERROR :2 "),
            std::string::npos)
      << text;
}

TEST(SuperJournals, OnlyOrphansOfEndedProgramsAreRemoved) {
  // A child that ends at once, and is waited for, supplies a process number that no longer belongs
  // to a running program.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  JobFiles j(false, false);
  const std::string dead = ".tavro-" + std::to_string(ended) + "-0.grp";
  const std::string orphan = dead + "-mj1111AAAA";
  const std::string needed = dead + "-mj2222BBBB";    // a journal still names it
  const std::string unsynced = dead + "-mj4444DDDD";  // named by a journal never synced
  // Carries the number of this very process, so it must count as still in use.
  const std::string running = ".tavro-" + std::to_string(getpid()) + "-9.grp-mj3333CCCC";
  for (const std::string& name : {orphan, needed, unsynced, running}) write_text(j.file(name), "x");
  const std::string magic("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);  // a journal to play back
  // The two journals hold the name at the same offset, 8 + 64 = 72 bytes. They differ in the
  // leading magic, which the one never synced lacks, so only this one protects the file it names.
  write_text(j.file("JOBCOST.DAT-journal"), magic + std::string(64, '\0') + j.file(needed));
  write_text(j.file("JOBTRANS.DAT-journal"), std::string(72, '\0') + j.file(unsynced));
  // Creating the first file sets off the removal, so the leftovers must be in place before it.
  j.names.create();  // the first file of the run
  EXPECT_FALSE(std::filesystem::exists(j.file(orphan)));
  EXPECT_FALSE(std::filesystem::exists(j.file(unsynced)));
  EXPECT_TRUE(std::filesystem::exists(j.file(needed)));
  EXPECT_TRUE(std::filesystem::exists(j.file(running)));
}

// An empty file is what a CREATE that never finished leaves: a CREATE makes
// it afresh, and a journal beside it does not roll old pages into it.
TEST(CreateExisting, MakesAfreshAFileThatAnUnfinishedCreateLeftEmpty) {
  JobFiles j(false, false);
  write_text(j.file("JOBNAMES.DAT"), "");
  write_text(j.file("JOBNAMES.DAT-journal"), "stale journal");
  j.names.create();
  EXPECT_EQ(j.fs.error_code(), 0);
  EXPECT_EQ(j.names.records(), 0);
  EXPECT_FALSE(std::filesystem::exists(j.file("JOBNAMES.DAT-journal")));
  j.add(nam("B1"));
  EXPECT_EQ(j.names.pointer(), 1);
  EXPECT_EQ(integrity(j.file("JOBNAMES.DAT")), "ok");
}

// Start-up: OPEN finds no file, another copy makes and fills it, then this
// copy's CREATE runs. It opens the other copy's file with its records, whether
// that copy still has it open or has ended.
TEST(CreateExisting, AFileAnotherCopyMadeSinceTheOpenIsOpenedWithItsRecords) {
  for (const bool still_open : {false, true}) {
    SCOPED_TRACE(still_open ? "the other copy has it open" : "the other copy has ended");
    JobFiles j(false, false);
    j.names.open();
    ASSERT_EQ(j.fs.error_code(), 2);
    int made[2], done[2];
    ASSERT_EQ(pipe(made), 0);
    ASSERT_EQ(pipe(done), 0);
    std::fflush(nullptr);
    const pid_t other = fork();
    if (other == 0) {
      JobFiles o(false, false, j.path);
      o.names.create();
      o.add(nam("A1", "THEIRS"));
      if (!still_open) o.names.close();
      char byte = 0;
      if (write(made[1], "!", 1) != 1 || read(done[0], &byte, 1) != 1) _exit(1);
      _exit(o.fs.error_code());
    }
    char byte = 0;
    ASSERT_EQ(read(made[0], &byte, 1), 1);
    j.names.create();
    EXPECT_EQ(j.fs.error_code(), 0);
    EXPECT_TRUE(j.names.is_open());
    EXPECT_EQ(j.names.records(), 1);
    EXPECT_EQ(j.job_numbers(), std::vector<std::string>{"A1"});
    ASSERT_EQ(write(done[1], "!", 1), 1);
    int status = 0;
    waitpid(other, &status, 0);
    EXPECT_EQ(status, 0);
    for (int fd : {made[0], made[1], done[0], done[1]}) close(fd);
  }
}

}  // namespace
}  // namespace files_test
