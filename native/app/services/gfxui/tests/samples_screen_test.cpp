// One sample of every built-in item kind and template part, drawn by the local painters into a real
// SDL2/OpenGL window on a private virtual display, with real textures for the pictures. The frame is
// kept as gfx_samples.png beside the test for a look.
#include <gtest/gtest.h>

#include <SDL_opengl.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/graphics/logos.h"
#include "app/services/gfxui/gfxui.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/tests/screen_window.h"
#include "app/ui/kit/theme.h"
#include "app/window/image.h"
#include "sys/base64.h"
#include "sys/tests/temp_folder.h"

namespace {

using namespace tavonel::ui;
using nlohmann::json;

constexpr int kWidth = 1600, kHeight = 1000;
// Four columns of 400 fill the width of 1600. The 16 samples make four rows of 249, 996 in all,
// which just fits the height of 1000.
constexpr int kColumns = 4;
constexpr float kCellW = 400, kCellH = 225, kCaption = 24;

// Needs the window's OpenGL context to be current, and leaves the new texture bound.
uint64_t makeTexture(const uint8_t* rgba, int w, int h) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  // No mipmaps are uploaded, and the default minifying filter wants them; without this line the
  // texture would be incomplete and could not be sampled.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Resets any row length left by other code, so that rows are read as w pixels packed without
  // gaps.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return t;
}
void releaseTexture(uint64_t t) {
  // The value came from a GLuint in makeTexture, so narrowing it loses nothing.
  const GLuint name = static_cast<GLuint>(t);
  glDeleteTextures(1, &name);
}

// A small picture: a yellow disc on blue with an orange frame, as JPEG bytes.
std::vector<uint8_t> samplePicture(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      const float dx = x - w / 2.0f, dy = y - h / 2.0f;
      // A disc around the centre with a radius of a third of the height, about 67 pixels for a
      // height of 200.
      const bool disc = dx * dx + dy * dy < (h / 3.0f) * (h / 3.0f);
      const bool frame = x < 6 || y < 6 || x >= w - 6 || y >= h - 6;
      // The frame wins over the disc where both apply. The disc's 250, 210, 40 is the 0xfad228
      // that the screen test looks for in the middle of the logo and the image part.
      p[0] = frame ? 255 : disc ? 250 : 30;
      p[1] = frame ? 140 : disc ? 210 : 60;
      p[2] = frame ? 0 : disc ? 40 : 200;
      p[3] = 255;
    }
  // JPEG shifts colours a little, one reason why the checks compare with a tolerance.
  return tavonel::encodeJpeg(px.data(), w, h, 0.9f, false);
}

struct Sample {
  std::string caption;
  json item;
};

// The order is part of the test: the colour checks address samples by index, such as 8 for the
// logo and 15 for the image part. New samples belong at the end, and a 17th would need a fifth row
// and a taller window.
std::vector<Sample> samples(const std::string& pictureUrl, const std::string& logoUrl) {
  // Wraps layers in a template item whose field "name" has the default "Ann Lee", the value behind
  // {name} in the text sample.
  auto tpl = [](json layers) {
    return json{{"type", "template"}, {"tpl", {{"fields", json::array({{{"id", "name"}, {"default", "Ann Lee"}}})}, {"layers", layers}}}};
  };
  return {
      {"shape: rounded gradient", {{"type", "shape"}, {"fillMode", "gradient"}, {"width", 60}, {"height", 30}, {"radius", 60}}},
      {"shape: ellipse + outline", {{"type", "shape"}, {"shape", "ellipse"}, {"color", "#e11d48"}, {"width", 30}, {"height", 50}, {"stroke", true}}},
      {"shape: triangle", {{"type", "shape"}, {"shape", "triangle"}, {"color", "#f59e0b"}, {"width", 30}, {"height", 60}}},
      {"shape: diamond", {{"type", "shape"}, {"shape", "diamond"}, {"color", "#7c3aed"}, {"width", 30}, {"height", 60}}},
      {"time: countdown", {{"type", "time"}, {"mode", "countdown"}, {"minutes", 2.5}, {"fontSize", 160}, {"font", "mono"}}},
      {"scroll", {{"type", "scroll"}, {"text", "Breaking news from the studio"}, {"fontSize", 72}, {"width", 90}}},
      {"text with plate", {{"type", "text"}, {"text", "Hello\nTavonel"}, {"fontSize", 140}, {"bg", true}, {"bgColor", "#2563eb"}, {"bgOpacity", 100}, {"padding", 80}}},
      {"picture-in-picture", {{"type", "pip"}, {"size", 50}, {"corner", "tl"}, {"border", true}, {"accent", "#16a34a"}}},
      {"logo", {{"id", "sample-logo"}, {"type", "logo"}, {"size", 40}, {"image", logoUrl}, {"opacity", 100}}},
      {"placeholder (lower third)", {{"type", "lower"}, {"name", "Lower third"}}},
      {"part: rect + outline", tpl({{{"kind", "rect"}, {"a", {{"x", "160"}, {"y", "240"}, {"w", "1600"}, {"h", "600"}, {"fill", "#0b0d10"}, {"radius", "80"}, {"stroke", "#14b8a6"}, {"strokeWidth", "24"}}}}})},
      {"part: linear() fill", tpl({{{"kind", "rect"}, {"a", {{"x", 160}, {"y", 240}, {"w", 1600}, {"h", 600}, {"fill", "linear(90deg, #e11d48, #2563eb)"}}}}})},
      {"part: text with field", tpl({{{"kind", "text"}, {"text", "{name}"}, {"a", {{"x", "960"}, {"y", "540"}, {"align", "center"}, {"valign", "middle"}, {"size", "200"}, {"weight", "700"}, {"shadow", "1"}}}}})},
      {"part: clock", tpl({{{"kind", "clock"}, {"a", {{"x", "960"}, {"y", "540"}, {"align", "center"}, {"valign", "middle"}, {"size", "260"}, {"color", "#f59e0b"}}}}})},
      {"part: crawl", tpl({{{"kind", "crawl"}, {"text", "Crawl: scores, weather and more"}, {"a", {{"x", "0"}, {"y", "700"}, {"size", "150"}}}}})},
      {"part: image", tpl({{{"kind", "image"}, {"a", {{"x", "360"}, {"y", "140"}, {"w", "1200"}, {"h", "800"}, {"src", pictureUrl}}}}})},
  };
}

// Cells run left to right, then down. Sample 6 is in column 2 of row 1, so it starts at (800,
// 249).
ImVec2 cellOrigin(size_t i) {
  return ImVec2(static_cast<float>(i % kColumns) * kCellW, static_cast<float>(i / kColumns) * (kCellH + kCaption));
}

class ItemSamplesScreen : public kittest::ScreenWindowTest<> {
 protected:
  ItemSamplesScreen() : ScreenWindowTest(kWidth, kHeight, "Item samples") {}
  void SetUp() override {
    ScreenWindowTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // asked for here before the theme is applied to a window that may not exist.
    if (IsSkipped() || HasFatalFailure()) return;
    tavonel::ui::kit::applyTheme(false, tavonel::ui::kit::kDefaultAccent);
  }
};

TEST_F(ItemSamplesScreen, EveryKindAndPartDrawsItsSample) {
  const std::vector<uint8_t> jpeg = samplePicture(320, 200);
  const std::string pictureUrl = "data:image/jpeg;base64," + sys::base64Encode(jpeg.data(), jpeg.size());
  // A logo file in a logos folder, as an import leaves it.
  const systest::TempFolder logos("gfx-samples-logos");
  const std::string folder = logos.str();
  const std::string frame = sys::base64Encode(jpeg.data(), jpeg.size());
  // The file is named after the 20 characters that follow the prefix in the logo's address; both
  // are built from this one string so that they match.
  const std::string name = "00112233445566778899";
  std::ofstream(folder + "/" + name + ".tavo") << "TVLOGO1\n" << json{{"name", "Bug"}, {"frames", {frame}}}.dump();
  // Has to come before drawing, since the logo's address is looked up in these folders.
  tavonel::gfx::setLogoFolders({folder});
  const std::vector<Sample> list = samples(pictureUrl, std::string(tavonel::gfx::kLogoUrlPrefix) + name);

  ItemPainter painter;
  // Declared outside the draw call so that the cache outlives the painting that points to it.
  PictureCache pictures;
  painter.pictures = {makeTexture, releaseTexture, &pictures};
  const std::vector<uint8_t> rgb = window->draw([&] {
    window->fill("samples", [&] {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      painter.list = dl;
      for (size_t i = 0; i < list.size(); ++i) {
        const ImVec2 o = cellOrigin(i);
        // The stage is 392 by 219, with 24 left above it for the caption.
        const ImVec2 stageMin(o.x + 4, o.y + kCaption), stageMax(o.x + kCellW - 4, o.y + kCaption + kCellH - 6);
        drawChecker(dl, stageMin, stageMax, 12);
        // A scaled stage of 1080 is about 220 high, slightly more than the cell gives it, and a
        // sample may reach beyond its stage. The clip keeps it off its neighbours, and is taken
        // away again before the caption, which lies outside it.
        dl->PushClipRect(stageMin, stageMax, true);
        // Maps the 1920-wide stage onto 392 pixels, a zoom of about 0.204, with the stage's corner
        // at the cell's.
        const StageView view{stageMin.x, stageMin.y, 0, 0, (stageMax.x - stageMin.x) / 1920.0f};
        drawItem(painter, list[i].item, view, true, 1);
        dl->PopClipRect();
        dl->AddText(tavonel::ui::kit::fonts().interMedium13, 13, ImVec2(o.x + 6, o.y + 5), IM_COL32(232, 236, 241, 255),
                    list[i].caption.c_str());
      }
    });
  });
  std::vector<uint8_t> rgba;
  // The window gives three bytes per pixel and the PNG writer is handed four, so an opaque alpha
  // is added to each.
  for (size_t i = 0; i < rgb.size(); i += 3) rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  // Saved before the colours are checked, so the picture is there to look at when one of them
  // fails. An empty string means that saving worked.
  EXPECT_EQ(tavonel::savePng("gfx_samples.png", rgba.data(), kWidth, kHeight), "");

  // The middle of each stage, in stage pixels, shows the sample's own colour.
  auto at = [&](size_t cell, float sx, float sy) {
    const ImVec2 o = cellOrigin(cell);
    const float zoom = (kCellW - 8) / 1920.0f;
    const int x = static_cast<int>(o.x + 4 + sx * zoom), y = static_cast<int>(o.y + kCaption + sy * zoom);
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  };
  // Compares the three channels one by one and allows each to differ by 24, which leaves room for
  // JPEG, filtering and blending.
  auto near = [](uint32_t got, uint32_t want) {
    for (int s = 0; s < 24; s += 8)
      if (std::abs(int((got >> s) & 0xff) - int((want >> s) & 0xff)) > 24) return false;
    return true;
  };
  EXPECT_TRUE(near(at(1, 960, 540), 0xe11d48)) << std::hex << at(1, 960, 540);    // ellipse
  EXPECT_TRUE(near(at(2, 960, 700), 0xf59e0b)) << std::hex << at(2, 960, 700);    // triangle
  EXPECT_TRUE(near(at(3, 960, 540), 0x7c3aed)) << std::hex << at(3, 960, 540);    // diamond
  EXPECT_TRUE(near(at(6, 960, 330), 0x2563eb)) << std::hex << at(6, 960, 330);    // the text's plate
  EXPECT_TRUE(near(at(8, 1488, 288), 0xfad228)) << std::hex << at(8, 1488, 288);  // the logo's picture
  EXPECT_TRUE(near(at(10, 960, 540), 0x0b0d10)) << std::hex << at(10, 960, 540);  // rect part
  // The bar runs from 160 to 1760, so 200 and 1720 lie 2.5% in from its ends, where the mix is
  // still within the tolerance of the end colours.
  EXPECT_TRUE(near(at(11, 200, 540), 0xe11d48)) << std::hex << at(11, 200, 540);  // gradient, left
  EXPECT_TRUE(near(at(11, 1720, 540), 0x2563eb)) << std::hex << at(11, 1720, 540);
  EXPECT_TRUE(near(at(15, 960, 540), 0xfad228)) << std::hex << at(15, 960, 540);  // image part
  tavonel::gfx::setLogoFolders({});
}

}  // namespace
