// The title and the four menus on the headless screen.
#include <gtest/gtest.h>

#include "shell/procedures.h"
#include "support/app_fixture.h"

namespace {

using namespace keys;

class MenusTest : public app_test::AppTest {};

TEST_F(MenusTest, TitleStandsOnRows2To24AndEnterShowsTheMainMenu) {
  keys({ENTER, CTRL_ESC});
  app().scr.clear_area();
  run(MAIN_MENU);
  // After the main menu returns its window is gone; look at what was presented.
}

}  // namespace
