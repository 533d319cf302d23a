#pragma once
// The window stack: the 80x25 screen model, the windows open on it and the
// drawing operations every part of the screen layer draws with.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/screen/descriptions.h"
#include "platform/display/screen_model.h"

namespace screen {

namespace detail {
struct WindowState;
}

class WindowStack;

// An open window. Move-only; its destruction closes it (and every newer
// window still open). Closing an older window detaches this handle, after
// which destroying or closing it does nothing.
// REQUIRES: the Screen that opened it outlives it.
class Window {
 public:
  Window() = default;
  Window(Window&& other) noexcept;
  Window& operator=(Window&& other) noexcept;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  // Screen position and size of the window.
  int top() const { return top_; }
  int left() const { return left_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // Screen coordinates of a window row / column.
  int screen_row(int window_row) const { return top_ + window_row - 1; }
  int screen_col(int window_col) const { return left_ + window_col - 1; }
  // Closes the window now (also every newer window still open).
  void close();

 private:
  friend class WindowStack;
  Window(WindowStack* stack, int id, int top, int left, int rows, int cols)
      : stack_(stack), id_(id), top_(top), left_(left), rows_(rows), cols_(cols) {}
  WindowStack* stack_ = nullptr;  // null when closed or detached
  int id_ = 0;
  int top_ = 0, left_ = 0, rows_ = 0, cols_ = 0;
};

// The screen model and the windows open on it, newest on top.
//
// open() saves the cells a window covers (clipped to the screen) and the
// cursor, then draws the window; closing restores them, newest window first.
// Everything drawn goes through the colour override while one is set. The
// edited area (the field, choice or table line last edited, or the area last
// cleared) is where the placement rule places a window that has no fixed
// position. Screen coordinates throughout; drawing is clipped to the screen.
class WindowStack {
 public:
  WindowStack();
  ~WindowStack();
  WindowStack(const WindowStack&) = delete;
  WindowStack& operator=(const WindowStack&) = delete;

  // Saves what the window covers and draws it: window colour, paints, frame,
  // dividers, texts, display areas (blank), choices. Its fields get an empty
  // state each; field 1 is the next to edit.
  Window open(const WindowDesc& desc);
  int count() const { return static_cast<int>(windows_.size()); }
  // The newest window. Throws std::logic_error when none is open.
  detail::WindowState& top();
  const detail::WindowState& top() const;

  // Writes CP437 text at row/col in attr.
  void put(int row, int col, std::string_view text, uint8_t attr);
  void set_attr(int row, int col, int width, uint8_t attr);
  // Exchanges foreground and background of `width` cells (the selection bar).
  void swap_attr(int row, int col, int width);
  // One row up / down, characters and attributes; the row that enters is
  // blanks in fill_attr.
  void scroll_up(const Rect& r, uint8_t fill_attr);
  void scroll_down(const Rect& r, uint8_t fill_attr);
  void clear_rect(const Rect& r, uint8_t attr);

  // The colour override (see Screen::set_colour); colour() is what `attr`
  // is drawn in.
  void set_colour(std::optional<int> foreground, std::optional<int> background);
  void reset_colour() { override_.reset(); }
  uint8_t colour(uint8_t attr) const { return override_.value_or(attr); }

  // Blanks the area in the override colour (else 0x07); it becomes the
  // edited area.
  void clear_area(int row, int col, int rows, int cols);
  void mark_edited(int row, int col, int width) { edited_ = Area{row, col, width}; }
  Area edited_area() const { return edited_; }

  void place_cursor(int row, int col);  // and shows it
  void hide_cursor() { model_.cursor_visible = false; }

  const ScreenModel& model() const { return model_; }
  ScreenModel& model() { return model_; }

 private:
  friend class Window;
  // The handle of window `id` moved to `handle`.
  // REQUIRES: window `id` is open.
  void attach(int id, Window* handle);
  // Closes window `id` and every newer one, detaching their handles.
  // REQUIRES: window `id` is open.
  void close(int id);
  void draw(detail::WindowState& w);
  void draw_frame(const detail::WindowState& w);
  void draw_texts(const detail::WindowState& w);
  void draw_displays(detail::WindowState& w);
  void draw_choices(detail::WindowState& w);
  uint8_t attr_beneath(const detail::WindowState& w, int row, int col) const;
  void save_covered(detail::WindowState& w) const;
  void restore_covered(const detail::WindowState& w);

  ScreenModel model_;
  std::vector<std::unique_ptr<detail::WindowState>> windows_;  // ids increase to the top
  int next_id_ = 1;
  Area edited_;
  std::optional<uint8_t> override_;
};

}  // namespace screen
