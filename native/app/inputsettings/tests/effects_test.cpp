// The Colour Adjust and Effects sections of the Input Settings window: the adjust cards' writes and
// their Auto buttons served by the window's picture request, the effect stack's add, move and remove
// with the selection, the list's summaries, LUT and mask files read through the scripted picker from
// files this test makes (ffmpeg for the pictures), and projects whose stack holds members of the wrong
// type.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "app/services/effects/effects.h"
#include "app/services/input_controls/input_controls.h"
#include "app/inputsettings/effects_stack.h"
#include "app/inputsettings/picture_analysis.h"
#include "app/inputsettings/sections.h"
#include "app/inputsettings/tests/window_kit.h"
#include "app/inputsettings/window.h"
#include "app/pages/page_host.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"
#include "app/ui/kit/units.h"
#include "app/window/image.h"
#include "app/window/pickers.h"
#include "sys/base64.h"
#include "sys/tests/temp_folder.h"

using namespace tavonel;
using namespace tavonel::ui;
using namespace tavonel::input_controls;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The window showing one camera input whose engine source reads back as `rgba` (none while it is
// empty).
struct FxWindow : istest::WindowState {
  std::vector<uint8_t> rgba;
  int pw = 0, ph = 0;

  FxWindow() {
    app.addInput({{"kind", "camera"}, {"name", "Cam"}});
    app.inputs[0].sourceId = "cam1";
    app.pages.inputSettingsId = app.inputs[0].id;
  }
  void operator()() {
    for (const std::string& id : std::exchange(app.picturesWanted, {})) {
      if (rgba.empty()) continue;
      AppState::InputPicture& p = app.lastPictures[id];
      p = {id, pw, ph, p.serial + 1, rgba};
    }
    drawWindow();
  }
  json& look() { return app.inputs[0].settings["look"]; }
};

using Tab = istest::TabFromEnvironment;

// Body heights: "adjust" and "effects" ask for 292 units; the scrolling area starts 52 below the body.
constexpr float kBodyX = 224, kBodyY = 700 - 292 + 52, kBodyW = 1000 - 210 - 28;
constexpr float kTitleRow = 15 + 10;  // a card title: round(1.4 x 11) + 10

std::vector<uint8_t> ramp(int w, int h) {
  std::vector<uint8_t> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px.insert(px.end(), {uint8_t(30 + x), uint8_t(20 + x * 2), uint8_t(60 + x), 255});
  return px;
}

}  // namespace

TEST(AdjustSection, LevelsButtonsWriteIntegersAndAutoLevelsComesWithThePicture) {
  Tab tab("adjust:tone");
  mwtest::Harness h({1200, 800});
  FxWindow w;
  w.rgba = ramp(64, 32), w.pw = 64, w.ph = 32;
  w.look()["adj"] = {{"black", 3.5}, {"white", 250.25}, {"sat", 12}};
  h.frame([&] { w(); });

  // The Levels card is the second of the row: the two 280-unit cards share the spare width.
  const float cardW = (kBodyW - 12) / 2, x0 = kBodyX + cardW + 12 + 12;
  const float chipsY = kBodyY + 10 + kTitleRow + 2 * (26 + 8) + 14;
  const float autoW = chipButtonWidth("Auto", false), fullW = chipButtonWidth("0 \xe2\x80\x93 255", false);
  const ImVec2 autoChip(x0 + autoW / 2, chipsY), full(x0 + autoW + 6 + fullW / 2, chipsY),
      legal(x0 + autoW + 6 + fullW + 6 + 20, chipsY);
  json& adj = w.look()["adj"];
  h.click(legal, [&] { w(); });
  EXPECT_EQ(adj["black"].dump() + " " + adj["white"].dump(), "16 235");
  h.click(full, [&] { w(); });
  EXPECT_EQ(adj["black"].dump() + " " + adj["white"].dump(), "0 255");
  EXPECT_EQ(w.changes, 2);

  // Auto twice before the picture: one request; the levels come from the input's picture.
  const std::vector<uint8_t> picture = std::exchange(w.rgba, {});
  h.click(autoChip, [&] { w(); });
  h.click(autoChip, [&] { w(); });
  EXPECT_EQ(w.memory.pictureRequest.kind, "levels");
  w.rgba = picture;
  h.frames(4, [&] { w(); });
  const auto expected = effects::autoBlackWhite(w.rgba.data(), 64 * 32);
  ASSERT_TRUE(expected);
  EXPECT_EQ(adj["black"], expected->black);
  EXPECT_EQ(adj["white"], expected->white);
  EXPECT_TRUE(adj["black"].is_number_integer());
  EXPECT_NE(adj["black"], 0);
  EXPECT_EQ(adj["sat"], 12);
  EXPECT_EQ(w.changes, 3);
  EXPECT_TRUE(w.app.notices.empty());
  EXPECT_TRUE(w.memory.pictureRequest.inputId.empty()) << "applied: the request is gone";

  // No picture: after 3 s the notice, and the look as it was.
  w.rgba.clear();
  const json before = w.look();
  h.click(autoChip, [&] { w(); });
  h.frames(150, [&] { w(); });
  EXPECT_TRUE(w.app.notices.empty()) << "still within 3 s";
  h.frames(60, [&] { w(); });
  ASSERT_EQ(w.app.notices.size(), 1u);
  EXPECT_EQ(w.app.notices[0].title, "There is no picture from this input yet.");
  EXPECT_EQ(w.app.notices[0].level, 2);
  EXPECT_EQ(w.look(), before);
  EXPECT_EQ(w.changes, 3);
}

TEST(AdjustSection, AutoWhiteBalanceAndTheBalanceWheelShareTheChannels) {
  Tab tab("adjust:balance");
  mwtest::Harness h({1200, 800});
  FxWindow w;
  w.rgba = ramp(64, 32), w.pw = 64, w.ph = 32;
  h.frame([&] { w(); });
  // The wheel card keeps its 212 units; the Colour card takes the rest of the row.
  const float x0 = kBodyX + 212 + 12 + 12;
  const ImVec2 awb(x0 + 40, kBodyY + 10 + kTitleRow + 3 * (26 + 8) + 14);
  h.click(awb, [&] { w(); });
  EXPECT_EQ(w.memory.pictureRequest.kind, "awb");
  h.frames(4, [&] { w(); });
  const auto expected = effects::autoWhiteBalance(w.rgba.data(), 64 * 32);
  ASSERT_TRUE(expected);
  const json& adj = w.look()["adj"];
  EXPECT_EQ(adj["r"], (*expected)[0]);
  EXPECT_EQ(adj["g"], (*expected)[1]);
  EXPECT_EQ(adj["b"], (*expected)[2]);
  EXPECT_TRUE(adj["r"].is_number_integer());
  EXPECT_NE(json::array({adj["r"], adj["g"], adj["b"]}), json::array({0, 0, 0}));
  EXPECT_EQ(w.changes, 1);

  // A picture with no pixel in the middle of the luma range gives no balance: the notice, channels kept.
  w.rgba.assign(64 * 32 * 4, 2);
  h.click(awb, [&] { w(); });
  h.frames(4, [&] { w(); });
  ASSERT_EQ(w.app.notices.size(), 1u);
  EXPECT_EQ(w.app.notices[0].title, "There is no picture from this input yet.");
  EXPECT_EQ(adj["r"], (*expected)[0]);

  // The wheel's reset writes the three channels with one decimal.
  h.click(ImVec2(kBodyX + 12 + 168 + 10, kBodyY + 10 + 10), [&] { w(); });
  EXPECT_EQ(adj["r"], 0.0);
  EXPECT_EQ(w.changes, 2);
  // Reset in the header gives the group its defaults.
  w.look()["adj"]["sat"] = 40;
  h.click(ImVec2(1000 - 14 - chipButtonWidth("Reset", true) / 2, 700 - 292 + 20), [&] { w(); });
  EXPECT_EQ(w.look()["adj"]["sat"], 0);
  EXPECT_EQ(w.look()["adj"]["white"], 255);
}

TEST(PictureRequest, WaitsForTwoNewerPicturesOfItsInputAndGivesUpAfterThreeSeconds) {
  AppState app;
  PictureRequest r;
  EXPECT_FALSE(pictureReady(app, r, 0)) << "no request";
  EXPECT_TRUE(app.picturesWanted.empty());
  app.lastPictures["in1"] = {"in1", 2, 1, 7, std::vector<uint8_t>(8, 100)};
  postPictureRequest(r, "in1", "levels");
  EXPECT_FALSE(pictureReady(app, r, 10));
  EXPECT_EQ(r.frameMark, 7);
  EXPECT_EQ(app.picturesWanted, std::set<std::string>{"in1"});
  app.lastPictures["in1"].serial = 8;
  EXPECT_FALSE(pictureReady(app, r, 10.5)) << "one reading newer may be older than the click";
  app.lastPictures["in1"].serial = 9;
  EXPECT_TRUE(pictureReady(app, r, 11));
  // Another page's request for another input is served in the same frame.
  PictureRequest other;
  postPictureRequest(other, "in2", "pick", 0.5, 0.5);
  pictureReady(app, other, 11);
  EXPECT_EQ(app.picturesWanted, (std::set<std::string>{"in1", "in2"}));
  EXPECT_FALSE(pictureReady(app, other, 14.01));
  EXPECT_TRUE(other.inputId.empty());
  ASSERT_EQ(app.notices.size(), 1u);
  EXPECT_EQ(app.notices[0].seconds, 4.0f);

  // Applying: a uniformly black picture gives black 0 and white 55; a "pick" averages the colour.
  json look = json::object();
  int notified = 0;
  app.lastPictures["in1"].rgba.assign(8, 0);
  applyPictureRequest(app, r, look, [&] { ++notified; });
  EXPECT_EQ(look["adj"]["black"], 0);
  EXPECT_EQ(look["adj"]["white"], 55);
  EXPECT_TRUE(r.inputId.empty());
  postPictureRequest(r, "in1", "cc");
  app.lastPictures["in1"].rgba.assign(8, 255);
  look["cc"] = {{"gamma", {5, 5, 5}}, {"on", false}};
  applyPictureRequest(app, r, look, [&] { ++notified; });
  EXPECT_EQ(look["cc"]["on"], true);
  EXPECT_EQ(look["cc"]["gamma"], json::array({0, 0, 0}));
  postPictureRequest(r, "in1", "pick", 0.9, 0.1);
  app.lastPictures["in1"].rgba = {255, 0, 0, 255, 0, 0, 255, 255};
  applyPictureRequest(app, r, look, [&] { ++notified; });
  EXPECT_EQ(look["key"]["color"], "#800080") << "the 5 x 5 square holds both pixels";
  EXPECT_EQ(look["key"]["on"], true);
  EXPECT_EQ(notified, 3);
}

TEST(EffectStack, NewEffectsTitlesAndSummaries) {
  struct Row {
    std::string type;
    json made;  // without id
    const char* title;
    const char* summary;
  };
  const Row rows[] = {
      {"blur", {{"type", "blur"}, {"on", true}, {"radius", 8}}, "Gaussian blur", "8px"},
      {"sharpen", {{"type", "sharpen"}, {"on", true}, {"amount", 50}}, "Sharpen", ""},
      {"lut", {{"type", "lut"}, {"on", true}, {"mix", 100}, {"lut", nullptr}}, "LUT", "No file"},
      {"mask", {{"type", "mask"}, {"on", true}, {"invert", false}, {"mask", nullptr}}, "Alpha mask", "No file"},
      {"vignette", {{"type", "vignette"}, {"on", true}, {"amount", 50}, {"size", 60}, {"soft", 40}}, "Vignette", ""},
      {"flip", {{"type", "flip"}, {"on", true}, {"h", true}, {"v", false}}, "Mirror / Flip", "H"},
  };
  for (const Row& r : rows) {
    json e = newEffect(r.type);
    ASSERT_TRUE(e.is_object()) << r.type;
    const std::string id = e["id"];
    EXPECT_EQ(id.rfind("fx", 0), 0u);
    EXPECT_TRUE(id.size() > 6 && id.size() < 24 && id.find_first_not_of("0123456789abcdef", 2) == std::string::npos) << id;
    e.erase("id");
    EXPECT_EQ(e, r.made) << r.type;
    EXPECT_STREQ(effectTitle(r.type), r.title);
    EXPECT_EQ(effectSummary(newEffect(r.type)), r.summary) << r.type;
  }
  EXPECT_TRUE(newEffect("glow").is_null());
  EXPECT_STREQ(effectTitle("glow"), "Effect");
  // Two effects in one millisecond differ in their last four digits at most.
  const std::string a = newEffect("blur")["id"], b = newEffect("blur")["id"];
  EXPECT_NE(a, b);
  const struct {
    json effect;
    const char* summary;
  } summaries[] = {
      {{{"type", "blur"}, {"radius", 12.7}}, "12px"},
      {{{"type", "blur"}}, "8px"},
      {{{"type", "flip"}, {"h", true}, {"v", true}}, "H + V"},
      {{{"type", "flip"}, {"v", true}}, "V"},
      {{{"type", "flip"}, {"h", false}}, "\xe2\x80\x94"},
      {{{"type", "lut"}, {"lut", {{"name", "warm.cube"}}}}, "warm.cube"},
      {{{"type", "mask"}, {"mask", "x"}}, "No file"},
      // Written by hand: members of other types read as their defaults.
      {{{"type", "lut"}, {"lut", {{"name", 5}}}}, ""},
      {{{"type", "blur"}, {"radius", "big"}}, "8px"},
      {{{"type", "flip"}, {"h", "yes"}}, "\xe2\x80\x94"},
      {{{"type", 3}}, ""},
      {json("not an effect"), ""},
  };
  for (const auto& s : summaries) EXPECT_EQ(effectSummary(s.effect), s.summary) << s.effect.dump();
  EXPECT_TRUE(effectOn(json{{"type", "blur"}})) << "a missing on counts as on";
  EXPECT_FALSE(effectOn(json{{"on", false}}));
}

TEST(EffectStack, AddMoveAndRemoveKeepTheSelection) {
  std::string selected;
  json fx = json::array();
  EXPECT_EQ(syncEffectSelection(selected, fx), -1);
  addEffect(selected, fx, "blur");
  addEffect(selected, fx, "flip");
  addEffect(selected, fx, "lut");
  ASSERT_EQ(fx.size(), 3u);
  EXPECT_EQ(selected, fx[2]["id"]) << "a new effect is selected";
  const std::string second = fx[1]["id"];
  selected = second;
  moveSelectedEffect(selected, fx, -1);
  EXPECT_EQ(fx[0]["id"], second);
  EXPECT_EQ(syncEffectSelection(selected, fx), 0) << "the moved effect stays selected";
  moveSelectedEffect(selected, fx, -1);
  EXPECT_EQ(fx[0]["id"], second) << "nothing above the first";
  moveSelectedEffect(selected, fx, +1);
  moveSelectedEffect(selected, fx, +1);
  EXPECT_EQ(fx[2]["id"], second);
  moveSelectedEffect(selected, fx, +1);
  EXPECT_EQ(fx[2]["id"], second) << "nothing below the last";
  removeEffect(selected, fx, 2);
  EXPECT_EQ(selected, fx[0]["id"]) << "a removed selection gives way to the first";
  removeEffect(selected, fx, 1);
  removeEffect(selected, fx, 0);
  EXPECT_TRUE(fx.empty());
  EXPECT_TRUE(selected.empty());
  // Another input's list does not hold the id: its first effect becomes selected.
  selected = "fxgone";
  json other = json::array({5, {{"id", "fxa"}, {"type", "blur"}}, {{"id", "fxb"}}});
  EXPECT_EQ(syncEffectSelection(selected, other), 1) << "an element that is no object is passed over";
  EXPECT_EQ(selected, "fxa");
}

namespace {

// The Effects section's list card: 340 units of the 632 the two cards ask for, plus its share of the
// spare width; its rows 34 high and 4 apart from 40 units below the card's top.
struct Stack {
  float W = 0, x0 = 0, top = kBodyY + 10;
  Stack() {
    const auto rows = cardRowWidths(1, kBodyW, {{nullptr, 340, 1, {}, false}, {nullptr, 280, 1, {}, false}});
    W = rows[0][0] - 24;
    x0 = kBodyX + 12;
  }
  ImVec2 add() const { return ImVec2(x0 + 40, top + 14); }
  ImVec2 up() const { return ImVec2(x0 + W - 56 + 4 + 12, top + 4 + 12); }
  ImVec2 down() const { return ImVec2(x0 + W - 56 + 4 + 28 + 12, top + 4 + 12); }
  float rowY(int i) const { return top + 40 + 38 * static_cast<float>(i); }
  ImVec2 row(int i) const { return ImVec2(x0 + 150, rowY(i) + 17); }
  ImVec2 remove(int i) const { return ImVec2(x0 + W - 30 + 13, rowY(i) + 4 + 13); }
  ImVec2 toggle(int i) const { return ImVec2(x0 + 24 + 19, rowY(i) + 7 + 10); }
  // The parameter card: the first control under its 11-point title.
  float paramX() const { return x0 + W + 24 + 12; }
  float paramY() const { return top + 15 + 8; }
};

void chooseFromAdd(mwtest::Harness& h, FxWindow& w, const Stack& s, int item) {
  h.click(s.add(), [&] { w(); });
  h.frame([&] { w(); });  // a combo's list is placed under its field from its second frame on
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_FALSE(g.OpenPopupStack.empty());
  const ImVec2 start = g.OpenPopupStack.back().Window->DC.CursorStartPos;
  h.click(ImVec2(start.x + 40, start.y + 30 * static_cast<float>(item) + 15), [&] { w(); });
}

}  // namespace

TEST(EffectsSection, TheListCardAddsOrdersSwitchesAndRemoves) {
  Tab tab("effects");
  mwtest::Harness h({1200, 800});
  FxWindow w;
  h.frame([&] { w(); });
  EXPECT_EQ(chosenSubTab(w.memory, "effects"), "stack");
  EXPECT_TRUE(w.look()["effects"].is_array());
  const Stack s;
  chooseFromAdd(h, w, s, 6);  // Mirror / Flip
  json& fx = w.look()["effects"];
  ASSERT_EQ(fx.size(), 1u);
  EXPECT_EQ(fx[0]["type"], "flip");
  EXPECT_EQ(fx[0]["h"], true);
  EXPECT_EQ(w.memory.selectedEffectId, fx[0]["id"]);
  EXPECT_EQ(w.changes, 1);
  // Its card: "Flip vertically" is the second switch.
  h.click(ImVec2(s.paramX() + 20, s.paramY() + 24 + 8 + 12), [&] { w(); });
  EXPECT_EQ(fx[0]["v"], true);
  chooseFromAdd(h, w, s, 1);  // Gaussian blur
  chooseFromAdd(h, w, s, 3);  // LUT
  ASSERT_EQ(fx.size(), 3u);
  EXPECT_EQ(fx[2]["type"], "lut");

  // The second row selected and moved up; up is then off, down still on.
  h.click(s.row(1), [&] { w(); });
  EXPECT_EQ(w.memory.selectedEffectId, fx[1]["id"]);
  const std::string blur = fx[1]["id"];
  h.click(s.up(), [&] { w(); });
  EXPECT_EQ(fx[0]["id"], blur);
  EXPECT_EQ(w.memory.selectedEffectId, blur);
  const int changes = w.changes;
  h.click(s.up(), [&] { w(); });
  EXPECT_EQ(fx[0]["id"], blur) << "up is disabled on the first row";
  EXPECT_EQ(w.changes, changes);
  h.click(s.down(), [&] { w(); });
  EXPECT_EQ(fx[1]["id"], blur);

  // Switching off keeps the effect and its place.
  h.click(s.toggle(1), [&] { w(); });
  EXPECT_EQ(fx[1]["on"], false);
  EXPECT_EQ(fx[1]["id"], blur);
  // Removing the selected effect selects the first; removing every effect shows the placeholders.
  h.click(s.remove(1), [&] { w(); });
  ASSERT_EQ(fx.size(), 2u);
  EXPECT_EQ(w.memory.selectedEffectId, fx[0]["id"]);
  h.click(s.remove(0), [&] { w(); });
  h.click(s.remove(0), [&] { w(); });
  EXPECT_TRUE(fx.empty());
  EXPECT_TRUE(w.memory.selectedEffectId.empty());
}

TEST(EffectsSection, AProjectWithWronglyTypedMembersOpensTheSection) {
  Tab tab("effects:stack");
  mwtest::Harness h({1200, 800});
  FxWindow w;
  w.look()["effects"] = json::array({5, "blur", nullptr, {{"id", 7}, {"type", "blur"}, {"on", "yes"}, {"radius", "x"}},
                                     {{"id", "fxl"}, {"type", "lut"}, {"lut", {{"name", 3}}}, {"on", 1}},
                                     {{"id", "fxf"}, {"type", "flip"}, {"h", "yes"}, {"v", 2}},
                                     {{"id", "fxm"}, {"type", "mask"}, {"mask", {{"name", nullptr}}}, {"invert", "no"}},
                                     {{"type", 4}, {"name", 12}}});
  w.app.inputs[0].settings["bgfx"] = "strong";
  h.frame([&] { w(); });
  const Stack s;
  for (int i = 3; i < 8; ++i) {
    w.memory.selectedEffectId = w.look()["effects"][static_cast<size_t>(i)].value("id", json(nullptr)).is_string()
                             ? w.look()["effects"][static_cast<size_t>(i)]["id"].get<std::string>()
                             : std::string();
    h.frame([&] { w(); });
  }
  h.click(s.up(), [&] { w(); });
  EXPECT_EQ(w.look()["effects"].size(), 8u) << "nothing is lost";
  ::setenv("TAVONEL_IS_TAB", "effects:background", 1);
  w.memory = InputSettingsMemory{};
  h.frame([&] { w(); });
  EXPECT_EQ(w.app.inputs[0].settings["bgfx"], json({{"blur", "off"}, {"touch", 0}}));
  w.look()["effects"] = {{"not", "an array"}};
  ::setenv("TAVONEL_IS_TAB", "effects", 1);
  w.memory = InputSettingsMemory{};
  h.frame([&] { w(); });
  EXPECT_EQ(w.look()["effects"], json::array());
}

namespace {

struct Files : systest::TempFolder {
  // A picture made by ffmpeg from one of its generators.
  std::string ffmpeg(const std::string& name, const std::string& source, const std::string& extra = "") {
    const std::string out = (path / name).string();
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i '" + source + "' -frames:v 1 " + extra + " '" + out + "'";
    return std::system(cmd.c_str()) == 0 && fs::exists(out) ? out : std::string();
  }
};

std::string cube17() {
  std::string t = "TITLE \"warm\"\nLUT_3D_SIZE 17\n";
  char line[64];
  for (int b = 0; b < 17; ++b)
    for (int g = 0; g < 17; ++g)
      for (int r = 0; r < 17; ++r) {
        std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", std::min(1.0, r / 16.0 * 1.1), g / 16.0, b / 16.0 * 0.9);
        t += line;
      }
  return t;
}

std::string bytesOf(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(EffectsSection, LutAndMaskFilesComeThroughTheScriptedPicker) {
  Files files;
  const std::string png = files.ffmpeg("m.png", "color=white:s=64x48");
  const std::string webp = files.ffmpeg("m.webp", "testsrc2=s=96x64");
  const std::string bigJpeg = files.ffmpeg("big.jpg", "nullsrc=s=4000x3000,geq=random(1)*255:128:128", "-q:v 1");
  ASSERT_FALSE(png.empty() || webp.empty() || bigJpeg.empty()) << "ffmpeg made the pictures";
  ASSERT_GT(fs::file_size(bigJpeg), 4u << 20);
  const std::string webpAsJpg = (files.path / "w.jpg").string(), pngUpper = (files.path / "M2.PNG").string();
  fs::copy_file(webp, webpAsJpg);
  fs::copy_file(png, pngUpper);
  const std::string huge = (files.path / "huge.cube").string();
  std::ofstream(huge).put('#');
  ASSERT_EQ(::truncate(huge.c_str(), (64 << 20) + 1), 0);

  Tab tab("effects");
  ::setenv("TAVONEL_BACKGROUND", "1", 1);
  mwtest::Harness h({1200, 800});
  FxWindow w;
  w.look()["effects"] = json::array({{{"id", "fxl"}, {"type", "lut"}, {"on", true}, {"mix", 100}, {"lut", nullptr}},
                                     {{"id", "fxm"}, {"type", "mask"}, {"on", true}, {"invert", false}, {"mask", nullptr}}});
  const Stack s;
  const ImVec2 load(s.paramX() + 30, s.paramY() + 14);
  // Picks `path` for the selected effect's file row; the notice it gave, if any.
  auto pick = [&](const std::string& effect, const std::string& path) {
    w.memory.selectedEffectId = effect;
    w.app.notices.clear();
    ::setenv("TAVONEL_TEST_PICK", path.c_str(), 1);
    h.frame([&] { w(); });
    h.click(load, [&] { w(); });
    platform::runPendingPickers();
    h.frame([&] { w(); });
    return w.app.notices.empty() ? std::string() : w.app.notices.back().title;
  };
  json& fx = w.look()["effects"];

  EXPECT_EQ(pick("fxl", files.write("warm.cube", cube17())), "");
  ASSERT_TRUE(fx[0]["lut"].is_object());
  EXPECT_EQ(fx[0]["lut"]["name"], "warm.cube");
  EXPECT_EQ(fx[0]["lut"]["size"], 17);
  EXPECT_EQ(sys::base64Decode(fx[0]["lut"]["data"].get<std::string>()).size(), 17u * 17 * 17 * 3);
  EXPECT_EQ(effectSummary(fx[0]), "warm.cube");
  const int changes = w.changes;
  const json lut = fx[0]["lut"];
  const struct {
    std::string path, notice;
  } refused[] = {
      {files.write("one.cube", "LUT_1D_SIZE 4\n0 0 0\n"), "1D LUTs are not supported \xe2\x80\x94 use a 3D .cube LUT."},
      {files.write("junk.cube", "hello"), "Not a valid 3D .cube LUT."},
      {huge, "That file could not be read."},
      {(files.path / "missing.cube").string(), "That file could not be read."},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(pick("fxl", r.path), r.notice) << r.path;
    EXPECT_EQ(fx[0]["lut"], lut) << "the effect stays as it was";
  }
  EXPECT_EQ(w.changes, changes);

  // Pictures up to 4 MiB are kept as they are, named by their extension.
  const struct {
    std::string path, mime;
  } kept[] = {{png, "image/png"}, {webp, "image/webp"}, {pngUpper, "image/png"}, {webpAsJpg, "image/jpeg"}};
  for (const auto& k : kept) {
    EXPECT_EQ(pick("fxm", k.path), "") << k.path;
    ASSERT_TRUE(fx[1]["mask"].is_object());
    EXPECT_EQ(fx[1]["mask"]["name"], fs::path(k.path).filename().string());
    EXPECT_EQ(fx[1]["mask"]["data"], "data:" + k.mime + ";base64," + sys::base64Encode(
                                         reinterpret_cast<const uint8_t*>(bytesOf(k.path).data()), bytesOf(k.path).size()));
  }
  // A larger one becomes a JPEG of at most 1280 pixels a side.
  EXPECT_EQ(pick("fxm", bigJpeg), "");
  const std::string url = fx[1]["mask"]["data"];
  const std::string head = "data:image/jpeg;base64,";
  ASSERT_EQ(url.rfind(head, 0), 0u);
  const std::vector<uint8_t> jpeg = sys::base64Decode(url.substr(head.size()));
  std::vector<uint8_t> px;
  int jw = 0, jh = 0;
  ASSERT_TRUE(decodeImage(jpeg, px, jw, jh));
  EXPECT_EQ(jw, 1280);
  EXPECT_EQ(jh, 960);
  EXPECT_LT(jpeg.size(), fs::file_size(bigJpeg));
  const json mask = fx[1]["mask"];
  EXPECT_EQ(pick("fxm", files.write("notes.png", "not a picture")), "That picture could not be read. Use a PNG, WebP or JPEG.");
  EXPECT_EQ(pick("fxm", huge), "That file could not be read.");
  EXPECT_EQ(fx[1]["mask"], mask);
  ::unsetenv("TAVONEL_TEST_PICK");
  ::unsetenv("TAVONEL_BACKGROUND");
}
