// A copy that dies in the middle of a commit, after the file's first page is
// written and before its journal is deleted: the next reader rolls the
// journal back, and what it reads then is known as the file's state from
// before that commit, never as the one it had begun.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "job_files.h"

namespace files_test {
namespace {

using data::NAMKY;

// A VFS that stops the process for good as it is about to delete a rollback
// journal: the commit has written the file and left its journal hot. It tells
// by a byte on stop_pipe_fd that it stopped there.
int stop_pipe_fd = -1;

int delete_or_stop(sqlite3_vfs*, const char* name, int sync_dir) {
  const std::string path = name;
  const std::string suffix = "-journal";
  if (path.size() > suffix.size() &&
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
    if (write(stop_pipe_fd, "!", 1) != 1) _exit(3);
    for (;;) pause();
  }
  sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
  return real->xDelete(real, name, sync_dir);
}

const char* stopping_vfs_name() {
  static sqlite3_vfs vfs = [] {
    sqlite3_vfs v = *sqlite3_vfs_find(nullptr);
    v.zName = "tavro-stop-at-journal-delete";
    v.pNext = nullptr;
    v.xDelete = delete_or_stop;
    return v;
  }();
  static const bool registered = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  if (!registered) _exit(4);
  return vfs.zName;
}

// Another copy on the folder, in a child process: f's status is its exit
// status. With stop_in_commit it runs f on the VFS above and is killed once
// a commit of f stops there.
int other_copy(const std::string& folder, const std::function<int(JobFiles&)>& f,
               bool stop_in_commit = false) {
  int stopped[2];
  if (pipe(stopped) != 0) return -1;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(stopped[0]);
    stop_pipe_fd = stopped[1];
    JobFiles other(false, false, folder);
    if (stop_in_commit) other.fs.set_vfs(stopping_vfs_name());
    for (files::RecordFile* file : {&other.names, &other.cost, &other.trans}) {
      file->open();
      if (other.fs.error_code() != 0) _exit(90);
    }
    _exit(f(other));
  }
  close(stopped[1]);
  char byte = 0;
  const bool stopped_in_commit = read(stopped[0], &byte, 1) == 1;
  close(stopped[0]);
  if (stopped_in_commit) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (stopped_in_commit) return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 0 : -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

std::function<int(JobFiles&)> rename_job(const char* jobno, const char* name) {
  return [=](JobFiles& o) {
    o.NAM.JOBNO = jobno;
    o.names.get(NAMKY);
    o.NAM.NAME = name;
    o.names.put();
    return o.fs.error_code();
  };
}

// The rows a scan read just after rolling back the cut commit are not taken
// for the state the next real commit makes.
TEST(CutCommit, RowsReadAfterItsRollbackAreNotTakenForTheNextCommitsState) {
  JobFiles j;
  for (const char* job : {"A1", "B1", "C1"}) j.add(nam(job, "OLD"));
  j.names.set(NAMKY);
  j.names.next();
  ASSERT_EQ(j.NAM.JOBNO.trimmed(), "A1");

  ASSERT_EQ(other_copy(j.path, rename_job("B1", "LOST"), true), 0);
  j.names.next();  // rolls the cut commit back, and reads on past B1
  ASSERT_EQ(j.fs.error_code(), 0);
  EXPECT_EQ(j.NAM.JOBNO.trimmed(), "B1");
  EXPECT_EQ(j.NAM.NAME.trimmed(), "OLD");

  ASSERT_EQ(other_copy(j.path, rename_job("C1", "NEW")), 0);
  j.names.next();
  ASSERT_EQ(j.fs.error_code(), 0);
  EXPECT_EQ(j.NAM.JOBNO.trimmed(), "C1");
  EXPECT_EQ(j.NAM.NAME.trimmed(), "NEW");
  EXPECT_EQ(integrity(j.file("JOBNAMES.DAT")), "ok");
}

}  // namespace
}  // namespace files_test
