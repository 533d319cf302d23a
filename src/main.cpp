// The program: TAVRO on the real terminal, in the current folder.
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

#include "commands/commands.h"
#include "platform/term/curses_terminal.h"
#include "shell/run_program.h"

int main(int argc, char** argv) {
  // A record file or the printer spool that reaches the file size limit
  // (ulimit -f) fails its write with EFBIG, reported as any failed write is,
  // instead of SIGXFSZ ending the program with the screen left up.
  std::signal(SIGXFSZ, SIG_IGN);
  // With arguments the program is the command line; without, the screens.
  if (argc > 1) return commands::run_command_line(argc, argv);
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
