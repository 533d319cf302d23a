// The transactions table: the pending transactions of JOBTRANS.DAT in
// TRN:TRNDX order on the table cycle. Ins opens the additions form, Enter and
// Del the transaction form. Transactions for the same job cost record share
// one key value and follow each other by record number, so the refill after
// an addition or change starts at the first of them, with the bar on the one
// just written.
#include <cstdint>
#include <string_view>

#include "platform/picture/picture.h"
#include "procedures/procedures.h"
#include "tables/table_cycle.h"

namespace {

using picture::Picture;
using screen::Divider;
using screen::Paint;
using screen::Text;
using screen::WindowDesc;
using tables::TableCycle;

constexpr uint8_t kWindow = 0x1E, kFrame = 0x10, kTitleBand = 0x1B, kArea = 0x70;
constexpr int kRowsPerPage = 18, kFirstRow = 5, kAreaCol = 2, kAreaCols = 78;

WindowDesc trantabl_window() {
  WindowDesc w;
  w.rows = 23;
  w.cols = 80;
  w.attr = kWindow;
  w.frame_attr = kFrame;
  w.dividers = {Divider{4, true}};
  w.paints = {Paint{2, 33, 1, 16, kTitleBand},
              Paint{kFirstRow, kAreaCol, kRowsPerPage, kAreaCols, kArea}};
  w.texts = {Text{2, 35, "TRANSACTIONS"}, Text{3, 2, "JOB   ITM SUB T DESCRIPTION"},
             Text{3, 37, "UN REFERENCE  PCENT   QUANTITY"}, Text{3, 73, "AMOUNT"}};
  return w;
}

// One table row: job cost key, description, unit, reference and the figures.
// The job name is not shown.
void show_transaction_row(TableCycle& t, int row) {
  static const Picture kThreeDigits = Picture::numeric(3, 0);
  static const Picture kFraction = Picture::numeric(1, 3);
  static const Picture kQuantity = Picture::numeric(6, 3, true);
  static const Picture kAmount = Picture::numeric(7, 2, true);
  const data::TrnRecord& r = t.app.TRN;
  const screen::Window& w = t.window();
  auto put = [&](int col, std::string_view text) {
    t.scr.write(row, w.screen_col(col), text, kArea);
  };
  put(2, r.TJOBNO.view());
  put(8, picture::format(kThreeDigits, r.TITEM));
  put(12, picture::format(kThreeDigits, r.TSUB));
  put(16, r.TTYPE.view());
  put(18, r.TDESC.view());
  put(37, r.TUNIT.view());
  put(40, r.TREF.view());
  put(51, picture::format(kFraction, r.TPCNT));
  put(57, picture::format(kQuantity, r.TQTY));
  put(69, picture::format(kAmount, r.TAMT));
}

// Adding goes through the additions form; changing and deleting through the
// transaction form.
void transaction_form(TableCycle& t) {
  if (t.app.RECMODE == 1)
    TRANSADD(t.app);
  else
    UPDTRANS(t.app);
}

}  // namespace

void TRANTABL(App& app) {
  tables::TableDesc desc;
  desc.window = trantabl_window();
  desc.file = &app.JOBTRANS;
  desc.key = data::TRNDX;
  desc.rows_per_page = kRowsPerPage;
  desc.first_row = kFirstRow;
  desc.area_col = kAreaCol;
  desc.area_cols = kAreaCols;
  desc.area_attr = kArea;
  desc.show_row = show_transaction_row;
  desc.form = transaction_form;
  tables::run_table(app, desc);
}
