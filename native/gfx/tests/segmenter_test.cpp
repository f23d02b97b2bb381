// The person segmenter on the real renderer and the real browser: a photograph of a person posted as
// the main program posts its segmentation frames is answered with a mask that covers the person and
// leaves the background out; without the segmenter's files beside the pages every frame is answered
// with the reason instead.
#include <gtest/gtest.h>

#include <fstream>

#include "gfx/picture.h"
#include "gfx/tests/gfx_test_kit.h"
#include "sys/base64.h"

namespace {

using namespace gfxtest;

constexpr int kW = 256, kH = 144;

// The pages as the build leaves them beside the programs, with the segmenter's files.
std::string builtPages() { return sys::exeFolder() + "/assets/gfx"; }
bool segmenterBuilt() { return std::filesystem::exists(builtPages() + "/selfie_segmentation.js"); }

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The top 512 x 288 of the 512 x 512 astronaut portrait (head and shoulders, a 16:9 frame), halved to
// the 256 x 144 RGBA the main program sends. Empty when the build found no photographs.
std::vector<uint8_t> astronautFrame() {
  const std::string png = readFile(sys::exeFolder() + "/../deps/photos/astronaut.png");
  uint32_t w = 0, h = 0;
  std::string err;
  if (!gfx::pngSize(png, w, h) || w != 512 || h < 288) return {};
  std::vector<uint8_t> full(size_t(w) * h * 4);
  if (!gfx::decodePng(png, full.data(), w, h, w * 4, err)) return {};
  std::vector<uint8_t> out(size_t(kW) * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int k = 0; k < 4; ++k) {
        auto at = [&](int dx, int dy) { return full[(size_t(2 * y + dy) * w + size_t(2 * x + dx)) * 4 + size_t(k)]; };
        out[(size_t(y) * kW + size_t(x)) * 4 + size_t(k)] =
            k == 3 ? 255 : static_cast<uint8_t>((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4);
      }
  return out;
}

json segFrame(const std::string& key, const std::vector<uint8_t>& rgba) {
  return {{"cmd", "post"},
          {"view", "program"},
          {"msg", {{"type", "bg-seg"}, {"key", key}, {"w", kW}, {"h", kH}, {"data", sys::base64Encode(rgba.data(), rgba.size())}}}};
}

// The mean of the mask over a box (x0, y0 inclusive; x1, y1 exclusive).
double meanOver(const std::vector<uint8_t>& mask, int x0, int y0, int x1, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) sum += mask[size_t(y) * kW + size_t(x)];
  return sum / ((x1 - x0) * (y1 - y0));
}

std::function<bool(const json&)> maskFor(const std::string& key) {
  return [key](const json& j) {
    return j.value("event", "") == "bgmask" && j.contains("data") && j["data"].is_object() &&
           j["data"].value("key", "") == key;
  };
}

TEST(GfxSegmenter, APhotographOfAPersonGetsAMaskOverThePersonOnly) {
  if (!browserPresent()) GTEST_SKIP() << "Chromium is not installed (/usr/lib/chromium/chromium); the renderer cannot run here";
  if (!segmenterBuilt()) GTEST_SKIP() << "the build could not fetch the person segmenter (see deps/segmenter)";
  const std::vector<uint8_t> frame = astronautFrame();
  if (frame.empty()) GTEST_SKIP() << "no photograph of a person (python3-skimage's astronaut.png) was fetched into deps/photos";
  systest::TempFolder tmp("tvn-gfx-seg");
  GfxProc g({"--page", builtPages() + "/gfx-host.html", "--width", "640", "--height", "360", "--cache", tmp.str("cache")});
  ASSERT_TRUE(g.error.empty()) << g.error;

  // Posted at once, before any page is up: the segmentation page is made for it and gets it when ready.
  g.send(segFrame("cam", frame));
  auto i = g.waitFor(maskFor("cam"), seconds(180));
  ASSERT_TRUE(i) << "no mask came for the frame";
  json m = g.event(*i)["data"];
  ASSERT_FALSE(m.contains("error")) << m.dump();
  EXPECT_EQ(m.value("w", 0), kW);
  EXPECT_EQ(m.value("h", 0), kH);
  const std::vector<uint8_t> mask = sys::base64Decode(m.value("data", ""));
  ASSERT_EQ(mask.size(), size_t(kW) * kH);

  // Her face and her suit's shoulders are the person; the dark wall at the top left and the top right are not.
  EXPECT_GT(meanOver(mask, 90, 20, 140, 60), 200) << "the face is not in the mask";
  EXPECT_GT(meanOver(mask, 60, 124, 160, 144), 200) << "the shoulders are not in the mask";
  EXPECT_LT(meanOver(mask, 0, 0, 60, 60), 40) << "the background on the left is in the mask";
  EXPECT_LT(meanOver(mask, 224, 0, 256, 60), 40) << "the background on the right is in the mask";

  // The segmentation page draws nothing and is none of the standing views: no frame and no "ready" of it.
  for (const json& e : g.since(0)) {
    if (e.value("event", "") == "frame" || e.value("event", "") == "ready") {
      EXPECT_NE(e.value("view", ""), "seg") << e.dump();
    }
  }

  // Several inputs are answered each under its own key.
  const size_t before = g.count();
  g.send(segFrame("cam2", frame));
  g.send(segFrame("cam3", frame));
  ASSERT_TRUE(g.waitFor(maskFor("cam2"), seconds(60), before));
  ASSERT_TRUE(g.waitFor(maskFor("cam3"), seconds(60), before));
}

TEST(GfxSegmenter, PagesWithoutTheSegmenterAnswerEveryFrameWithTheReason) {
  if (!browserPresent()) GTEST_SKIP() << "Chromium is not installed (/usr/lib/chromium/chromium); the renderer cannot run here";
  systest::TempFolder tmp("tvn-gfx-noseg");
  // The shipped pages alone, as on a machine where the build could not fetch the segmenter.
  const std::filesystem::path source = std::filesystem::path(hostPage()).parent_path();
  for (const char* page : {"gfx-host.html", "segmenter.html"}) tmp.write(std::string("pages/") + page, readFile((source / page).string()));
  GfxProc g({"--page", tmp.str("pages/gfx-host.html"), "--width", "640", "--height", "360", "--cache", tmp.str("cache")});
  ASSERT_TRUE(g.error.empty()) << g.error;

  std::vector<uint8_t> grey(size_t(kW) * kH * 4, 128);
  g.send(segFrame("cam", grey));
  auto i = g.waitFor(maskFor("cam"), seconds(120));
  ASSERT_TRUE(i) << "no answer came for the frame";
  json m = g.event(*i)["data"];
  EXPECT_NE(m.value("error", "").find("not installed"), std::string::npos) << m.dump();
  EXPECT_FALSE(m.contains("data"));

  // Later frames are answered the same way at once, and a frame that is not w x h RGBA is left out.
  const size_t before = g.count();
  json bad = segFrame("odd", grey);
  bad["msg"]["w"] = 100;
  g.send(bad);
  g.send(segFrame("cam", grey));
  auto j = g.waitFor(maskFor("cam"), seconds(60), before);
  ASSERT_TRUE(j);
  EXPECT_EQ(g.event(*j)["data"].value("error", ""), m.value("error", ""));
  EXPECT_FALSE(g.waitFor(maskFor("odd"), milliseconds(0), before));
}

}  // namespace
