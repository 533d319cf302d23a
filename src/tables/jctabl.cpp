// The job cost table: JOBCOST.DAT in COS:COSNDX order on the table cycle,
// with the job cost form for add, change and delete, and the locator that
// moves the table to a job number as it is typed.
#include <cstdint>
#include <limits>
#include <string>

#include "platform/picture/picture.h"
#include "procedures/procedures.h"
#include "tables/table_cycle.h"

namespace {

using screen::Display;
using screen::Paint;
using screen::Text;
using screen::WindowDesc;
using tables::TableCycle;

constexpr uint8_t kWindow = 0x5B, kFrame = 0x5E, kArea = 0x70;
constexpr int kLocatorRow = 2, kLocatorCol = 14, kLocatorWidth = 5;
constexpr int kLocatorDisplay = 1;

WindowDesc jctabl_window() {
  WindowDesc w;
  w.rows = 23;
  w.cols = 66;
  w.attr = kWindow;
  w.frame_attr = kFrame;
  w.dividers = {{4, true}};
  w.paints = {Paint{2, 5, 1, 10, kArea}, Paint{3, 4, 1, 61, kFrame}, Paint{5, 4, 18, 60, kArea}};
  w.texts = {Text{2, 5, "Locator:"}, Text{2, 47, "JOB COST RECORDS"},
             Text{3, 5, "JOB   ITM SUB T NAME"}, Text{3, 42, "DESC"}, Text{3, 61, "UN"}};
  w.displays = {Display{kLocatorRow, kLocatorCol, kLocatorWidth, kArea}};
  return w;
}

// One table row: job, item, sub-item, type, name, description, unit.
void show_cost_row(TableCycle& t, int row) {
  static const picture::Picture kThreeDigits = picture::Picture::numeric(3, 0);
  const data::CosRecord& c = t.app.COS;
  const screen::Window& w = t.window();
  auto put = [&](int col, std::string_view text) {
    t.scr.write(row, w.screen_col(col), text, kArea);
  };
  put(5, c.JOBNO.view());
  put(11, picture::format(kThreeDigits, c.ITEM));
  put(15, picture::format(kThreeDigits, c.SUB));
  put(19, c.TYPE.view());
  put(21, c.NAME.view());
  put(42, c.DESCR.view());
  put(61, c.UNIT.view());
}

bool is_locator_char(int key) { return key >= 32 && key <= 254; }

// The locator: the first characters of a job number, typed while the bar
// waits. Each character (or Backspace) moves the table to the first job cost
// record of that job number or after it; any other key empties it first.
class Locator {
 public:
  // When the table opens and whenever the bar is left backwards. The text
  // shown stays until the next character replaces it.
  void restart(TableCycle& t) {
    count_ = 0;
    place_cursor(t);
  }

  void place_cursor(TableCycle& t) {
    const screen::Window& w = t.window();
    t.scr.place_cursor(w.screen_row(kLocatorRow), w.screen_col(kLocatorCol + count_));
  }

  // Runs for every key that ends the bar; false skips the key's own step.
  bool before_step(TableCycle& t, int key) {
    take(key);
    t.scr.display(kLocatorDisplay, text_);
    place_cursor(t);
    data::CosRecord& c = t.app.COS;
    c.JOBNO = text_;
    // While more typing is waiting, neither the search nor the key's own step
    // runs: fast typing is searched once, after its last key.
    const int waiting = t.scr.peek_key();
    if (is_locator_char(waiting) || waiting == keys::BACKSPACE) return false;
    if (count_ > 0) search(t);
    return true;
  }

 private:
  void take(int key) {
    if (is_locator_char(key)) {
      if (count_ < kLocatorWidth) {
        text_ = text_.substr(0, count_) + static_cast<char>(key);
        ++count_;
      }
    } else if (key == keys::BACKSPACE) {
      if (count_ > 0) text_ = text_.substr(0, --count_);
    } else {
      count_ = 0;
      text_.clear();
    }
    text_.resize(kLocatorWidth, ' ');
  }

  // The page starts at the first record at or after the typed job number (or
  // is the last page), with the bar on it. The search starts below every
  // item, sub-item and type of that job, so that it lands on the job's first
  // record whatever record the buffer held last.
  void search(TableCycle& t) {
    files::RecordFile& file = t.app.JOBCOST;
    data::set_at_first_cost_of_job(file, t.app.COS);
    if (file.eof())
      file.previous();
    else
      file.next();
    t.set_remembered(file.pointer());
    file.skip(-1);
    t.fill_page();
  }

  std::string text_ = std::string(kLocatorWidth, ' ');
  int count_ = 0;
};

}  // namespace

void JCTABL(App& app) {
  Locator locator;
  tables::TableDesc desc;
  desc.window = jctabl_window();
  desc.file = &app.JOBCOST;
  desc.key = data::COSNDX;
  desc.rows_per_page = 18;
  desc.first_row = 5;
  desc.area_col = 4;
  desc.area_cols = 60;
  desc.area_attr = kArea;
  desc.show_row = show_cost_row;
  desc.form = [](TableCycle& t) { UPDJCOS(t.app); };
  desc.on_restart = [&locator](TableCycle& t) { locator.restart(t); };
  desc.on_wait = [&locator](TableCycle& t) { locator.place_cursor(t); };
  desc.before_step = [&locator](TableCycle& t, int key) { return locator.before_step(t, key); };
  tables::run_table(app, desc);
}
