#pragma once
// The fixture of the tests of a bar or panel of the switcher view drawn alone: the view at P, W by H,
// in the switcher's window over a headless harness of the given display size.
#include <gtest/gtest.h>

#include <functional>

#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"

namespace viewtest {

class PlacedView : public ::testing::Test {
 protected:
  PlacedView(ImVec2 display, ImVec2 at, float width, float height) : h(display), P(at), W(width), H(height) {}
  virtual void draw() = 0;
  std::function<void()> body() {
    return [this] { mwtest::inWindow("Switcher", [&] { draw(); }); };
  }

  mwtest::Harness h;
  tavonel::AppState st;
  ImVec2 P;
  float W, H;
};

}  // namespace viewtest
