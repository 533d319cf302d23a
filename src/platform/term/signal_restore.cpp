#include "platform/term/signal_restore.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstring>

namespace term {
namespace {

struct Restore {
  std::atomic<bool> armed{false};
  int tty_fd = -1;
  bool have_settings = false;
  termios settings{};
  char bytes[512] = {};
  size_t length = 0;
};

Restore g_restore;
bool g_handlers_installed = false;
struct sigaction g_previous[NSIG];
bool g_installed[NSIG] = {};

// The signals whose default action ends the program (with or without a core
// dump) and that a handler can catch; SIGKILL and SIGSTOP cannot be.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

void restore_from_signal() {
  if (!g_restore.armed.exchange(false)) return;
  write_all(g_restore.tty_fd, std::string_view(g_restore.bytes, g_restore.length));
  if (g_restore.have_settings) tcsetattr(g_restore.tty_fd, TCSANOW, &g_restore.settings);
}

void on_ending_signal(int sig) {
  const int saved_errno = errno;
  restore_from_signal();
  // Hand the signal on to what was there before (the default: end the
  // program). It is blocked here, so it arrives when this handler returns.
  if (sig > 0 && sig < NSIG && g_installed[sig]) {
    sigaction(sig, &g_previous[sig], nullptr);
    g_installed[sig] = false;
  }
  raise(sig);
  errno = saved_errno;  // a handler put back that lets the program go on
}

void install_one(int sig, const struct sigaction& action) {
  if (sig <= 0 || sig >= NSIG || g_installed[sig]) return;
  struct sigaction current {};
  if (sigaction(sig, nullptr, &current) != 0) return;
  if (current.sa_handler == SIG_IGN) return;  // e.g. SIGHUP under nohup
  g_installed[sig] = sigaction(sig, &action, &g_previous[sig]) == 0;
}

}  // namespace

void install_signal_restore() {
  assert(!g_handlers_installed);
  g_handlers_installed = true;
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : kEndingSignals) install_one(sig, action);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install_one(sig, action);
}

void remove_signal_restore() noexcept {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (g_installed[sig]) sigaction(sig, &g_previous[sig], nullptr);
    g_installed[sig] = false;
  }
  g_handlers_installed = false;
}

void arm_signal_restore(std::string_view bytes, int tty_fd, const termios* settings) {
  g_restore.armed.store(false);
  g_restore.length = std::min(bytes.size(), sizeof(g_restore.bytes));
  std::memcpy(g_restore.bytes, bytes.data(), g_restore.length);
  g_restore.tty_fd = tty_fd;
  g_restore.have_settings = settings != nullptr;
  if (settings != nullptr) g_restore.settings = *settings;
  g_restore.armed.store(true);
}

void disarm_signal_restore() noexcept { g_restore.armed.store(false); }

void write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(size_t(n));
  }
}

}  // namespace term
