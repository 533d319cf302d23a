/*
 * Joins the window stack, the field loop, the hot keys, the key queue and the message windows into
 * one object and forwards calls to them. The parts share state by reference: the key queue shows
 * the stack's model, and the field loop works on the same stack, queue and hot-key list. Opening a
 * window is the main step that touches several parts: the stack draws it, the field loop loads its
 * fields and the last key is forgotten.
 */
#include "platform/screen/screen.h"

#include <utility>

namespace screen {

namespace {

// localtime_r fills the caller's own struct, so the result does not depend on the static buffer
// that localtime shares between calls.
std::tm local_now() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

}  // namespace

// Members are built in the order the class declares them, whatever the order written here: stack_
// must come first because messages_, keys_ and accept_ take references to it or its model. The
// lambda only captures `this`; it uses messages_ when a Ctrl-Break is handled. An empty clock is
// replaced by local_now.
Screen::Screen(term::Terminal& terminal, std::function<std::tm()> clock)
    : messages_(stack_, terminal, clock ? std::move(clock) : local_now),
      keys_(terminal, stack_.model(), [this] { messages_.stop("Ctrl-Break"); }),
      accept_(stack_, keys_, hot_keys_) {}

Screen::~Screen() = default;

// --- windows ----------------------------------------------------------------------

Window Screen::open(const WindowDesc& desc) {
  // The stack must hold the new window before load_fields() runs, since field operations act on
  // the top window. If loading throws, w's destructor closes the window again and restores what it
  // covered.
  Window w = stack_.open(desc);
  accept_.load_fields();
  keys_.forget_last();
  return w;
}

int Screen::window_count() const { return stack_.count(); }

// --- field loop -------------------------------------------------------------------

void Screen::accept() { accept_.run(); }
int Screen::field() const { return accept_.field(); }
int Screen::last_field() const { return accept_.last_field(); }
int Screen::choice() const { return accept_.choice(); }
void Screen::select(int field_number) { accept_.select(field_number); }
void Screen::show_fields() { accept_.show_fields(); }
void Screen::show_field(int field_number) { accept_.show_field(field_number); }
void Screen::copy_fields() { accept_.copy_fields(); }
void Screen::display(int i, std::string_view text) { accept_.display(i, text); }

// --- hot keys ---------------------------------------------------------------------

void Screen::clear_hot_keys() { hot_keys_.clear(); }
// One key is the range code..code, so it uses up one of the kMax entries just as a wide range
// does.
bool Screen::set_hot_key(int code) { return hot_keys_.add(code, code); }
bool Screen::set_hot_keys(int first, int last) { return hot_keys_.add(first, last); }
bool Screen::is_hot_key(int code) const { return hot_keys_.contains(code); }

// --- keys -------------------------------------------------------------------------

int Screen::read_key() { return keys_.read(); }
int Screen::peek_key() { return keys_.peek(); }
void Screen::check_break() { keys_.check_break(); }
int Screen::read_answer(std::initializer_list<int> answers) { return keys_.read_answer(answers); }
void Screen::beep() { keys_.beep(); }
void Screen::present() { keys_.present(); }

// --- screen operations ------------------------------------------------------------

void Screen::set_colour(std::optional<int> foreground, std::optional<int> background) {
  stack_.set_colour(foreground, background);
}
void Screen::reset_colour() { stack_.reset_colour(); }
void Screen::clear_area(int row, int col, int rows, int cols) {
  stack_.clear_area(row, col, rows, cols);
}
void Screen::mark_edited(int row, int col, int width) { stack_.mark_edited(row, col, width); }
void Screen::write(int row, int col, std::string_view text, uint8_t attr) {
  stack_.put(row, col, text, attr);
}
void Screen::set_attr(int row, int col, int width, uint8_t attr) {
  stack_.set_attr(row, col, width, attr);
}
void Screen::swap_attr(int row, int col, int width) { stack_.swap_attr(row, col, width); }
void Screen::scroll_up(const Rect& r, uint8_t fill_attr) { stack_.scroll_up(r, fill_attr); }
void Screen::scroll_down(const Rect& r, uint8_t fill_attr) { stack_.scroll_down(r, fill_attr); }
void Screen::clear_rect(const Rect& r, uint8_t attr) { stack_.clear_rect(r, attr); }
void Screen::place_cursor(int row, int col) { stack_.place_cursor(row, col); }
void Screen::hide_cursor() { stack_.hide_cursor(); }

// --- ending the program -----------------------------------------------------------

void Screen::halt(const std::string& message, int code, const std::string& code_text,
                  int os_error) {
  // Like every window opened but the stop window, the halt window starts
  // with no key read.
  keys_.forget_last();
  messages_.halt(message, code, code_text, os_error);
}

// The quotes mark a message passed by a caller; the Ctrl-Break handler set up in the constructor
// calls messages_.stop() itself and shows its text without them.
void Screen::stop(const std::string& message) { messages_.stop("'" + message + "'"); }

}  // namespace screen
