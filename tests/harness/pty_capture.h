#pragma once
// A pseudo-terminal that plays the terminal for the ncurses terminal in
// tests and benchmarks: it keeps every byte written to it and shows them on
// an emulated screen of cells, types keys, changes its size and answers the
// start-up queries as a terminal would.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "harness/vterm_screen.h"
#include "platform/term/curses_terminal.h"

namespace term {

class PtyCapture {
 public:
  enum class Answers {
    kNone,              // answers nothing, like a terminal that knows no queries
    kDeviceAttributes,  // answers CSI c, like xterm, VTE and tmux
    kKitty,             // answers CSI ? u and CSI c, like kitty
  };

  // Opens the pty at the given size (rows, columns). Throws
  // std::runtime_error when no pty can be opened.
  explicit PtyCapture(int rows = 25, int cols = 80, Answers answers = Answers::kDeviceAttributes);
  ~PtyCapture();
  PtyCapture(const PtyCapture&) = delete;
  PtyCapture& operator=(const PtyCapture&) = delete;

  // Options that run the ncurses terminal on this pty as an xterm-256color.
  CursesOptions options() const;
  // The terminal side, for checking its settings.
  int terminal_fd() const { return slave_; }

  // Sends bytes as if typed on the keyboard.
  void type(std::string_view bytes);
  // Closes the terminal side, as when the terminal window is closed.
  void hang_up();
  // Gives the pty (and its screen) a new size and signals the change to this
  // process, as a terminal does for the program in its foreground.
  void resize(int rows, int cols);

  // What the terminal shows now, all bytes read so far drawn.
  TermScreen screen() const;
  // Waits until what the terminal shows satisfies `shown`; false when it did
  // not within limit_ms.
  bool wait_for_screen(const std::function<bool(const TermScreen&)>& shown, int limit_ms = 3000);
  // Waits until some row of the screen holds `text` (CP437 bytes).
  bool wait_for_text(std::string_view text, int limit_ms = 3000);

  // Everything written to the terminal since the start or the last take: for
  // the bytes themselves (terminal modes, redraw sizes); what they show is
  // screen()'s.
  std::string output() const;
  std::string take_output();
  // The number of bytes written to the terminal since the start.
  uint64_t total_bytes() const;
  // Waits until no byte has arrived for quiet_ms (at most limit_ms).
  void wait_quiet(int quiet_ms = 30, int limit_ms = 3000);
  // Waits until output() holds `bytes`; false when it did not within limit_ms.
  bool wait_for(std::string_view bytes, int limit_ms = 3000);

 private:
  void read_loop();
  void answer_queries(std::string_view chunk);

  int master_ = -1;
  int slave_ = -1;
  Answers answers_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::string output_;
  VtermScreen screen_;  // fed by the reader, under mutex_
  std::string tail_;    // the last bytes seen, for queries split across reads
  uint64_t total_ = 0;
  std::thread reader_;
};

}  // namespace term
