// The title window, shown once over the main menu until Enter.
#include <array>
#include <string>
#include <vector>

#include "platform/screen/field_loop.h"
#include "platform/screen/screen.h"
#include "procedures/procedures.h"

namespace {

// The program's name in block letters, 6 dots high, drawn in 3 text rows of
// half blocks (upper half, lower half, full block).
constexpr std::array<const char*, 6> BANNER_DOTS = {
    "#####  ###  #   # ####   ### ", "  #   #   # #   # #   # #   #",
    "  #   #   # #   # #   # #   #", "  #   ##### #   # ####  #   #",
    "  #   #   #  # #  #  #  #   #", "  #   #   #   #   #   #  ### ",
};

// Folds each pair of dot rows into one text row. The loop ends with the upper string and reads the
// lower one in step, so both must be equally long; here all six have 29 characters.
std::vector<std::string> banner_rows() {
  std::vector<std::string> rows;
  for (int r = 0; r < 6; r += 2) {
    std::string line;
    for (const char *upper = BANNER_DOTS[r], *lower = BANNER_DOTS[r + 1]; *upper;
         ++upper, ++lower) {
      bool top = *upper == '#', bottom = *lower == '#';
      // In the first column of the first pair only the upper dot is set, which gives 0xDF, the
      // upper half block.
      line += top && bottom ? '\xDB' : top ? '\xDF' : bottom ? '\xDC' : ' ';
    }
    rows.push_back(line);
  }
  return rows;
}

screen::WindowDesc title_window(App& app) {
  screen::WindowDesc w;
  w.rows = 23;
  w.cols = 78;
  w.attr = 0x1E;
  w.frame_attr = 0x10;
  std::vector<std::string> banner = banner_rows();
  // Centres the banner: 29 of 78 columns leave 49, half of that is 24, so it starts in column 25.
  const int banner_col = (78 - static_cast<int>(banner[0].size())) / 2 + 1;
  for (int i = 0; i < 3; ++i) w.texts.push_back({3 + i, banner_col, banner[i]});
  w.texts.push_back({6, 33, "JOB COST PROGRAM"});
  w.texts.push_back({8, 36, "Version 1.2"});
  w.texts.push_back({21, 27, "Press ENTER to continue..."});
  // The entry stands between two null fields, so moving off it either way reaches a field number
  // that TITLE tests.
  w.fields = {screen::Field::null(21, 53),
              screen::Field::entry(21, 53, picture::Picture::string(1), screen::bind(app.REPLY),
                                   0x1E, 0x1E, {.left_justify = true}),
              screen::Field::null(21, 54)};
  return w;
}

}  // namespace

void TITLE(App& app) {
  screen::Screen& scr = app.scr;
  screen::Window window = scr.open(title_window(app));
  scr.hide_cursor();
  scr.show_fields();
  // Field 3 ends the window with RECMODE 0. Esc at field 1 ends it too, but leaves RECMODE as it
  // was.
  screen::run_field_loop(scr, {.field_code = [&](int f) {
                           if (f == 1 && scr.key() == keys::ESC) return screen::Step::Return;
                           if (f == 3) {
                             app.RECMODE = 0;
                             return screen::Step::Return;
                           }
                           return screen::Step::Next;
                         }});
}
