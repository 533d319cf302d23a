// The ncurses terminal. This is the one file that includes ncurses.
#include "platform/term/curses_terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/cp437/cp437.h"
#include "platform/display/program_exit.h"
#include "platform/display/keys.h"
#include "platform/term/key_decoder.h"
#include "platform/term/signal_restore.h"

// ncurses comes last: its struct screen would clash with namespace screen,
// and its timeout() macro with KeyDecoder::timeout.
#define NCURSES_WIDECHAR 1
#define screen ncurses_screen
#include <curses.h>
#undef screen
#undef timeout

namespace term {
namespace {

constexpr int kDefaultEscDelayMs = 50;
// break_pending() looks at the terminal's input at most this often.
constexpr int kBreakCheckMs = 20;

int64_t monotonic_ms(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}
int64_t now_ms() { return monotonic_ms(CLOCK_MONOTONIC); }
// A vDSO read of a clock with a few milliseconds' resolution: no system call.
int64_t coarse_now_ms() { return monotonic_ms(CLOCK_MONOTONIC_COARSE); }

std::string capability(const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return "";
  return s;
}

int resolve_esc_delay(int requested) {
  if (requested >= 0) return requested;
  if (const char* env = std::getenv("ESCDELAY")) {
    char* end = nullptr;
    const long ms = std::strtol(env, &end, 10);
    if (end != env && *end == '\0' && ms >= 0 && ms <= 10'000) return int(ms);
  }
  return kDefaultEscDelayMs;
}

// ncursesw writes Unicode only in a UTF-8 locale. Only the character type
// category is set, so number formatting stays as the program expects.
void use_utf8_locale() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  if (codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0) return;
  std::setlocale(LC_CTYPE, "C.UTF-8");
}

std::atomic<bool> g_resized{false};
std::atomic<int> g_resize_pipe{-1};

void on_resize_signal(int) {
  const int saved_errno = errno;
  g_resized.store(true);
  const int fd = g_resize_pipe.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

class Curses;
Curses* g_active = nullptr;
std::terminate_handler g_previous_terminate = nullptr;
bool g_atexit_registered = false;
void restore_active() noexcept;
[[noreturn]] void on_terminate() {
  restore_active();
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

// --- colours ---------------------------------------------------------------

// PC colour numbers (blue 1, green 2, cyan 3, red 4, ...) as curses numbers.
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

short curses_colour(int pc) { return short(kPcToCurses[pc & 7] + (pc & 8 ? 8 : 0)); }

// The colour pair of a foreground and background. Pair 0 is light grey on
// black (set by assume_default_colors), the screen's usual colour; black on
// black takes the number that combination would have had.
short pair_number(int fg, int bg) {
  constexpr int kGreyOnBlack = 7 * 8 + 0;
  const int index = fg * 8 + bg;
  return short(index == kGreyOnBlack ? 0 : index == 0 ? kGreyOnBlack : index);
}

enum class ColourMode { kSixteen, kEightWithBold, kMonochrome };

// --- the terminal ----------------------------------------------------------

class Curses final : public Terminal {
 public:
  explicit Curses(const CursesOptions& options);
  ~Curses() override { shutdown(); }
  Curses(const Curses&) = delete;
  Curses& operator=(const Curses&) = delete;

  void present(const screen::ScreenModel& model) override;
  int read_key() override;
  int peek_key() override;
  bool break_pending(std::vector<int>& earlier) override;
  void beep() override { ::beep(); }

  // Puts the terminal back as it was found. Safe to call more than once.
  void shutdown() noexcept;

 private:
  void start(const CursesOptions& options);
  void install_handlers();
  void remove_handlers() noexcept;
  void setup_colours();
  void enable_key_reporting(int probe_timeout_ms);
  void arm_crash_restore();
  void read_erase_character();

  void check_resize();
  void update_size();
  void redraw_all();
  void draw_model();
  void draw_too_small();
  void draw_cell(int row, int col, const screen::Cell& cell);
  attr_t attributes_of(uint8_t attr, short* pair) const;

  bool wait_for_input(int timeout_ms);
  void read_available();
  void resolve_stale_escape();
  int escape_wait_ms() const;
  void take_decoded();
  void end_on_break_while_too_small();

  int in_fd_ = 0;
  int out_fd_ = 1;
  int esc_delay_ms_ = kDefaultEscDelayMs;
  FILE* out_file_ = nullptr;
  FILE* in_file_ = nullptr;
  SCREEN* screen_ = nullptr;
  bool closed_ = false;
  bool have_settings_ = false;
  termios settings_{};
  int resize_pipe_[2] = {-1, -1};
  struct sigaction previous_resize_action_ {};
  bool resize_handler_installed_ = false;

  bool kitty_ = false;              // kitty keyboard flags pushed
  bool modify_other_keys_ = false;  // xterm modifyOtherKeys turned on
  std::string keypad_off_;          // rmkx

  ColourMode colour_mode_ = ColourMode::kMonochrome;
  int rows_ = 0;
  int cols_ = 0;
  bool too_small_ = false;
  screen::ScreenModel model_;
  screen::ScreenModel shown_;
  bool has_model_ = false;
  bool full_redraw_ = true;
  int cursor_shown_ = -1;

  KeyDecoder decoder_;
  std::vector<int> decoded_;
  std::deque<int> queue_;
  int64_t last_byte_ms_ = 0;
  int64_t last_break_check_ms_ = 0;
  bool break_while_too_small_ = false;
};

void restore_active() noexcept {
  if (g_active != nullptr) g_active->shutdown();
}

Curses::Curses(const CursesOptions& options) {
  if (g_active != nullptr) throw std::runtime_error("only one ncurses terminal may run at a time");
  in_fd_ = options.input_fd;
  out_fd_ = options.output_fd;
  esc_delay_ms_ = resolve_esc_delay(options.esc_delay_ms);
  if (!isatty(out_fd_)) throw std::runtime_error("TAVRO must run in a terminal");
  try {
    start(options);
  } catch (...) {
    shutdown();
    throw;
  }
}

void Curses::start(const CursesOptions& options) {
  g_active = this;
  use_utf8_locale();
  have_settings_ = tcgetattr(out_fd_, &settings_) == 0;
  install_handlers();

  out_file_ = fdopen(dup(out_fd_), "w");
  in_file_ = fdopen(dup(in_fd_), "r");
  if (out_file_ == nullptr || in_file_ == nullptr)
    throw std::runtime_error("cannot open the terminal");
  use_tioctl(TRUE);
  const char* type = options.term_type.empty() ? nullptr : options.term_type.c_str();
  screen_ = newterm(type, out_file_, in_file_);
  if (screen_ == nullptr) throw std::runtime_error("unknown terminal type");
  set_term(screen_);
  // A terminal that cannot place the cursor (TERM=dumb) would run the whole
  // screen together on one line.
  if (capability("cup").empty()) {
    throw std::runtime_error(std::string("terminal type '") + termname() +
                             "' cannot place the cursor; TAVRO needs a full-screen terminal");
  }
  read_erase_character();
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, TRUE);
  typeahead(-1);  // never cut a screen update short because keys are waiting
  setup_colours();
  curs_set(0);
  cursor_shown_ = 0;
  update_size();
  erase();
  wnoutrefresh(stdscr);
  doupdate();  // enters the alternate screen before key reporting is set for it

  keypad_off_ = capability("rmkx");
  enable_key_reporting(options.probe_timeout_ms);
  arm_crash_restore();
  if (too_small_) draw_too_small();
}

void Curses::install_handlers() {
  if (pipe2(resize_pipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot create the resize pipe");
  }
  g_resize_pipe.store(resize_pipe_[1]);
  g_resized.store(false);
  // Installed before newterm(), so ncurses keeps its own resize handler out.
  struct sigaction resize_action {};
  resize_action.sa_handler = on_resize_signal;
  sigemptyset(&resize_action.sa_mask);
  resize_action.sa_flags = SA_RESTART;
  resize_handler_installed_ = sigaction(SIGWINCH, &resize_action, &previous_resize_action_) == 0;

  install_signal_restore();
  g_previous_terminate = std::set_terminate(on_terminate);
  if (!g_atexit_registered) {
    g_atexit_registered = std::atexit([] { restore_active(); }) == 0;
  }
}

void Curses::remove_handlers() noexcept {
  remove_signal_restore();
  if (resize_handler_installed_) sigaction(SIGWINCH, &previous_resize_action_, nullptr);
  resize_handler_installed_ = false;
  std::set_terminate(g_previous_terminate);
  g_resize_pipe.store(-1);
  for (int& fd : resize_pipe_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void Curses::setup_colours() {
  colour_mode_ = ColourMode::kMonochrome;
  if (!has_colors() || start_color() == ERR) return;
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  if (COLORS >= 16 && COLOR_PAIRS >= 128) {
    colour_mode_ = ColourMode::kSixteen;
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    colour_mode_ = ColourMode::kEightWithBold;
  } else {
    return;
  }
  const int foregrounds = colour_mode_ == ColourMode::kSixteen ? 16 : 8;
  for (int fg = 0; fg < foregrounds; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      const short pair = pair_number(fg, bg);
      if (pair != 0) init_pair(pair, curses_colour(fg), curses_colour(bg));
    }
  }
}

// Asks for the kitty keyboard flags and the device attributes; every
// terminal answers the second, only kitty-protocol terminals the first. Then
// turns on the kitty protocol's flag 1 (disambiguate: Ctrl-Enter, Ctrl-Esc
// and the other modified keys get their own sequences) or, failing that,
// xterm's modifyOtherKeys level 2, which tmux also understands.
void Curses::enable_key_reporting(int probe_timeout_ms) {
  if (!isatty(in_fd_)) return;
  write_all(out_fd_, "\x1b[?u\x1b[c");
  const int64_t deadline = now_ms() + probe_timeout_ms;
  try {
    while (!decoder_.device_attributes_seen()) {
      const int64_t left = deadline - now_ms();
      if (left <= 0) break;
      wait_for_input(int(left));
    }
  } catch (const platform::ProgramExit&) {
    // The input is gone already; read_key() reports it when keys are wanted.
  }
  kitty_ = decoder_.kitty_reply_seen();
  modify_other_keys_ = !kitty_;
  write_all(out_fd_, kitty_ ? "\x1b[>1u" : "\x1b[>4;2m");
  write_all(out_fd_, capability("smkx"));
}

// A terminal whose Backspace key sends BS has BS as the tty's erase
// character; then BS is Backspace, not Ctrl-Backspace.
void Curses::read_erase_character() {
  termios input{};
  if (tcgetattr(in_fd_, &input) == 0) decoder_.set_erase_character(input.c_cc[VERASE]);
}

void Curses::arm_crash_restore() {
  std::string bytes;
  if (kitty_) bytes += "\x1b[<u";
  if (modify_other_keys_) bytes += "\x1b[>4m";
  bytes += keypad_off_;
  bytes += capability("sgr0");
  bytes += capability("cnorm");
  bytes += capability("rmcup");
  arm_signal_restore(bytes, out_fd_, have_settings_ ? &settings_ : nullptr);
}

void Curses::shutdown() noexcept {
  if (closed_) return;
  closed_ = true;
  disarm_signal_restore();
  if (screen_ != nullptr) {
    set_term(screen_);
    std::string keys_off;
    if (kitty_) keys_off += "\x1b[<u";
    if (modify_other_keys_) keys_off += "\x1b[>4m";
    keys_off += keypad_off_;
    write_all(out_fd_, keys_off);
    curs_set(1);
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
  }
  if (have_settings_) tcsetattr(out_fd_, TCSADRAIN, &settings_);
  if (out_file_ != nullptr) fclose(out_file_);
  if (in_file_ != nullptr) fclose(in_file_);
  out_file_ = in_file_ = nullptr;
  remove_handlers();
  if (g_active == this) g_active = nullptr;
}

// --- drawing ---------------------------------------------------------------

void Curses::update_size() {
  rows_ = LINES;
  cols_ = COLS;
  too_small_ = rows_ < screen::ROWS || cols_ < screen::COLS;
}

void Curses::check_resize() {
  if (!g_resized.exchange(false)) return;
  winsize size{};
  if (ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resize_term(size.ws_row, size.ws_col);
  }
  update_size();
  redraw_all();
}

void Curses::redraw_all() {
  clearok(curscr, TRUE);  // the terminal may show anything after a resize
  erase();
  full_redraw_ = true;
  if (too_small_) {
    draw_too_small();
  } else if (has_model_) {
    draw_model();
  } else {
    wnoutrefresh(stdscr);
    doupdate();
  }
}

void Curses::draw_too_small() {
  erase();
  const std::vector<std::string> lines = too_small_lines(cols_, rows_);
  for (int row = 0; row < rows_ && row < int(lines.size()); ++row) {
    mvaddnstr(row, 0, lines[size_t(row)].c_str(), int(lines[size_t(row)].size()));
  }
  curs_set(0);
  cursor_shown_ = 0;
  wnoutrefresh(stdscr);
  doupdate();
  full_redraw_ = true;  // the screen must be drawn anew when it fits again
}

attr_t Curses::attributes_of(uint8_t attr, short* pair) const {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  attr_t a = (attr & 0x80) ? A_BLINK : A_NORMAL;
  switch (colour_mode_) {
    case ColourMode::kSixteen:
      *pair = pair_number(fg, bg);
      break;
    case ColourMode::kEightWithBold:
      *pair = pair_number(fg & 7, bg);
      if (fg & 8) a |= A_BOLD;
      break;
    case ColourMode::kMonochrome:
      *pair = 0;
      if (bg != 0) a |= A_REVERSE;
      if (fg & 8) a |= A_BOLD;
      break;
  }
  return a;
}

void Curses::draw_cell(int row, int col, const screen::Cell& cell) {
  const wchar_t text[2] = {cell.ch == 0 ? L' ' : wchar_t(cp437::to_unicode(cell.ch)), L'\0'};
  short pair = 0;
  const attr_t attrs = attributes_of(cell.attr, &pair);
  cchar_t c;
  setcchar(&c, text, attrs, pair, nullptr);
  mvwadd_wch(stdscr, row, col, &c);  // ERR at the last cell of the screen, but drawn
}

void Curses::draw_model() {
  for (int r = 0; r < screen::ROWS; ++r) {
    for (int c = 0; c < screen::COLS; ++c) {
      const screen::Cell& cell = model_.cells[r][c];
      if (full_redraw_ || !(cell == shown_.cells[r][c])) draw_cell(r, c, cell);
    }
  }
  const int visible = model_.cursor_visible ? 1 : 0;
  if (visible != cursor_shown_) {
    curs_set(visible);
    cursor_shown_ = visible;
  }
  // A hidden cursor is left where drawing ends, which saves its moves.
  leaveok(stdscr, visible ? FALSE : TRUE);
  if (visible) {
    wmove(stdscr, std::clamp(model_.cursor_row, 1, screen::ROWS) - 1,
          std::clamp(model_.cursor_col, 1, screen::COLS) - 1);
  }
  wnoutrefresh(stdscr);
  doupdate();
  shown_ = model_;
  full_redraw_ = false;
}

void Curses::present(const screen::ScreenModel& model) {
  check_resize();
  model_ = model;
  has_model_ = true;
  if (!too_small_) draw_model();
}

// --- keys ------------------------------------------------------------------

void Curses::take_decoded() {
  // Keys typed while the screen cannot be seen are not taken, except
  // Ctrl-Break, which ends the program then (see end_on_break_while_too_small).
  if (!too_small_) {
    queue_.insert(queue_.end(), decoded_.begin(), decoded_.end());
  } else if (std::find(decoded_.begin(), decoded_.end(), keys::CTRL_BREAK) != decoded_.end()) {
    break_while_too_small_ = true;
  }
  decoded_.clear();
}

// The stop window cannot be seen in a terminal too small for the screen, so
// a Ctrl-Break typed there quits as Esc in the stop window does: the normal
// way out, which rolls back an open atomic group, closes the record files
// and puts the terminal back.
void Curses::end_on_break_while_too_small() {
  if (break_while_too_small_) throw platform::ProgramExit{0};
}

// Waits up to timeout_ms (-1: without limit) for input or a resize, and
// reads what arrived. True when bytes were read.
bool Curses::wait_for_input(int timeout_ms) {
  pollfd fds[2] = {{in_fd_, POLLIN, 0}, {resize_pipe_[0], POLLIN, 0}};
  const int ready = poll(fds, 2, timeout_ms);
  if (ready <= 0) return false;  // timed out, or interrupted by a signal
  if (fds[1].revents & POLLIN) {
    // Only wakes the wait; the flag set by the signal handler says resize.
    char drain[64];
    while (::read(resize_pipe_[0], drain, sizeof drain) > 0) {
    }
  }
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
    read_available();
    return true;
  }
  return false;
}

void Curses::read_available() {
  char buffer[4096];
  const ssize_t n = ::read(in_fd_, buffer, sizeof buffer);
  if (n > 0) {
    last_byte_ms_ = now_ms();
    decoder_.feed(std::string_view(buffer, size_t(n)), decoded_);
    take_decoded();
    return;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  throw platform::ProgramExit{1};  // the terminal has gone away
}

int Curses::escape_wait_ms() const {
  return int(std::max<int64_t>(0, last_byte_ms_ + esc_delay_ms_ - now_ms()));
}

void Curses::resolve_stale_escape() {
  if (decoder_.pending() && escape_wait_ms() == 0) {
    decoder_.timeout(decoded_);
    take_decoded();
  }
}

int Curses::read_key() {
  for (;;) {
    check_resize();
    end_on_break_while_too_small();
    if (!queue_.empty()) {
      const int key = queue_.front();
      queue_.pop_front();
      return key;
    }
    wait_for_input(decoder_.pending() ? escape_wait_ms() : -1);
    resolve_stale_escape();
  }
}

int Curses::peek_key() {
  check_resize();
  while (wait_for_input(0)) {
  }
  resolve_stale_escape();
  end_on_break_while_too_small();
  return queue_.empty() ? 0 : queue_.front();
}

bool Curses::break_pending(std::vector<int>& earlier) {
  const int64_t now = coarse_now_ms();
  if (now - last_break_check_ms_ >= kBreakCheckMs) {
    last_break_check_ms_ = now;
    check_resize();
    while (wait_for_input(0)) {
    }
    resolve_stale_escape();
    end_on_break_while_too_small();
  }
  const auto it = std::find(queue_.begin(), queue_.end(), keys::CTRL_BREAK);
  if (it == queue_.end()) return false;
  earlier.insert(earlier.end(), queue_.begin(), it);
  queue_.erase(queue_.begin(), it + 1);
  return true;
}

}  // namespace

std::unique_ptr<Terminal> make_curses_terminal(const CursesOptions& options) {
  return std::make_unique<Curses>(options);
}

}  // namespace term
