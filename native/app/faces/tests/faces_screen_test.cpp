// Faces in the real program on a private Xvfb: the face request of TAVONEL_FACES_TEST covers the face
// the face finder reports, the shape is saved with the input, and Program (taken with the Screenshot
// Program shortcut) shows it. Once with the scripted back end on a picture with a bright square where
// the boxes file says a face is; once with OpenCV's cascade on a photograph of a person that an
// installed package ships, when there is one.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/session/project.h"
#include "app/window/image.h"
#include "app/window/tests/program_screen.h"
#include "sys/process.h"

using namespace tavonel::testing::screen;

namespace {

class FacesScreen : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"import", "xdotool", "ffmpeg"}; }

  // The average brightness of Program around a point (fractions).
  int brightnessAt(const std::vector<uint8_t>& px, int w, int h, double fx, double fy) {
    int sum = 0, n = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const int x = std::clamp(int(fx * w) + dx, 0, w - 1), y = std::clamp(int(fy * h) + dy, 0, h - 1);
        const uint8_t* p = px.data() + (size_t(y) * w + x) * 4;
        sum += (p[0] + p[1] + p[2]) / 3, ++n;
      }
    return sum / n;
  }

  // The show: one input of `clip` on Program.
  fs::path writeShow(const fs::path& clip) {
    const json inputs = json::array({{{"id", "in-face"}, {"kind", "url"}, {"file", true}, {"name", "Guest"},
                                      {"url", clip.string()}}});
    const fs::path show = dir / "work" / "Show.tvn";
    tavonel::writeProjectFile(show, json{{"inputs", inputs}, {"programIndex", 0}}, "3.0.2");
    return show;
  }

  json savedFx() {
    std::ifstream saved(dir / "data" / "settings.json");
    const json d = json::parse(saved, nullptr, false);
    if (d.is_object() && d.contains("inputs") && d["inputs"].is_array())
      for (const json& i : d["inputs"])
        if (i.is_object() && i.value("id", "") == "in-face" && i.contains("fx")) return i["fx"];
    return nullptr;
  }
};

}  // namespace

TEST_F(FacesScreen, TheFaceRequestCoversTheScriptedFaceOnProgram) {
  // A white square on grey where the boxes file says the face is (0.4375, 0.3889, 0.125 x 0.2222).
  const fs::path clip = dir / "work" / "guest.mp4";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=0x606060:s=320x180:r=25,drawbox=x=140:y=70:w=40:h=40:color=white:t=fill",
                      "-t", "60", "-pix_fmt", "yuv420p", clip.string()}));
  const fs::path boxes = dir / "work" / "faces.txt";
  std::ofstream(boxes) << "0.4375 0.3889 0.125 0.2222\n";
  pastFirstRun();
  // The request comes 5 s after the show is up (the input's source open): a face request answers within
  // 3 s or says nobody is in shot, so it must find the input's thumbnails drawn.
  ASSERT_TRUE(startProgram(writeShow(clip), {{"TAVONEL_FACES_TEST", "1,5"},
                                             {"TAVONEL_FACE_BOXES", boxes.string()},
                                             {"TAVONEL_OPEN_WINDOW", "feed:id:in-face:shapes"},
                                             {"TAVONEL_SHOT_DIR", (dir / "shots").string()},
                                             {"TAVONEL_TEST_ANSWER", "1"}}));
  ASSERT_TRUE(waitForLog("faces: 1 shape(s) added on Guest", 120s)) << log();

  // The black cover sits on the square; the grey around it is untouched.
  std::vector<uint8_t> px;
  int pw = 0, ph = 0;
  int inside = 255, outside = 0;
  for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
    if (!programShot(px, pw, ph)) continue;
    inside = brightnessAt(px, pw, ph, 0.5, 0.48);
    outside = brightnessAt(px, pw, ph, 0.15, 0.15);
    if (inside < 40 && outside > 70) break;
  }
  if (const char* keep = std::getenv("TAVONEL_KEEP_SHOT")) {
    tavonel::testing::Shot shot;
    screenshot(shot);
    keepShot(keep);
  }
  EXPECT_LT(inside, 40) << "the face is covered in black";
  EXPECT_GT(outside, 70) << "the rest of the picture is not";

  ASSERT_TRUE(waitUntil([&] { return savedFx().is_object(); }, 30s)) << "the shape is saved with the input";
  const json fx = savedFx();
  ASSERT_TRUE(fx["regions"].is_array());
  ASSERT_EQ(fx["regions"].size(), 1u);
  EXPECT_EQ(fx["regions"][0]["type"], "solid");
  EXPECT_EQ(fx["regions"][0]["follow"], "face");
  EXPECT_EQ(fx["enabled"], true);
}

TEST_F(FacesScreen, OpenCvsCascadeCoversTheFaceOfAnInstalledPhotograph) {
  // The build takes the photograph out of the package file (deps/photos); an installed package has it too.
  const std::string candidates[] = {sys::exeFolder() + "/../deps/photos/astronaut.png",
                                    "/usr/lib/python3/dist-packages/skimage/data/astronaut.png"};
  std::string photo;
  for (const std::string& c : candidates)
    if (photo.empty() && fs::exists(c)) photo = c;
  if (photo.empty()) GTEST_SKIP() << "no public-domain photograph of a person is at hand (python3-skimage's astronaut.png)";
  if (!fs::exists("/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml"))
    GTEST_SKIP() << "opencv-data's face cascade is not installed";
  const fs::path clip = dir / "work" / "photo.mp4";
  // The photograph is read once a second and repeated: decoding it for every picture doubled the
  // time the clip took to make.
  ASSERT_TRUE(ffmpeg({"-framerate", "1", "-loop", "1", "-i", photo, "-vf", "scale=640:360:force_original_aspect_ratio=decrease,pad=640:360:(ow-iw)/2:0",
                      "-t", "60", "-r", "25", "-pix_fmt", "yuv420p", clip.string()}));
  pastFirstRun();
  ASSERT_TRUE(startProgram(writeShow(clip), {{"TAVONEL_FACES_TEST", "1,5"}, {"TAVONEL_TEST_ANSWER", "1"}}));
  ASSERT_TRUE(waitForLog("face finder: OpenCV face detector ready", 120s)) << log();
  ASSERT_TRUE(waitForLog("shape(s) added on Guest", 60s)) << log();
}
