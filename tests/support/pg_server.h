#pragma once
// The throwaway PostgreSQL server of the test run, started and stopped by
// tests/support/pg_server.sh as a CTest fixture. The fixture writes the
// server's folder (its Unix socket lives there) into the file named by
// TAVRO_PG_SERVER, or "missing: ..." when the server programs are not
// installed; a test that needs the server skips with that line then.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace pg_test {

struct TestServer {
  std::string conninfo;  // libpq key/value string for the server, or ""
  std::string missing;   // why there is no server, when conninfo is ""
};

inline TestServer test_server() {
  const char* state = std::getenv("TAVRO_PG_SERVER");
  if (!state || !*state)
    return {"", "no test server: run the PostgreSQL tests through ctest, which starts one"};
  std::ifstream in(state);
  std::string line;
  if (!std::getline(in, line) || line.empty())
    return {"", std::string("no test server: ") + state + " is empty or missing"};
  if (line.rfind("missing:", 0) == 0) return {"", line};
  return {"host=" + line + " dbname=postgres user=postgres", ""};
}

}  // namespace pg_test

// Skips the test, saying what is missing, when the run has no server;
// otherwise declares `server` with its conninfo.
#define TAVRO_NEED_PG_SERVER(server)                         \
  const pg_test::TestServer server = pg_test::test_server(); \
  if (server.conninfo.empty()) GTEST_SKIP() << server.missing
