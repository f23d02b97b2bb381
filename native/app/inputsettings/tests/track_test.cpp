// The Track section: its counts and summary worked out from the input's shapes, and the section drawn
// on an input without shapes, with a bad list, and asking the feed editor for its Shapes tab.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/inputsettings/sections.h"
#include "app/pages/page_host.h"
#include "app/session/app_state.h"
#include "app/services/input_controls/input_controls.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/tests/view_harness.h"
#include "app/ui/kit/units.h"

using namespace tavonel;
using namespace tavonel::ui;
using namespace tavonel::input_controls;
using nlohmann::json;

TEST(TrackSection, SummaryTable) {
  struct Case {
    const char* fx;
    const char* status;
    const char* summary;
    bool anything;
  };
  // An entry with auto true counts as a found face, any other object as a shape of your own. The
  // pixelate row's five regions thus give 2 faces and 3 own shapes, one of them following; 3, "x"
  // and null in a later row count as nothing. Texts are compared whole, down to the space after
  // the face count.
  const std::vector<Case> cases{
      {"null", nullptr, "Pick a way on the right or below.", false},
      {R"({"regions": []})", nullptr, "Pick a way on the right or below.", false},
      {R"({"autoFaces": "blur", "regions": []})", nullptr, "Blurring every face (0 now). ", true},
      {R"({"autoFaces": "pixelate", "regions": [{"auto": true}, {"auto": true}, {}, {"track": true}, {"type": "solid"}]})",
       nullptr, "Pixelating every face (2 now). 3 shapes of your own, 1 following.", true},
      {R"({"autoFaces": "other", "regions": [{"auto": true}]})", nullptr, "Covering every face (1 now). ", true},
      {R"({"regions": [{"type": "blur"}, 3, "x", null]})", nullptr, "1 shape of your own.", true},
      {R"({"regions": [{"track": true}]})", "The face finder is not available on this PC.",
       "1 shape of your own, 1 following.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fx);
    // Holds the text while trackSummary reads it through a pointer; a row without a status passes
    // null, not an empty text.
    const std::string status = c.status ? c.status : "";
    const TrackSummary t = trackSummary(json::parse(c.fx), c.status ? &status : nullptr);
    EXPECT_EQ(t.summary, c.summary);
    EXPECT_EQ(t.anything, c.anything);
    EXPECT_EQ(t.finderUnavailable, c.status != nullptr);
  }
}

namespace {

// The section over one camera input, on its Shapes tab: its setup changes are counted and its
// requests kept.
struct TrackRig {
  AppState app;
  // Bound to what app.addInput returns, so app has to be declared before it: members are
  // initialised in declaration order.
  Input& in;
  int changes = 0;
  InputSettingsMemory memory;
  std::vector<std::string> requests;

  TrackRig() : in(*app.addInput({{"kind", "camera"}, {"name", "Cam"}})) {}
  // The section `width` pixels wide from `origin`, in the window being drawn.
  void section(float width, ImVec2 origin) {
    PageContext ctx{app};
    ctx.request = [&](const std::string& r) { requests.push_back(r); };
    // The tab and the picture start afresh on each call, while memory belongs to the rig and lasts
    // from frame to frame.
    std::string tab = "shapes";
    SourceView picture;
    SecCtx s{ctx, in, in.settings, in.settings["look"], [&] { ++changes; }, tab, picture, memory, width, origin};
    trackSection(s);
  }
};

}  // namespace

TEST(TrackSection, DrawsOnAnyListAndWritesNothingUntouched) {
  mwtest::Harness h({1400, 900});
  TrackRig r;
  Input& in = r.in;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1400, 900));
    ImGui::Begin("Track", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    r.section(1380, ImGui::GetCursorScreenPos());
    ImGui::End();
  };
  for (const char* fx : {"null", "5", R"({"regions": 7})", R"({"regions": [1, null, {"auto": true}, {"w": -1}]})"}) {
    SCOPED_TRACE(fx);
    in.settings["fx"] = json::parse(fx);
    // A copy taken before drawing, since the section repairs the list in place.
    const json before = in.settings["fx"];
    h.frames(2, draw);
    EXPECT_TRUE(in.settings["fx"].is_object());
    EXPECT_TRUE(in.settings["fx"]["regions"].is_array());
    // Only the last list already has its array, so it must come through unchanged, odd entries
    // included. A new object row needs a regions key, because indexing a const json does not
    // create one.
    if (before.is_object() && before["regions"].is_array()) { EXPECT_EQ(in.settings["fx"], before); }
  }
  in.settings.erase("fx");
  h.frame(draw);
  // The inner parentheses keep the comma between the braces from splitting the macro's arguments.
  EXPECT_EQ(in.settings["fx"], (json{{"regions", json::array()}}));
  EXPECT_EQ(r.changes, 0) << "the repair is not announced";
  EXPECT_TRUE(r.requests.empty());
}

TEST(TrackSection, ButtonsAddShapesAskForScansAndOpenTheFeedEditor) {
  mwtest::Harness h({1600, 900});
  TrackRig r;
  Input& in = r.in;
  AppState& app = r.app;
  // The four cards in one row exactly 1516 wide: Status 240, the two face cards 300, own shapes 640.
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1600, 900));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("Track", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
    r.section(1516, ImVec2(0, 0));
    ImGui::PopStyleVar();
    ImGui::End();
  };
  h.frame(draw);
  const float titleRow = std::round(1.4f * kit::fontPx(kit::fonts().interSemiBold11)) + 10;
  // With gaps of 12, the second face card starts at 240 + 12 + 300 + 12 = 564 and the own shapes
  // card at 564 + 300 + 12 = 876. The further 12 is the inset inside a card, which leaves 640 - 24
  // = 616 of inner width.
  const float top = 10 + titleRow, own = 876 + 12, faces = 564 + 12;
  const float blur = chipButtonWidth("Blur", true);
  for (int i = 0; i < 3; ++i) h.click(ImVec2(own + blur / 2, top + 14), draw);
  // A reference into the live settings, so the checks after later clicks see what those clicks
  // changed.
  json& fx = in.settings["fx"];
  ASSERT_EQ(fx["regions"].size(), 3u);
  // Shapes added in a row do not land on one spot: the third is at 0.50, the second at 0.46.
  EXPECT_NEAR(fx["regions"][2]["x"].get<double>(), 0.50, 1e-9);
  EXPECT_NEAR(fx["regions"][2]["y"].get<double>(), 0.26, 1e-9);
  EXPECT_EQ(fx["regions"][0]["shape"], "ellipse");
  EXPECT_EQ(fx["enabled"], true);
  EXPECT_EQ(fx["shapesOff"], false);
  EXPECT_EQ(r.changes, 3);

  // The button ends at the card's inner right edge, so half its width back from there is its
  // middle.
  const float place = 38 + kit::units::textWidth(kit::fonts().interSemiBold12, "Place on the picture\xe2\x80\xa6");
  h.click(ImVec2(own + 616 - place / 2, top + 14), draw);
  // Comparing the whole list also shows that the three Blur clicks requested nothing.
  EXPECT_EQ(r.requests, std::vector<std::string>{"feed:id:" + in.id + ":shapes"});

  // The remove chip at the right end of the first row.
  h.click(ImVec2(own + 616 - 36 + 14, top + 36 + 4 + 14), draw);
  EXPECT_EQ(fx["regions"].size(), 2u);
  // The former second shape has moved to the front, so it was the first that went.
  EXPECT_NEAR(fx["regions"][0]["x"].get<double>(), 0.46, 1e-9);

  // The one-shot buttons ask, unless a scan is still looking.
  app.faceScanStatus[in.id] = "Looking for faces\xe2\x80\xa6";
  h.click(ImVec2(faces + blur / 2, top + 14), draw);
  EXPECT_TRUE(app.faceScanRequest.inputId.empty());
  app.faceScanStatus[in.id] = "The face finder is not available on this PC.";
  // A status that reports a failure does not block the button; only a running scan did.
  h.click(ImVec2(faces + blur / 2, top + 14), draw);
  EXPECT_EQ(app.faceScanRequest.inputId, in.id);
  EXPECT_EQ(app.faceScanRequest.kind, "blur");
  EXPECT_EQ(fx["regions"].size(), 2u) << "asking writes nothing";
}
