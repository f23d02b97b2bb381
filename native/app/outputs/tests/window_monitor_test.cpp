// The monitor of a real window on a private virtual display: Escape looks for the outputs that cover
// the screen the operator works on through it.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>
#include <string>

#include "app/outputs/screen_outputs.h"
#include "app/ui/kit/tests/virtual_display.h"

namespace {

using tavonel::platform::Rect;

TEST(WindowMonitor, AWindowOnTheVirtualScreenGetsTheWholeScreen) {
  Rect rect{7, 7, 7, 7};
  EXPECT_FALSE(tavonel::windowMonitorRect(nullptr, rect));
  EXPECT_EQ(rect.x, 7) << "no window leaves the rectangle alone";

  kittest::VirtualDisplay display;
  std::string why;
  if (!display.start(&why, "1600x900x24")) GTEST_SKIP() << why;
  ::setenv("DISPLAY", display.name.c_str(), 1);
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("Monitor", 900, 500, 320, 200, SDL_WINDOW_SHOWN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SDL_PumpEvents();

  ASSERT_TRUE(tavonel::windowMonitorRect(window, rect));
  EXPECT_EQ(rect.x, 0);
  EXPECT_EQ(rect.y, 0);
  EXPECT_EQ(rect.width, 1600);
  EXPECT_EQ(rect.height, 900);
  // A full-screen output on that screen lies on it; one centred on its right edge does not.
  EXPECT_TRUE(tavonel::platform::displayCentreInRect({0, 0, 1600, 900}, rect));
  EXPECT_FALSE(tavonel::platform::displayCentreInRect({800, 0, 1600, 900}, rect));

  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace
