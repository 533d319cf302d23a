// A data file changed under a running copy by another program, in ways no
// copy of the program changes it: cut short (emptied, a backup being copied
// over it) or replaced by a rename. The copy halts with a message that says
// so; it is never ended by a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "job_files.h"

namespace files_test {
namespace {

using data::NAMKY;

// How a child process that read a record and then met the file cut short ended.
std::string reading_a_file_cut_short(files::Access access) {
  JobFiles made;
  for (const char* job : {"A1", "B1", "C1"}) made.add(nam(job));
  made.names.close();
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    files::FileSystem fs(made.path, access);
    data::NamRecord rec;
    files::RecordFile names(fs, data::jobnames_def(), &rec);
    std::string said = "no halt";
    fs.set_halt_handler([&](const files::Halt& h) {
      said = h.message + " " + std::to_string(h.code);
      if (write(out[1], said.data(), said.size()) < 0) _exit(2);
      _exit(0);
    });
    names.open();
    names.set(NAMKY);
    names.next();
    if (fs.error_code() != 0 || truncate(made.file("JOBNAMES.DAT").c_str(), 0) != 0) _exit(1);
    names.next();
    names.next();
    if (write(out[1], said.data(), said.size()) < 0) _exit(2);
    _exit(0);
  }
  close(out[1]);
  char buf[200];
  const ssize_t n = read(out[0], buf, sizeof buf);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "said nothing";
}

TEST(ChangedUnderTheProgram, AFileCutShortHaltsTheCopyThatReadsItNeverASignal) {
  for (const files::Access access : {files::Access::ReadWrite, files::Access::ReadOnly}) {
    SCOPED_TRACE(access == files::Access::ReadOnly ? "a reading command" : "a screen program");
    EXPECT_EQ(reading_a_file_cut_short(access), "JOBNAMES.DAT WAS CUT SHORT BY ANOTHER PROGRAM 36");
  }
}

TEST(ChangedUnderTheProgram, AFileReplacedByARenameHaltsTheNextWriteSayingSo) {
  JobFiles j;
  j.add(nam("A1"));
  JobFiles other;
  other.add(nam("Z9", "THE OTHER FILE"));
  other.names.close();
  ASSERT_EQ(std::rename(other.file("JOBNAMES.DAT").c_str(), j.file("JOBNAMES.DAT").c_str()), 0);
  j.NAM = nam("B1");
  const files::Halt h = expect_halt([&] { j.names.add(); });
  EXPECT_EQ(h.message, "JOBNAMES.DAT WAS REPLACED BY ANOTHER FILE");
  EXPECT_EQ(h.code, 6);
  EXPECT_EQ(query_file(j.file("JOBNAMES.DAT"), "SELECT group_concat(JOBNO) FROM records"), "Z9");
}

}  // namespace
}  // namespace files_test
