// The title window, shown once over the main menu until Enter.
#include <array>
#include <string>
#include <vector>

#include "platform/screen/screen.h"
#include "shell/procedures.h"

namespace {

// The program's name in block letters, 6 dots high, drawn in 3 text rows of
// half blocks (upper half, lower half, full block).
constexpr std::array<const char*, 6> BANNER_DOTS = {
    "#####  ###  #   # ####   ### ", "  #   #   # #   # #   # #   #",
    "  #   #   # #   # #   # #   #", "  #   ##### #   # ####  #   #",
    "  #   #   #  # #  #  #  #   #", "  #   #   #   #   #   #  ### ",
};

std::vector<std::string> banner_rows() {
  std::vector<std::string> rows;
  for (int r = 0; r < 6; r += 2) {
    std::string line;
    for (const char *upper = BANNER_DOTS[r], *lower = BANNER_DOTS[r + 1]; *upper;
         ++upper, ++lower) {
      bool top = *upper == '#', bottom = *lower == '#';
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
  const int banner_col = (78 - static_cast<int>(banner[0].size())) / 2 + 1;
  for (int i = 0; i < 3; ++i) w.texts.push_back({3 + i, banner_col, banner[i]});
  w.texts.push_back({6, 33, "JOB COST PROGRAM"});
  w.texts.push_back({8, 36, "Version 1.2"});
  w.texts.push_back({21, 27, "Press ENTER to continue..."});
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
  for (;;) {
    scr.clear_hot_keys();
    scr.set_hot_key(keys::CTRL_ENTER);
    scr.set_hot_key(keys::CTRL_ESC);
    scr.accept();
    if (scr.key() == keys::CTRL_ESC) return;
    int first = scr.field();
    int last = first;
    if (scr.key() == keys::CTRL_ENTER) {
      scr.copy_fields();
      last = scr.last_field();
    }
    for (int f = first; f <= last; ++f) {
      if (f == 1 && scr.key() == keys::ESC) return;
      if (f == 3) {
        app.RECMODE = 0;
        return;
      }
    }
  }
}
