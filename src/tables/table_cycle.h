#pragma once
// The table cycle shared by the three browse tables: a window with a table
// area of rows per page rows over one file in one key order, a selection bar,
// the page fill, and the steps of the keys that end the bar. A table adds its
// window, its row display, its update form and (the job cost table) a step
// that runs before each key's step.
//
// Between two keystrokes the file's position is on the record shown in the
// last row in use, or at the edge when the table shows every record.
#include <cstdint>
#include <functional>
#include <vector>

#include "data/app.h"
#include "platform/files/record_file.h"
#include "platform/screen/screen.h"

namespace tables {

class TableCycle;

struct TableDesc {
  screen::WindowDesc window;
  files::RecordFile* file = nullptr;
  int key = 0;  // the key the table shows its file in
  int rows_per_page = 18;
  int first_row = 5;  // window row of table row 1
  int area_col = 2;   // window column and width of the table area; the bar covers it
  int area_cols = 78;
  uint8_t area_attr = 0x70;
  // Writes the record in the buffer into the table row at screen row `row`.
  std::function<void(TableCycle&, int row)> show_row;
  // Calls the update form for RECMODE (1 add, 2 change, 3 delete).
  std::function<void(TableCycle&)> form;
  // When the table opens and whenever the bar is left backwards.
  std::function<void(TableCycle&)> on_restart;
  // Before the bar waits for a key (the locator places its cursor here).
  std::function<void(TableCycle&)> on_wait;
  // Runs first for every key that ends the bar; false skips the key's step.
  std::function<bool(TableCycle&, int key)> before_step;
};

class TableCycle {
 public:
  TableCycle(data::App& app, const TableDesc& desc);
  void run();

  data::App& app;
  screen::Screen& scr;

  // Shared steps, also used by the locator.
  void fill_page();
  // Reads the record under the bar by the number and key it was shown with;
  // false (the page shown again as the file now is, and a beep) when another
  // copy deleted it or changed its key since.
  bool fetch_under_bar();
  void set_remembered(long recno) { remembered_ = recno; }
  const screen::Window& window() const { return window_; }
  int screen_row(int table_row) const { return top_ + table_row - 1; }

 private:
  enum class BarEnd { Key, Backward };
  void run_cycle();
  void form();  // the update form for RECMODE
  BarEnd work_bar(int& key);
  bool shows_record(int row) const { return row >= 1 && row <= rows_in_use_; }
  void draw_bar(int row, bool on);
  void start_pass();
  bool run_step(int key);  // false: the table returns (a selection)
  void call_form(int16_t mode);
  void refill_at_written();
  void blank_rows_below_last();
  // Shows the record in the buffer on table row `row`, and notes which it is.
  void show(int row);
  bool same_key(const std::vector<char>& a) const;
  void refill_page();
  screen::Rect area() const;

  const TableDesc& desc_;
  files::RecordFile& file_;
  screen::Window window_;
  int rpp_;
  int bar_row_ = 1;
  long rows_in_use_ = 0;
  int entry_mode_ = 0;
  long remembered_ = 0;
  // What each table row shows (index 1..rpp): its record's number, 0 for
  // none, and the record as read, for its key.
  struct Shown {
    long recno = 0;
    std::vector<char> record;
  };
  std::vector<Shown> shown_;
  int top_ = 0, left_ = 0;  // screen row of table row 1, screen column of the area
};

void run_table(data::App& app, const TableDesc& desc);

}  // namespace tables
