// The program: TAVRO on the real terminal, in the current folder.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "commands/commands.h"
#include "platform/term/curses_terminal.h"
#include "shell/run_program.h"

int main(int argc, char** argv) {
  // A record file or the printer spool that reaches the file size limit
  // (ulimit -f) fails its write with EFBIG, reported as any failed write is,
  // instead of SIGXFSZ ending the program with the screen left up.
  std::signal(SIGXFSZ, SIG_IGN);
  // With arguments the program is the command line; without, or with only
  // -C DIR, the screens (in DIR).
  if (argc > 1) {
    const std::optional<std::string> folder = commands::folder_of_the_screens(argc, argv);
    if (!folder) return commands::run_command_line(argc, argv);
    if (::chdir(folder->c_str()) != 0) {
      std::fprintf(stderr, "tavro: cannot use the data folder %s: %s\n", folder->c_str(),
                   std::strerror(errno));
      return 2;
    }
  }
  // Books this build cannot open are refused before the terminal is taken.
  if (std::optional<commands::Failure> refusal = commands::books_refusal(commands::Context{})) {
    std::fprintf(stderr, "tavro: %s\n", refusal->what());
    return refusal->status();
  }
  std::unique_ptr<term::Terminal> terminal;
  try {
    terminal = term::make_curses_terminal();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavro: %s\n", e.what());
    return 1;
  }
  int status = run_program(*terminal);
  terminal.reset();  // restores the terminal before the process ends
  return status;
}
