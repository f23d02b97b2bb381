#pragma once
// The real `tavonel` opened on the add-input page on a private Xvfb, as its screen tests drive it: the
// page's content area found on the screen from the bounds the program saved for it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "app/window/tests/program_screen.h"

namespace tavonel::testing {

class AddInputScreen : public ProgramScreen {
 protected:
  // Starts the program on the page `openWindow` ("add-input:<tab>") and waits for its window: the splash
  // is also a window named Tavonel, and the page is only where its bounds say once the splash has gone.
  void startOn(const std::string& openWindow, std::map<std::string, std::string> env = {}) {
    env.insert({"TAVONEL_OPEN_WINDOW", openWindow});
    ASSERT_TRUE(startProgram({}, env));
    ASSERT_TRUE(waitForLog("splash window closed")) << log();
  }
  // The page's content area on the screen (right of its sidebar, above its footer): left, top, right,
  // bottom; false when the page has not been placed.
  bool contentArea(int area[4]) {
    nlohmann::json b;
    const bool placed = waitUntil([&] {
      std::ifstream in(dir / "data" / "settings.json");
      const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
      if (j.is_discarded() || !j.contains("pageBounds") || !j["pageBounds"].contains("add-input")) return false;
      b = j["pageBounds"]["add-input"];
      return b.is_array() && b.size() == 4;
    });
    int wx = 0, wy = 0;
    if (!placed || !windowOrigin(wx, wy)) return false;
    area[0] = wx + b[0].get<int>() + 228, area[1] = wy + b[1].get<int>() + 30;
    area[2] = wx + b[0].get<int>() + b[2].get<int>() - 12, area[3] = wy + b[1].get<int>() + b[3].get<int>() - 60;
    return true;
  }
};

}  // namespace tavonel::testing
