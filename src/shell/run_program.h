#pragma once
// Runs the whole program on a terminal: the App, the halt window as the
// record files' halt, the busy window as their wait for a file another
// program holds, TAVRO, and the program end. Returns the exit status.
#include <string>

#include "platform/term/terminal.h"

int run_program(term::Terminal& terminal, const std::string& directory = ".");
