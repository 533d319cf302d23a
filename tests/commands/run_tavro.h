#pragma once
// Runs the built tavro binary as a user would from a shell: its arguments,
// its standard output and error, its exit status.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

namespace commands_test {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs `tavro ARGS...` in the folder `cwd`, standard input empty.
inline Result run_tavro(const std::string& cwd, std::initializer_list<std::string> args) {
  const std::string out = cwd + "/.stdout";
  const std::string err = cwd + "/.stderr";
  std::string command = "cd " + quoted(cwd) + " && " + quoted(TAVRO_BINARY);
  for (const std::string& a : args) command += " " + quoted(a);
  command += " </dev/null >" + quoted(out) + " 2>" + quoted(err);
  const int raw = std::system(command.c_str());
  Result r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

}  // namespace commands_test
