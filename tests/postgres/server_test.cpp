// The test run's throwaway PostgreSQL server: it answers on its socket, and
// without the server programs its start says what to install.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/pg_server.h"

namespace {

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

TEST(PostgresServer, AnswersOnItsSocket) {
  TAVRO_NEED_PG_SERVER(server);
  // PQconnectdb returns an object even when the connection fails, so PQfinish must free it either
  // way and PQerrorMessage can read the reason from it.
  Connection db(PQconnectdb(server.conninfo.c_str()), &PQfinish);
  ASSERT_EQ(PQstatus(db.get()), CONNECTION_OK) << PQerrorMessage(db.get());
  // The major version is the number without its last four digits: 150004 / 10000 gives 15.
  EXPECT_EQ(PQserverVersion(db.get()) / 10000, 15);
  Result r(PQexec(db.get(), "SELECT 1"), &PQclear);
  ASSERT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(db.get());
  EXPECT_STREQ(PQgetvalue(r.get(), 0, 0), "1");
}

TEST(PostgresServer, StartWithoutTheServerProgramsSaysWhatToInstall) {
  // mkdtemp overwrites the X's in place, so this is a writable array, and dir is built only after
  // the call.
  char dir_template[] = "/tmp/tavro-pg-missing.XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir = dir_template;
  const std::string state = (dir / "state").string();
  // Nothing creates "none" in the fresh folder, so the path holds no server programs even where
  // PostgreSQL is installed.
  const std::string command = "TAVRO_PG_BIN=" + dir.string() +
                              "/none bash " TAVRO_SOURCE_DIR "/tests/support/pg_server.sh start " +
                              state;
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(state);
  std::string line;
  std::getline(in, line);
  // An absent or empty state file leaves line empty and fails here too.
  EXPECT_EQ(line.rfind("missing: ", 0), 0u) << line;
  EXPECT_NE(line.find("apt-get install -y postgresql-15 libpq-dev"), std::string::npos) << line;
  std::filesystem::remove_all(dir);
}

}  // namespace
