// The job names table: JOBNAMES.DAT in NAM:NAMKY order on the table cycle,
// with the job name form for add, change and delete. Called with RECMODE 4
// it is the job lookup: it opens at the job number in the record buffer and
// Enter hands the job under the bar back to the caller.
#include <cstdint>
#include <string_view>

#include "procedures/procedures.h"
#include "tables/table_cycle.h"

namespace {

using screen::Paint;
using screen::Text;
using screen::WindowDesc;
using tables::TableCycle;

constexpr uint8_t kWindow = 0x2B, kFrame = 0x36, kBand = 0x3E, kArea = 0x70;
constexpr int kRowsPerPage = 17, kFirstRow = 4, kAreaCol = 3, kAreaCols = 52;

WindowDesc namtabl_window() {
  WindowDesc w;
  w.rows = 21;
  w.cols = 56;
  w.attr = kWindow;
  w.frame_attr = kFrame;
  w.dividers = {{3, true}};
  w.paints = {Paint{2, 2, 1, 54, kFrame}, Paint{2, 21, 1, 14, kBand},
              Paint{kFirstRow, 2, kRowsPerPage, 1, kFrame},
              Paint{kFirstRow, 55, kRowsPerPage, 1, kFrame},
              Paint{kFirstRow, kAreaCol, kRowsPerPage, kAreaCols, kArea}};
  w.texts = {Text{2, 24, "JOB NAMES"}};
  return w;
}

// One table row: job number, name, owner.
void show_job_row(TableCycle& t, int row) {
  const data::NamRecord& n = t.app.NAM;
  const screen::Window& w = t.window();
  auto put = [&](int col, std::string_view text) {
    t.scr.write(row, w.screen_col(col), text, kArea);
  };
  put(3, n.JOBNO.view());
  put(9, n.NAME.view());
  put(30, n.OWNER.view());
}

}  // namespace

void NAMTABL(App& app) {
  tables::TableDesc desc;
  desc.window = namtabl_window();
  desc.file = &app.JOBNAMES;
  desc.key = data::NAMKY;
  desc.rows_per_page = kRowsPerPage;
  desc.first_row = kFirstRow;
  desc.area_col = kAreaCol;
  desc.area_cols = kAreaCols;
  desc.area_attr = kArea;
  desc.show_row = show_job_row;
  desc.form = [](TableCycle& t) { UPDNAMES(t.app); };
  tables::run_table(app, desc);
}
