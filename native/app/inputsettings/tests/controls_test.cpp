// The look document's groups, the card layout's widths, what a jog wheel stores for its step, and the
// crop insets that keep at least 16 pixels of picture.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/services/input_controls/input_controls.h"
#include "app/inputsettings/grade.h"
#include "app/inputsettings/look.h"
#include "app/inputsettings/sections.h"
#include "app/inputsettings/window.h"
#include "app/ui/kit/fields.h"
#include "app/ui/kit/tests/view_harness.h"

using namespace tavonel::ui;
using namespace tavonel::input_controls;
using nlohmann::json;

TEST(LookDocument, GroupsAreCompletedByKindAndKeepWhatFits) {
  json look = json::parse(R"({"adj": {"sat": 12.5, "white": "x"}, "key": "on", "cc": {"lift": [5], "mine": 1}})");
  json& adj = lookGroup(look, "adj");
  // The nine keys of the group: the number kept, the text replaced by its default.
  EXPECT_EQ(adj, json({{"r", 0}, {"g", 0}, {"b", 0}, {"sat", 12.5}, {"bright", 0}, {"contrast", 0}, {"black", 0},
                       {"white", 255}, {"alpha", 255}}));
  EXPECT_EQ(lookGroup(look, "key"), lookGroupDefaults("key"));
  json& cc = lookGroup(look, "cc");
  EXPECT_EQ(cc["lift"], json::array({5})) << "only the kind of an array is compared";
  EXPECT_EQ(cc["mine"], 1) << "keys the defaults do not name stay";
  EXPECT_EQ(cc["lmix"], 100);
  EXPECT_EQ(lookGroup(look, "fx"), json::object());
  EXPECT_EQ(lookGroupDefaults("pos").dump(), R"({"crop":[0,0,0,0],"px":0,"py":0,"rot":0,"zoom":1,"zx":1,"zy":1})");
  EXPECT_EQ(lookGroupDefaults("nothing"), json::object());
  json notAnObject = "x";
  EXPECT_EQ(lookGroup(notAnObject, "pos"), lookGroupDefaults("pos"));
}

TEST(CardLayout, RowsWrapAndShareSpareWidthByWeight) {
  std::vector<SectionCard> three(3, SectionCard{"", 280, 1, [](float) {}, false});
  EXPECT_EQ(cardRowWidths(1, 600, three), (std::vector<std::vector<float>>{{294, 294}, {600}}));
  EXPECT_EQ(cardRowWidths(1, 250, three), (std::vector<std::vector<float>>{{250}, {250}, {250}}));
  EXPECT_EQ(cardRowWidths(2, 1200, three), (std::vector<std::vector<float>>{{588, 588}, {1200}}));
  std::vector<SectionCard> fixed{{"", 200, 0, [](float) {}, false}, {"", 200, 1, [](float) {}, false}};
  EXPECT_EQ(cardRowWidths(1, 600, fixed), (std::vector<std::vector<float>>{{200, 388}}));
  fixed[1].weight = 0;
  EXPECT_EQ(cardRowWidths(1, 600, fixed), (std::vector<std::vector<float>>{{200, 200}}));

  mwtest::Harness h({800, 600});
  float bottom = 0;
  h.frame([&] {
    ImGui::Begin("cards");
    bottom = layoutCards(ImVec2(40, 100), 600, {});
    ImGui::End();
  });
  EXPECT_FLOAT_EQ(bottom, 88);
}

TEST(JogWheelValues, StoredByStepAndShownWithItsDecimals) {
  struct Case {
    float value, step;
    json stored;
  };
  for (const Case& c : std::vector<Case>{{2.6f, 1, 3}, {-2.5f, 10, -3}, {0.123f, 0.05f, 0.1}, {0.53f, 0.01f, 0.53}, {1.234f, 0.01f, 1.23}}) {
    json o = json::object();
    storeWheelValue(o, "k", c.value, c.step);
    EXPECT_EQ(o["k"].is_number_integer(), c.step >= 1) << c.value;
    EXPECT_EQ(o["k"].dump(), c.stored.dump()) << c.value;
  }
  EXPECT_EQ(stepDecimals(1), 0);
  EXPECT_EQ(stepDecimals(10), 0);
  EXPECT_EQ(stepDecimals(0.5f), 1);
  EXPECT_EQ(stepDecimals(0.1f), 1);
  EXPECT_EQ(stepDecimals(0.05f), 2);
  EXPECT_EQ(stepDecimals(0.01f), 2);
  EXPECT_EQ(stepDecimals(0.001f), 3);
  EXPECT_EQ(stepDecimals(0.0001f), 3);
}

TEST(CropInsets, KeepSixteenPixelsAndStoreEdgesForRightAndBottom) {
  json crop = json::array({0, 0, 1920 - 1000, 0});
  EXPECT_FLOAT_EQ(cropInset(crop, 1920, 1080, 2), 1000);
  setCropInset(crop, 1920, 1080, 0, 1000);
  EXPECT_EQ(crop[0], 904.0);

  json c720 = "junk";
  setCropInset(c720, 1280, 720, 0, 1000);
  EXPECT_EQ(c720, json::array({1000.0, 0, 0, 0}));
  setCropInset(c720, 1280, 720, 2, 5000);
  EXPECT_EQ(c720[2], 1280.0 - 264);
  setCropInset(c720, 1280, 720, 2, 200);
  EXPECT_EQ(c720[2], 1080.0);
  setCropInset(c720, 1280, 720, 2, 0);
  EXPECT_EQ(c720[2], 0.0) << "no inset is no edge";
  setCropInset(c720, 1280, 720, 1, -20.6);
  EXPECT_EQ(c720[1], 0.0);
  setCropInset(c720, 1280, 720, 3, 99.6);
  EXPECT_EQ(c720[3], 720.0 - 100);

  EXPECT_FLOAT_EQ(cropInset(json::array({0, 0, 0, 0}), 1920, 1080, 2), 0);
  EXPECT_FLOAT_EQ(cropInset(json::array({0, 0, 2500, 0}), 1920, 1080, 2), 0) << "an edge past the width";
  EXPECT_FLOAT_EQ(cropInset(json::array({7, "x", 0, 0}), 1920, 1080, 1), 0);
  EXPECT_FLOAT_EQ(cropInset(json::array({7, 0, 0}), 1920, 1080, 0), 0);
}

TEST(QuarterTurns, SnapThenTurnClockwise) {
  const std::vector<std::pair<double, int>> cases{{0, 90},    {90, 180},  {180, -90}, {-180, -90}, {-90, 0},
                                                  {170, -90}, {45, 180},  {-45, 0},   {44, 90}};
  for (const auto& [from, to] : cases) EXPECT_EQ(nextQuarterTurn(from), to) << from;
}

// A number typed into a scrub field goes to the field: a click that does not drag makes it a text field,
// which holds the keyboard (so no switcher key acts), and Enter stores the value clamped to its range.
TEST(ScrubField, AClickTypesANumberADragScrubsADoubleClickResets) {
  mwtest::Harness h({800, 600});
  json adj = {{"sat", 0}};
  GradeMemory memory;
  auto body = [&] {
    mwtest::inWindow("cc", [&] {
      ImGui::SetCursorScreenPos(ImVec2(40, 100));
      scrubParam(memory, "##sat", "Sat", adj, "sat", -100, 100, 0, nullptr);
    });
  };
  const ImVec2 field(40 + scrubParamWidth("Sat") - 31, 112);
  for (const char* typed : {"-100", "-250"}) {
    h.click(field, body);
    // The key typed right after the click is the field's: it has the keyboard from the click's frame.
    EXPECT_TRUE(tavonel::ui::kit::fieldWantsKeys());
    h.type(typed);
    h.frame(body);
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);
    EXPECT_EQ(adj["sat"], 0) << "nothing is stored before Enter";
    h.key(40);
    h.frames(3, body);  // the frame after Enter still reports the field's last frame
    EXPECT_EQ(adj["sat"], -100) << typed;
    EXPECT_FALSE(ImGui::GetIO().WantTextInput);
  }
  // Escape leaves the value as it was.
  h.click(field, body);
  h.frames(3, body);
  h.type("7");
  h.frame(body);
  h.key(41);
  h.frames(3, body);
  EXPECT_EQ(adj["sat"], -100);
  // A drag scrubs and types nothing; a double-click goes back to the default.
  h.drag(field, ImVec2(field.x + 60, field.y), 6, body);
  h.frames(2, body);
  EXPECT_GT(adj["sat"].get<int>(), -100);
  EXPECT_FALSE(ImGui::GetIO().WantTextInput);
  h.frames(30, body);  // half a second: the drag's press is no first click of a double-click
  h.click(field, body);
  h.mouseButton(true);
  h.frame(body);
  h.mouseButton(false);
  h.frames(3, body);
  EXPECT_EQ(adj["sat"], 0);
  EXPECT_FALSE(ImGui::GetIO().WantTextInput);
}
