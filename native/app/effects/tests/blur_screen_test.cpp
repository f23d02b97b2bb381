// Background blur in the real program on a private Xvfb, with the real engine and renderer: a looping
// photograph of a person with "Strong blur" gets its person mask from the renderer's segmenter, and
// Program (taken with the Screenshot Program shortcut) shows the background blurred and the person sharp.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/session/project.h"
#include "app/window/image.h"
#include "app/window/tests/program_screen.h"
#include "sys/process.h"

using namespace tavonel::testing::screen;

namespace {

struct Box {
  double x0, y0, x1, y1;  // fractions of the picture
};

// The share of pixels of a box where the picture changes sharply from one pixel to the next (grey levels
// across and down adding up to more than 12): a blur leaves next to none.
double sharpShare(const std::vector<uint8_t>& px, int w, int h, Box b) {
  const int x0 = int(b.x0 * w), x1 = int(b.x1 * w) - 1, y0 = int(b.y0 * h), y1 = int(b.y1 * h) - 1;
  auto grey = [&](int x, int y) {
    const uint8_t* p = px.data() + (size_t(y) * w + x) * 4;
    return (p[0] + p[1] + p[2]) / 3.0;
  };
  int sharp = 0, n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++n)
      if (std::abs(grey(x + 1, y) - grey(x, y)) + std::abs(grey(x, y + 1) - grey(x, y)) > 12) ++sharp;
  return n ? double(sharp) / n : 0;
}

// A picture averaged down to w x h (each output pixel the mean of the block it covers), so Program,
// which is larger than the clip, is measured at the clip's own size.
std::vector<uint8_t> shrink(const std::vector<uint8_t>& px, int pw, int ph, int w, int h) {
  std::vector<uint8_t> out(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int sx0 = x * pw / w, sx1 = std::max(sx0 + 1, (x + 1) * pw / w);
      const int sy0 = y * ph / h, sy1 = std::max(sy0 + 1, (y + 1) * ph / h);
      for (int k = 0; k < 4; ++k) {
        int sum = 0;
        for (int sy = sy0; sy < sy1; ++sy)
          for (int sx = sx0; sx < sx1; ++sx) sum += px[(size_t(sy) * pw + sx) * 4 + k];
        out[(size_t(y) * w + x) * 4 + k] = static_cast<uint8_t>(sum / ((sy1 - sy0) * (sx1 - sx0)));
      }
    }
  return out;
}

class BlurScreen : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"import", "xdotool", "ffmpeg"}; }
};

// The photograph's head and shoulders (the top 512 x 288 of it) at 640 x 360. The flag on the left and
// the model shuttle on the right are background with plenty of edges; the face is the person.
constexpr Box kFlag{0.01, 0.05, 0.13, 0.60};
constexpr Box kShuttle{0.71, 0.05, 0.89, 0.70};
constexpr Box kFace{0.37, 0.25, 0.51, 0.55};

}  // namespace

TEST_F(BlurScreen, StrongBlurBlursTheBackgroundOfAPhotographAndKeepsThePersonSharp) {
  const fs::path photo = fs::path(sys::exeFolder()) / ".." / "deps" / "photos" / "astronaut.png";
  if (!fs::exists(photo)) GTEST_SKIP() << "no photograph of a person (python3-skimage's astronaut.png) was fetched into deps/photos";
  if (!fs::exists(fs::path(sys::exeFolder()) / "assets" / "gfx" / "selfie_segmentation.js"))
    GTEST_SKIP() << "the build could not fetch the person segmenter (see deps/segmenter)";
  if (access("/usr/lib/chromium/chromium", X_OK) != 0) GTEST_SKIP() << "Chromium is not installed; the renderer cannot run here";
  const fs::path clip = dir / "work" / "photo.mp4";
  // The photograph is read once a second and repeated: decoding it for every picture doubled the
  // time the clip took to make.
  ASSERT_TRUE(ffmpeg({"-framerate", "1", "-loop", "1", "-i", photo.string(), "-vf", "crop=512:288:0:0,scale=640:360", "-t", "120", "-r", "25",
                      "-pix_fmt", "yuv420p", clip.string()}));
  const fs::path still = dir / "work" / "still.png";
  ASSERT_TRUE(ffmpeg({"-i", clip.string(), "-frames:v", "1", still.string()}));
  std::vector<uint8_t> bytes, ref;
  int rw = 0, rh = 0;
  ASSERT_TRUE(tavonel::readFileBytes(still.string(), bytes) && tavonel::decodeImage(bytes, ref, rw, rh));

  pastFirstRun();
  const json inputs = json::array({{{"id", "in-photo"}, {"kind", "url"}, {"file", true}, {"name", "Guest"},
                                    {"url", clip.string()}, {"bgfx", {{"blur", "strong"}, {"touch", 0}}}}});
  const fs::path show = dir / "work" / "Show.tvn";
  tavonel::writeProjectFile(show, json{{"inputs", inputs}, {"programIndex", 0}}, "3.0.2");
  ASSERT_TRUE(startProgram(show, {{"TAVONEL_SHOT_DIR", (dir / "shots").string()}, {"TAVONEL_TEST_ANSWER", "1"}}));
  ASSERT_TRUE(waitForLog("background: Guest blur strong, touch-up 0 %", 120s)) << log();
  // The segmenter starts with the first frame: a few seconds for the renderer and the model to load.
  ASSERT_TRUE(waitForLog("background: the first person mask for ", 240s)) << log();

  std::vector<uint8_t> px;
  int w = 0, h = 0;
  double flag = 1, shuttle = 1, face = 0;
  const double refFlag = sharpShare(ref, rw, rh, kFlag), refShuttle = sharpShare(ref, rw, rh, kShuttle),
               refFace = sharpShare(ref, rw, rh, kFace);
  auto blurred = [&] { return flag < 0.4 * refFlag && shuttle < 0.4 * refShuttle && face > 0.6 * refFace; };
  for (auto end = std::chrono::steady_clock::now() + 90s; std::chrono::steady_clock::now() < end;) {
    if (!programShot(px, w, h)) continue;
    const std::vector<uint8_t> small = shrink(px, w, h, rw, rh);
    flag = sharpShare(small, rw, rh, kFlag);
    shuttle = sharpShare(small, rw, rh, kShuttle);
    face = sharpShare(small, rw, rh, kFace);
    if (blurred()) break;
  }
  keep("background-blur.png", programShots().empty() ? fs::path() : programShots().back());
  ASSERT_FALSE(px.empty()) << "no Program picture was saved";
  EXPECT_LT(flag, 0.4 * refFlag) << "the flag behind her is not blurred (sharp share " << flag << ", still " << refFlag << ")";
  EXPECT_LT(shuttle, 0.4 * refShuttle) << "the shuttle behind her is not blurred (" << shuttle << ", still " << refShuttle << ")";
  EXPECT_GT(face, 0.6 * refFace) << "her face was blurred as well (" << face << ", still " << refFace << ")";
}
