#include "platform/screen/screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/program_exit.h"
#include "platform/screen/field_editor.h"

namespace screen {

namespace {

// Code page 437 box characters.
constexpr char kTopLeft = '\xC9', kTopRight = '\xBB', kBottomLeft = '\xC8', kBottomRight = '\xBC',
               kHorizontal = '\xCD', kVertical = '\xBA';
constexpr char kDoubleLeft = '\xCC', kDoubleRight = '\xB9';
constexpr char kSingleLeft = '\xC7', kSingle = '\xC4', kSingleRight = '\xB6';

constexpr int kMaxHotKeys = 16;

uint8_t swapped(uint8_t a) {
  return static_cast<uint8_t>((a & 0x80) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
}

bool is_numeric(const picture::Picture& p) { return p.kind == picture::Picture::Kind::Numeric; }
bool is_date(const picture::Picture& p) { return p.kind == picture::Picture::Kind::Date; }

int field_width(const Field& f) {
  switch (f.kind) {
    case Field::Kind::Entry:
      return f.pic.width();
    case Field::Kind::Choice:
      if (auto* s = std::get_if<StringRef>(&f.var)) return s->width;
      return 0;
    default:
      return 0;
  }
}

std::string pad(std::string_view text, int width) {
  std::string s(text.substr(0, std::max(width, 0)));
  s.resize(std::max(width, 0), ' ');
  return s;
}

std::string tm_text(const std::tm& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%2d/%02d/%02d  %02d:%02d:%02d", t.tm_mon + 1, t.tm_mday,
                t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

std::tm local_now() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

}  // namespace

// --- descriptions ---------------------------------------------------------------

Field Field::null(int row, int col, Var var) {
  Field f;
  f.kind = Kind::Null;
  f.row = row;
  f.col = col;
  f.var = var;
  return f;
}

Field Field::pause(int row, int col) {
  Field f;
  f.kind = Kind::Pause;
  f.row = row;
  f.col = col;
  return f;
}

Field Field::entry(int row, int col, picture::Picture pic, Var var, uint8_t attr,
                   uint8_t selected_attr, EntryOptions options) {
  Field f;
  f.kind = Kind::Entry;
  f.row = row;
  f.col = col;
  f.pic = pic;
  f.var = var;
  f.attr = attr;
  f.selected_attr = selected_attr;
  f.options = options;
  return f;
}

Field Field::choice(int row, int col, std::vector<Choice> choices, Var var, uint8_t attr,
                    uint8_t selected_attr, bool required) {
  Field f;
  f.kind = Kind::Choice;
  f.row = row;
  f.col = col;
  f.choices = std::move(choices);
  f.var = var;
  f.attr = attr;
  f.selected_attr = selected_attr;
  f.required = required;
  return f;
}

Position place(const Area& from, int h, int w) {
  const int r = from.row;
  const int x = std::clamp(from.col, 1, COLS);
  Position p{};
  if (r + h <= ROWS)
    p.row = r + 1;
  else if (h <= r - 1)
    p.row = r - h;
  else
    p.row = (ROWS - h) / 2 + 1;
  if (x + from.width + w - 1 <= COLS)
    p.col = x + from.width;
  else if (w > x)
    p.col = (COLS - w) / 2 + 1;
  else
    p.col = x - w + 1;
  return p;
}

std::string centre(std::string_view text, int width) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string(std::max(width, 0), ' ');
  std::string_view core = text.substr(first, text.find_last_not_of(' ') - first + 1);
  int lead = std::max(0, (width - static_cast<int>(core.size())) / 2);
  return pad(std::string(lead, ' ') + std::string(core), width);
}

// --- state ------------------------------------------------------------------------

struct Screen::FieldState {
  std::string text;        // what the field shows
  bool negative = false;   // numeric fields: the sign, also where the picture shows none
  double value = 0;        // numeric fields: the value the text was made from
  std::string value_text;  // the text `value` gives; edited text differs from it
};

struct Screen::WindowState {
  int id = 0;
  int top = 1, left = 1;
  WindowDesc desc;
  std::vector<Cell> saved;  // the covered cells, row by row (clipped to the screen)
  int saved_cursor_row = 25, saved_cursor_col = 1;
  bool saved_cursor_visible = false;
  std::vector<FieldState> fields;
  std::vector<uint8_t> display_attrs;
  std::vector<std::vector<uint8_t>> choice_attrs;  // per field, per choice
  int next = 1;                                    // the field the next ACCEPT starts at
  int completed = 0;                               // the field the last ACCEPT completed
  int choice = 0;                                  // the choice the last ACCEPT picked

  int row_of(int r) const { return top + r - 1; }
  int col_of(int c) const { return left + c - 1; }
  uint8_t highlight_attr(const Field& f, int i) const {
    return f.highlight_attr.value_or(swapped(choice_attrs[&f - desc.fields.data()][i]));
  }
};

Screen::Screen(term::Terminal& terminal, std::function<std::tm()> clock)
    : term_(terminal), clock_(clock ? std::move(clock) : local_now) {}

Screen::~Screen() = default;

// --- windows ----------------------------------------------------------------------

Window::Window(Window&& other) noexcept { *this = std::move(other); }

Window& Window::operator=(Window&& other) noexcept {
  if (this != &other) {
    close();
    screen_ = other.screen_;
    id_ = other.id_;
    top_ = other.top_;
    left_ = other.left_;
    rows_ = other.rows_;
    cols_ = other.cols_;
    other.screen_ = nullptr;
  }
  return *this;
}

Window::~Window() { close(); }

void Window::close() {
  if (screen_) screen_->close_window(id_);
  screen_ = nullptr;
}

Window Screen::open(const WindowDesc& desc) {
  auto w = std::make_unique<WindowState>();
  w->id = next_id_++;
  w->desc = desc;
  if (desc.row && desc.col) {
    w->top = *desc.row;
    w->left = *desc.col;
  } else {
    Position p = place(edited_, desc.rows, desc.cols);
    w->top = desc.row.value_or(p.row);
    w->left = desc.col.value_or(p.col);
  }
  for (int r = 0; r < desc.rows; ++r)
    for (int c = 0; c < desc.cols; ++c) {
      int row = w->top + r, col = w->left + c;
      if (row >= 1 && row <= ROWS && col >= 1 && col <= COLS)
        w->saved.push_back(model_.at(row, col));
    }
  w->saved_cursor_row = model_.cursor_row;
  w->saved_cursor_col = model_.cursor_col;
  w->saved_cursor_visible = model_.cursor_visible;
  draw_window(*w);
  w->fields.resize(desc.fields.size());
  windows_.push_back(std::move(w));
  WindowState& top_state = *windows_.back();
  for (int n = 1; n <= static_cast<int>(desc.fields.size()); ++n) load_field(top_state, n);
  key_ = 0;
  return Window(this, top_state.id, top_state.top, top_state.left, desc.rows, desc.cols);
}

int Screen::window_count() const { return static_cast<int>(windows_.size()); }

void Screen::close_window(int id) {
  auto it =
      std::find_if(windows_.begin(), windows_.end(), [id](const auto& w) { return w->id == id; });
  if (it == windows_.end()) return;
  while (windows_.size() > static_cast<std::size_t>(it - windows_.begin())) {
    WindowState& w = *windows_.back();
    std::size_t i = 0;
    for (int r = 0; r < w.desc.rows; ++r)
      for (int c = 0; c < w.desc.cols; ++c) {
        int row = w.top + r, col = w.left + c;
        if (row >= 1 && row <= ROWS && col >= 1 && col <= COLS) model_.at(row, col) = w.saved[i++];
      }
    model_.cursor_row = w.saved_cursor_row;
    model_.cursor_col = w.saved_cursor_col;
    model_.cursor_visible = w.saved_cursor_visible;
    windows_.pop_back();
  }
}

void Screen::draw_window(WindowState& w) {
  const WindowDesc& d = w.desc;
  const int top = w.top, left = w.left;
  for (int r = 0; r < d.rows; ++r) put(top + r, left, std::string(d.cols, ' '), d.attr);
  for (const Paint& p : d.paints)
    for (int r = 0; r < p.rows; ++r)
      put(w.row_of(p.row + r), w.col_of(p.col), std::string(std::max(p.cols, 0), ' '), p.attr);
  if (d.frame && d.rows >= 2 && d.cols >= 2) {
    const uint8_t fa = d.frame_attr.value_or(d.attr);
    const std::string line(d.cols - 2, kHorizontal);
    put(top, left, std::string(1, kTopLeft) + line + kTopRight, fa);
    put(top + d.rows - 1, left, std::string(1, kBottomLeft) + line + kBottomRight, fa);
    for (int r = 1; r < d.rows - 1; ++r) {
      put(top + r, left, std::string(1, kVertical), fa);
      put(top + r, left + d.cols - 1, std::string(1, kVertical), fa);
    }
    for (const Divider& div : d.dividers) {
      std::string s = div.double_line ? std::string(1, kDoubleLeft) + line + kDoubleRight
                                      : std::string(1, kSingleLeft) +
                                            std::string(d.cols - 2, kSingle) + kSingleRight;
      put(w.row_of(div.row), left, s, fa);
    }
  }
  for (const Text& t : d.texts) {
    for (int i = 0; i < static_cast<int>(t.text.size()); ++i) {
      int row = w.row_of(t.row), col = w.col_of(t.col + i);
      if (row < 1 || row > ROWS || col < 1 || col > COLS) continue;
      Cell& cell = model_.at(row, col);
      cell.ch = static_cast<uint8_t>(t.text[i]);
      if (t.attr) cell.attr = colour(*t.attr);
    }
  }
  auto beneath = [&](int r, int c) -> uint8_t {
    int row = w.row_of(r), col = w.col_of(c);
    if (row < 1 || row > ROWS || col < 1 || col > COLS) return colour(d.attr);
    return model_.at(row, col).attr;
  };
  for (const Display& disp : d.displays) {
    uint8_t a = disp.attr.value_or(beneath(disp.row, disp.col));
    w.display_attrs.push_back(a);
    put(w.row_of(disp.row), w.col_of(disp.col), std::string(std::max(disp.width, 0), ' '), a);
  }
  w.choice_attrs.resize(d.fields.size());
  for (std::size_t n = 0; n < d.fields.size(); ++n) {
    const Field& f = d.fields[n];
    for (const Choice& c : f.choices) {
      uint8_t a = f.choice_attr.value_or(beneath(c.row, c.col));
      w.choice_attrs[n].push_back(a);
      put(w.row_of(c.row), w.col_of(c.col), pad(c.text, c.width), a);
    }
  }
}

Screen::WindowState& Screen::top() {
  if (windows_.empty()) throw std::logic_error("no window is open");
  return *windows_.back();
}

const Screen::WindowState& Screen::top() const {
  if (windows_.empty()) throw std::logic_error("no window is open");
  return *windows_.back();
}

// --- drawing ------------------------------------------------------------------------

uint8_t Screen::colour(uint8_t attr) const { return override_.value_or(attr); }

void Screen::put(int row, int col, std::string_view text, uint8_t attr) {
  if (row < 1 || row > ROWS) return;
  const uint8_t a = colour(attr);
  for (std::size_t i = 0; i < text.size(); ++i) {
    int c = col + static_cast<int>(i);
    if (c < 1 || c > COLS) continue;
    model_.at(row, c) = Cell{static_cast<uint8_t>(text[i]), a};
  }
}

void Screen::write(int row, int col, std::string_view text, uint8_t attr) {
  put(row, col, text, attr);
}

void Screen::set_attr(int row, int col, int width, uint8_t attr) {
  if (row < 1 || row > ROWS) return;
  for (int c = std::max(col, 1); c < col + width && c <= COLS; ++c)
    model_.at(row, c).attr = colour(attr);
}

void Screen::swap_attr(int row, int col, int width) {
  if (row < 1 || row > ROWS) return;
  for (int c = std::max(col, 1); c < col + width && c <= COLS; ++c) {
    Cell& cell = model_.at(row, c);
    cell.attr = swapped(cell.attr);
  }
}

void Screen::scroll_up(const Rect& r, uint8_t fill_attr) {
  for (int row = r.row; row < r.row + r.rows - 1; ++row)
    for (int c = r.col; c < r.col + r.cols; ++c)
      if (row >= 1 && row + 1 <= ROWS && c >= 1 && c <= COLS)
        model_.at(row, c) = model_.at(row + 1, c);
  clear_rect(Rect{r.row + r.rows - 1, r.col, 1, r.cols}, fill_attr);
}

void Screen::scroll_down(const Rect& r, uint8_t fill_attr) {
  for (int row = r.row + r.rows - 1; row > r.row; --row)
    for (int c = r.col; c < r.col + r.cols; ++c)
      if (row - 1 >= 1 && row <= ROWS && c >= 1 && c <= COLS)
        model_.at(row, c) = model_.at(row - 1, c);
  clear_rect(Rect{r.row, r.col, 1, r.cols}, fill_attr);
}

void Screen::clear_rect(const Rect& r, uint8_t attr) {
  for (int row = r.row; row < r.row + r.rows; ++row)
    put(row, r.col, std::string(std::max(r.cols, 0), ' '), attr);
}

void Screen::set_colour(std::optional<int> foreground, std::optional<int> background) {
  uint8_t a = override_.value_or(0x07);
  if (foreground) {
    int fg = *foreground;
    a = static_cast<uint8_t>((a & 0x70) | (fg & 0x0F) | ((fg & 0x10) ? 0x80 : 0));
  }
  if (background) a = static_cast<uint8_t>((a & 0x8F) | ((*background & 0x07) << 4));
  override_ = a;
}

void Screen::reset_colour() { override_.reset(); }

void Screen::clear_area(int row, int col, int rows, int cols) {
  clear_rect(Rect{row, col, rows, cols}, override_.value_or(0x07));
  edited_ = Area{row, col, cols};
}

void Screen::mark_edited(int row, int col, int width) { edited_ = Area{row, col, width}; }

void Screen::place_cursor(int row, int col) {
  model_.cursor_row = row;
  model_.cursor_col = col;
  model_.cursor_visible = true;
}

void Screen::hide_cursor() { model_.cursor_visible = false; }

void Screen::present() { term_.present(model_); }

void Screen::beep() { term_.beep(); }

// --- keys -----------------------------------------------------------------------------

int Screen::read_key() {
  for (;;) {
    present();
    int k = 0;
    if (!held_.empty()) {
      k = held_.front();
      held_.pop_front();
    } else {
      k = term_.read_key();
    }
    if (k == keys::CTRL_BREAK) {
      stop_window("Ctrl-Break");
      continue;
    }
    key_ = k;
    return k;
  }
}

int Screen::next_key() { return read_key(); }

int Screen::peek_key() { return held_.empty() ? term_.peek_key() : held_.front(); }

void Screen::check_break() {
  std::vector<int> earlier;
  if (!term_.break_pending(earlier)) return;
  // Keys typed before the Ctrl-Break wait for the next ACCEPT, not the stop window.
  held_.insert(held_.end(), earlier.begin(), earlier.end());
  stop_window("Ctrl-Break");
}

int Screen::read_answer(std::initializer_list<int> answers) {
  check_break();
  while (term_.peek_key() != 0) held_.push_back(term_.read_key());
  for (;;) {
    present();
    const int k = term_.read_key();
    if (k == keys::CTRL_BREAK) {
      stop_window("Ctrl-Break");
      continue;
    }
    if (std::find(answers.begin(), answers.end(), k) != answers.end()) {
      key_ = k;
      return k;
    }
    beep();
  }
}

void Screen::clear_hot_keys() { hot_keys_.clear(); }

bool Screen::set_hot_key(int code) { return set_hot_keys(code, code); }

bool Screen::set_hot_keys(int first, int last) {
  if (static_cast<int>(hot_keys_.size()) >= kMaxHotKeys) return false;
  hot_keys_.emplace_back(first, last);
  return true;
}

bool Screen::is_hot_key(int code) const {
  return std::any_of(hot_keys_.begin(), hot_keys_.end(),
                     [code](const auto& r) { return code >= r.first && code <= r.second; });
}

// --- halt and stop --------------------------------------------------------------------

namespace {

// A framed window of centred lines, its title in the top frame row.
WindowDesc message_window(const std::string& title, const std::vector<std::string>& lines,
                          uint8_t attr, uint8_t frame_attr) {
  int width = static_cast<int>(title.size()) + 8;
  for (const auto& l : lines) width = std::max(width, static_cast<int>(l.size()) + 6);
  width = std::min(width, COLS);
  WindowDesc d;
  d.rows = static_cast<int>(lines.size()) + 2;
  d.cols = width;
  d.row = (ROWS - d.rows) / 2 + 1;
  d.col = (COLS - width) / 2 + 1;
  d.attr = attr;
  d.frame_attr = frame_attr;
  std::string heading = " " + title + " ";
  d.texts.push_back(
      Text{1, (width - static_cast<int>(heading.size())) / 2 + 1, heading, frame_attr});
  for (std::size_t i = 0; i < lines.size(); ++i)
    d.texts.push_back(Text{static_cast<int>(i) + 2, 2, centre(lines[i], width - 2), attr});
  return d;
}

}  // namespace

void Screen::stop_window(const std::string& shown) {
  const int key = key_;
  WindowDesc d = message_window("Program Stop",
                                {"", shown, "", "Press Esc to quit program, Enter to continue", ""},
                                0x1F, 0x1E);
  Window w = open(d);
  key_ = key;
  hide_cursor();
  for (;;) {
    present();
    int k = term_.read_key();
    if (k == keys::ESC || k == keys::CTRL_ESC || k == keys::CTRL_Q) throw platform::ProgramExit{0};
    if (k == keys::ENTER || k == keys::CTRL_ENTER) return;
    beep();
  }
}

void Screen::stop(const std::string& message) { stop_window("'" + message + "'"); }

void Screen::halt(const std::string& message, int code, const std::string& code_text,
                  int os_error) {
  char code_line[160], os_line[160];
  std::snprintf(code_line, sizeof code_line, "ERROR CODE:%d %s", code, code_text.c_str());
  std::snprintf(os_line, sizeof os_line, "DOS ERROR :%d %s", os_error,
                os_error ? std::strerror(os_error) : "");
  WindowDesc d = message_window(
      "Program Halt",
      {tm_text(clock_()), message, code_line, os_line, "", "Press any key to continue"}, 0x4F,
      0x4E);
  Window w = open(d);
  hide_cursor();
  present();
  term_.read_key();
  throw platform::ProgramExit{255};
}

// --- fields -----------------------------------------------------------------------------

int Screen::field() const { return windows_.empty() ? 0 : top().completed; }
int Screen::last_field() const {
  return windows_.empty() ? 0 : static_cast<int>(top().desc.fields.size());
}
int Screen::choice() const { return windows_.empty() ? 0 : top().choice; }

void Screen::select(int field_number) { top().next = field_number; }

void Screen::show_fields() {
  WindowState& w = top();
  for (int n = 1; n <= static_cast<int>(w.desc.fields.size()); ++n) {
    load_field(w, n);
    draw_field(w, n, false);
  }
}

void Screen::show_field(int field_number) {
  WindowState& w = top();
  if (field_number < 1 || field_number > static_cast<int>(w.desc.fields.size())) return;
  load_field(w, field_number);
  draw_field(w, field_number, false);
}

void Screen::copy_fields() {
  WindowState& w = top();
  for (int n = 1; n <= static_cast<int>(w.desc.fields.size()); ++n) {
    store_field(w, n);
    draw_field(w, n, false);
  }
}

void Screen::display(int i, std::string_view text) {
  WindowState& w = top();
  if (i < 1 || i > static_cast<int>(w.desc.displays.size())) return;
  const Display& d = w.desc.displays[i - 1];
  put(w.row_of(d.row), w.col_of(d.col), pad(text, d.width), w.display_attrs[i - 1]);
}

// Makes the field's text from its variable.
void Screen::load_field(WindowState& w, int n) {
  const Field& f = w.desc.fields[n - 1];
  FieldState& s = w.fields[n - 1];
  const int width = field_width(f);
  if (f.kind == Field::Kind::Null || f.kind == Field::Kind::Pause) return;
  if (auto* str = std::get_if<StringRef>(&f.var)) {
    s.text = pad(std::string_view(str->data, str->width), width);
    return;
  }
  double v = 0;
  if (auto* i = std::get_if<int16_t*>(&f.var))
    v = **i;
  else if (auto* d = std::get_if<double*>(&f.var))
    v = **d;
  else {
    s.text.resize(width, ' ');
    return;
  }
  if (f.kind == Field::Kind::Entry && is_numeric(f.pic)) {
    s.value = picture::round_to(f.pic, v);
    s.text = detail::render_number(f.pic, s.value);
    s.value_text = s.text;
    s.negative = s.value < 0;
  } else if (f.kind == Field::Kind::Entry) {
    s.text = picture::format(f.pic, v);
    s.value = v;  // a date field keeps its date while its text is not edited
    s.value_text = s.text;
  }
}

// Puts the field's text into its variable (upper case and left-justify
// applied) and makes the text the one the stored value shows.
void Screen::store_field(WindowState& w, int n) {
  const Field& f = w.desc.fields[n - 1];
  FieldState& s = w.fields[n - 1];
  if (f.kind == Field::Kind::Null || f.kind == Field::Kind::Pause) return;
  const int width = field_width(f);
  if (auto* str = std::get_if<StringRef>(&f.var)) {
    std::string t = pad(s.text, width);
    if (f.kind == Field::Kind::Entry) {
      if (f.options.upper)
        for (char& c : t) c = detail::to_upper(c);
      if (f.options.left_justify) {
        std::size_t first = t.find_first_not_of(' ');
        t = pad(first == std::string::npos ? "" : t.substr(first), width);
      }
    }
    s.text = t;
    for (int i = 0; i < str->width; ++i) str->data[i] = i < width ? t[i] : ' ';
    return;
  }
  if (f.kind != Field::Kind::Entry) return;
  double v;
  if (is_numeric(f.pic)) {
    v = s.text == s.value_text && s.negative == (s.value < 0)
            ? s.value
            : detail::parse_edited(f.pic, s.text, s.negative);
  } else if (is_date(f.pic)) {
    v = s.text == s.value_text ? s.value : detail::parse_edited_date(s.text, s.value);
  } else {
    v = picture::parse(f.pic, s.text);
  }
  if (auto* i = std::get_if<int16_t*>(&f.var)) {
    double r = std::clamp(std::round(v), -32768.0, 32767.0);
    **i = static_cast<int16_t>(r);
    v = r;
  } else if (auto* d = std::get_if<double*>(&f.var)) {
    **d = v;
  }
  if (is_numeric(f.pic)) {
    s.value = v;
    s.negative = v < 0;
    s.text = detail::render_number(f.pic, v);
    s.value_text = s.text;
  } else if (is_date(f.pic)) {
    s.value = v;
    s.text = picture::format(f.pic, v);
    s.value_text = s.text;
  }
}

void Screen::draw_field(WindowState& w, int n, bool selected) {
  const Field& f = w.desc.fields[n - 1];
  if (f.kind != Field::Kind::Entry && f.kind != Field::Kind::Choice) return;
  const int width = field_width(f);
  if (width <= 0) return;
  put(w.row_of(f.row), w.col_of(f.col), pad(w.fields[n - 1].text, width),
      selected ? f.selected_attr : f.attr);
}

void Screen::draw_choice(WindowState& w, int n, int index, bool highlighted) {
  const Field& f = w.desc.fields[n - 1];
  const Choice& c = f.choices[index];
  uint8_t a = highlighted ? w.highlight_attr(f, index) : w.choice_attrs[n - 1][index];
  put(w.row_of(c.row), w.col_of(c.col), pad(c.text, c.width), a);
}

void Screen::accept() {
  WindowState& w = top();
  w.choice = 0;
  const int count = static_cast<int>(w.desc.fields.size());
  if (count == 0) {
    w.completed = 0;
    return;
  }
  int n = w.next >= 1 && w.next <= count ? w.next : 1;
  for (;;) {
    const Field& f = w.desc.fields[n - 1];
    Exit exit = Exit::Forward;
    switch (f.kind) {
      case Field::Kind::Null:
        mark_edited(w.row_of(f.row), w.col_of(f.col), 0);
        break;
      case Field::Kind::Pause:
        mark_edited(w.row_of(f.row), w.col_of(f.col), 0);
        hide_cursor();
        next_key();
        break;
      case Field::Kind::Entry:
        exit = edit_entry(w, n);
        break;
      case Field::Kind::Choice:
        exit = edit_choice(w, n);
        break;
    }
    if (exit == Exit::Forward) {
      w.completed = n;
      // After the last field the next ACCEPT starts at that field again (the
      // menus' item list, the forms' delete confirmation).
      w.next = n < count ? n + 1 : n;
      hide_cursor();
      return;
    }
    if (n > 1) --n;
  }
}

Screen::Exit Screen::edit_entry(WindowState& w, int n) {
  const Field& f = w.desc.fields[n - 1];
  FieldState& s = w.fields[n - 1];
  const FieldState arrival = s;
  const int row = w.row_of(f.row), col = w.col_of(f.col), width = field_width(f);
  mark_edited(row, col, width);
  detail::EntryEditor ed(f.pic, f.options, s.text, s.negative);
  const detail::EntryEditor at_arrival = ed;
  auto leave = [&](Exit exit) {
    draw_field(w, n, false);
    return exit;
  };
  for (;;) {
    s.text = ed.text();
    s.negative = ed.negative();
    draw_field(w, n, true);
    place_cursor(row, col + ed.cursor());
    int k = next_key();
    bool complete = is_hot_key(k) || k == keys::ENTER || k == keys::DOWN;
    if (!complete) {
      if (k == keys::UP ||
          (k == keys::ESC && ed.text() == arrival.text && ed.negative() == arrival.negative)) {
        s = arrival;
        return leave(Exit::Back);
      }
      if (k == keys::ESC) {
        ed = at_arrival;
        continue;
      }
      switch (ed.key(k)) {
        case detail::Outcome::Handled:
          continue;
        case detail::Outcome::Complete:
          complete = true;
          break;
        case detail::Outcome::Beep:
        case detail::Outcome::NotMine:
          beep();
          continue;
      }
    }
    s.text = ed.text();
    s.negative = ed.negative();
    store_field(w, n);
    return leave(Exit::Forward);
  }
}

Screen::Exit Screen::edit_choice(WindowState& w, int n) {
  const Field& f = w.desc.fields[n - 1];
  FieldState& s = w.fields[n - 1];
  const int count = static_cast<int>(f.choices.size());
  if (count == 0) return Exit::Forward;
  int h = 0;
  if (auto* str = std::get_if<StringRef>(&f.var)) {
    std::string_view value(str->data, str->width);
    for (int i = 0; i < count; ++i)
      if (pad(f.choices[i].text, str->width) == value) {
        h = i;
        break;
      }
  }
  auto highlight = [&](int i) {
    draw_choice(w, n, h, false);
    h = i;
    draw_choice(w, n, h, true);
    const Choice& c = f.choices[h];
    mark_edited(w.row_of(c.row), w.col_of(c.col), c.width);
  };
  auto leave = [&](Exit exit) {
    draw_choice(w, n, h, false);
    draw_field(w, n, false);
    return exit;
  };
  auto pick = [&] {
    w.choice = h + 1;
    if (auto* str = std::get_if<StringRef>(&f.var)) {
      s.text = pad(f.choices[h].text, str->width);
      std::copy(s.text.begin(), s.text.end(), str->data);
    }
    return leave(Exit::Forward);
  };
  hide_cursor();
  draw_field(w, n, true);
  highlight(h);
  for (;;) {
    int k = next_key();
    if (is_hot_key(k)) return leave(Exit::Forward);
    switch (k) {
      case keys::UP: {
        int j = detail::vertical_neighbour(f.choices, h, -1, f.required);
        if (j < 0) return leave(Exit::Back);
        highlight(j);
        continue;
      }
      case keys::DOWN: {
        int j = detail::vertical_neighbour(f.choices, h, +1, f.required);
        if (j >= 0) {
          highlight(j);
          continue;
        }
        if (f.required) return pick();
        return leave(Exit::Forward);
      }
      case keys::LEFT:
      case keys::RIGHT:
        highlight(detail::horizontal_neighbour(f.choices, h, k == keys::LEFT ? -1 : +1));
        continue;
      case keys::TAB:
        if (h + 1 < count)
          highlight(h + 1);
        else if (f.required)
          highlight(0);
        else
          return leave(Exit::Forward);
        continue;
      case keys::SHIFT_TAB:
        if (h > 0)
          highlight(h - 1);
        else if (f.required)
          highlight(count - 1);
        else
          return leave(Exit::Back);
        continue;
      case keys::HOME:
        highlight(0);
        continue;
      case keys::END:
        highlight(count - 1);
        continue;
      case keys::ENTER:
        return pick();
      case keys::ESC:
        return leave(Exit::Back);
      default:
        break;
    }
    int ch = detail::typed_char(k);
    int j = ch >= 0 ? detail::search_choice(f.choices, h, static_cast<char>(ch)) : -1;
    if (j >= 0)
      highlight(j);
    else
      beep();
  }
}

}  // namespace screen
