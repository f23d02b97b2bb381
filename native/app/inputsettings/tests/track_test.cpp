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
#include "app/ui/kit/tests/view_harness.h"

using namespace tavonel;
using namespace tavonel::ui;
using nlohmann::json;

TEST(TrackSection, SummaryTable) {
  struct Case {
    const char* fx;
    const char* status;
    const char* summary;
    bool anything;
  };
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
    const std::string status = c.status ? c.status : "";
    const TrackSummary t = trackSummary(json::parse(c.fx), c.status ? &status : nullptr);
    EXPECT_EQ(t.summary, c.summary);
    EXPECT_EQ(t.anything, c.anything);
    EXPECT_EQ(t.finderUnavailable, c.status != nullptr);
  }
}

TEST(TrackSection, DrawsOnAnyListAndWritesNothingUntouched) {
  mwtest::Harness h({1400, 900});
  AppState app;
  app.addInput({{"kind", "camera"}, {"name", "Cam"}});
  Input& in = app.inputs[0];
  int changes = 0;
  std::vector<std::string> requests;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1400, 900));
    ImGui::Begin("Track", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    PageContext ctx{app};
    ctx.request = [&](const std::string& r) { requests.push_back(r); };
    json& look = in.settings["look"];
    std::string tab = "shapes";
    SourceView picture;
    SecCtx s{ctx, in, in.settings, look, [&] { ++changes; }, tab, picture, 1380, ImGui::GetCursorScreenPos()};
    trackSection(s);
    ImGui::End();
  };
  for (const char* fx : {"null", "5", R"({"regions": 7})", R"({"regions": [1, null, {"auto": true}, {"w": -1}]})"}) {
    SCOPED_TRACE(fx);
    in.settings["fx"] = json::parse(fx);
    const json before = in.settings["fx"];
    h.frames(2, draw);
    EXPECT_TRUE(in.settings["fx"].is_object());
    EXPECT_TRUE(in.settings["fx"]["regions"].is_array());
    if (before.is_object() && before["regions"].is_array()) EXPECT_EQ(in.settings["fx"], before);
  }
  in.settings.erase("fx");
  h.frame(draw);
  EXPECT_EQ(in.settings["fx"], (json{{"regions", json::array()}}));
  EXPECT_EQ(changes, 0) << "the repair is not announced";
  EXPECT_TRUE(requests.empty());
}
