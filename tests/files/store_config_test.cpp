// A data folder's tavro.conf with the command line's --database and
// --schema: which books the folder has, or the refusal with its line.
#include "platform/files/store_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using files::parse_store_config;
using files::read_store_config;
using files::StoreEngine;
using files::StoreOverrides;

struct Case {
  const char* what;
  std::optional<std::string> file;  // the text of tavro.conf, nullopt: none
  StoreOverrides overrides;
  // Accepted: the conninfo ("" for the SQLite files) and schema.
  std::string conninfo;
  std::string schema;
  // Refused: the message's start (the file's line or the option).
  std::string refusal = "";
};

const std::vector<Case> kCases = {
    {"no file, no option: the SQLite files", std::nullopt, {}, "", ""},
    {"a URI, the default schema",
     "database = postgresql://books.example/tavro\n",
     {},
     "postgresql://books.example/tavro",
     "tavro"},
    {"comments, blank lines, spaces, CRLF, a service and a schema",
     "# the office's books\n\n  database=service=books  \r\n\t# schema below\nschema = "
     "jobs_2027\r\n",
     {},
     "service=books",
     "jobs_2027"},
    {"sslmode and other options pass through",
     "database = host=db.example dbname=books sslmode=verify-full\n",
     {},
     "host=db.example dbname=books sslmode=verify-full",
     "tavro"},
    {"--database replaces only the database line",
     "database = service=a\nschema = s1\n",
     {"service=b", std::nullopt},
     "service=b",
     "s1"},
    {"--schema replaces only the schema line",
     "database = service=a\nschema = s1\n",
     {std::nullopt, "s2"},
     "service=a",
     "s2"},
    {"--database without a file", std::nullopt, {"service=b", std::nullopt}, "service=b", "tavro"},
    {"--database makes up for a file without one",
     "schema = s1\n",
     {"service=b", std::nullopt},
     "service=b",
     "s1"},

    {"an unknown key, with its line",
     "database = service=a\n\nhost = x\n",
     {},
     "",
     "",
     "F line 3: unknown key \"host\""},
    {"a line without =", "# c\ndatabase service=a\n", {}, "", "", "F line 2: expected a line"},
    {"a key given twice",
     "database = service=a\ndatabase = service=b\n",
     {},
     "",
     "",
     "F line 2: database is given twice (first at F line 1)"},
    {"an empty value", "database =\n", {}, "", "", "F line 1: database has no value"},
    {"a file naming no database",
     "# nothing yet\nschema = s1\n",
     {},
     "",
     "",
     "F: names no database"},
    {"an empty file names no database", "", {}, "", "", "F: names no database"},
    {"a password in a URI",
     "database = postgresql://clerk:s3cret@books.example/tavro\n",
     {},
     "",
     "",
     "F line 1: the database holds a password; keep it in ~/.pgpass"},
    {"a password in a malformed URI",
     "database = postgresql://clerk:s3cret@[books/tavro\n",
     {},
     "",
     "",
     "F line 1: the database holds a password"},
    {"a password with ? in a malformed URI",
     "database = postgresql://clerk:s3cret?x@[books/t\n",
     {},
     "",
     "",
     "F line 1: the database holds a password"},
    {"a password in a URI's query",
     "database = postgresql://books/tavro?password=s3cret\n",
     {},
     "",
     "",
     "F line 1: the database holds a password"},
    {"a password in a key/value string",
     "\ndatabase = host=books password=s3cret\n",
     {},
     "",
     "",
     "F line 2: the database holds a password"},
    {"a quoted password",
     "database = host=books password = 'se cr\\'et' dbname=t\n",
     {},
     "",
     "",
     "F line 1: the database holds a password"},
    {"a password on the command line",
     std::nullopt,
     {"host=books password=s3cret", std::nullopt},
     "",
     "",
     "--database: the database holds a password"},
    {"not a connection string",
     "database = host=books nonsense\n",
     {},
     "",
     "",
     "F line 1: the database is not a connection URI or key/value string: missing \"=\""},
    {"a schema that is no plain name",
     "database = service=a\nschema = books; drop\n",
     {},
     "",
     "",
     "F line 2: schema \"books; drop\" is not a plain name"},
    {"a schema of the server's own",
     "database = service=a\nschema = pg_catalog\n",
     {},
     "",
     "",
     "F line 2: schema \"pg_catalog\" is not a plain name"},
    {"a schema with capitals on the command line",
     "database = service=a\n",
     {std::nullopt, "Books"},
     "",
     "",
     "--schema: schema \"Books\" is not a plain name"},
    {"--schema without a database",
     std::nullopt,
     {std::nullopt, "s1"},
     "",
     "",
     "--schema: names a schema of a database, but none is given"},
    {"an empty --database", std::nullopt, {"", std::nullopt}, "", "", "--database: needs a value"},
};

TEST(StoreConfig, ReadsTheFileWithTheOverrides) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const files::StoreConfigResult r = parse_store_config(c.file, "F", c.overrides);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(r.config) << "accepted " << r.config->conninfo;
      EXPECT_EQ(r.error.message.rfind(c.refusal, 0), 0u) << r.error.message;
      EXPECT_EQ(r.error.from_option, c.refusal[0] == '-');
      EXPECT_EQ(r.error.message.find("s3cret"), std::string::npos) << r.error.message;
      continue;
    }
    ASSERT_TRUE(r.config) << r.error.message;
    if (c.conninfo.empty()) {
      EXPECT_EQ(r.config->engine, StoreEngine::kSqliteFiles);
      continue;
    }
    EXPECT_EQ(r.config->engine, StoreEngine::kPostgres);
    EXPECT_EQ(r.config->conninfo, c.conninfo);
    EXPECT_EQ(r.config->schema, c.schema);
  }
}

TEST(StoreConfig, SchemaNames) {
  for (const char* good : {"tavro", "_b", "jobs_2027",
                           "a23456789012345678901234567890123456789012345678901234567890123"})
    EXPECT_TRUE(files::is_plain_schema_name(good)) << good;
  for (const char* bad : {"", "1jobs", "Jobs", "jo-bs", "jo bs", "\"x\"", "pg_temp", "é",
                          "a234567890123456789012345678901234567890123456789012345678901234"})
    EXPECT_FALSE(files::is_plain_schema_name(bad)) << bad;
}

// The folder's own file: read from the folder, and refused when it cannot be
// read; a folder without one has its SQLite files.
TEST(StoreConfig, ReadsTheFolderFile) {
  char dir_template[] = "/tmp/tavro-store-config.XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir = dir_template;
  const std::string file = (dir / "tavro.conf").string();

  files::StoreConfigResult r = read_store_config(dir, {});
  ASSERT_TRUE(r.config);
  EXPECT_EQ(r.config->engine, StoreEngine::kSqliteFiles);

  std::ofstream(file) << "database = service=books\n";
  r = read_store_config(dir, {});
  ASSERT_TRUE(r.config) << r.error.message;
  EXPECT_EQ(r.config->conninfo, "service=books");
  EXPECT_EQ(r.config->database_from, file + " line 1");

  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  r = read_store_config(dir, {});
  ASSERT_FALSE(r.config);
  EXPECT_EQ(r.error.message, file + ": cannot be read: Is a directory");
  std::filesystem::remove_all(dir);
}

}  // namespace
