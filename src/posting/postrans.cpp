// POSTRANS, the confirmation before a posting run, and TRANPOST, the posting
// window over the run.
#include <string>

#include "platform/screen/field_loop.h"
#include "platform/screen/screen.h"
#include "posting/posting.h"
#include "procedures/procedures.h"

namespace posting {

using screen::Field;
using screen::Paint;
using screen::Text;
using screen::WindowDesc;

WindowDesc confirmation_window(App& app) {
  WindowDesc w;
  w.rows = 11;
  w.cols = 44;
  w.attr = 0x1E;
  w.frame_attr = 0x13;
  w.dividers = {{4, true}};
  w.texts = {
      Text{2, 15, "POST TRANSACTIONS"},
      Text{5, 7, "This procedure will post and delete"},
      Text{6, 4, "all transactions.   Make sure you have"},
      Text{7, 4, "printed your reports before continuing."},
      Text{9, 7, "Press ENTER to continue or ESC to"},
      Text{10, 4, "cancel..."},
  };
  w.fields = {Field::null(10, 13),
              Field::entry(10, 13, picture::Picture::string(1), screen::bind(app.REPLY), 0x1E, 0x61,
                           {.left_justify = true}),
              Field::null(10, 14)};
  return w;
}

WindowDesc posting_window() {
  WindowDesc w;
  w.rows = 7;
  w.cols = 44;
  w.attr = 0x4E;
  w.frame_attr = 0x40;
  w.paints = {Paint{5, 13, 1, 21, 0xCF}};
  w.texts = {Text{3, 13, "POSTING TRANSACTIONS."}, Text{5, 15, "Please standby..."}};
  w.fields = {Field::null(5, 32), Field::null(5, 32)};
  return w;
}

WindowDesc not_posted_window(long kept) {
  constexpr int kCols = 44;
  WindowDesc w = screen::centred_window(8, kCols);
  w.attr = 0x4E;
  w.frame_attr = 0x40;
  auto line = [](int row, const std::string& text) {
    return Text{row, 2, screen::centre(text, kCols - 2)};
  };
  w.texts = {line(3, "Transactions not posted: " + std::to_string(kept)),
             line(4, "Their job cost records do not exist."), line(6, "Press any key to continue")};
  return w;
}

void tell_not_posted(App& app, long kept) {
  screen::Window window = app.scr.open(not_posted_window(kept));
  app.scr.hide_cursor();
  app.scr.read_key();
}

}  // namespace posting

void POSTRANS(App& app) {
  screen::Screen& scr = app.scr;
  screen::Window window = scr.open(posting::confirmation_window(app));
  scr.hide_cursor();
  scr.show_fields();
  screen::run_field_loop(scr, {[&](int f) {
                           if (f == 1 && scr.key() == keys::ESC) return screen::Step::Return;
                           if (f != 3) return screen::Step::Next;
                           // A delete pending from the caller is dropped, and nothing is posted.
                           if (app.RECMODE == 3) {
                             app.RECMODE = 0;
                             return screen::Step::Return;
                           }
                           app.RECMODE = 2;
                           TRANPOST(app);
                           return screen::Step::Return;
                         }});
}

void TRANPOST(App& app) {
  screen::Screen& scr = app.scr;
  posting::Outcome outcome;
  {
    screen::Window window = scr.open(posting::posting_window());
    scr.hide_cursor();
    scr.show_fields();
    scr.present();  // the run reads no key, so nothing else would show the window
    outcome = posting::post_transactions(app);
  }
  // A run given up stops where it is: the menu waits again, and the count
  // of what was kept would tell only of the part run.
  if (outcome.kept > 0 && !outcome.given_up) posting::tell_not_posted(app, outcome.kept);
}
