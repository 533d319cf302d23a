// The program: TAVRO on the real terminal, in the current folder.
#include <cstdio>
#include <exception>
#include <memory>

#include "platform/term/curses_terminal.h"
#include "shell/run_program.h"

int main() {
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
