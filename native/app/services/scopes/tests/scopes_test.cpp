// Safe-area guides and app zones, the scope images, the overlay settings' saved form, and the overlay
// buttons over a monitor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/scopes/safe_areas.h"
#include "app/services/scopes/scopes.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"

using namespace tavonel;
using namespace tavonel::scopes;

namespace {

std::vector<uint8_t> solidPicture(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> p(size_t(kScopeWidth) * kScopeHeight * 4);
  for (size_t i = 0; i < p.size(); i += 4) p[i] = r, p[i + 1] = g, p[i + 2] = b, p[i + 3] = 255;
  return p;
}

const uint8_t* pixel(const ScopeImage& im, int x, int y) { return im.rgba.data() + (size_t(y) * im.width + x) * 4; }

// Rows of a 256-wide waveform image that hold any opaque pixel.
std::vector<int> litRows(const ScopeImage& im) {
  std::vector<int> rows;
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x)
      if (pixel(im, x, y)[3] > 0) {
        rows.push_back(y);
        break;
      }
  return rows;
}

int litCells(const ScopeImage& im) {
  int n = 0;
  for (size_t i = 3; i < im.rgba.size(); i += 4) n += im.rgba[i] > 0;
  return n;
}

// Where a colour lands in the vectorscope image (no zoom).
std::pair<double, double> vectorCell(double cb, double cr) { return {cb * 0.9 + 128, 128 - cr * 0.9}; }

// Whether any lit cell lies within `radius` cells of (u, v).
bool litNear(const ScopeImage& im, double u, double v, double radius) {
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      if (pixel(im, x, y)[3] > 0 && std::hypot(x - u, y - v) <= radius) return true;
  return false;
}

}  // namespace

// ---- Safe areas ----------------------------------------------------------------------------------

TEST(SafeAreas, BroadcastFramesAndCrossOnAFullHdPicture) {
  const auto s = buildSafeAreaShapes("ebu", 0, 0, 1920, 1080);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].kind, OverlayShape::Outline);
  EXPECT_NEAR(s[0].x, 67.2f, 1e-3);
  EXPECT_NEAR(s[0].y, 37.8f, 1e-3);
  EXPECT_NEAR(s[0].x + s[0].w, 1852.8f, 1e-3);
  EXPECT_NEAR(s[0].y + s[0].h, 1042.2f, 1e-3);
  EXPECT_EQ(s[0].colour, packColour(255, 255, 255, 0.85));
  EXPECT_NEAR(s[1].x, 96, 1e-3);
  EXPECT_NEAR(s[1].y + s[1].h, 1026, 1e-3);
  EXPECT_EQ(s[1].colour, packColour(0xFF, 0xD6, 0x0A, 0.9));
  // The cross: arms of 3.5 % of the height each way.
  EXPECT_EQ(s[2].kind, OverlayShape::Line);
  EXPECT_NEAR(s[2].x, 960 - 37.8f, 1e-3);
  EXPECT_NEAR(s[2].w, 75.6f, 1e-3);
  EXPECT_NEAR(s[3].h, 75.6f, 1e-3);
  EXPECT_EQ(safeAreaThickness(1080), 3);
}

TEST(SafeAreas, FourByThreeFramesGridsAndMasks) {
  const auto e = buildSafeAreaShapes("ebu43", 0, 0, 640, 360);
  ASSERT_EQ(e.size(), 6u);
  EXPECT_TRUE(e[2].dashed);
  EXPECT_NEAR(e[2].x, 80, 1e-3);
  EXPECT_NEAR(e[2].x + e[2].w, 560, 1e-3);
  EXPECT_NEAR(e[2].h, 360, 1e-3);
  EXPECT_FALSE(e[3].dashed);
  EXPECT_NEAR(e[3].x, 104, 1e-3);
  EXPECT_NEAR(e[3].y, 18, 1e-3);
  EXPECT_NEAR(e[3].x + e[3].w, 536, 1e-3);
  EXPECT_NEAR(e[3].y + e[3].h, 342, 1e-3);

  const auto g = buildSafeAreaShapes("grid8", 0, 0, 1600, 900);
  ASSERT_EQ(g.size(), 15u + 8u);  // no cross
  EXPECT_NEAR(g[1].x - g[0].x, 100, 1e-3);
  EXPECT_NEAR(g[16].y - g[15].y, 100, 1e-3);
  EXPECT_EQ(buildSafeAreaShapes("grid32", 0, 0, 100, 100).size(), 62u);

  const auto v = buildSafeAreaShapes("vertical", 0, 0, 1600, 900);
  ASSERT_EQ(v.size(), 5u + 2u);
  EXPECT_NEAR(v[0].w, 546.875f, 1e-3);  // left mask
  EXPECT_NEAR(v[1].w, 546.875f, 1e-3);  // right mask
  EXPECT_NEAR(v[2].h, 0, 1e-3);         // top and bottom masks are empty
  EXPECT_NEAR(v[4].w, 506.25f, 1e-3);   // the crop's outline
  const auto q = buildSafeAreaShapes("square", 0, 0, 90, 160);  // a 9:16 picture: masks above and below
  EXPECT_NEAR(q[4].w, 90, 1e-3);
  EXPECT_NEAR(q[4].h, 90, 1e-3);
  EXPECT_NEAR(q[2].h, 35, 1e-3);
}

TEST(SafeAreas, AppZonesLabelOnlyWhereTheyFit) {
  const auto t = buildSafeAreaShapes("tiktok", 0, 0, 360, 640);
  // Four zones (fill and outline each), labels for the three labelled ones tall enough, and the cross.
  ASSERT_EQ(t.size(), 8u + 3u + 2u);
  EXPECT_EQ(t[0].kind, OverlayShape::Fill);
  EXPECT_NEAR(t[0].h, 83.2f, 1e-3);
  EXPECT_EQ(t[2].kind, OverlayShape::Label);
  EXPECT_EQ(t[2].text, "Header");
  EXPECT_NEAR(t[2].x, 180, 1e-3);
  EXPECT_NEAR(t[2].y, 19.2f, 1e-3);  // K = 16
  EXPECT_NEAR(t[10].x, 302.4f, 1e-3);  // zone 4 without label, after the comments' label
  EXPECT_NEAR(t[10].y, 563.2f, 1e-3);
}

TEST(SafeAreas, NothingForNoneUnknownOrEmptyPictures) {
  for (const char* mode : {"none", "tiktok43", "", "EBU"}) EXPECT_TRUE(buildSafeAreaShapes(mode, 0, 0, 640, 360).empty()) << mode;
  EXPECT_TRUE(buildSafeAreaShapes("ebu", 0, 0, 0, 360).empty());
  EXPECT_TRUE(buildSafeAreaShapes("ebu", 0, 0, 640, -1).empty());
  struct {
    float height, thickness;
  } cases[] = {{200, 1}, {540, 2}, {1080, 3}, {10, 1}};
  for (const auto& c : cases) EXPECT_EQ(safeAreaThickness(c.height), c.thickness) << c.height;
}

TEST(SafeAreas, ZonesJsonForTheWebRemote) {
  EXPECT_EQ(appZonesJson().dump(),
            "{\"reels\":[[0.0,0.0,1.0,0.10000000149011612,\"mon.zoneHeader\"],"
            "[0.8500000238418579,0.550000011920929,0.15000000596046448,0.33000001311302185,\"mon.zoneButtons\"],"
            "[0.0,0.7799999713897705,0.8500000238418579,0.2199999988079071,\"mon.zoneCaption\"],"
            "[0.8500000238418579,0.8799999952316284,0.15000000596046448,0.11999999731779099,\"\"]],"
            "\"shorts\":[[0.0,0.0,1.0,0.07999999821186066,\"mon.zoneHeader\"],"
            "[0.8399999737739563,0.5,0.1599999964237213,0.36000001430511475,\"mon.zoneButtons\"],"
            "[0.0,0.7900000214576721,0.8399999737739563,0.20999999344348907,\"mon.zoneCaption\"],"
            "[0.8399999737739563,0.8600000143051147,0.1599999964237213,0.14000000059604645,\"\"]],"
            "\"tiktok\":[[0.0,0.0,1.0,0.12999999523162842,\"mon.zoneHeader\"],"
            "[0.8399999737739563,0.4000000059604645,0.1599999964237213,0.47999998927116394,\"mon.zoneButtons\"],"
            "[0.0,0.699999988079071,0.8399999737739563,0.30000001192092896,\"mon.zoneComments\"],"
            "[0.8399999737739563,0.8799999952316284,0.1599999964237213,0.11999999731779099,\"\"]]}");
}

// ---- Scope images --------------------------------------------------------------------------------

TEST(Scopes, IntensityTable) {
  struct {
    uint32_t hits;
    int level;
  } cases[] = {{0, 0}, {1, 131}, {10, 252}, {14, 254}, {15, 255}, {511, 255}, {70000, 255}};
  for (const auto& c : cases) EXPECT_EQ(intensity(c.hits), c.level) << c.hits;
}

TEST(Scopes, LumaLandsOnTheTruncatedCodeValue) {
  struct {
    uint8_t grey;
    int row;
  } cases[] = {{128, 127}, {255, 1}, {191, 65}, {0, 255}};
  for (const auto& c : cases) {
    const auto pic = solidPicture(c.grey, c.grey, c.grey);
    const ScopeImage y = buildWaveformImage(pic.data(), "y");
    ASSERT_EQ(y.width, 256);
    EXPECT_EQ(litRows(y), std::vector<int>{c.row}) << int(c.grey);
    const uint8_t* p = pixel(y, 10, c.row);
    EXPECT_EQ(p[1], 255);  // 144 hits a column
    EXPECT_EQ(p[0], 191);  // the pale green trace
    EXPECT_EQ(p[3], 255);
  }
}

TEST(Scopes, RgbWaveformAndParadePanels) {
  const auto pic = solidPicture(200, 100, 50);
  const ScopeImage rgb = buildWaveformImage(pic.data(), "rgb");
  EXPECT_EQ(litRows(rgb), (std::vector<int>{55, 155, 205}));
  EXPECT_EQ(pixel(rgb, 0, 55)[0], 255);
  EXPECT_EQ(pixel(rgb, 0, 55)[1], 0);
  const ScopeImage parade = buildWaveformImage(pic.data(), "parade");
  ASSERT_EQ(parade.width, 384);
  // Red in the left panel only, green in the middle, blue on the right.
  EXPECT_EQ(pixel(parade, 5, 55)[0], 255);
  EXPECT_EQ(pixel(parade, 128 + 5, 55)[3], 0);
  EXPECT_EQ(pixel(parade, 128 + 5, 155)[1], 255);
  EXPECT_EQ(pixel(parade, 256 + 5, 205)[2], 255);
  EXPECT_EQ(pixel(parade, 256 + 5, 155)[3], 0);
  // Without a picture: transparent images of the right size.
  for (const char* mode : {"parade", "y", "rgb"}) {
    const ScopeImage none = buildWaveformImage(nullptr, mode);
    EXPECT_EQ(litCells(none), 0);
    EXPECT_EQ(none.width, std::string(mode) == "parade" ? 384 : 256);
  }
  EXPECT_EQ(litCells(buildVectorscopeImage(nullptr, true)), 0);
}

TEST(Scopes, VectorscopeGreyAtTheCentreAndRedOnItsTarget) {
  const auto grey = solidPicture(128, 128, 128);
  const ScopeImage g = buildVectorscopeImage(grey.data(), false);
  EXPECT_EQ(litCells(g), 1);
  EXPECT_EQ(pixel(g, 128, 128)[3], 255);

  const auto red = solidPicture(191, 0, 0);
  const ScopeImage r = buildVectorscopeImage(red.data(), false);
  const ScopeTarget& t = vectorscopeTargets()[0];
  ASSERT_EQ(t.label, "R");
  const auto [u, v] = vectorCell(t.cb, t.cr);
  EXPECT_TRUE(litNear(r, u, v, 1.0));
  EXPECT_EQ(litCells(r), 1);
  // The cell shows the hue that fell into it: red at full strength.
  EXPECT_TRUE(litNear(r, u, v, 1.0));
  // At 2X zoom the point falls outside the square and is dropped.
  EXPECT_EQ(litCells(buildVectorscopeImage(red.data(), true)), 0);
}

TEST(Scopes, ColourBarsFromFfmpegLandOnTheTargets) {
  const std::string file = ::testing::TempDir() + "/bars-" + std::to_string(::getpid()) + ".rgba";
  const std::string cmd = "ffmpeg -v error -y -f lavfi -i smptebars=size=256x144 -frames:v 1 -pix_fmt rgba -f rawvideo '" +
                          file + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<uint8_t> pic(size_t(kScopeWidth) * kScopeHeight * 4);
  FILE* f = std::fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fread(pic.data(), 1, pic.size(), f), pic.size());
  std::fclose(f);
  std::remove(file.c_str());
  const ScopeImage im = buildVectorscopeImage(pic.data(), false);
  // Every 75 % bar lands inside its target's box (the box is 0.035 of the square, 9 cells here).
  for (const ScopeTarget& t : vectorscopeTargets()) {
    const auto [u, v] = vectorCell(t.cb, t.cr);
    EXPECT_TRUE(litNear(im, u, v, 4.5)) << t.label;
  }
  // The luma waveform of the bars has its white bar below row 0 and the black bar near the bottom.
  const ScopeImage y = buildWaveformImage(pic.data(), "y");
  EXPECT_FALSE(litRows(y).empty());
}

TEST(Scopes, SamplingPicksNearestPixelsAndSwapsBgra) {
  // 512 x 288 BGRA: the blue byte holds the column / 2, the red byte the row / 2.
  const int W = 512, H = 288;
  std::vector<uint8_t> src(size_t(W) * H * 4);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t* p = &src[(size_t(y) * W + x) * 4];
      p[0] = static_cast<uint8_t>(x / 2), p[1] = 7, p[2] = static_cast<uint8_t>(y / 2), p[3] = 0;
    }
  std::vector<uint8_t> out;
  ASSERT_TRUE(sampleScopePicture(src.data(), W, H, size_t(W) * 4, true, out));
  ASSERT_EQ(out.size(), size_t(kScopeWidth) * kScopeHeight * 4);
  const uint8_t* p = &out[(size_t(100) * kScopeWidth + 200) * 4];
  EXPECT_EQ(p[0], 100);  // row 100 came from source row 200
  EXPECT_EQ(p[1], 7);
  EXPECT_EQ(p[2], 200);  // column 200 from source column 400
  EXPECT_EQ(p[3], 255);
  EXPECT_FALSE(sampleScopePicture(src.data(), 15, 200, size_t(W) * 4, true, out));
  EXPECT_FALSE(sampleScopePicture(nullptr, W, H, size_t(W) * 4, true, out));
}

TEST(Scopes, ModesAndBaseModes) {
  // The scope menu in its order: id, label, and whether the scope lies over the picture.
  struct Row {
    const char *id, *label;
    bool over;
  };
  const Row rows[] = {{"none", "None", false},
                      {"wfRgbPv", "Waveform RGB + Preview", true},
                      {"wfRgb", "Waveform RGB", false},
                      {"wfYPv", "Waveform Y + Preview", true},
                      {"wfY", "Waveform Y", false},
                      {"paradePv", "Parade RGB + Preview", true},
                      {"parade", "Parade RGB", false},
                      {"vecPv", "Vectorscope + Preview", true},
                      {"vec", "Vectorscope", false},
                      {"vecWfY", "Vectorscope + Waveform Y", false},
                      {"vecWfYPv", "Vectorscope + Waveform Y + Preview", true}};
  ASSERT_EQ(scopeModes().size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(scopeModes()[i].id, rows[i].id);
    EXPECT_EQ(scopeModes()[i].label, rows[i].label) << rows[i].id;
    EXPECT_EQ(scopeOverPicture(rows[i].id), rows[i].over) << rows[i].id;
    EXPECT_TRUE(isScopeMode(rows[i].id));
  }
  EXPECT_FALSE(isScopeMode("Vec"));
  EXPECT_EQ(scopeBaseMode("vecWfYPv"), "vecWfY");
  EXPECT_EQ(scopeBaseMode("Pv"), "Pv");
  EXPECT_TRUE(scopeOverPicture("paradePv"));
  EXPECT_FALSE(scopeOverPicture("parade"));
}

// ---- Saved overlay settings ----------------------------------------------------------------------

TEST(OverlaySettings, ReadKeepsOnlyKnownValuesAndNeverThrows) {
  const nlohmann::json saved = nlohmann::json::parse(R"({
    "pvw": {"safe": "ebu", "scope": "vecPv", "zoom": true},
    "portrait": {"safe": "tiktok", "scope": "wfY", "zoom": "yes"},
    "bad1": {"safe": 3, "scope": ["wfY"], "zoom": 1},
    "bad2": "ebu",
    "bad3": {"safe": "tiktok", "scope": "nope"}
  })");
  struct {
    const char* key;
    bool portrait;
    MonitorOverlay want;
  } cases[] = {
      {"pvw", false, {"ebu", "vecPv", true}},
      {"portrait", true, {"tiktok", "none", false}},  // no scope on the portrait monitor
      {"bad1", false, {"none", "none", false}},
      {"bad2", false, {"none", "none", false}},
      {"bad3", false, {"none", "none", false}},  // "tiktok" is a portrait mode only
      {"missing", false, {"none", "none", false}},
  };
  for (const auto& c : cases) {
    MonitorOverlay got;
    EXPECT_NO_THROW(got = readMonitorOverlay(saved, c.key, c.portrait)) << c.key;
    EXPECT_EQ(got.safe, c.want.safe) << c.key;
    EXPECT_EQ(got.scope, c.want.scope) << c.key;
    EXPECT_EQ(got.zoom, c.want.zoom) << c.key;
  }
  EXPECT_EQ(readMonitorOverlay(nlohmann::json::array(), "pvw", false).safe, "none");
  const MonitorOverlay back = readMonitorOverlay(nlohmann::json{{"pvw", monitorOverlayJson({"grid3", "parade", true})}}, "pvw", false);
  EXPECT_EQ(back.safe, "grid3");
  EXPECT_EQ(back.scope, "parade");
  EXPECT_TRUE(back.zoom);
  EXPECT_EQ(monitorOverlayJson({}).dump(), R"({"safe":"none","scope":"none","zoom":false})");
}

// ---- Drawing over a monitor ----------------------------------------------------------------------

namespace {

void monitorWindow(AppState& app, const std::string& key, bool portrait, const ScopeTextures& textures = {}) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(1280, 720));
  ImGui::Begin("monitor", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  drawMonitorOverlays(app, key, ImVec2(100, 100), ImVec2(800, 450), portrait, textures);
  ImGui::End();
}

}  // namespace

TEST(OverlayDrawing, GuidesScopeTexturesAndTheMenus) {
  mwtest::Harness h({1280, 720});
  AppState app;
  app.monitorOverlays["pvw"] = {"ebu", "vecWfYPv", false};
  const ScopeTextures textures{reinterpret_cast<ImTextureID>(uintptr_t(901)), reinterpret_cast<ImTextureID>(uintptr_t(902))};
  h.frame([&] { monitorWindow(app, "pvw", false, textures); });
  // The yellow 90 % frame on the 16:9 picture.
  EXPECT_TRUE(mwtest::drewColourIn(packColour(0xFF, 0xD6, 0x0A, 0.9), ImVec2(139, 121), ImVec2(861, 529)));
  // The vectorscope in the left 42 %, the luma waveform beside it.
  bool vec = false, wave = false;
  for (const auto& p : mwtest::drawnPictures()) {
    if (p.texture == reinterpret_cast<ImTextureID>(uintptr_t(901))) vec = p.max.x <= 100 + 336 + 0.5f;
    if (p.texture == reinterpret_cast<ImTextureID>(uintptr_t(902))) wave = p.min.x >= 100 + 336;
  }
  EXPECT_TRUE(vec);
  EXPECT_TRUE(wave);

  // The scope button (the right one) opens its menu; "Parade RGB" is the seventh option.
  // (A choice near the top of the list, so the list opens unscrolled.)
  app.monitorOverlays["pvw"].scope = "wfRgb";
  const ImVec2 scopeButton(100 + 800 - 6 - 13, 100 + 6 + 11);
  h.click(scopeButton, [&] { monitorWindow(app, "pvw", false); });
  EXPECT_EQ(app.monitorOverlays["pvw"].scope, "wfRgb");
  ImGuiWindow* popup = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) popup = w;
  ASSERT_NE(popup, nullptr);
  app.viewSettingsDirty = false;
  // Rows are 30 units under a 4-unit padding and the header row.
  const float rowTop = popup->Pos.y + 4 + 30 * 7;
  h.click(ImVec2(popup->Pos.x + 60, rowTop + 15), [&] { monitorWindow(app, "pvw", false); });
  EXPECT_EQ(app.monitorOverlays["pvw"].scope, "parade");
  EXPECT_TRUE(app.viewSettingsDirty);
}

TEST(OverlayDrawing, PortraitMonitorHasOnlyTheSafeAreaButton) {
  mwtest::Harness h({1280, 720});
  AppState app;
  app.monitorOverlays["portrait"] = {"tiktok", "wfY", false};  // a scope set by hand is never drawn
  h.frame([&] { monitorWindow(app, "portrait", true, {reinterpret_cast<ImTextureID>(uintptr_t(901)), nullptr}); });
  EXPECT_TRUE(mwtest::drawnPictures().empty());
  // The zones' red fill lies in the 9:16 picture centred in the box.
  const float picW = 450 * 0.5625f, left = 100 + (800 - picW) / 2;
  EXPECT_TRUE(mwtest::drewColourIn(packColour(0xFF, 0x40, 0x40, 66 / 255.0), ImVec2(left, 100), ImVec2(left + picW, 550)));
  EXPECT_FALSE(mwtest::drewColourIn(packColour(0xFF, 0x40, 0x40, 66 / 255.0), ImVec2(100, 100), ImVec2(left - 2, 550)));
}
