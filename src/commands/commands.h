#pragma once
// The command line's commands. Each adds its subcommand, with its options and
// help, to the program's CLI11 application and returns how to run it; the
// command line runs the one the user named (command_line.cpp holds the table).
#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <string>

#include "commands/status.h"

namespace commands {

// What every command shares: the data folder (-C DIR, the current directory
// by default), the database in place of the folder's tavro.conf line
// (--database, --schema), and whether a long command keeps its progress to
// itself.
struct Context {
  std::string folder = ".";
  std::optional<std::string> database;  // --database CONNINFO
  std::optional<std::string> schema;    // --schema NAME
  bool quiet = false;                   // --quiet
};

// Runs the command after the command line was parsed; returns its status
// or throws Failure.
using Runner = std::function<int()>;

// A command as added: its subcommand and how to run it.
struct Added {
  CLI::App* command;
  Runner run;
};

Added add_export(CLI::App& app, const Context& context);
Added add_print(CLI::App& app, const Context& context);
Added add_check(CLI::App& app, const Context& context);
Added add_backup(CLI::App& app, const Context& context);
Added add_journal(CLI::App& app, const Context& context);
Added add_undo_posting(CLI::App& app, const Context& context);
Added add_import(CLI::App& app, const Context& context);
Added add_forecast(CLI::App& app, const Context& context);

// The data folder of `tavro -C DIR` without a command (the screen program in
// DIR); nullopt when the arguments are anything else.
std::optional<std::string> folder_of_the_screens(int argc, char** argv);

// Why this build cannot open the books of the context's folder, as the
// failure to end with: its tavro.conf (or an option) is refused (status 4,
// or 2 for an option), or it names a PostgreSQL database, which this build
// does not support yet (status 4); nullopt for the folder's SQLite files.
std::optional<Failure> books_refusal(const Context& context);

// `tavro ARGS...`: parses the arguments, runs the command, writes errors to
// stderr and returns the exit status. REQUIRES: argc > 1 (without arguments
// the program is the screen program).
int run_command_line(int argc, char** argv);

}  // namespace commands
