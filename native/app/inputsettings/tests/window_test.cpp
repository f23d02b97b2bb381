// The Input Settings window: which sections an input has, what the General section's controls write
// (members erased at their default, marks held apart), and the window itself driven through a
// headless ImGui: choosing sections, clicking a swatch and a segment, dragging the delay and the marks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>
#include <cstdlib>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/services/effects/effects.h"
#include "app/services/input_controls/input_controls.h"
#include "app/inputsettings/grade.h"
#include "app/inputsettings/key.h"
#include "app/inputsettings/look.h"
#include "app/inputsettings/preview.h"
#include "app/inputsettings/sections.h"
#include "app/inputsettings/tests/window_kit.h"
#include "app/inputsettings/window.h"
#include "app/pages/page_host.h"
#include "app/ptz/ptz_control.h"
#include "app/ptz/ptz_step.h"
#include "app/ptz/tests/udp_camera.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"
#include "app/ui/kit/units.h"

using namespace tavonel;
using namespace tavonel::ui;
using namespace tavonel::input_controls;
using nlohmann::json;

namespace {

std::vector<std::string> ids(const std::vector<SectionEntry>& list) {
  std::vector<std::string> out;
  for (const SectionEntry& e : list) out.push_back(e.id);
  return out;
}

using Rgba = std::array<uint8_t, 4>;

// A w x h RGBA picture, row by row, each pixel as `colour` (x, y) gives it.
template <typename Colour>
std::vector<uint8_t> picture(int w, int h, Colour colour) {
  std::vector<uint8_t> rgba;
  rgba.reserve(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgba p = colour(x, y);
      rgba.insert(rgba.end(), p.begin(), p.end());
    }
  return rgba;
}

}  // namespace

TEST(InputSettingsSections, FollowTheInputsKind) {
  using V = std::vector<std::string>;
  const V base{"adjust", "key", "cc", "effects", "track", "position"};
  auto with = [&](V head, V tail) {
    head.insert(head.end(), base.begin(), base.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  EXPECT_EQ(ids(sectionList("camera", false)), with({"general"}, {"ptz", "iso", "replay", "triggers"}));
  EXPECT_EQ(ids(sectionList("camera", true)), with({"general"}, {"ptz", "iso", "triggers"}));
  EXPECT_EQ(ids(sectionList("slides", false)), with({"general", "slides"}, {"triggers"}));
  EXPECT_EQ(ids(sectionList("mix", false)), with({"general", "mix"}, {"triggers"}));
  EXPECT_EQ(ids(sectionList("file", false)), with({"general"}, {"triggers"}));
  EXPECT_EQ(ids(sectionList("", false)), with({"general"}, {"triggers"}));
  EXPECT_EQ(ids(sectionList("layers", false)), with({"general"}, {"iso", "triggers"}));
  EXPECT_EQ(ids(shownSections("camera", false)),
            (V{"general", "adjust", "key", "cc", "effects", "track", "position", "ptz", "iso", "replay", "triggers"}));
  EXPECT_EQ(ids(shownSections("mix", false)), (V{"general", "mix", "adjust", "key", "cc", "effects", "track", "position", "triggers"}));
  EXPECT_EQ(ids(shownSections("slides", false)),
            (V{"general", "slides", "adjust", "key", "cc", "effects", "track", "position", "triggers"}));
  EXPECT_EQ(sectionBodyHeight("general"), 312);
  EXPECT_EQ(sectionBodyHeight("position"), 232);
  EXPECT_EQ(sectionBodyHeight("mix"), 300);
}

TEST(GeneralSection, ControlsWriteTheirMembersAndEraseDefaults) {
  struct Case {
    std::string what;
    std::function<void(json&)> write;
    json expected;
  };
  const json start = json::parse(R"({"aspect": "crop", "cat": 2, "clickAct": "none", "dblAct": "program",
                                      "videoDelayMs": 40, "trimIn": 1, "trimOut": 5})");
  const std::vector<Case> cases{
      {"aspect stretch", [](json& s) { writeAspect(s, 1); }, {{"aspect", "stretch"}}},
      {"aspect crop", [](json& s) { writeAspect(s, 3); }, {{"aspect", "crop"}}},
      {"aspect source", [](json& s) { writeAspect(s, 0); }, {{"aspect", nullptr}}},
      {"category 7", [](json& s) { writeCategory(s, 7); }, {{"cat", 7}}},
      {"no colour", [](json& s) { writeCategory(s, 0); }, {{"cat", nullptr}}},
      {"click program", [](json& s) { writeClickAction(s, 1); }, {{"clickAct", "program"}}},
      {"click preview", [](json& s) { writeClickAction(s, 0); }, {{"clickAct", nullptr}}},
      {"double-click settings", [](json& s) { writeDoubleClickAction(s, 1); }, {{"dblAct", "settings"}}},
      {"double-click none", [](json& s) { writeDoubleClickAction(s, 4); }, {{"dblAct", "none"}}},
      {"double-click auto", [](json& s) { writeDoubleClickAction(s, 0); }, {{"dblAct", nullptr}}},
      {"delay", [](json& s) { writeDelay(s, 505.9f); }, {{"videoDelayMs", 505}}},
      {"delay at 0", [](json& s) { writeDelay(s, 0); }, {{"videoDelayMs", nullptr}}},
      {"mark in past mark out", [](json& s) { writeMarkIn(s, 20, 12.3); }, {{"trimIn", 4.5}}},
      {"mark in at 0", [](json& s) { writeMarkIn(s, 0, 12.3); }, {{"trimIn", nullptr}}},
      {"mark out before mark in", [](json& s) { s["trimIn"] = 3; writeMarkOut(s, 1); }, {{"trimOut", 3.5}}},
      {"mark out at 0", [](json& s) { writeMarkOut(s, 0); }, {{"trimOut", nullptr}}},
      {"mark in under a short mark out", [](json& s) { s["trimOut"] = 0.3; writeMarkIn(s, 2, 12.3); },
       {{"trimIn", nullptr}}},
  };
  for (const Case& c : cases) {
    json s = start;
    c.write(s);
    for (const auto& [key, value] : c.expected.items()) {
      if (value.is_null()) EXPECT_FALSE(s.contains(key)) << c.what;
      else EXPECT_EQ(s[key], value) << c.what;
    }
  }
  json noOut = json::object();
  writeMarkIn(noOut, 20, 12.3);
  EXPECT_DOUBLE_EQ(noOut["trimIn"].get<double>(), 11.8) << "without Mark Out the length holds Mark In";

  Input in;
  in.name = "Cam";
  in.settings = json::object();
  EXPECT_FALSE(commitName(in, "   "));
  EXPECT_EQ(in.name, "Cam");
  EXPECT_FALSE(in.settings.contains("name"));
  EXPECT_TRUE(commitName(in, "Stage left  "));
  EXPECT_EQ(in.name, "Stage left");
  EXPECT_EQ(in.settings["name"], "Stage left");

  EXPECT_EQ(formatClock(75.3), "1:15.3");
  EXPECT_EQ(formatClock(5), "0:05.0");
  EXPECT_EQ(sourceAspectText(1920, 1080), "16:9");
  EXPECT_EQ(sourceAspectText(1366, 768), "1.78:1");
  EXPECT_EQ(sourceAspectText(0, 0), "\xe2\x80\x94");
  Input file;
  file.kind = "file";
  file.settings = json::object();
  for (const auto& [path, shown] : std::vector<std::pair<std::string, std::string>>{
           {"/m/clip.mp4", "MP4 file"}, {"/m/clip", "\xe2\x80\x94"}, {"/m/clip.toolong", "\xe2\x80\x94"}}) {
    file.mediaPath = path;
    EXPECT_EQ(formatText(file), shown) << path;
  }
}

namespace {

// The window over one test's state; each frame first serves the pictures the last frame asked for.
struct Window : istest::WindowState {
  void operator()() {
    // As the frame does before the window draws: the pictures asked for on the last frame, read back
    // by the inputs' engine sources.
    for (const std::string& id : std::exchange(app.picturesWanted, {})) {
      const Input& in = app.inputs[static_cast<size_t>(app.findInput(id))];
      AppState::InputPicture p = app.lastPictures[id];
      if (readPicture && readPicture(in.sourceId, p.rgba, p.width, p.height)) {
        p.inputId = id;
        ++p.serial;
        app.lastPictures[id] = p;
      }
    }
    drawWindow();
  }
  Input& shown() { return app.inputs[static_cast<size_t>(app.findInput(app.pages.inputSettingsId))]; }
  // Shows one generated test input, "Red".
  void showTestInput() {
    app.addInput({{"kind", "test"}, {"name", "Red"}});
    app.pages.inputSettingsId = app.inputs[0].id;
  }
  // Shows one camera input, "Cam", with no engine source.
  void showCamera() {
    app.addInput({{"kind", "camera"}, {"name", "Cam"}});
    app.pages.inputSettingsId = app.inputs[0].id;
  }
  // Shows one camera input (engine source "cam1") whose picture reads back as `rgba`, `wd` x `ht`; the
  // name asked for lands in `asked` when given.
  void showCamera(const std::vector<uint8_t>& rgba, int wd, int ht, std::string* asked = nullptr) {
    showCamera();
    app.inputs[0].sourceId = "cam1";
    readPicture = [rgba, wd, ht, asked](const std::string& name, std::vector<uint8_t>& out, int& w, int& h) {
      if (asked) *asked = name;
      out = rgba;
      w = wd;
      h = ht;
      return name == "cam1";
    };
  }
};

// The body's scrolling area starts at (210 + 14, H - B + 40 + 12).
ImVec2 bodyOrigin(float bodyUnits) { return ImVec2(224, 700 - std::min(0.62f * 700, bodyUnits) + 52); }
float titleRow(ImFont* f) { return std::round(1.4f * kit::fontPx(f)) + 10; }

using istest::TabFromEnvironment;

}  // namespace

TEST(InputSettingsWindow, SectionsSwatchesAndAspectWriteTheSettings) {
  TabFromEnvironment env("position:crop");
  mwtest::Harness h({1200, 800});
  Window w;
  w.app.addInput({{"kind", "test"}, {"name", "Red"}});
  w.showCamera();
  h.frame([&] { w(); });
  EXPECT_EQ(w.memory.currentSection, "position") << "the environment names the first section";
  EXPECT_EQ(chosenSubTab(w.memory, "position"), "crop");
  EXPECT_TRUE(w.shown().settings["look"]["pos"].is_object());

  // Rows of the section list: 36 units high, 2 apart, from 10 units down.
  h.click(ImVec2(100, 10 + 18), [&] { w(); });
  EXPECT_EQ(w.memory.currentSection, "general");

  const ImVec2 o = bodyOrigin(312);
  const float labelEnd = o.x + 12 + 160;  // card padding, then the 150-unit label column and 10 units
  const float catRow = o.y + 10 + 2 * 38;
  h.click(ImVec2(labelEnd + 3 * 30 + 12, catRow + 3 + 12), [&] { w(); });
  EXPECT_EQ(w.shown().settings["cat"], 3);
  h.click(ImVec2(labelEnd + 12, catRow + 3 + 12), [&] { w(); });
  EXPECT_FALSE(w.shown().settings.contains("cat"));
  EXPECT_EQ(w.changes, 2);

  // "Crop to fill", the fourth segment of the aspect row.
  ImFont* f = kit::fonts().interSemiBold12;
  float x = labelEnd + 2;
  for (const char* t : {"Source", "Stretch", "Letterbox"}) x += kit::units::textWidth(f, t) + 22;
  h.click(ImVec2(x + 20, o.y + 10 + 38 + 14), [&] { w(); });
  EXPECT_EQ(w.shown().settings["look"]["aspect"], "crop");
  h.click(ImVec2(labelEnd + 20, o.y + 10 + 38 + 14), [&] { w(); });
  EXPECT_FALSE(w.shown().settings["look"].contains("aspect"));

  // The name is taken on Enter without its trailing spaces; an empty name is refused.
  const ImVec2 name(labelEnd + 60, o.y + 10 + 15);
  auto typeName = [&](const char* text) {
    h.click(name, [&] { w(); });
    h.key(4, true);  // Ctrl+A
    h.frame([&] { w(); });
    h.key(42);  // Backspace
    h.frame([&] { w(); });
    if (*text) mwtest::Harness::type(text);
    h.frame([&] { w(); });
    h.key(40);  // Enter
    h.frame([&] { w(); });
    h.frame([&] { w(); });
  };
  typeName("Stage  ");
  EXPECT_EQ(w.shown().name, "Stage");
  EXPECT_EQ(w.shown().settings["name"], "Stage");
  typeName("");
  EXPECT_EQ(w.shown().name, "Stage");
  EXPECT_EQ(w.shown().settings["name"], "Stage");

  // A removed input leaves the window with its note and nothing written.
  const json before = w.shown().settings;
  w.app.pages.inputSettingsId = "gone";
  h.frames(2, [&] { w(); });
  EXPECT_EQ(w.app.inputs[0].settings, before);
}

TEST(InputSettingsWindow, DelayAndMarksFollowTheirJogWheels) {
  TabFromEnvironment env("general:behaviour");
  mwtest::Harness h({1200, 800});
  Window w;
  w.showTestInput();
  h.frame([&] { w(); });
  ASSERT_EQ(chosenSubTab(w.memory, "general"), "behaviour");

  // Clicks card: title, two 38-unit rows less the last gap; the delay card below it.
  ImFont* t = kit::fonts().interSemiBold11;
  const ImVec2 o = bodyOrigin(312);
  const float clicks = 10 + titleRow(t) + 38 + 30 + 10;
  const float wheelY = o.y + clicks + 12 + 10 + titleRow(t) + 13;
  const float wheelX = o.x + 12 + 56 + 8 + 40;
  h.drag(ImVec2(wheelX, wheelY), ImVec2(wheelX + 130, wheelY), 6, [&] { w(); });
  const json& s = w.shown().settings;
  ASSERT_TRUE(s.contains("videoDelayMs")) << s.dump();
  EXPECT_TRUE(s["videoDelayMs"].is_number_integer());
  EXPECT_GT(s["videoDelayMs"].get<int>(), 300);
  EXPECT_EQ(s["videoDelayMs"].get<int>() % 10, 0);
  h.drag(ImVec2(wheelX, wheelY), ImVec2(wheelX - 400, wheelY), 6, [&] { w(); });
  EXPECT_FALSE(w.shown().settings.contains("videoDelayMs")) << "back at 0 the member goes";
  EXPECT_GE(w.changes, 2);

  // A file with a known length and Mark Out at 5: Mark In dragged far right stops half a second before.
  TabFromEnvironment source("general:source");
  w.memory = InputSettingsMemory{};  // read again, as by a fresh run
  Input* file = w.app.addInput({{"kind", "url"}, {"file", true}, {"name", "Clip"}, {"url", "/m/clip.mp4"}});
  file->duration = 12.34;
  file->settings["trimOut"] = 5;
  w.app.pages.inputSettingsId = file->id;
  h.frame([&] { w(); });
  ASSERT_EQ(chosenSubTab(w.memory, "general"), "source");
  // Cards: the first one's four rows, then the Trim card's title and its first wheel.
  const float first = 10 + 3 * 38 + 28 + 10;
  const float inY = o.y + first + 12 + 10 + titleRow(t) + 13;
  h.drag(ImVec2(wheelX, inY), ImVec2(wheelX + 600, inY), 6, [&] { w(); });
  EXPECT_DOUBLE_EQ(w.shown().settings["trimIn"].get<double>(), 4.5) << w.shown().settings.dump();
  EXPECT_DOUBLE_EQ(w.shown().trimIn, 4.5) << "the clip's record follows the settings";
}

TEST(InputSettingsPreview, HandlesMoveZoomResetAndCrop) {
  TabFromEnvironment env("position:transform");
  mwtest::Harness h({1200, 800});
  Window w;
  w.showTestInput();
  h.frame([&] { w(); });
  // The Position body is 232 units high; the picture box keeps the output's 16:9 below the header.
  const PreviewBox b = previewBox(ImVec2(210, 0), 790, 700 - 232, 1920, 1080);
  EXPECT_NEAR(b.w / b.h, 16.0f / 9.0f, 0.01f);
  EXPECT_NEAR(b.x + b.w / 2, 210 + 395, 0.5f);
  const ImVec2 c(b.x + b.w / 2, b.y + b.h / 2);
  const json& pos = w.shown().settings["look"]["pos"];

  // Half the box's width to the right is one unit of pan.
  h.drag(c, ImVec2(c.x + b.w / 2, c.y), 8, [&] { w(); });
  EXPECT_NEAR(pos["px"].get<double>(), 1.0, 0.02);
  EXPECT_NEAR(pos["py"].get<double>(), 0.0, 1e-6);
  const int afterMove = w.changes;
  EXPECT_GT(afterMove, 0);

  // One wheel notch over the picture zooms by 6 %.
  mwtest::Harness::mouseAt(ImVec2(c.x - b.w / 4, c.y));
  ImGui::GetIO().MouseWheel = 1;
  h.frame([&] { w(); });
  EXPECT_NEAR(pos["zoom"].get<double>(), 1.06, 1e-4);

  // A double-click puts pan and zoom back, not rotation.
  w.shown().settings["look"]["pos"]["rot"] = 90;
  for (bool down : {true, false, true, false}) {
    mwtest::Harness::mouseButton(down);
    h.frame([&] { w(); });
  }
  EXPECT_EQ(pos["px"], 0);
  EXPECT_EQ(pos["zoom"], 1);
  EXPECT_EQ(pos["rot"], 90);

  // On the Crop tab the right edge dragged 100 pixels to the left crops that many source pixels
  // at the box's scale; dragged back past the border it is uncropped again.
  TabFromEnvironment crop("position:crop");
  w.memory = InputSettingsMemory{};  // read again, as by a fresh run
  h.frame([&] { w(); });
  const float k = b.w / 1920;
  const ImVec2 right(b.x + b.w, c.y);
  h.drag(right, ImVec2(right.x - 100, right.y), 5, [&] { w(); });
  const json& edges = w.shown().settings["look"]["pos"]["crop"];
  EXPECT_NEAR(edges[2].get<double>(), 1920 - 100 / k, 2.0) << edges.dump();
  EXPECT_EQ(edges[0], 0);
  // The cropped picture is fitted into the box again, centred.
  const float kept = edges[2].get<float>();
  const float cropped = c.x + kept * std::min(b.h / 1080, b.w / kept) / 2;
  h.drag(ImVec2(cropped, c.y), ImVec2(cropped + 400, c.y), 5, [&] { w(); });
  EXPECT_EQ(w.shown().settings["look"]["pos"]["crop"][2], 0.0);
}

// A source much smaller than the preview moves less than half a source pixel for each pointer pixel:
// a slow drag, one pixel a frame, still crops, by the pointer's travel at the box's scale.
TEST(InputSettingsPreview, ASlowCropDragOverASmallSourceCrops) {
  TabFromEnvironment env("position:crop");
  mwtest::Harness h({1200, 800});
  Window w;
  w.sourceWidth = 320, w.sourceHeight = 180;
  w.app.addInput({{"kind", "test"}, {"name", "Bars"}});
  w.app.pages.inputSettingsId = w.app.inputs[0].id;
  h.frame([&] { w(); });
  const PreviewBox b = previewBox(ImVec2(210, 0), 790, 700 - 232, 1920, 1080);
  const float k = b.w / 320;
  ASSERT_GT(k, 2.0f);
  const ImVec2 right(b.x + b.w - 2, b.y + b.h / 2);
  h.drag(right, ImVec2(right.x - 60, right.y), 60, [&] { w(); });
  const json& edges = w.shown().settings["look"]["pos"]["crop"];
  EXPECT_NEAR(320 - edges[2].get<double>(), 60 / k, 1.0) << edges.dump();
  EXPECT_EQ(edges[0], 0);
  EXPECT_GT(w.changes, 0);

  // The left edge, one pixel a frame to the right.
  const float cw = edges[2].get<float>() * k;
  const ImVec2 left(b.x + (b.w - cw) / 2 + 2, right.y);
  h.drag(left, ImVec2(left.x + 30, left.y), 30, [&] { w(); });
  EXPECT_NEAR(w.shown().settings["look"]["pos"]["crop"][0].get<double>(), 30 / k, 1.0) << edges.dump();
}

// The Waveform Monitor chip asks the frame for a waveform while the window draws, and the panel shows
// what the frame handed in (or says it waits for it).
TEST(InputSettingsPreview, TheWaveformChipAsksForTheWaveformWhileTheWindowDraws) {
  TabFromEnvironment env("general");
  mwtest::Harness h({1200, 800});
  Window w;
  w.showTestInput();
  setInputWaveform(w.memory.preview, nullptr);
  h.frame([&] { w(); });
  EXPECT_FALSE(inputWaveformWanted(w.memory.preview));
  // The chip: its right edge 12 units inside the preview's, 26 high, 5 below the region's top.
  const float chipW = kit::units::textWidth(kit::fonts().interSemiBold12, "Waveform Monitor") + 20;
  const ImVec2 chip(1000 - 12 - chipW / 2, 5 + 13);
  h.click(chip, [&] { w(); });
  EXPECT_TRUE(inputWaveformWanted(w.memory.preview));
  h.frame([&] { w(); });
  const float bodyH = std::min(0.62f * 700, 312.0f);
  const PreviewBox b = previewBox(ImVec2(210, 0), 790, 700 - bodyH, 1920, 1080);
  const ImVec2 panel0(b.x + b.w - std::round(b.w * 0.5f) - 8, b.y + b.h - std::round(b.h * 0.42f) - 8);
  const ImVec2 panel1(b.x + b.w - 8, b.y + b.h - 8);
  EXPECT_TRUE(mwtest::drawnPictures().empty());
  EXPECT_TRUE(mwtest::drewColourIn(kit::colour(kit::tokens.textDim), panel0, panel1)) << "Waiting for the picture";
  // A waveform handed in is drawn inside the panel.
  static int texture;
  setInputWaveform(w.memory.preview, &texture);
  h.frame([&] { w(); });
  bool drawn = false;
  for (const mwtest::DrawnPicture& p : mwtest::drawnPictures())
    drawn = drawn || (p.texture == &texture && p.min.x >= panel0.x && p.max.x <= panel1.x && p.max.y <= panel1.y);
  EXPECT_TRUE(drawn);
  // Two frames after the window stops drawing, the frame may let the waveform go.
  h.frames(2, [] {});
  EXPECT_TRUE(inputWaveformWanted(w.memory.preview));
  h.frame([] {});
  EXPECT_FALSE(inputWaveformWanted(w.memory.preview));
  h.click(chip, [&] { w(); });
  EXPECT_FALSE(inputWaveformWanted(w.memory.preview)) << "switched off";
  setInputWaveform(w.memory.preview, nullptr);
}

TEST(InputSettingsWindow, CopyFromTakesAnotherInputsLookOnly) {
  mwtest::Harness h({1200, 800});
  Window w;
  w.app.addInput({{"kind", "test"}, {"name", "Shown"}, {"look", {{"mirror", true}}}, {"cat", 4}});
  w.app.addInput({{"kind", "test"}, {"name", "Keyed"}, {"look", {{"key", {{"on", true}}}}}});
  w.app.addInput({{"kind", "test"}, {"name", "Plain"}, {"look", "not an object"}});
  w.app.pages.inputSettingsId = w.app.inputs[0].id;
  h.frame([&] { w(); });

  // The button at the list's foot opens the popup; its rows follow a 24-unit header, 30 units each.
  auto pick = [&](int row) {
    h.click(ImVec2(105, 700 - 10 - 16), [&] { w(); });
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_FALSE(g.OpenPopupStack.empty());
    const ImVec2 start = g.OpenPopupStack.back().Window->DC.CursorStartPos;
    h.click(ImVec2(start.x + 40, start.y + 24 + 30 * static_cast<float>(row) + 15), [&] { w(); });
  };
  pick(0);
  EXPECT_EQ(w.shown().settings["look"], json({{"key", {{"on", true}}}}));
  EXPECT_EQ(w.shown().settings["cat"], 4) << "nothing but the look is copied";
  ASSERT_FALSE(w.app.notices.empty());
  EXPECT_EQ(w.app.notices.back().title, "Settings copied from Keyed.");
  EXPECT_EQ(w.changes, 1);
  pick(1);
  EXPECT_EQ(w.shown().settings["look"], json::object()) << "a look that is not an object copies as none";
}

TEST(InputSettingsWindow, OwnPortraitFramingStartsFromTheOutputsAndGoesWhole) {
  TabFromEnvironment env("position:portrait");
  mwtest::Harness h({1200, 800});
  Window w;
  w.appSettings["portrait"] = {{"enabled", true}, {"layout", "crop"}, {"x", 0.4}, {"zoom", 2}};
  w.showCamera();
  h.frame([&] { w(); });
  EXPECT_FALSE(w.shown().settings.contains("portrait"));

  // Two 280-unit cards share the first row of the 762-pixel area: 375 pixels each.
  const ImVec2 o = bodyOrigin(232);
  const ImVec2 own(o.x + 12 + 22, o.y + 10 + 12);
  h.click(own, [&] { w(); });
  const json& settings = w.shown().settings;
  ASSERT_TRUE(settings.contains("portrait"));
  EXPECT_EQ(settings["portrait"].dump(), R"({"layout":"auto","x":0.4,"y":0,"zoom":2})");

  // "Split", the fourth tile: the tiles wrap after two in the layout card, right of its label column.
  ImFont* t = kit::fonts().interSemiBold11;
  ImFont* r = kit::fonts().interRegular11;
  const float tileH = 54 + std::round(2 * 1.15f * kit::fontPx(r));
  const float tilesX = o.x + 375 + 12 + 12 + 160, tilesY = o.y + 10 + titleRow(t);
  h.click(ImVec2(tilesX + 66 + 8 + 33, tilesY + tileH + 8 + 20), [&] { w(); });
  EXPECT_EQ(settings["portrait"]["layout"], "split");
  h.frame([&] { w(); });
  EXPECT_EQ(settings["portrait"]["split"]["a"]["x"], -1);
  EXPECT_EQ(settings["portrait"]["split"]["b"]["zoom"], 1.27);

  h.click(own, [&] { w(); });
  EXPECT_FALSE(w.shown().settings.contains("portrait")) << "switched off, the own framing goes whole";
}

TEST(KeySection, ColourTextsAndResets) {
  for (const auto& [text, value] : std::vector<std::pair<std::string, uint32_t>>{
           {"#0047bb", 0x0047bb}, {"#00B140", 0x00b140}, {"green", 0x00b140}, {"#0b1", 0x00b140},
           {"#12zz56", 0x12}, {"", 0x00b140}})
    EXPECT_EQ(keyColourValue(text), value) << text;
  EXPECT_EQ(colourText(1.0f, 0.5f, 0.0f), "#ff8000");
  EXPECT_EQ(colourText(-1, 2, 0.2f), "#00ff33");

  json look = {{"key", {{"on", true}, {"color", "#ff0000"}, {"last", "#ff0000"}, {"tol", 80}}},
               {"cc", {{"on", true}, {"lift", {5, 5, 5}}, {"sat", 20}}}};
  resetKey(look);
  json key = lookGroupDefaults("key");
  key["last"] = "#ff0000";
  EXPECT_EQ(look["key"], key) << "the last colour taken survives a reset";
  resetCorrection(look);
  json cc = lookGroupDefaults("cc");
  cc["on"] = true;
  EXPECT_EQ(look["cc"], cc) << "a reset keeps the correction switched on";

  json v = "bad";
  writeChannelArray(v, 8.97f, -120, 33.333f);
  EXPECT_EQ(v.dump(), "[9.0,-100.0,33.3]");
  EXPECT_EQ(readChannel(json::array({1, "x"}), 1), 0);
  EXPECT_EQ(readChannel(json("text"), 0), 0);
}

TEST(KeySection, ChipsSwitchesAndSegmentsWriteTheKeyGroup) {
  TabFromEnvironment env("key:chroma");
  mwtest::Harness h({1200, 800});
  Window w;
  w.showCamera();
  h.frame([&] { w(); });
  const json& key = w.shown().settings["look"]["key"];
  ASSERT_EQ(key, lookGroupDefaults("key"));

  // The untitled chroma card: switch row (32), 8, colour row (26), 8, then the preset chips.
  const ImVec2 o = bodyOrigin(262);
  const float x0 = o.x + 12, y0 = o.y + 10;
  ImFont* f = kit::fonts().interSemiBold12;
  const float greenW = kit::units::textWidth(f, "Green") + 36, blueW = kit::units::textWidth(f, "Blue") + 36;
  const float chips = y0 + 32 + 8 + 26 + 8 + 13;
  h.click(ImVec2(x0 + greenW + 6 + blueW / 2, chips), [&] { w(); });
  EXPECT_EQ(key["color"], "#0047bb");
  EXPECT_EQ(key["on"], true);
  EXPECT_EQ(key["last"], "") << "a preset is not remembered as the last colour";
  h.click(ImVec2(x0 + greenW + 6 + blueW + 6 + 20, chips), [&] { w(); });
  EXPECT_EQ(key["color"], "#0047bb") << "Last used is disabled while empty";

  h.click(ImVec2(x0 + 120, y0 + 16), [&] { w(); });
  EXPECT_EQ(key["on"], false);
  EXPECT_EQ(key["color"], "#0047bb") << "switching the key off keeps its colour";

  // "High", the third segment of the anti-aliasing row, right of the 150-unit label column.
  float x = x0 + 160 + 2;
  for (const char* t : {"Off", "Low"}) x += kit::units::textWidth(f, t) + 22;
  h.click(ImVec2(x + 10, chips + 13 + 8 + 15), [&] { w(); });
  EXPECT_EQ(key["aa"], "high");
  EXPECT_EQ(w.changes, 3);

  // The luma sub-tab: its switch and the invert toggle below it.
  setenv("TAVONEL_IS_TAB", "key:luma", 1);
  w.memory = InputSettingsMemory{};
  h.frame([&] { w(); });
  h.click(ImVec2(x0 + 120, y0 + 16), [&] { w(); });
  EXPECT_EQ(key["luma"], true);
  h.click(ImVec2(x0 + 20, y0 + 32 + 8 + 12), [&] { w(); });
  EXPECT_EQ(key["lumaInv"], true);
  EXPECT_EQ(key["on"], false);
}

TEST(ColourCorrection, AutoTakesLiftAndGainFromTheInputsPicture) {
  TabFromEnvironment env("cc");
  mwtest::Harness h({1200, 800});
  Window w;
  // A dim, blue-cast ramp: every channel has its own black and white points.
  const std::vector<uint8_t> rgba = picture(64, 32, [](int x, int) {
    return Rgba{static_cast<uint8_t>(20 + x * 2), static_cast<uint8_t>(10 + x * 3), static_cast<uint8_t>(40 + x), 255};
  });
  std::string asked;
  w.showCamera(rgba, 64, 32, &asked);
  json& look = w.shown().settings["look"];
  look["cc"] = {{"gamma", {3, 3, 3}}, {"offset", {1, 2, 3}}, {"sat", 25}};
  h.frame([&] { w(); });

  // The header bar's buttons end 10 units in from the right edge: Auto stands left of Reset.
  const float right = 1000 - 14, top = 700 - 382;
  const float resetW = chipButtonWidth("Reset", true);
  h.click(ImVec2(right - resetW - 6 - 10, top + 7 + 13), [&] { w(); });
  EXPECT_TRUE(w.app.picturesWanted.empty()) << "posted: asked from the next frame on";
  h.frame([&] { w(); });
  EXPECT_EQ(w.app.picturesWanted, std::set<std::string>{w.shown().id}) << "Auto asks the frame for the input's picture";
  h.frame([&] { w(); });  // the frame reads it back: one reading newer than at the first check
  EXPECT_EQ(asked, "cam1");
  EXPECT_EQ(w.changes, 0) << "two readings newer are waited for";
  h.frame([&] { w(); });
  EXPECT_EQ(w.changes, 1);
  h.frame([&] { w(); });
  EXPECT_TRUE(w.app.picturesWanted.empty()) << "served: asked no more";
  const auto expected = effects::autoLiftGain(rgba.data(), 64 * 32);
  ASSERT_TRUE(expected);
  const json& cc = look["cc"];
  EXPECT_EQ(cc["lift"], json(expected->lift));
  EXPECT_EQ(cc["gain"], json(expected->gain));
  EXPECT_NE(cc["lift"], json::array({0, 0, 0}));
  EXPECT_EQ(cc["gamma"], json::array({0, 0, 0}));
  EXPECT_EQ(cc["offset"], json::array({0, 0, 0}));
  EXPECT_EQ(cc["sat"], 25) << "Auto leaves the other parameters";
  EXPECT_EQ(cc["on"], true);
  EXPECT_EQ(w.changes, 1);
  EXPECT_TRUE(w.app.notices.empty());

  // Without a picture nothing is written; the window keeps asking, and after 3 s says there is none.
  w.readPicture = [](const std::string&, std::vector<uint8_t>&, int&, int&) { return false; };
  look["cc"].erase("lift");
  h.click(ImVec2(right - resetW - 6 - 10, top + 7 + 13), [&] { w(); });
  h.frames(60, [&] { w(); });
  EXPECT_EQ(w.app.picturesWanted, std::set<std::string>{w.shown().id});
  EXPECT_EQ(w.changes, 1);
  EXPECT_TRUE(w.app.notices.empty());
  h.frames(150, [&] { w(); });
  EXPECT_EQ(w.changes, 1);
  ASSERT_EQ(w.app.notices.size(), 1u);
  EXPECT_EQ(w.app.notices[0].title, "There is no picture from this input yet.");
  EXPECT_EQ(w.app.notices[0].seconds, 4.0f);
  EXPECT_EQ(look["cc"]["lift"], json::array({0, 0, 0})) << "the look is left as it was";
  h.frame([&] { w(); });
  EXPECT_TRUE(w.app.picturesWanted.empty());
  w.app.notices.clear();

  // Reset keeps the switch; the Correction switch then turns the grade off without losing it.
  h.click(ImVec2(right - resetW / 2, top + 7 + 13), [&] { w(); });
  EXPECT_EQ(look["cc"]["on"], true);
  EXPECT_EQ(look["cc"]["sat"], 0);
  const float autoW = chipButtonWidth("Auto", true);
  h.click(ImVec2(right - resetW - 6 - autoW - 6 - 20, top + 7 + 13), [&] { w(); });
  EXPECT_EQ(look["cc"]["on"], false);

  // Test bars, left of the switch, asks the frame loop for the bars every frame until another input shows.
  ImFont* f = kit::fonts().interSemiBold12;
  const float switchW = 6 + 34 + 7 + kit::units::textWidth(f, "Correction") + 10;
  h.click(ImVec2(right - resetW - 6 - autoW - 6 - switchW - 6 - 20, top + 7 + 13), [&] { w(); });
  EXPECT_TRUE(w.app.barsPreview);
  w.app.barsPreview = false;
  h.frame([&] { w(); });
  EXPECT_TRUE(w.app.barsPreview);
  w.app.addInput({{"kind", "camera"}, {"name", "Other"}});
  w.app.pages.inputSettingsId = w.app.inputs[1].id;
  h.frame([&] { w(); });
  EXPECT_FALSE(w.app.barsPreview);
}

TEST(ColourCorrection, ParametersAndBarsWriteTheCcGroup) {
  TabFromEnvironment env("cc");
  mwtest::Harness h({1200, 800});
  Window w;
  w.showCamera();
  h.frame([&] { w(); });
  const json& cc = w.shown().settings["look"]["cc"];
  // The top row's first field: "Temp", then 8 units, then its 62-unit scrub field; a double-click on a
  // moved value puts the default back, and any change switches the correction on.
  const ImVec2 o = bodyOrigin(382);
  const float tempX = o.x + 12 + kit::units::textWidth(kit::fonts().interRegular12, "Temp") + 8 + 31;
  const float tempY = o.y + 5 + 12;
  h.drag(ImVec2(tempX, tempY), ImVec2(tempX + 52, tempY), 1, [&] { w(); });
  EXPECT_EQ(cc["temp"], 20) << "520 units of drag cover the 200 of the range";
  EXPECT_EQ(cc["on"], true);
}

TEST(ColourCorrection, WheelsDragAtConstantLumaAndDoubleClickToGrey) {
  TabFromEnvironment env("cc:wheels");
  mwtest::Harness h({1200, 800});
  Window w;
  w.showCamera();
  w.app.inputs[0].settings["look"]["cc"] = {{"lift", {30, 0, 0}}, {"gain", "bad"}};
  h.frame([&] { w(); });
  const json& cc = w.shown().settings["look"]["cc"];
  // The 762-pixel body is too narrow for four wheels with their gaps: they start 10 units in, after the
  // 34-unit top row and 8 units.
  const ImVec2 o = bodyOrigin(382);
  const ImVec2 lift(o.x + 10 + 94, o.y + 42 + 8 + 84), gain(lift.x + 2 * (188 + 14), lift.y);
  mwtest::Harness::mouseAt(lift);
  h.frame([&] { w(); });
  for (bool down : {true, false, true, false}) {
    mwtest::Harness::mouseButton(down);
    h.frame([&] { w(); });
  }
  EXPECT_EQ(cc["lift"].dump(), "[9.0,9.0,9.0]") << "the cast goes, the luma 8.97 stays";
  EXPECT_EQ(cc["on"], true);

  // A drag far to the right stops at chroma 56 toward blue; the luma stays 0.
  h.drag(gain, ImVec2(gain.x + 160, gain.y), 4, [&] { w(); });  // 40 units a frame
  EXPECT_EQ(cc["gain"].dump(), "[0.0,-19.3,99.2]");

  // The ribbed strip under the gamma wheel's fields lifts the luma, a quarter per unit of drag.
  const ImVec2 strip(lift.x - 94 + (188 + 14) + 20, o.y + 42 + 8 + 148 + 26 + 8);
  h.drag(strip, ImVec2(strip.x + 40, strip.y), 1, [&] { w(); });
  EXPECT_EQ(cc["gamma"].dump(), "[10.0,10.0,10.0]");
}

TEST(ColourCorrection, PresetsSaveReplaceLoadAndDelete) {
  TabFromEnvironment env("cc:presets");
  mwtest::Harness h({1200, 800});
  Window w;
  w.appSettings["ccPresets"] = "broken";
  w.showCamera();
  json& look = w.shown().settings["look"];
  look["cc"] = {{"sat", 30}, {"on", false}};
  h.frame([&] { w(); });
  EXPECT_EQ(w.appSettings["ccPresets"], json::array());

  // Two 375-pixel cards side by side; the save card's name field, then its Save chip at the right.
  const ImVec2 o = bodyOrigin(382);
  ImFont* t = kit::fonts().interSemiBold11;
  const float rowY = o.y + 10 + titleRow(t) + 14;
  const float saveX = o.x + 375 + 12 + 375 - 24 - chipButtonWidth("Save", true) / 2;
  const float nameX = o.x + 375 + 12 + 12 + 40;
  auto saveAs = [&](const char* name) {
    h.click(ImVec2(nameX, rowY), [&] { w(); });
    if (*name) mwtest::Harness::type(name);
    h.frame([&] { w(); });
    h.click(ImVec2(saveX, rowY), [&] { w(); });
  };
  saveAs("Warm");
  look["cc"]["sat"] = -20;
  saveAs("Cool");
  look["cc"]["sat"] = 50;
  saveAs("Warm");
  const json& presets = w.appSettings["ccPresets"];
  ASSERT_EQ(presets.size(), 2u);
  EXPECT_EQ(presets[0]["name"], "Cool");
  EXPECT_EQ(presets[1]["name"], "Warm") << "saving under a name again replaces it at the end";
  EXPECT_EQ(presets[1]["cc"]["sat"], 50);
  // With the name field empty, Save overwrites the selected preset (the one just saved).
  look["cc"]["sat"] = 60;
  saveAs("");
  ASSERT_EQ(presets.size(), 2u);
  EXPECT_EQ(presets[1]["cc"]["sat"], 60);

  // Delete the selected one (the Delete chip at the right of the load card).
  h.click(ImVec2(o.x + 375 - 12 - chipButtonWidth("Delete", true) / 2, rowY), [&] { w(); });
  ASSERT_EQ(presets.size(), 1u);
  EXPECT_EQ(presets[0]["name"], "Cool");
}

TEST(KeySection, PickFromThePreviewTakesTheSourceColourUnderTheClick) {
  TabFromEnvironment env("key:chroma");
  mwtest::Harness h({1200, 800});
  Window w;
  // Red on the left half, blue on the right; the look crops the left quarter away.
  w.showCamera(picture(64, 36, [](int x, int) {
    return Rgba{static_cast<uint8_t>(x < 32 ? 200 : 0), 0, static_cast<uint8_t>(x < 32 ? 0 : 180), 255};
  }), 64, 36);
  w.sourceWidth = 64, w.sourceHeight = 36;
  w.app.inputs[0].settings["look"]["pos"] = {{"crop", {16, 0, 0, 0}}};
  h.frame([&] { w(); });
  ASSERT_FALSE(w.memory.pickingFromPreview);

  const ImVec2 o = bodyOrigin(262);
  const float swatch = o.x + 12 + kit::units::textWidth(kit::fonts().interRegular12, "Key colour") + 9;
  const ImVec2 pick(swatch + 22 + 7 + 26 + 7 + 20, o.y + 10 + 32 + 8 + 13);
  h.click(pick, [&] { w(); });
  ASSERT_TRUE(w.memory.pickingFromPreview);
  h.key(41);  // Esc
  h.frame([&] { w(); });
  EXPECT_FALSE(w.memory.pickingFromPreview);
  h.click(pick, [&] { w(); });
  ASSERT_TRUE(w.memory.pickingFromPreview);

  // The 48 x 36 crop fills the box's height, centred: its first third is red (source x 16..31).
  const PreviewBox b = previewBox(ImVec2(210, 0), 790, 700 - 262, w.app.programWidth, w.app.programHeight);
  const float tw = b.h * 48 / 36, left = b.x + (b.w - tw) / 2;
  h.click(ImVec2(left + tw * 0.2f, b.y + b.h / 2), [&] { w(); });
  EXPECT_FALSE(w.memory.pickingFromPreview) << "a pick ends the picking";
  EXPECT_EQ(w.changes, 0) << "the colour comes with the input's picture, a few frames on";
  h.frames(3, [&] { w(); });
  EXPECT_EQ(w.changes, 1);
  const json& key = w.shown().settings["look"]["key"];
  EXPECT_EQ(key["color"], "#c80000");
  EXPECT_EQ(key["last"], "#c80000");
  EXPECT_EQ(key["on"], true);
  w.memory.pickingFromPreview = true;
  h.click(ImVec2(left + tw * 0.8f, b.y + b.h / 2), [&] { w(); });
  h.frames(3, [&] { w(); });
  EXPECT_EQ(key["color"], "#0000b4");
}

TEST(InputSettingsWindow, MixIsoAndReplaySectionsOpenOnWhateverIsStored) {
  struct Case {
    const char* tab;
    const char* kind;
  } cases[] = {{"mix", "mix"}, {"iso", "camera"}, {"replay", "camera"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab);
    TabFromEnvironment env(c.tab);
    mwtest::Harness h({1200, 800});
    Window w;
    w.app.addInput({{"kind", "test"}, {"name", "Red"}});
    w.app.addInput({{"kind", c.kind},
                    {"name", "Under test"},
                    {"mix", 5},
                    {"isoRecording", {{"enabled", "yes"}, {"audio", 3}, {"format", 7}, {"folder", 5}}},
                    {"replayBuffer", {{"enabled", {1}}, {"seconds", "x"}}}});
    w.app.pages.inputSettingsId = w.app.inputs[1].id;
    h.frames(2, [&] { w(); });
    EXPECT_EQ(w.memory.currentSection, c.tab);
    const json& s = w.shown().settings;
    if (std::string(c.tab) == "mix") {
      EXPECT_EQ(s["mix"], json({{"program", nullptr}, {"preview", nullptr}, {"fx", "fade"}, {"ms", 1000}}));
    }
    EXPECT_EQ(s["isoRecording"]["enabled"], "yes");  // shown as off, left as stored until changed
    EXPECT_EQ(s["replayBuffer"]["seconds"], "x");
    EXPECT_EQ(w.changes, 0);
  }
}

TEST(InputSettingsWindow, WhatTheMixIsoAndReplaySectionsWrite) {
  AppState app;
  app.addInput({{"kind", "camera"}, {"name", "Cam"}});
  app.addInput({{"kind", "audio"}, {"name", "Mic"}});
  app.addInput({{"kind", "mix"}, {"name", "Mix"}});
  app.addInput({{"kind", "bible"}, {"name", "Verses"}});
  app.addInput({{"kind", "test"}, {"name", "Bars"}});
  const Options choices = mixChoices(app, app.inputs[2].id);
  ASSERT_EQ(choices.size(), 3u);
  EXPECT_EQ(choices[0], (std::pair<std::string, std::string>{"", "\u2014 none \u2014"}));
  EXPECT_EQ(choices[1].second, "1. Cam");
  EXPECT_EQ(choices[2], (std::pair<std::string, std::string>{app.inputs[4].id, "5. Bars"}));

  json mix = json::object();
  writeMixMs(mix, 0.3f);
  EXPECT_EQ(mix["ms"], 300);
  json replay = json::object();
  writeReplaySeconds(replay, "20");
  EXPECT_EQ(replay["seconds"], 20);
  writeReplaySeconds(replay, "7");
  EXPECT_EQ(replay["seconds"], 20);

  // The picked folder goes to the input with exactly that id.
  const std::string id = app.inputs[0].id;
  EXPECT_FALSE(writeIsoFolder(app, id.substr(0, id.size() - 1), "/rec"));
  EXPECT_FALSE(writeIsoFolder(app, id + "x", "/rec"));
  app.inputs[0].settings["isoRecording"] = "broken";
  EXPECT_TRUE(writeIsoFolder(app, id, "/rec/iso"));
  EXPECT_EQ(app.inputs[0].settings["isoRecording"], json({{"folder", "/rec/iso"}}));
}

TEST(PtzSection, SettingsAreMadeWholeBeforeAnyRow) {
  struct Case {
    const char* name;
    json settings;
    json want;
  } cases[] = {
      {"ndi camera", {{"ndi", true}},
       {{"protocol", "ndi"}, {"host", ""}, {"port", 52381}, {"speed", 8},
        {"presetNames", {"Preset 1", "Preset 2", "Preset 3", "Preset 4"}}}},
      {"network camera", {{"ptz", "x"}},
       {{"protocol", "visca"}, {"host", ""}, {"port", 52381}, {"speed", 8},
        {"presetNames", {"Preset 1", "Preset 2", "Preset 3", "Preset 4"}}}},
      {"five names", {{"ptz", {{"host", "cam"}, {"presetNames", {"a", "b", "c", "d", "e"}}}}},
       {{"host", "cam"}, {"presetNames", {"Preset 1", "Preset 2", "Preset 3", "Preset 4"}}}},
      {"four names stay", {{"ptz", {{"presetNames", {"a", "b", "c", "d"}}}}}, {{"presetNames", {"a", "b", "c", "d"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json s = c.settings;
    preparePtz(s);
    EXPECT_EQ(s["ptz"], c.want);
  }
}

TEST(PtzSection, PadZoomAndPortFieldSend) {
  using C = std::vector<PtzPadCommand>;
  auto pairs = [](const C& cs) {
    std::vector<std::pair<std::string, json>> out;
    for (const auto& c : cs) out.emplace_back(c.command, c.args);
    return out;
  };
  using P = std::vector<std::pair<std::string, json>>;
  EXPECT_EQ(pairs(ptzPadCommands(2, true, false, "visca", 12)), (P{{"move", {{"pan", 1}, {"tilt", 1}, {"speed", 12}}}}));
  EXPECT_EQ(pairs(ptzPadCommands(2, false, true, "visca", 12)), (P{{"stop", {{"pan", 0}, {"tilt", 0}}}}));
  EXPECT_EQ(pairs(ptzPadCommands(6, false, true, "ndi", 12)), (P{{"move", {{"pan", 0}, {"tilt", 0}}}}));
  EXPECT_EQ(pairs(ptzPadCommands(6, true, false, "ndi", 3)), (P{{"move", {{"pan", -1}, {"tilt", -1}, {"speed", 3}}}}));
  EXPECT_EQ(pairs(ptzPadCommands(4, true, false, "visca", 8)), (P{{"move", {{"pan", 0}, {"tilt", 0}}}}));
  EXPECT_TRUE(ptzPadCommands(4, false, true, "visca", 8).empty());
  EXPECT_TRUE(ptzPadCommands(1, false, false, "visca", 8).empty());  // nothing repeats while held

  EXPECT_EQ(ptzPortFromText("8080a"), 8080);
  EXPECT_EQ(ptzPortFromText(""), 1);
  EXPECT_EQ(ptzPortFromText("  52381"), 52381);
  EXPECT_EQ(ptzPortFromText("70000"), 65535);
  EXPECT_EQ(ptzPortFromText("99999999999999999999"), 65535);
  EXPECT_EQ(ptzPortFromText("-5"), 1);
  EXPECT_EQ(ptzPortFromText("x1"), 1);
}

TEST(PtzSection, OpensOnBothSubTabsAndQueuesNothingUntouched) {
  for (const char* tab : {"ptz:move", "ptz:presets"}) {
    SCOPED_TRACE(tab);
    TabFromEnvironment env(tab);
    mwtest::Harness h({1200, 800});
    Window w;
    w.app.addInput({{"kind", "camera"}, {"name", "Cam"}, {"ptz", {{"presetNames", {"a", 5, "c", "d"}}}}});
    w.app.pages.inputSettingsId = w.app.inputs[0].id;
    h.frames(2, [&] { w(); });
    EXPECT_EQ(w.memory.currentSection, "ptz");
    EXPECT_TRUE(w.app.ptzCommands.empty());
    EXPECT_TRUE(w.app.ptzShotRequests.empty());
    EXPECT_EQ(w.shown().settings["ptz"]["presetNames"][1], 5);
  }
}

TEST(SlidesSection, WheelTextGridAndRequests) {
  EXPECT_EQ(slideSecondsText(0), "Off");
  EXPECT_EQ(slideSecondsText(-3), "Off");
  EXPECT_EQ(slideSecondsText(30), "30 s");
  EXPECT_EQ(slideSecondsText(7.9f), "7 s");
  EXPECT_EQ(slideGridColumns(307.5f), 1);
  EXPECT_EQ(slideGridColumns(308), 2);

  AppState app;
  app.addInput({{"kind", "camera"}, {"name", "Cam"}});
  app.addInput({{"kind", "slides"}, {"name", "Deck"}, {"slides", {"/s/a.png", 5, "/s/c.png"}}, {"index", 1}});
  Input& deck = app.inputs[1];
  EXPECT_FALSE(requestSlide(app, deck, 1));   // the current one
  EXPECT_FALSE(requestSlide(app, deck, 3));   // past the last
  EXPECT_FALSE(requestSlide(app, deck, -1));
  EXPECT_TRUE(requestSlide(app, deck, 2));
  Input gone = deck;
  gone.id = deck.id + "0";                     // an id that only starts like one in the show
  EXPECT_FALSE(requestSlide(app, gone, 0));
  ASSERT_EQ(app.inputRequests.size(), 1u);
  EXPECT_EQ(app.inputRequests[0].index, 1);
  EXPECT_EQ(app.inputRequests[0].kind, "slide");
  EXPECT_EQ(app.inputRequests[0].value, 2);
  deck.settings["slides"] = "not a list";
  EXPECT_FALSE(requestSlide(app, deck, 0));
}

TEST(SlidesSection, ThumbnailsComeOnePerFrameAndAPipeIsNeverRead) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("slides-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x36:rate=20 -frames:v 20 '" +
                           (dir / "s%02d.png").string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  std::vector<std::string> paths;
  for (int k = 1; k <= 20; ++k) paths.push_back((dir / ((k < 10 ? "s0" : "s") + std::to_string(k) + ".png")).string());
  const std::string fifo = (dir / "pipe.png").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  mwtest::Harness h({800, 600});
  AppState app;
  PageContext ctx{app};
  int made = 0;
  SlideThumbs thumbs;
  ctx.makeTexture = [&made](const uint8_t*, int w, int ht) { return w > 0 && ht > 0 ? static_cast<uint64_t>(++made) : 0; };
  std::vector<int> perFrame;
  for (int frame = 0; frame < 24; ++frame) {
    const int before = made;
    h.frame([&] {
      for (const std::string& p : paths) (void)slideThumbnail(thumbs, ctx, p);
    });
    perFrame.push_back(made - before);
  }
  EXPECT_EQ(made, 20);
  for (int n : perFrame) EXPECT_LE(n, 1);
  const SlideThumb* t = nullptr;
  h.frame([&] { t = slideThumbnail(thumbs, ctx, paths[19]); });
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 64);
  EXPECT_EQ(t->height, 36);
  h.frames(2, [&] { t = slideThumbnail(thumbs, ctx, fifo); });  // returns: a pipe is not a picture file
  EXPECT_EQ(t, nullptr);
  fs::remove_all(dir);
}

TEST(InputSettingsWindow, ChangeSourceReplacesOnlyThatMediaFile) {
  AppState app;
  app.addInput({{"kind", "url"}, {"name", "Clip"}, {"url", "/m/old.mp4"}, {"file", true}, {"trimIn", 4}});
  app.addInput({{"kind", "camera"}, {"name", "Cam"}});
  const std::string id = app.inputs[0].id, oldSource = app.inputs[0].sourceId;
  EXPECT_FALSE(replaceMediaSource(app, id.substr(0, id.size() - 1), "/m/new.mp4"));
  EXPECT_FALSE(replaceMediaSource(app, app.inputs[1].id, "/m/new.mp4"));  // not a media file
  EXPECT_FALSE(replaceMediaSource(app, id, ""));
  EXPECT_EQ(app.inputs[0].mediaPath, "/m/old.mp4");
  ASSERT_TRUE(replaceMediaSource(app, id, "/m/new.mp4"));
  const Input& in = app.inputs[0];
  EXPECT_EQ(in.id, id);
  EXPECT_EQ(in.name, "Clip");
  EXPECT_EQ(in.mediaPath, "/m/new.mp4");
  EXPECT_EQ(in.settings["url"], "/m/new.mp4");
  EXPECT_FALSE(in.settings.contains("trimIn"));
  EXPECT_NE(in.sourceId, oldSource);
  EXPECT_FALSE(in.sourceId.empty());
}

TEST(InputSettingsWindow, ACameraChoosesItsCaptureFormatAndOpensAfreshInIt) {
  TabFromEnvironment env("general:source");
  mwtest::Harness h({1200, 800});
  Window w;
  w.app.addInput({{"kind", "camera"}, {"name", "Cam"}, {"device", "Desk Cam"}});
  w.app.pages.inputSettingsId = w.app.inputs[0].id;
  const std::string id = w.app.inputs[0].id;
  h.frames(2, [&] { w(); });
  EXPECT_EQ(w.memory.currentSection, "general");

  // The row under the category colours; while the camera's modes are not known, the common ones.
  const ImVec2 o = bodyOrigin(312);
  const float labelEnd = o.x + 12 + 160;
  const float formatRow = o.y + 10 + 3 * 38;
  const auto choose = [&](int item) {
    h.click(ImVec2(labelEnd + 20, formatRow + 15), [&] { w(); });
    h.frame([&] { w(); });  // a combo's list is placed under its field from its second frame on
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_FALSE(g.OpenPopupStack.empty());
    const ImVec2 start = g.OpenPopupStack.back().Window->DC.CursorStartPos;
    h.click(ImVec2(start.x + 40, start.y + 30 * static_cast<float>(item) + 15), [&] { w(); });
  };
  choose(2);
  EXPECT_EQ(w.shown().settings["camFormat"], "1280x720@30");
  ASSERT_EQ(w.requests.size(), 1u);
  EXPECT_EQ(w.requests.back(), "action:captureFormat:" + id);
  EXPECT_EQ(w.changes, 1);
  choose(0);  // Automatic (recommended)
  EXPECT_FALSE(w.shown().settings.contains("camFormat"));
  EXPECT_EQ(w.requests.size(), 2u);

  // A camera received over the network, a media file and a camera without a device choose none.
  for (const json& other : {json{{"kind", "camera"}, {"name", "N"}, {"device", "Studio (Cam)"}, {"ndi", true}},
                            json{{"kind", "url"}, {"name", "Clip"}, {"url", "/m/a.mp4"}, {"file", true}},
                            json{{"kind", "camera"}, {"name", "Bare"}}}) {
    SCOPED_TRACE(other.dump());
    w.app.addInput(other);
    EXPECT_FALSE(choosesCaptureFormat(w.app.inputs.back()));
  }
  EXPECT_TRUE(choosesCaptureFormat(w.app.inputs[0]));
}

TEST(InputSettingsWindow, ANewCaptureFormatMakesTheCamerasArgumentsAgainAndANewSource) {
  AppState app;
  std::vector<std::string> asked;
  app.builders.cameraDeviceArgs = [&](const std::string& device, const std::string& format, const std::string&) {
    asked.push_back(device + "|" + format);
    return std::vector<std::string>{"-i", device + "@" + format};
  };
  app.addInput({{"kind", "camera"}, {"name", "Cam"}, {"device", "Desk Cam"}});
  app.addInput({{"kind", "camera"}, {"name", "N"}, {"device", "Studio (Cam)"}, {"ndi", true}});
  Input& cam = app.inputs[0];
  const std::string oldSource = cam.sourceId;
  cam.captureFormat = {{"event", "format"}, {"width", 640}, {"height", 480}, {"videoPipe", "/run/p1"}};
  cam.captureFailed = cam.ownCaptureFailed = true;
  writeCaptureFormat(cam.settings, "1920x1080@29.97");
  EXPECT_EQ(cam.settings["camFormat"], "1920x1080@29.97");
  asked.clear();
  ASSERT_TRUE(reopenInCaptureFormat(app, cam.id));
  EXPECT_EQ(asked, std::vector<std::string>{"Desk Cam|1920x1080@29.97"});
  EXPECT_EQ(cam.ffmpegArgs, (std::vector<std::string>{"-i", "Desk Cam@1920x1080@29.97"}));
  EXPECT_NE(cam.sourceId, oldSource);
  EXPECT_FALSE(cam.captureFormat.is_object()) << "the earlier capture's pipe is not opened again";
  EXPECT_FALSE(cam.captureFailed);
  EXPECT_FALSE(cam.ownCaptureFailed);
  EXPECT_FALSE(reopenInCaptureFormat(app, app.inputs[1].id));
  EXPECT_FALSE(reopenInCaptureFormat(app, cam.id + "x"));
  // Only a capture mode is stored; the automatic choice (or anything else) erases it.
  for (const char* v : {"", "auto", "1920x1080"}) {
    writeCaptureFormat(cam.settings, v);
    EXPECT_FALSE(cam.settings.contains("camFormat")) << v;
  }
}

TEST(TriggersSection, NewTriggersAndTheTargetsTheirActionsGet) {
  AppState app;
  EXPECT_EQ(triggerInputTargets(app), (Options{{"", "No numbered inputs"}}));
  Input* clip = app.addInput({{"kind", "file"}, {"name", "Clip"}, {"url", "/m/a.mp4"}});
  const json alone = newTrigger(app, *clip, 0x2a);
  EXPECT_EQ(alone, json({{"id", "t2a"}, {"event", "end"}, {"action", "takeTo"}, {"target", "1"}, {"delayMs", 0}}))
      << "on the only input it targets itself";
  app.addInput({{"kind", "camera"}, {"name", "Cam"}});
  EXPECT_EQ(newTrigger(app, app.inputs[0], 1)["target"], "2");
  EXPECT_EQ(newTrigger(app, app.inputs[1], 1), json({{"id", "t1"}, {"event", "program"}, {"action", "takeTo"},
                                                     {"target", "1"}, {"delayMs", 0}}));
  EXPECT_EQ(triggerInputTargets(app)[1], (std::pair<std::string, std::string>{"2", "2. Cam"}));
  const Options slots = triggerSlotTargets();
  ASSERT_EQ(slots.size(), 24u);
  for (size_t n = 1; n <= slots.size(); ++n)
    EXPECT_EQ(slots[n - 1], (std::pair<std::string, std::string>{std::to_string(n), "Slot " + std::to_string(n)}));

  const Options targets = triggerInputTargets(app);
  struct Case {
    const char* action;
    const char* kind;
    const char* target;
  } cases[] = {{"gfxOn", "slot", "1"}, {"startStreaming", "", ""}, {"cutTo", "input", "1"},
               {"markHighlight", "", ""}, {"nonsense", "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    json t = {{"target", "7"}};
    writeTriggerAction(t, c.action, targets);
    EXPECT_EQ(t["action"], c.action);
    EXPECT_EQ(t["target"], c.target);
    EXPECT_EQ(triggerTargetKind(c.action), c.kind);
  }
  // The actions in the order the choice lists them, with what each targets.
  const TriggerAction rows[] = {{"takeTo", "Take to input (transition)", "input"},
                                {"cutTo", "Cut to input", "input"},
                                {"previewInput", "Put input on Preview", "input"},
                                {"playInput", "Play input (video / playlist)", "input"},
                                {"pauseInput", "Pause input", "input"},
                                {"gfxOn", "Graphics slot on", "slot"},
                                {"gfxOff", "Graphics slot off", "slot"},
                                {"clearGfx", "All graphics off", ""},
                                {"startRecording", "Start recording", ""},
                                {"stopRecording", "Stop recording", ""},
                                {"startStreaming", "Go Live", ""},
                                {"stopStreaming", "Stop streaming", ""},
                                {"punchIn", "Punch-in (zoom on a big moment)", ""},
                                {"markHighlight", "Mark a highlight (while recording)", ""}};
  ASSERT_EQ(triggerActions().size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_STREQ(triggerActions()[i].id, rows[i].id);
    EXPECT_STREQ(triggerActions()[i].label, rows[i].label) << rows[i].id;
    EXPECT_STREQ(triggerActions()[i].target, rows[i].target) << rows[i].id;
    EXPECT_EQ(triggerTargetKind(rows[i].id), rows[i].target);
  }
}

TEST(TriggersSection, AddAndRemoveInTheWindowKeepTheOtherTriggers) {
  TabFromEnvironment env("triggers");
  mwtest::Harness h({1200, 800});
  Window w;
  w.app.addInput({{"kind", "file"}, {"name", "Clip"}, {"url", "/m/a.mp4"}});
  w.app.addInput({{"kind", "camera"}, {"name", "Cam"}});
  w.app.inputs[0].settings["triggers"] = "broken";
  w.app.pages.inputSettingsId = w.app.inputs[0].id;
  h.frames(2, [&] { w(); });
  ASSERT_EQ(w.memory.currentSection, "triggers");
  EXPECT_EQ(w.shown().settings["triggers"], json::array()) << "made a list without a change";
  EXPECT_EQ(w.changes, 0);

  // Add trigger is the first control under the empty list's sentence, at the card's left.
  const ImVec2 o = bodyOrigin(292);
  const json& list = w.shown().settings["triggers"];
  for (float y = o.y + 10; y < o.y + 200 && list.empty(); y += 4) h.click(ImVec2(o.x + 12 + 20, y), [&] { w(); });
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["event"], "end");
  EXPECT_EQ(list[0]["target"], "2");
  EXPECT_EQ(w.changes, 1);

  // Three triggers; the first row's remove chip is the right-most control of the row.
  for (const char* id : {"tb", "tc"}) {
    json t = list[0];
    t["id"] = id;
    w.shown().settings["triggers"].push_back(t);
  }
  const std::string first = list[0]["id"];
  h.frame([&] { w(); });
  const float rowY = o.y + 10 + 14;
  for (float x = o.x + 980; x > o.x && list.size() == 3; x -= 4) h.click(ImVec2(x, rowY), [&] { w(); });
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "tb");
  EXPECT_EQ(list[1]["id"], "tc");
  EXPECT_NE(first, "tb");
}

TEST(PtzSection, AHeldPadButtonMovesTheCameraOverUdpAndItsReleaseStopsIt) {
  TabFromEnvironment env("ptz:move");
  mwtest::Harness h({1200, 800});
  Window w;
  ptz_test::UdpCamera cam;
  w.app.addInput({{"kind", "camera"},
                  {"name", "Cam"},
                  {"ptz", {{"protocol", "visca"}, {"host", "127.0.0.1"}, {"port", cam.port()}, {"speed", 8}}}});
  w.app.pages.inputSettingsId = w.app.inputs[0].id;
  h.frames(2, [&] { w(); });
  ptz::ShotTracking tracking;
  ptz::PtzRoads roads;
  // The pad is the "Pan, tilt and zoom" card's first control, in the right half of the body; its top
  // left button is the first one met row by row.
  const ImVec2 o = bodyOrigin(292);
  bool pressed = false;
  for (float y = o.y + 10; y < o.y + 200 && !pressed; y += 6) {
    for (float x = o.x + 380; x < o.x + 700 && !pressed; x += 6) {
      h.mouseAt(ImVec2(x, y));
      h.frame([&] { w(); });
      h.mouseButton(true);
      h.frame([&] { w(); });
      pressed = !w.app.ptzCommands.empty();
      if (!pressed) {
        h.mouseButton(false);
        h.frame([&] { w(); });
      }
    }
  }
  ASSERT_TRUE(pressed);
  ASSERT_EQ(w.app.ptzCommands.size(), 1u);
  EXPECT_EQ(w.app.ptzCommands[0].command, "move");
  ptz::runPtzStep(w.app, tracking, roads);
  const std::vector<uint8_t> move = cam.receive();
  ASSERT_EQ(move.size(), 17u);
  // Pan-tilt drive up and left at the pan and tilt speeds.
  EXPECT_EQ(std::vector<uint8_t>(move.begin() + 8, move.end()),
            (std::vector<uint8_t>{0x81, 0x01, 0x06, 0x01, move[12], move[13], 0x01, 0x01, 0xFF}));
  h.frames(3, [&] { w(); });
  EXPECT_TRUE(w.app.ptzCommands.empty()) << "nothing repeats while held";
  h.mouseButton(false);
  h.frame([&] { w(); });
  ASSERT_EQ(w.app.ptzCommands.size(), 1u);
  ptz::runPtzStep(w.app, tracking, roads);
  const std::vector<uint8_t> stop = cam.receive();
  ASSERT_EQ(stop.size(), 17u);
  EXPECT_EQ(stop[14], 0x03);
  EXPECT_EQ(stop[15], 0x03);
  EXPECT_EQ(w.changes, 0) << "moving the camera changes nothing of the show";
}
