#pragma once
// The ncurses terminal: ncurses draws the screen model, our own decoder
// reads the keys from the raw bytes of the terminal's input.
//
// At start the terminal is put in raw mode, its keypad in application mode,
// and extended key reporting is turned on: the kitty protocol (flag 1) when
// the terminal answers its query, else xterm's modifyOtherKeys level 2. All
// of this is undone on every way out: destruction, exit(), std::terminate
// and every signal that ends the program (signal_restore.h: the terminal is
// restored, then the signal goes on).
//
// A terminal smaller than 80 x 25 shows a message saying so instead of the
// screen, and keys are not taken until it is large enough; a resize redraws.
// Ctrl-Break typed there ends the program: read_key(), peek_key() and
// break_pending() throw platform::ProgramExit{0}, as Esc in the stop window
// does, since the stop window cannot be seen.
//
// Backspace is DEL; BS is Backspace too when it is the tty's erase character
// (read at start), else Ctrl-Backspace.
#include <memory>
#include <string>
#include <vector>

#include "platform/term/terminal.h"

namespace term {

struct CursesOptions {
  // The terminal's input and output; by default the process's own terminal.
  int input_fd = 0;
  int output_fd = 1;
  // The terminfo entry to use; empty: $TERM.
  std::string term_type;
  // How long a lone Esc waits for the rest of a sequence, in milliseconds;
  // negative: $ESCDELAY when it is set, else 50.
  int esc_delay_ms = -1;
  // How long start-up waits for the terminal's answer to its queries.
  int probe_timeout_ms = 300;
};

// Starts the ncurses terminal. Only one may exist at a time. Throws
// std::runtime_error when the output is not a terminal that ncurses knows,
// or one that cannot place the cursor (TERM=dumb).
// read_key() throws platform::ProgramExit{1} when the terminal's input has
// gone away (the terminal was closed).
std::unique_ptr<Terminal> make_curses_terminal(const CursesOptions& options = {});

// The message shown while the terminal is smaller than 80 x 25.
std::string too_small_message(int cols, int rows);
// Its lines on a terminal `cols` wide: one when it fits, else broken between
// its halves ("...80 x 25;" / "this one is 60 x 20"), and inside a half only
// when the half is wider than the terminal, at its last blank that fits.
std::vector<std::string> too_small_lines(int cols, int rows);

}  // namespace term
