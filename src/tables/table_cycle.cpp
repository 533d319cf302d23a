#include "tables/table_cycle.h"

#include <algorithm>

namespace tables {

namespace {

// Exchanges the three-bit text and background colours and keeps the top bit; the text's bright bit
// (0x08) is dropped. The area's 0x70 becomes 0x07.
uint8_t swapped(uint8_t attr) {
  return static_cast<uint8_t>((attr & 0x80) | ((attr & 0x07) << 4) | ((attr >> 4) & 0x07));
}

bool ends_bar(int key) {
  switch (key) {
    case keys::ENTER:
    case keys::BACKSPACE:
    case keys::PGUP:
    case keys::PGDN:
    case keys::INS:
    case keys::DEL:
    case keys::CTRL_PGUP:
    case keys::CTRL_PGDN:
    case keys::CTRL_ENTER:
    case keys::CTRL_ESC:
    case keys::ESC:
      return true;
    default:
      return key >= 32 && key <= 255;
  }
}

// While it lives, a read of the table whose wait for a busy file the user
// gave up throws files::ReadGivenUp; `on` false suspends that for a form the
// table calls, whose own reads halt as before.
class ReadsGiveUp {
 public:
  ReadsGiveUp(files::FileSystem& fs, bool on) : fs_(fs), was_(fs.set_reads_give_up(on)) {}
  ~ReadsGiveUp() { fs_.set_reads_give_up(was_); }
  ReadsGiveUp(const ReadsGiveUp&) = delete;
  ReadsGiveUp& operator=(const ReadsGiveUp&) = delete;

 private:
  files::FileSystem& fs_;
  bool was_;
};

}  // namespace

// Keeps a reference to the description, which must outlive the cycle and name a file. The row
// notes get one extra element so that table rows count from 1.
TableCycle::TableCycle(data::App& a, const TableDesc& desc)
    : app(a),
      scr(a.scr),
      desc_(desc),
      file_(*desc.file),
      rpp_(desc.rows_per_page),
      shown_(static_cast<std::size_t>(desc.rows_per_page) + 1) {}

screen::Rect TableCycle::area() const { return {top_, left_, rpp_, desc_.area_cols}; }

// A wait for a file another program holds, given up with Esc, ends the table
// as a failed write ends a form's write: the Program Stop window tells the
// error, and the table returns to where it was called from as if left with
// Esc (RECMODE the entry mode: no selection).
void TableCycle::run() {
  const ReadsGiveUp reads_give_up(app.fs, true);
  try {
    run_cycle();
  } catch (const files::ReadGivenUp&) {
    app.RECMODE = static_cast<int16_t>(entry_mode_);
    scr.stop(app.fs.error_text());
  }
}

void TableCycle::form() {
  const ReadsGiveUp form_reads_halt(app.fs, false);
  desc_.form(*this);
}

void TableCycle::run_cycle() {
  entry_mode_ = app.RECMODE;  // before any read
  window_ = scr.open(desc_.window);
  scr.hide_cursor();
  bar_row_ = 1;
  top_ = window_.screen_row(desc_.first_row);
  left_ = window_.screen_col(desc_.area_col);
  if (desc_.on_restart) desc_.on_restart(*this);

  if (entry_mode_ == 4) {
    file_.set_value(desc_.key);
    file_.next();
    remembered_ = file_.pointer();
    file_.skip(-1);
    fill_page();
    file_.get_record(remembered_);  // number 0 fails quietly: the buffer stays blank
  } else {
    file_.set(desc_.key);
    fill_page();
  }

  for (;;) {
    rows_in_use_ = std::min<long>(file_.records(), rpp_);
    app.RECMODE = static_cast<int16_t>(entry_mode_);
    remembered_ = 0;
    if (file_.records() == 0) {
      file_.blank();
      app.RECMODE = 1;
      form();
      if (file_.records() == 0) return;
      // The first record was added: the table goes on in the mode it was called in.
      app.RECMODE = static_cast<int16_t>(entry_mode_);
      file_.set(desc_.key);
      fill_page();
      bar_row_ = 1;
      rows_in_use_ = 1;
    }
    scr.clear_hot_keys();
    scr.set_hot_key(keys::CTRL_ESC);
    scr.set_hot_key(keys::CTRL_ENTER);
    int key = 0;
    if (work_bar(key) == BarEnd::Backward) {
      if (desc_.on_restart) desc_.on_restart(*this);
      continue;
    }
    if (key == keys::CTRL_ESC || key == keys::ESC) return;
    if (desc_.before_step && !desc_.before_step(*this, key)) continue;
    if (!run_step(key)) return;
  }
}

// Expects the position just before the page's first record. If the page would reach or pass the
// last record, it is replaced by the last full page: with 20 records, 18 rows and the position
// after record 5, the move of 17 hits the end and records 3 to 20 are shown.
void TableCycle::fill_page() {
  file_.skip(rpp_ - 1);
  if (file_.eof()) {
    file_.set(desc_.key);
    file_.skip(-rpp_);
  } else {
    file_.skip(-(rpp_ - 1));
  }
  // Without a match on the page, the bar row stays as it was.
  int noted = bar_row_;
  int row = 1;
  for (; row <= rpp_; ++row) {
    if (file_.eof()) break;
    file_.next();
    show(row);
    if (remembered_ != 0 && file_.pointer() == remembered_) noted = row;
  }
  for (; row <= rpp_; ++row) shown_[row] = Shown{};
  bar_row_ = noted;
  file_.blank();
  blank_rows_below_last();
}

void TableCycle::blank_rows_below_last() {
  const long count = file_.records();
  if (count >= rpp_) return;
  // With 3 records and 18 rows, clearing starts at row 4 and covers 15 rows.
  const int first_blank = static_cast<int>(count) + 1;
  scr.clear_rect({screen_row(first_blank), left_, rpp_ - first_blank + 1, desc_.area_cols},
                 desc_.area_attr);
}

// The record must just have been read: both its number and its bytes are noted from the current
// position and buffer.
void TableCycle::show(int row) {
  desc_.show_row(*this, screen_row(row));
  const char* record = static_cast<const char*>(file_.buffer());
  shown_[row] = {file_.pointer(), std::vector<char>(record, record + file_.def().record_length)};
}

// Compares only the bytes of the key's fields, so a change elsewhere in the record passes and the
// form gets the newer data. The noted record must not be empty.
bool TableCycle::same_key(const std::vector<char>& a) const {
  const files::FileDef& def = file_.def();
  const char* now = static_cast<const char*>(file_.buffer());
  for (int component : def.keys[desc_.key].components) {
    const files::FieldDef& f = def.fields[component];
    if (!std::equal(a.begin() + f.offset, a.begin() + f.offset + f.width, now + f.offset))
      return false;
  }
  return true;
}

// Another copy deleted or changed what the page shows: the page is read
// again from its first record's key, the bar on the same record when it is
// still there.
void TableCycle::refill_page() {
  remembered_ = shown_[bar_row_].recno;
  const std::vector<char>& first = shown_[1].record;
  if (first.empty()) {
    file_.set(desc_.key);
  } else {
    // The whole noted record goes back into the buffer because set_value takes the key from there.
    std::copy(first.begin(), first.end(), static_cast<char*>(file_.buffer()));
    file_.set_value(desc_.key);
    file_.skip(-1);
  }
  fill_page();
  remembered_ = 0;
}

// The position stays at the page's last row: GET leaves it where it is.
bool TableCycle::fetch_under_bar() {
  const Shown& under = shown_[bar_row_];
  if (under.recno != 0) {
    file_.get_record(under.recno);
    if (app.fs.error_code() == 0 && same_key(under.record)) return true;
  }
  refill_page();
  scr.beep();
  return false;
}

void TableCycle::draw_bar(int row, bool on) {
  scr.set_attr(screen_row(row), left_, desc_.area_cols,
               on ? swapped(desc_.area_attr) : desc_.area_attr);
  if (on) scr.mark_edited(screen_row(row), left_, desc_.area_cols);
}

// Moves a local row and stores it in bar_row_ only when a key ends the bar. Up on row 1 is handed
// on to scroll the table, while Left and Shift-Tab there report Backward.
TableCycle::BarEnd TableCycle::work_bar(int& key) {
  int row = shows_record(bar_row_) ? bar_row_ : 1;
  for (;;) {
    draw_bar(row, true);
    if (desc_.on_wait)
      desc_.on_wait(*this);
    else
      scr.hide_cursor();
    key = scr.read_key();
    draw_bar(row, false);
    switch (key) {
      case keys::UP:
      case keys::LEFT:
      case keys::SHIFT_TAB:
        if (row > 1) {
          --row;
        } else if (key == keys::UP) {
          bar_row_ = row;
          return BarEnd::Key;
        } else {
          return BarEnd::Backward;  // the bar row keeps the row it had
        }
        break;
      case keys::DOWN:
      case keys::RIGHT:
      case keys::TAB:
        // Runs over rows that show nothing; on the last row the key ends the bar.
        do {
          // With 3 records in 18 rows, Down from row 3 runs on to row 18 and ends the bar there.
          // As that row shows no record, the next wait starts at row 1.
          if (row == rpp_) {
            bar_row_ = row;
            return BarEnd::Key;
          }
          ++row;
        } while (!shows_record(row));
        break;
      case keys::HOME:
        row = 1;
        break;
      case keys::END:
        row = static_cast<int>(std::max<long>(rows_in_use_, 1));
        break;
      default:
        if (ends_bar(key)) {
          bar_row_ = row;
          return BarEnd::Key;
        }
        scr.beep();
        break;
    }
  }
}

void TableCycle::refill_at_written() {
  // The number is taken before set_value moves the position. It finds the written record even
  // among others with the same key.
  remembered_ = file_.pointer();
  file_.set_value(desc_.key);
  file_.skip(-1);
  fill_page();
}

// The update form for `mode`. Written (RECMODE 0), the page is filled at the
// written record; left unwritten, however it was left, the page is read
// again as the file is now, so that it shows what other copies wrote
// meanwhile. The record buffer keeps what the abandoned form left in it: a
// lookup left next hands that to its caller.
void TableCycle::call_form(int16_t mode) {
  app.RECMODE = mode;
  form();
  if (app.RECMODE != 0) {
    char* buffer = static_cast<char*>(file_.buffer());
    const std::vector<char> left(buffer, buffer + file_.def().record_length);
    refill_page();
    std::copy(left.begin(), left.end(), buffer);
  } else if (mode == 3) {
    file_.skip(-bar_row_);
    fill_page();
  } else {
    refill_at_written();
  }
}

bool TableCycle::run_step(int key) {
  switch (key) {
    case keys::INS:
      file_.blank();
      call_form(1);
      break;
    case keys::ENTER:
    case keys::CTRL_ENTER:
      if (!fetch_under_bar()) break;
      if (entry_mode_ == 4 && key == keys::ENTER) {
        app.RECMODE = 0;
        return false;
      }
      call_form(2);
      break;
    case keys::DEL:
      if (!fetch_under_bar()) break;
      call_form(3);
      break;
    case keys::DOWN:
      if (!file_.eof()) {
        scr.scroll_up(area(), desc_.area_attr);
        std::rotate(shown_.begin() + 1, shown_.begin() + 2, shown_.end());
        file_.next();
        show(bar_row_);
      }
      break;
    case keys::UP:
      file_.skip(-(rpp_ - 1));
      if (!file_.bof()) {
        file_.previous();
        scr.scroll_down(area(), desc_.area_attr);
        std::rotate(shown_.begin() + 1, shown_.end() - 1, shown_.end());
        show(1);
      }
      file_.skip(rpp_ - 1);
      break;
    case keys::PGDN:
      if (file_.eof())
        bar_row_ = static_cast<int>(rows_in_use_);
      else
        fill_page();
      break;
    case keys::CTRL_PGDN:
      bar_row_ = static_cast<int>(rows_in_use_);
      if (!file_.eof()) {
        file_.set(desc_.key);
        file_.skip(-rpp_);
        fill_page();
      }
      break;
    case keys::PGUP:
      file_.skip(-(rpp_ - 1));
      if (file_.bof()) {
        bar_row_ = 1;
        file_.skip(rpp_ - 1);
      } else {
        file_.skip(-(rpp_ + 1));
        fill_page();
      }
      break;
    case keys::CTRL_PGUP:
      file_.set(desc_.key);
      bar_row_ = 1;
      fill_page();
      break;
    default:
      break;
  }
  return true;
}

void run_table(data::App& app, const TableDesc& desc) { TableCycle(app, desc).run(); }

}  // namespace tables
