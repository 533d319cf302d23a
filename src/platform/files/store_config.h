#pragma once
// Where a data folder keeps its record files: the SQLite files in the folder
// (the default), or a PostgreSQL database named by the folder's tavro.conf
// and the command line's --database and --schema.
//
// tavro.conf has `key = value` lines, `#` comment lines and blank lines; its
// keys are `database` (a libpq connection URI or key/value string: service
// files, PG* variables and ~/.pgpass apply as libpq has them) and `schema` (a
// plain name, default tavro). A password is never kept there: libpq reads it
// from ~/.pgpass. Each override replaces only its own line of the file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace files {

enum class StoreEngine { kSqliteFiles, kPostgres };

struct StoreConfig {
  StoreEngine engine = StoreEngine::kSqliteFiles;
  std::string conninfo;       // kPostgres: as libpq takes it
  std::string schema;         // kPostgres: a plain name, "tavro" by default
  std::string database_from;  // kPostgres: "--database" or "FILE line N"
};

// What the command line gave; nullopt for an option not given.
struct StoreOverrides {
  std::optional<std::string> database;
  std::optional<std::string> schema;
};

// A configuration refused: the message names the file and line (or the
// option) and what is wrong; it never holds a password.
struct StoreConfigError {
  bool from_option = false;  // the command line's option, not the file
  std::string message;
};

struct StoreConfigResult {
  std::optional<StoreConfig> config;  // set when accepted
  StoreConfigError error;             // when refused
};

// The file of a folder that names its database.
inline constexpr const char* kStoreConfigFile = "tavro.conf";

// Reads FOLDER/tavro.conf, when there is one, with the overrides.
StoreConfigResult read_store_config(const std::filesystem::path& folder,
                                    const StoreOverrides& overrides);

// The same for the text of a tavro.conf (std::nullopt: the folder has none);
// `file_name` is how messages name the file.
StoreConfigResult parse_store_config(const std::optional<std::string>& text,
                                     const std::string& file_name, const StoreOverrides& overrides);

// Whether NAME can be a schema put into SQL as an identifier: lower-case
// letters, digits and _, starting with a letter or _, at most 63 bytes, and
// not pg_... (the server's own).
bool is_plain_schema_name(std::string_view name);

}  // namespace files
