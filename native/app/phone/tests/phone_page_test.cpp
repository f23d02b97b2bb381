/*
 * Runs the phone preview page in a headless window and checks what it writes, reports and draws.
 * Each test builds a PhoneRig, sets its settings or portrait texture, then draws frames and clicks
 * targets by the names the page reported. The rig's callbacks record requests and setting changes
 * in lists, which the tests compare with what the operator's action should cause. A frame must
 * come before the first click, because the click positions come from the rectangles the page
 * reported while drawing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/pages/page_host.h"
#include "app/pages/tests/page_window.h"
#include "app/pages/tours.h"
#include "app/phone/phone_page.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"

namespace {

using nlohmann::json;
using namespace tavonel::phone;

struct PhoneRig {
  mwtest::Harness h{ImVec2(420, 860)};
  tavonel::AppState app;
  // A fixed seed makes the sample comments the same on each run.
  SampleOverlayState overlay{5};
  json settings = json::object();
  json unsaved = json::object();  // the page's choices without a settings document
  bool withSettings = true;
  uint64_t portrait = 0;  // the portrait monitor's texture; 0: the output is off
  std::vector<std::string> requests, changes;
  std::string title;

  // Both frame and click run this one function, so a click meets the same page as a plain frame.
  // It captures this, so a copied rig would still draw into the original.
  std::function<void()> body = [this] {
    tavonel::ui::pagetest::beginPageWindow("phone");
    tavonel::ui::PageContext ctx{app};
    ctx.width = ImGui::GetIO().DisplaySize.x;
    ctx.height = ImGui::GetIO().DisplaySize.y;
    ctx.settings = withSettings ? &settings : nullptr;
    ctx.request = [this](const std::string& r) { requests.push_back(r); };
    ctx.settingsChanged = [this](const std::string& c) { changes.push_back(c); };
    // Gives an empty view for another name, or while portrait is 0, which is how a test turns the
    // output off.
    ctx.sourceView = [this](const std::string& name) {
      tavonel::ui::SourceView v;
      if (name == "@portrait" && portrait) {
        v.texture = portrait;
        v.width = 1080;
        v.height = 1920;
      }
      return v;
    };
    drawPhonePreview(overlay, unsaved, ctx);
    title = ctx.title;
    ImGui::End();
  };
  void frame() { h.frame(body); }
  tavonel::ui::TourRect rect(const std::string& name) {
    const auto r = tavonel::ui::reportedTourTarget("phone", name);
    EXPECT_TRUE(r.has_value()) << name;
    // A missing target fails the test but doesn't stop it; the rectangle returned lies outside the
    // window, so a click on it hits nothing.
    return r.value_or(tavonel::ui::TourRect{-100, -100, -100, -100});
  }
  void click(const std::string& name) {
    const auto r = rect(name);
    h.click(ImVec2((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2), body);
  }
  void clickTile(int index) {
    // 33 is half a tile and 74 is a tile plus its gap, so index 1 is clicked 107 from the left.
    const auto r = rect("tiles");
    // Tiles are 66 units wide and 8 apart, from the child's left.
    h.click(ImVec2(r.x0 + 33 + 74 * index, r.y0 + 30), body);
  }
  bool pictureDrawn() {
    for (const mwtest::DrawnPicture& p : mwtest::drawnPictures())
      if (p.texture == reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(portrait))) return true;
    return false;
  }
  size_t vertices() { return mwtest::drawnVertices().size(); }
};

TEST(PhonePreview, ChipsAndTilesWriteTheirKeysOnlyOnChange) {
  PhoneRig r;
  r.portrait = 77;
  r.frame();
  EXPECT_EQ(r.title, "Phone preview \xe2\x80\x94 Tavonel");
  // Reading a missing key here would create null, which isn't equal to an empty object, so this
  // shows that the page made the object but put no defaults in it.
  EXPECT_EQ(r.settings["phonePreview"], json::object());
  EXPECT_TRUE(r.changes.empty());
  const size_t withOverlay = r.vertices();

  r.clickTile(0);  // the platform already shown
  EXPECT_TRUE(r.changes.empty());
  EXPECT_FALSE(r.settings["phonePreview"].contains("platform"));
  r.clickTile(1);
  EXPECT_EQ(r.settings["phonePreview"]["platform"], "shorts");
  EXPECT_EQ(r.changes, std::vector<std::string>{"phonePreview"});

  r.click("theme");
  EXPECT_EQ(r.settings["phonePreview"]["theme"], "light");
  r.click("theme");
  EXPECT_EQ(r.settings["phonePreview"]["theme"], "dark");

  // Puts the first platform back so that the vertex counts compare like with like. This direct
  // write isn't reported, so the four changes are one platform, two themes and one overlay.
  r.settings["phonePreview"]["platform"] = "tiktok";
  r.click("overlay");
  EXPECT_EQ(r.settings["phonePreview"]["overlay"], false);
  EXPECT_EQ(r.changes.size(), 4u);
  r.frame();
  // The picture stays; the overlay is gone.
  EXPECT_TRUE(r.pictureDrawn());
  EXPECT_LT(r.vertices(), withOverlay);
}

TEST(PhonePreview, TheOffStateAsksForThePortraitSettings) {
  PhoneRig r;
  r.frame();
  EXPECT_FALSE(r.pictureDrawn());
  // Five comments come from filling the list for a new platform, and a sixth from the comment
  // timer, which is due at once.
  const size_t comments = r.overlay.comments.size();
  r.click("openportrait");
  EXPECT_EQ(r.requests, std::vector<std::string>{"settings:portrait"});
  // The sample keeps going while nothing is shown.
  EXPECT_EQ(comments, 6u);
}

TEST(PhonePreview, WrongTypesReadAsDefaultsAndStayUntilChanged) {
  // A text in place of the object, wrong member types, an unknown platform with a null, and
  // settings that aren't an object at all.
  const json cases[] = {json{{"phonePreview", "x"}},
                        json{{"phonePreview", {{"platform", 5}, {"overlay", "yes"}, {"theme", 3}}}},
                        json{{"phonePreview", {{"platform", "myspace"}, {"overlay", nullptr}}}}, json(4)};
  for (const json& settings : cases) {
    PhoneRig r;
    r.portrait = 9;
    r.settings = settings;
    EXPECT_NO_THROW(r.frame()) << settings;
    // Looking up a key in a number throws, so the last case also needs the page to have replaced
    // the 4 with an object.
    const PhoneChoices c = readPhoneChoices(r.settings["phonePreview"]);
    EXPECT_EQ(c.shown, "tiktok");
    EXPECT_TRUE(c.overlay);
    EXPECT_FALSE(c.light);
    EXPECT_TRUE(r.changes.empty());
    if (settings.is_object() && settings["phonePreview"].is_object()) {
      EXPECT_EQ(r.settings["phonePreview"], settings["phonePreview"]);  // nothing rewritten
    }
    EXPECT_EQ(r.overlay.madeFor, "tiktok");
  }
  // Without a settings document the choices are shown but nothing is reported.
  PhoneRig r;
  r.withSettings = false;
  r.frame();
  r.click("overlay");
  EXPECT_TRUE(r.changes.empty());
  EXPECT_FALSE(readPhoneChoices(r.unsaved["phonePreview"]).overlay);  // the page shows the choice made
  EXPECT_EQ(r.settings, json::object());
}

TEST(PhonePreview, TheScreenFollowsTheNarrowerSide) {
  struct Case {
    float width, areaHeight, height;
  };
  // 46 units go to the surroundings on each axis. The first case gives 254 * 16 / 9, about 451.6,
  // well under the 954 the height would allow; the third would come to 44 without the floor.
  const Case cases[] = {{300, 1000, (300 - 46) * 16.f / 9.f},  // tall and narrow: the width decides
                        {1000, 500, 500 - 46},                 // short and wide: the height decides
                        {80, 90, 100}};                        // never below 100 units
  for (const Case& c : cases) EXPECT_FLOAT_EQ(phoneScreenHeight(c.width, c.areaHeight, 1), c.height) << c.width;
  // At scale 2 the 46 units become 92 pixels.
  EXPECT_FLOAT_EQ(phoneScreenHeight(2000, 300, 2), 300 - 92);

  PhoneRig r;
  r.frame();
  const auto s = r.rect("screen");
  EXPECT_NEAR((s.x1 - s.x0) / (s.y1 - s.y0), 9.f / 16.f, 0.01f);
  // Half of the rig's window width of 420: the screen is centred.
  EXPECT_NEAR((s.x0 + s.x1) / 2, 210, 1);
}

}  // namespace
