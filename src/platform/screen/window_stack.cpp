/*
 * Keeps the open windows in a vector, oldest first, and draws them into one shared screen model.
 * Opening a window saves the cells and cursor it is about to cover, then draws over them; closing
 * puts them back, newest window first. Each window state and its Window handle point at each
 * other, so moving a handle, closing a window or destroying the stack must update both sides.
 * Drawing is clipped to the screen, and colours given by descriptions or callers pass through
 * colour(), where the override can apply.
 */
#include "platform/screen/window_stack.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/screen/window_state.h"

namespace screen {

namespace {

// Code page 437 box characters.
constexpr char kTopLeft = '\xC9', kTopRight = '\xBB', kBottomLeft = '\xC8', kBottomRight = '\xBC',
               kHorizontal = '\xCD', kVertical = '\xBA';
constexpr char kDoubleLeft = '\xCC', kDoubleRight = '\xB9';
constexpr char kSingleLeft = '\xC7', kSingle = '\xC4', kSingleRight = '\xB6';

bool on_screen(int row, int col) { return row >= 1 && row <= ROWS && col >= 1 && col <= COLS; }

// Calls visit(row, col) for each cell of the window that is on the screen,
// row by row: the order its saved cells are kept in.
template <typename Visit>
void for_each_covered(const detail::WindowState& w, Visit visit) {
  for (int r = 0; r < w.desc.rows; ++r)
    for (int c = 0; c < w.desc.cols; ++c) {
      const int row = w.top + r, col = w.left + c;
      if (on_screen(row, col)) visit(row, col);
    }
}

// Used only inside an assert, which disappears when NDEBUG is defined; the attribute stops the
// unused-function warning in such builds.
[[maybe_unused]] std::size_t covered_cells(const detail::WindowState& w) {
  std::size_t n = 0;
  for_each_covered(w, [&n](int, int) { ++n; });
  return n;
}

}  // namespace

// --- the handle --------------------------------------------------------------------

Window::Window(Window&& other) noexcept { *this = std::move(other); }

// The handle's own window is closed first, then the other's identity is taken over, and last the
// window state is told the handle's new address through attach(). Without that last step the state
// would keep pointing at the moved-from object.
Window& Window::operator=(Window&& other) noexcept {
  if (this != &other) {
    close();
    // Read after close() on purpose: closing this handle's window also closes newer ones. If
    // other's window was among them, its stack_ is already null and this handle ends up empty too.
    stack_ = other.stack_;
    id_ = other.id_;
    top_ = other.top_;
    left_ = other.left_;
    rows_ = other.rows_;
    cols_ = other.cols_;
    // Emptied so that the moved-from handle's destructor does not close the window that now
    // belongs to this one.
    other.stack_ = nullptr;
    if (stack_) stack_->attach(id_, this);
  }
  return *this;
}

Window::~Window() { close(); }

// Can be called repeatedly: a null stack_ means the window is already closed, the handle was moved
// from, or the stack is gone.
void Window::close() {
  if (stack_) stack_->close(id_);
  stack_ = nullptr;
}

// --- the stack ---------------------------------------------------------------------

WindowStack::WindowStack() = default;

WindowStack::~WindowStack() {
  // A handle that outlives its screen must not reach back into it.
  for (auto& w : windows_)
    if (w->handle) w->handle->stack_ = nullptr;
}

Window WindowStack::open(const WindowDesc& desc) {
  auto w = std::make_unique<detail::WindowState>();
  w->id = next_id_++;
  w->desc = desc;
  // A missing coordinate comes from place(), which works from the area last edited. With row 5
  // given and no column, the window's top is 5 and only its left edge is taken from p.
  if (desc.row && desc.col) {
    w->top = *desc.row;
    w->left = *desc.col;
  } else {
    Position p = place(edited_, desc.rows, desc.cols);
    w->top = desc.row.value_or(p.row);
    w->left = desc.col.value_or(p.col);
  }
  // Saving has to come before draw(), which overwrites these cells; in the other order, closing
  // would restore the window's own picture.
  save_covered(*w);
  draw(*w);
  w->fields.resize(desc.fields.size());
  windows_.push_back(std::move(w));
  detail::WindowState& state = *windows_.back();
  Window handle(this, state.id, state.top, state.left, desc.rows, desc.cols);
  state.handle = &handle;  // the returned handle is moved (or elided) into the caller's
  return handle;
}

void WindowStack::attach(int id, Window* handle) {
  auto it =
      std::find_if(windows_.begin(), windows_.end(), [id](const auto& w) { return w->id == id; });
  assert(it != windows_.end() && "an attached handle's window is open");
  if (it != windows_.end()) (*it)->handle = handle;
}

// Closes the window with this id and all those opened after it. With windows 1, 2 and 3 open,
// closing 2 removes 3 and then 2. Going from the newest down matters where windows overlap: the
// cells saved by 3 may show part of 2, and those saved by 2 must be written last.
void WindowStack::close(int id) {
  auto it =
      std::find_if(windows_.begin(), windows_.end(), [id](const auto& w) { return w->id == id; });
  assert(it != windows_.end() && "a handle being closed has its window open");
  if (it == windows_.end()) return;
  while (windows_.size() > static_cast<std::size_t>(it - windows_.begin())) {
    detail::WindowState& w = *windows_.back();
    restore_covered(w);
    // The owner's handle is emptied, so its later destruction does not try to close this window a
    // second time.
    if (w.handle) w.handle->stack_ = nullptr;
    windows_.pop_back();
  }
}

detail::WindowState& WindowStack::top() {
  if (windows_.empty()) throw std::logic_error("no window is open");
  return *windows_.back();
}

const detail::WindowState& WindowStack::top() const {
  if (windows_.empty()) throw std::logic_error("no window is open");
  return *windows_.back();
}

void WindowStack::save_covered(detail::WindowState& w) const {
  for_each_covered(w, [&](int row, int col) { w.saved.push_back(model_.at(row, col)); });
  w.saved_cursor_row = model_.cursor_row;
  w.saved_cursor_col = model_.cursor_col;
  w.saved_cursor_visible = model_.cursor_visible;
}

// saved holds no coordinates, so each cell finds its place purely by visiting order. The window's
// position and size must therefore stay as they were when save_covered() ran.
void WindowStack::restore_covered(const detail::WindowState& w) {
  assert(w.saved.size() == covered_cells(w) && "the saved cells are the window's clipped area");
  std::size_t i = 0;
  for_each_covered(w, [&](int row, int col) { model_.at(row, col) = w.saved[i++]; });
  model_.cursor_row = w.saved_cursor_row;
  model_.cursor_col = w.saved_cursor_col;
  model_.cursor_visible = w.saved_cursor_visible;
}

// --- drawing a window --------------------------------------------------------------

void WindowStack::draw(detail::WindowState& w) {
  const WindowDesc& d = w.desc;
  // The layers go from the bottom up, and the order decides colours as well as characters: texts,
  // display areas and choices without their own attribute take the one already in the model, so
  // the body, paints and frame must be there first.
  for (int r = 0; r < d.rows; ++r) put(w.top + r, w.left, std::string(d.cols, ' '), d.attr);
  for (const Paint& p : d.paints)
    for (int r = 0; r < p.rows; ++r)
      put(w.row_of(p.row + r), w.col_of(p.col), std::string(std::max(p.cols, 0), ' '), p.attr);
  if (d.frame && d.rows >= 2 && d.cols >= 2) draw_frame(w);
  draw_texts(w);
  draw_displays(w);
  draw_choices(w);
}

void WindowStack::draw_frame(const detail::WindowState& w) {
  const WindowDesc& d = w.desc;
  const int top = w.top, left = w.left;
  const uint8_t fa = d.frame_attr.value_or(d.attr);
  // Needs at least two columns, which draw() checks: a negative count would turn into a huge
  // unsigned length.
  const std::string line(d.cols - 2, kHorizontal);
  put(top, left, std::string(1, kTopLeft) + line + kTopRight, fa);
  put(top + d.rows - 1, left, std::string(1, kBottomLeft) + line + kBottomRight, fa);
  for (int r = 1; r < d.rows - 1; ++r) {
    put(top + r, left, std::string(1, kVertical), fa);
    put(top + r, left + d.cols - 1, std::string(1, kVertical), fa);
  }
  // Dividers are drawn after the sides because their end characters replace the vertical bars in
  // the same row.
  for (const Divider& div : d.dividers) {
    std::string s = div.double_line ? std::string(1, kDoubleLeft) + line + kDoubleRight
                                    : std::string(1, kSingleLeft) +
                                          std::string(d.cols - 2, kSingle) + kSingleRight;
    put(w.row_of(div.row), left, s, fa);
  }
}

// A text without a colour of its own takes the colour beneath it.
void WindowStack::draw_texts(const detail::WindowState& w) {
  for (const Text& t : w.desc.texts) {
    for (int i = 0; i < static_cast<int>(t.text.size()); ++i) {
      const int row = w.row_of(t.row), col = w.col_of(t.col + i);
      if (!on_screen(row, col)) continue;
      // The cell is changed directly, since put() would set an attribute as well and lose the
      // colour beneath.
      Cell& cell = model_.at(row, col);
      cell.ch = static_cast<uint8_t>(t.text[i]);
      if (t.attr) cell.attr = colour(*t.attr);
    }
  }
}

uint8_t WindowStack::attr_beneath(const detail::WindowState& w, int row, int col) const {
  const int r = w.row_of(row), c = w.col_of(col);
  if (!on_screen(r, c)) return colour(w.desc.attr);
  return model_.at(r, c).attr;
}

void WindowStack::draw_displays(detail::WindowState& w) {
  for (const Display& disp : w.desc.displays) {
    const uint8_t a = disp.attr.value_or(attr_beneath(w, disp.row, disp.col));
    // One entry is added per display area, in description order, so display_attrs and
    // desc.displays share an index.
    w.display_attrs.push_back(a);
    put(w.row_of(disp.row), w.col_of(disp.col), std::string(std::max(disp.width, 0), ' '), a);
  }
}

void WindowStack::draw_choices(detail::WindowState& w) {
  const WindowDesc& d = w.desc;
  // choice_attrs[n] runs parallel to the choices of field n, with n counted from 0 here; a field
  // without choices keeps an empty list.
  w.choice_attrs.resize(d.fields.size());
  for (std::size_t n = 0; n < d.fields.size(); ++n) {
    const Field& f = d.fields[n];
    for (const Choice& c : f.choices) {
      const uint8_t a = f.choice_attr.value_or(attr_beneath(w, c.row, c.col));
      w.choice_attrs[n].push_back(a);
      put(w.row_of(c.row), w.col_of(c.col), detail::pad(c.text, c.width), a);
    }
  }
}

// --- drawing primitives ------------------------------------------------------------

void WindowStack::put(int row, int col, std::string_view text, uint8_t attr) {
  // Cells outside the screen are skipped one by one and the rest keep their places. "abcd" at
  // column 79 writes "ab" to columns 79 and 80; at column -1 it writes "cd" to columns 1 and 2.
  if (row < 1 || row > ROWS) return;
  const uint8_t a = colour(attr);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int c = col + static_cast<int>(i);
    if (c < 1 || c > COLS) continue;
    model_.at(row, c) = Cell{static_cast<uint8_t>(text[i]), a};
  }
}

void WindowStack::set_attr(int row, int col, int width, uint8_t attr) {
  if (row < 1 || row > ROWS) return;
  for (int c = std::max(col, 1); c < col + width && c <= COLS; ++c)
    model_.at(row, c).attr = colour(attr);
}

void WindowStack::swap_attr(int row, int col, int width) {
  if (row < 1 || row > ROWS) return;
  for (int c = std::max(col, 1); c < col + width && c <= COLS; ++c) {
    Cell& cell = model_.at(row, c);
    cell.attr = detail::swapped(cell.attr);
  }
}

void WindowStack::scroll_up(const Rect& r, uint8_t fill_attr) {
  // Rows are copied from the top down so that each is read before it is overwritten. For three
  // rows starting at 5, row 6 goes to 5, 7 goes to 6, and row 7 is then blanked.
  for (int row = r.row; row < r.row + r.rows - 1; ++row)
    for (int c = r.col; c < r.col + r.cols; ++c)
      if (row >= 1 && row + 1 <= ROWS && c >= 1 && c <= COLS)
        model_.at(row, c) = model_.at(row + 1, c);
  clear_rect(Rect{r.row + r.rows - 1, r.col, 1, r.cols}, fill_attr);
}

void WindowStack::scroll_down(const Rect& r, uint8_t fill_attr) {
  // The copy runs from the bottom up, again so that no source row is overwritten too early: for
  // rows 5 to 7, 6 goes to 7, 5 goes to 6, and row 5 is blanked.
  for (int row = r.row + r.rows - 1; row > r.row; --row)
    for (int c = r.col; c < r.col + r.cols; ++c)
      if (row - 1 >= 1 && row <= ROWS && c >= 1 && c <= COLS)
        model_.at(row, c) = model_.at(row - 1, c);
  clear_rect(Rect{r.row, r.col, 1, r.cols}, fill_attr);
}

void WindowStack::clear_rect(const Rect& r, uint8_t attr) {
  for (int row = r.row; row < r.row + r.rows; ++row)
    put(row, r.col, std::string(std::max(r.cols, 0), ' '), attr);
}

void WindowStack::set_colour(std::optional<int> foreground, std::optional<int> background) {
  // Starts from the current override, or 0x07 when none is set, so an omitted part is kept. A
  // foreground also replaces the blink bit: 30 (14 + 16) gives 0x8E from 0x07, background 1 then
  // makes it 0x9E, and a later foreground of 14 drops the blink to give 0x1E.
  uint8_t a = override_.value_or(0x07);
  if (foreground) {
    int fg = *foreground;
    a = static_cast<uint8_t>((a & 0x70) | (fg & 0x0F) | ((fg & 0x10) ? 0x80 : 0));
  }
  if (background) a = static_cast<uint8_t>((a & 0x8F) | ((*background & 0x07) << 4));
  override_ = a;
}

void WindowStack::clear_area(int row, int col, int rows, int cols) {
  clear_rect(Rect{row, col, rows, cols}, override_.value_or(0x07));
  // open() passes this area to place() when a description leaves out its row or column.
  edited_ = Area{row, col, cols};
}

void WindowStack::place_cursor(int row, int col) {
  model_.cursor_row = row;
  model_.cursor_col = col;
  model_.cursor_visible = true;
}

}  // namespace screen
