// The command line: the program's options, the table of its commands, and
// the one place that turns a failure into a message and an exit status.
#include <iostream>
#include <vector>

#include "commands/commands.h"
#include "commands/status.h"
#include "platform/files/store_config.h"

#ifndef TAVRO_VERSION
#define TAVRO_VERSION "unknown"
#endif

namespace commands {

namespace {

struct Command {
  Added (*add)(CLI::App&, const Context&);
};

// Every command, in the order --help lists them.
constexpr Command kCommands[] = {{add_export},  {add_print},  {add_check},        {add_backup},
                                 {add_journal}, {add_import}, {add_undo_posting}, {add_forecast}};

// The subcommand the user named, or nullptr.
CLI::App* named_command(CLI::App& app) {
  for (CLI::App* sub : app.get_subcommands()) return sub;
  return nullptr;
}

// The help of the command named, or of the program: app.help() goes down to
// the command with the program's name before it ("Usage: tavro export ..."),
// as --help does; the command's own help() would start at its name.
int usage_error(CLI::App& app, const std::string& message) {
  std::cerr << "tavro: " << message << "\n\n" << app.help();
  return kUsage;
}

// The first word of the command line that names no command, if the command
// line has one where the command belongs ("tavro exprot costs").
std::string unknown_command(CLI::App& app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-C" || arg == "--database" || arg == "--schema") {
      ++i;
      continue;
    }
    if (arg.empty() || arg[0] == '-') continue;
    try {
      app.get_subcommand(arg);
      return "";
    } catch (const CLI::OptionNotFound&) {
      return arg;
    }
  }
  return "";
}

// The option as the user wrote it without its value: "--frob" of
// "--frob=1", "-x" of "-xVALUE".
std::string option_name(const std::string& arg) {
  if (arg.rfind("--", 0) == 0) return arg.substr(0, arg.find('='));
  return arg.substr(0, 2);
}

// The first option of the command line that neither the program nor the
// command named knows ("tavro export costs --frob"), or "".
std::string unknown_option(CLI::App& app, int argc, char** argv) {
  CLI::App* command = named_command(app);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-') continue;
    const std::string name = option_name(arg);
    const CLI::Option* known = app.get_option_no_throw(name);
    if (!known && command) known = command->get_option_no_throw(name);
    if (!known && name != "-h" && name != "--help") return name;
    // A value given apart ("-C DIR", "--job J1") is no option.
    if (known && known->get_items_expected_min() > 0 && name == arg) ++i;
  }
  return "";
}

}  // namespace

std::optional<Failure> books_refusal(const Context& context) {
  const files::StoreConfigResult r =
      files::read_store_config(context.folder, {context.database, context.schema});
  if (!r.config) return Failure(r.error.from_option ? kUsage : kDamaged, r.error.message);
  if (r.config->engine == files::StoreEngine::kPostgres)
    return Failure(kDamaged, "the books of this folder are in a PostgreSQL database (" +
                                 r.config->database_from +
                                 "); this build does not support PostgreSQL books yet");
  return std::nullopt;
}

std::optional<std::string> folder_of_the_screens(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (argc == 3 && first == "-C") return std::string(argv[2]);
  if (argc == 2 && first.size() > 2 && first.rfind("-C", 0) == 0) return first.substr(2);
  return std::nullopt;
}

int run_command_line(int argc, char** argv) {
  CLI::App app{
      "TAVRO job costing from the command line. Without arguments, tavro is the "
      "screen program in the current folder.",
      "tavro"};
  app.set_version_flag("--version", std::string("tavro ") + TAVRO_VERSION);
  app.require_subcommand(1);
  app.fallthrough();
  Context context;
  app.add_option("-C", context.folder, "The data folder (default: the current directory)")
      ->type_name("DIR")
      ->check(CLI::Validator(CLI::ExistingDirectory).description(""));
  app.add_option("--database", context.database,
                 "The PostgreSQL database of the books (a libpq URI or key/value string), "
                 "in place of the folder's tavro.conf line")
      ->type_name("CONNINFO");
  app.add_option("--schema", context.schema,
                 "The schema of the books in that database (default: tavro), in place of "
                 "the folder's tavro.conf line")
      ->type_name("NAME");
  app.add_flag("-q,--quiet", context.quiet,
               "Show no progress of a long command on a terminal (before or after the command)");
  app.footer(
      "Exit status: 0 done, 1 the data refused what was asked, 2 the command line is wrong,\n"
      "3 the folder is in use, 4 a file is damaged, unreadable or cannot be written.\n"
      "See tavro(1).");
  std::vector<Added> commands;
  for (const Command& c : kCommands) commands.push_back(c.add(app, context));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    const std::string unknown = named_command(app) ? "" : unknown_command(app, argc, argv);
    if (!unknown.empty()) return usage_error(app, unknown + " is not a tavro command");
    const std::string option = unknown_option(app, argc, argv);
    if (!option.empty()) return usage_error(app, "unknown option " + option);
    return usage_error(app, e.what());
  }
  if (std::optional<Failure> refusal = books_refusal(context)) {
    if (refusal->status() == kUsage) return usage_error(app, refusal->what());
    std::cerr << "tavro: " << refusal->what() << '\n';
    return refusal->status();
  }
  try {
    for (const Added& c : commands) {
      if (c.command->parsed()) return c.run();
    }
    return usage_error(app, "no command given");
  } catch (const Failure& f) {
    if (f.status() == kUsage) return usage_error(app, f.what());
    std::cerr << "tavro: " << f.what() << '\n';
    return f.status();
  } catch (const std::exception& e) {
    std::cerr << "tavro: " << e.what() << '\n';
    return kDamaged;
  }
}

}  // namespace commands
