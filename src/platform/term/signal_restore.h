#pragma once
// Putting the terminal back when a signal ends the program: the key
// reporting, the keypad mode and the alternate screen off, and the tty's own
// settings, before the signal takes its course.
//
// Covered are all the signals whose default ends the program and that can be
// caught: SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE,
// SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
// SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS and the real-time
// signals. A signal ignored when the handlers go in (SIGHUP under nohup,
// SIGXFSZ as the program sets it) stays ignored.
#include <termios.h>

#include <string_view>

namespace term {

// Installs the handlers. Until arm_signal_restore() a signal only takes its
// course. REQUIRES: not installed already.
void install_signal_restore();
// Puts the previous handlers back. Safe when not installed.
void remove_signal_restore() noexcept;

// What a handler writes to tty_fd (at most 512 bytes: the bytes that turn the
// terminal's modes off) and the settings it gives the tty (none when null).
// Prepared in advance, since a handler may only call async-signal-safe functions.
void arm_signal_restore(std::string_view bytes, int tty_fd, const termios* settings);
// The terminal has been put back already: a signal only takes its course.
void disarm_signal_restore() noexcept;

// Writes every byte to fd, going on after EINTR and short writes, giving up
// at any other failure (a terminal gone). Async-signal-safe.
void write_all(int fd, std::string_view bytes) noexcept;

}  // namespace term
