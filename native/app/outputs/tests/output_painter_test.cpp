// The output painter: its sizes, its texts, and which tiles it frames in which tally colour.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"
#include "app/ui/kit/theme.h"
#include "app/outputs/output_painter.h"

namespace {

using namespace tavonel;
using namespace tavonel::ui;

TEST(OutputPainter, SizesFollowTheTileHeightWithinTheirBounds) {
  struct Case {
    float h, font, bar, frame, notice;
  };
  // Heights 180 and 100 give the same sizes because the lower bounds hold there (font 12, frame
  // 3). At 2000 the font stops at 64 while the frame still grows to 24. The bar goes with the
  // bounded font, at about 1.9 times its size: 12 gives 23 and 64 gives 122. All sizes are whole
  // numbers, so exact comparison of floats works.
  for (const Case c : {Case{1080, 59, 112, 13, 64}, Case{180, 12, 23, 3, 11}, Case{100, 12, 23, 3, 11},
                       Case{2000, 64, 122, 24, 64}, Case{500, 28, 53, 6, 30}}) {
    const LabelMetrics m = labelMetrics(c.h);
    EXPECT_EQ(m.font, c.font) << c.h;
    EXPECT_EQ(m.bar, c.bar) << c.h;
    EXPECT_EQ(m.frame, c.frame) << c.h;
    EXPECT_EQ(noticeFontSize(c.h), c.notice) << c.h;
  }
  EXPECT_EQ(clockFontSize(300), 18);
  EXPECT_EQ(clockFontSize(100), 14);
  EXPECT_EQ(clockFontSize(5000), 64);
}

// Inputs get the ids in1, in2 and so on, with the first on Program and the second on Preview. They
// have no source or kind; a test that needs pictures sets those itself.
AppState showOf(int inputs) {
  AppState app;
  for (int i = 0; i < inputs; ++i) {
    Input in;
    in.id = "in" + std::to_string(i + 1);
    in.name = "Cam " + std::to_string(i + 1);
    app.inputs.push_back(in);
  }
  app.programIndex = 0;
  app.previewIndex = 1;
  return app;
}

TEST(OutputPainter, SourceLabelsAndInputLookups) {
  const AppState app = showOf(2);
  struct Case {
    const char* source;
    const char* label;
    int index;
  };
  // An input is found only by the "input:" prefix and a known id, so plain "in1" fails although
  // that input exists. The label counts from 1 and the index from 0: in2 is "Input 2" at index 1.
  // The index -1 stands both for sources that are no input and for inputs that are gone.
  for (const Case c : {Case{"program", "Program", -1}, Case{"preview", "Preview", -1}, Case{"multiview", "Multiview", -1},
                       Case{"input:in2", "Input 2 \xc2\xb7 Cam 2", 1}, Case{"input:in9", "Removed input", -1},
                       Case{"input:", "Removed input", -1}, Case{"in1", "Removed input", -1}}) {
    EXPECT_EQ(outputSourceLabel(app, c.source), c.label) << c.source;
    EXPECT_EQ(inputIndexOfSource(app, c.source), c.index) << c.source;
  }
  EXPECT_EQ(inputNameOrDash(app, 0), "Cam 1");
  EXPECT_EQ(inputNameOrDash(app, 2), "\xe2\x80\x94");
  EXPECT_EQ(inputNameOrDash(app, -1), "\xe2\x80\x94");
}

// Paints a picture into a full-screen window of the headless interface.
void paint(mwtest::Harness& h, const std::string& source, bool labels, const AppState& app, ImVec2 size) {
  // The null last argument means no engine pictures, so the tests look only for the colours the
  // painter itself puts in the draw list.
  h.frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("out", nullptr, ImGuiWindowFlags_NoDecoration);
    drawOutputPicture(ImGui::GetWindowDrawList(), ImVec2(0, 0), size, source, labels, app, nullptr);
    ImGui::End();
  });
}

TEST(OutputPainter, TallyFramesFavourProgramAndNeverGreenUnderAGraphic) {
  mwtest::Harness h({1920, 1080});
  const ImU32 red = kit::colour(0xef4444), green = kit::colour(0x22c55e);
  // Four inputs in a 1920 x 1080 multiview: one row of tiles 542.875 down, 4 columns.
  const auto tile = [](int k) {
    // Three gaps of 4 leave (1920 - 12) / 4 = 477 per tile, so tile 1 runs from x 481 to 958. The
    // row's top follows from the big boxes: 958 wide at 16:9 is 538.875 high, plus a gap of 4.
    const float cell = (1920.f - 3 * 4) / 4;
    return std::pair<ImVec2, ImVec2>{ImVec2(k * (cell + 4), 542.875f), ImVec2(k * (cell + 4) + cell, 1080)};
  };
  struct Case {
    const char* what;
    int program, preview, tbar;
    bool graphic;
    bool red[4], green[4];
  };
  // Red wins when one input is on both buses, and the target of a T-bar move turns red beside the
  // input on Program. With a graphic on Preview no input tile is green, though previewIndex still
  // names input 1.
  const Case cases[] = {
      {"plain", 0, 1, -1, false, {true, false, false, false}, {false, true, false, false}},
      {"same input on both", 2, 2, -1, false, {false, false, true, false}, {false, false, false, false}},
      {"under a T-bar move", 0, 1, 3, false, {true, false, false, true}, {false, true, false, false}},
      {"graphic on Preview", 0, 1, -1, true, {true, false, false, false}, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh state; otherwise the T-bar target or graphic of one case would
    // colour the next.
    AppState app = showOf(4);
    app.programIndex = c.program;
    app.previewIndex = c.preview;
    app.tbarTarget = c.tbar;
    if (c.graphic) app.previewGfx = "g1";
    paint(h, "multiview", false, app, ImVec2(1920, 1080));
    for (int k = 0; k < 4; ++k) {
      const auto [min, max] = tile(k);
      EXPECT_EQ(mwtest::drewColourIn(red, min, max), c.red[k]) << c.what << ", tile " << k;
      EXPECT_EQ(mwtest::drewColourIn(green, min, max), c.green[k]) << c.what << ", tile " << k;
    }
    // The big boxes always carry their frames: Preview green on the left, Program red on the right.
    EXPECT_TRUE(mwtest::drewColourIn(green, ImVec2(0, 0), ImVec2(958, 539))) << c.what;
    EXPECT_TRUE(mwtest::drewColourIn(red, ImVec2(962, 0), ImVec2(1920, 539))) << c.what;
  }
}

TEST(OutputPainter, LabelsOffDropBarsAndFramesExceptOnTheMultiview) {
  mwtest::Harness h({1000, 1000});
  const AppState app = showOf(2);
  // The bar is black at 0.66 opacity, and the search needs that exact colour, alpha included.
  const ImU32 red = kit::colour(0xef4444), bar = kit::colour(0x000000, 0.66f);
  paint(h, "program", false, app, ImVec2(1000, 1000));
  EXPECT_FALSE(mwtest::drewColourIn(red, ImVec2(0, 0), ImVec2(1000, 1000)));
  EXPECT_FALSE(mwtest::drewColourIn(bar, ImVec2(0, 0), ImVec2(1000, 1000)));
  paint(h, "program", true, app, ImVec2(1000, 1000));
  // The 16:9 tile of a square area: 1000 x 562.5, 218.75 down; its label bar at the tile's foot.
  EXPECT_TRUE(mwtest::drewColourIn(red, ImVec2(0, 218.75f), ImVec2(1000, 781.25f)));
  EXPECT_FALSE(mwtest::drewColourIn(red, ImVec2(0, 0), ImVec2(1000, 218)));
  // The bar's height comes from the tile's 562.5, not from the 1000 of the whole area.
  const LabelMetrics m = labelMetrics(562.5f);
  EXPECT_TRUE(mwtest::drewColourIn(bar, ImVec2(0, 781.25f - m.bar), ImVec2(1000, 781.25f)));
}

// A Layers or Mix input has no engine picture of its own: its tile is painted from the pictures of the
// inputs it shows, as its card is, instead of staying black.
TEST(OutputPainter, CompositeTilesShowThePicturesOfTheirMembers) {
  mwtest::Harness h({1920, 1080});
  AppState app = showOf(3);
  for (size_t i = 0; i < 3; ++i) {
    app.inputs[i].sourceId = "s" + std::to_string(i + 1);
    app.inputs[i].hasSource = true;
  }
  app.inputs[1].kind = "layers";
  // The layer's box is in fractions of the tile: x 0.5 and w 0.5 make the right half at full
  // height. Its src names the input in1 behind an "i:" prefix.
  app.inputs[1].settings = {{"layers", nlohmann::json::array({{{"src", "i:in1"}, {"x", 0.5}, {"y", 0}, {"w", 0.5}, {"h", 1}}})}};
  app.inputs[2].kind = "mix";
  app.inputs[2].settings = {{"mix", {{"program", "in1"}, {"preview", nullptr}}}};
  const ImTextureID camera = reinterpret_cast<ImTextureID>(intptr_t{77});
  OutputPictures pictures;
  // Only s1, the source of in1, yields a picture. The camera texture in another input's tile must
  // therefore have come through that composite's members.
  pictures.thumbnail = [&](const std::string& key) {
    monitor_pictures::SourcePicture p;
    if (key == "s1") {
      p.texture = camera;
      p.width = 1920;
      p.height = 1080;
    }
    return p;
  };
  h.frame([&] {
    mwtest::inWindow("out", [&] {
      drawOutputPicture(ImGui::GetWindowDrawList(), ImVec2(0, 0), ImVec2(1920, 1080), "multiview", false, app, &pictures);
    });
  });
  const float cell = (1920.f - 3 * 4) / 4;
  const auto tileLeft = [&](int k) { return k * (cell + 4); };
  bool inLayers = false, inMix = false;
  for (const mwtest::DrawnPicture& p : mwtest::drawnPictures()) {
    // The big boxes end at 538.875 and can show the camera too, as in1 is on Program; this skips
    // them and keeps the tile row from 542.875 down.
    if (p.texture != camera || p.min.y < 542) continue;
    // The layer's box is the right half of the Layers tile; the Mix shows its Program input whole.
    if (std::abs(p.min.x - (tileLeft(1) + cell / 2)) < 1 && std::abs(p.max.x - (tileLeft(1) + cell)) < 1) inLayers = true;
    // Three inputs still get four columns of 477. The layer is expected from x 719.5 to 958 and
    // the Mix from 962 to 1439, within a pixel; in1's own tile starts at 0 and matches neither.
    if (std::abs(p.min.x - tileLeft(2)) < 1 && std::abs(p.max.x - (tileLeft(2) + cell)) < 1) inMix = true;
  }
  EXPECT_TRUE(inLayers) << "the Layers tile shows its layer";
  EXPECT_TRUE(inMix) << "the Mix tile shows its Program input";
}

}  // namespace
