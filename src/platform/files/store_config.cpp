// A data folder's tavro.conf and the command line's overrides. libpq parses
// the connection strings here, as it will when it connects, so a password in
// either of its forms (URI or key/value, quoted or not) is found.
#include "platform/files/store_config.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>

namespace files {

namespace {

constexpr const char* kDefaultSchema = "tavro";

struct Setting {
  std::string value;
  std::string where;  // "FILE line N" or the option's name
  bool from_option = false;
};

struct FileSettings {
  std::optional<Setting> database;
  std::optional<Setting> schema;
};

StoreConfigResult refused(const std::string& where, bool from_option, const std::string& what) {
  return {std::nullopt, {from_option, where + ": " + what}};
}

std::string trimmed(std::string_view s) {
  const char* blanks = " \t\r\n";
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return "";
  return std::string(s.substr(first, s.find_last_not_of(blanks) - first + 1));
}

// libpq's message without its line end.
std::string one_line(const char* message) {
  std::string s = message ? message : "not a connection string";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

constexpr const char* kPasswordRefusal =
    "the database holds a password; keep it in ~/.pgpass (or the file PGPASSFILE names), "
    "never in the folder's settings or on the command line";

// Whether CONNINFO is a URI whose user part has a password
// (postgresql://user:password@host/...). Checked before libpq parses it, as
// libpq's messages about a malformed URI quote the URI.
bool uri_holds_password(std::string_view conninfo) {
  for (std::string_view scheme : {"postgresql://", "postgres://"}) {
    if (conninfo.rfind(scheme, 0) != 0) continue;
    const std::string_view rest = conninfo.substr(scheme.size());
    const std::string_view authority = rest.substr(0, rest.find('/'));
    const size_t at = authority.find('@');
    return at != std::string_view::npos &&
           authority.substr(0, at).find(':') != std::string_view::npos;
  }
  return false;
}

// Why libpq would not take CONNINFO as it stands here, or "".
std::string conninfo_problem(const std::string& conninfo) {
  if (uri_holds_password(conninfo)) return kPasswordRefusal;
  char* error = nullptr;
  std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
      PQconninfoParse(conninfo.c_str(), &error), &PQconninfoFree);
  if (!options) {
    const std::string message = one_line(error);
    PQfreemem(error);
    // libpq's message may quote the text, and with it a password.
    if (conninfo.find("password") != std::string::npos) return kPasswordRefusal;
    return "the database is not a connection URI or key/value string: " + message;
  }
  for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
    if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val) return kPasswordRefusal;
  }
  return "";
}

// Reads the lines of the file into SETTINGS, or returns the refusal.
std::optional<StoreConfigResult> read_lines(const std::string& text, const std::string& file_name,
                                            FileSettings& settings) {
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string where = file_name + " line " + std::to_string(number);
    const std::string content = trimmed(line);
    if (content.empty() || content[0] == '#') continue;
    const size_t equals = content.find('=');
    if (equals == std::string::npos) return refused(where, false, "expected a line key = value");
    const std::string key = trimmed(std::string_view(content).substr(0, equals));
    const std::string value = trimmed(std::string_view(content).substr(equals + 1));
    if (key.empty() || key.find_first_of(" \t") != std::string::npos)
      return refused(where, false, "expected a line key = value");
    std::optional<Setting>* slot = key == "database" ? &settings.database
                                   : key == "schema" ? &settings.schema
                                                     : nullptr;
    if (!slot)
      return refused(where, false,
                     "unknown key \"" + key + "\" (the keys are database and schema)");
    if (*slot)
      return refused(where, false, key + " is given twice (first at " + (*slot)->where + ")");
    if (value.empty()) return refused(where, false, key + " has no value");
    *slot = Setting{value, where, false};
  }
  return std::nullopt;
}

// The override, when given, in place of the file's setting.
std::optional<StoreConfigResult> apply(const std::optional<std::string>& given, const char* option,
                                       std::optional<Setting>& setting) {
  if (!given) return std::nullopt;
  if (given->empty()) return refused(option, true, "needs a value");
  setting = Setting{*given, option, true};
  return std::nullopt;
}

}  // namespace

bool is_plain_schema_name(std::string_view name) {
  if (name.empty() || name.size() > 63 || name.rfind("pg_", 0) == 0) return false;
  if (name[0] >= '0' && name[0] <= '9') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

StoreConfigResult parse_store_config(const std::optional<std::string>& text,
                                     const std::string& file_name,
                                     const StoreOverrides& overrides) {
  FileSettings settings;
  if (text) {
    if (auto refusal = read_lines(*text, file_name, settings)) return *refusal;
  }
  if (auto refusal = apply(overrides.database, "--database", settings.database)) return *refusal;
  if (auto refusal = apply(overrides.schema, "--schema", settings.schema)) return *refusal;
  if (!settings.database) {
    if (text) return refused(file_name, false, "names no database (a line database = CONNINFO)");
    if (settings.schema)
      return refused("--schema", true,
                     "names a schema of a database, but none is given "
                     "(--database or a tavro.conf)");
    return {StoreConfig{}, {}};
  }
  const Setting& database = *settings.database;
  if (const std::string problem = conninfo_problem(database.value); !problem.empty())
    return refused(database.where, database.from_option, problem);
  StoreConfig config{StoreEngine::kPostgres, database.value, kDefaultSchema, database.where};
  if (settings.schema) {
    const Setting& schema = *settings.schema;
    if (!is_plain_schema_name(schema.value))
      return refused(schema.where, schema.from_option,
                     "schema \"" + schema.value +
                         "\" is not a plain name (lower-case letters, digits and _, starting "
                         "with a letter or _, at most 63, not pg_...)");
    config.schema = schema.value;
  }
  return {config, {}};
}

StoreConfigResult read_store_config(const std::filesystem::path& folder,
                                    const StoreOverrides& overrides) {
  const std::string file_name = (folder / kStoreConfigFile).string();
  const int fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return parse_store_config(std::nullopt, file_name, overrides);
  std::string text;
  int error = fd < 0 ? errno : 0;
  char buffer[4096];
  while (fd >= 0 && error == 0) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  if (fd >= 0) ::close(fd);
  if (error != 0)
    return refused(file_name, false, std::string("cannot be read: ") + std::strerror(error));
  return parse_store_config(text, file_name, overrides);
}

}  // namespace files
