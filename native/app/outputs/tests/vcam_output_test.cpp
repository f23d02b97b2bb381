// The pictures the outputs take as bytes, painted by the output picture painter into the read-back
// cache on a real GL context: each choice of source shows its own picture; and the virtual camera's
// frame step: the camera size, the section opened and closed as the settings say, the painted Program
// reaching a reader once an application shows the camera, at the camera's declared rate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/outputs/output_renders.h"
#include "app/outputs/output_painter.h"
#include "app/outputs/vcam_output.h"
#include "app/platform/outputs/screen_plans.h"
#include "app/platform/outputs/tests/gl_paint_rig.h"
#include "app/session/app_state.h"
#include "protocol/vcam_section.h"
#include "sys/section.h"
#include "vcam/tavonel_vcam.h"

using nlohmann::json;
using namespace tavonel;
using tavonel::testing::pixelIs;

namespace {

TEST(VirtualCameraStep, CameraSizeKeepsTheShapeWithinLimits) {
  struct Case {
    int32_t w, h, cw, ch;
  } cases[] = {{1920, 1080, 1280, 720}, {1280, 720, 1280, 720}, {3840, 2160, 1280, 720},
               {640, 480, 640, 480},    {1080, 1920, 606, 1080}, {1001, 563, 1000, 562}, {0, 0, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(vcamSize(c.w, c.h), std::make_pair(c.cw, c.ch));
  }
}

// A show of four inputs with a picture of one colour each; the first is on Program, the second on Preview.
class Painted : public tavonel::testing::GlPainting {
 protected:
  static constexpr uint32_t kColours[4] = {0xff0000, 0x0000ff, 0xffff00, 0x00ffff};
  void SetUp() override {
    GlPainting::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (int i = 0; i < 4; ++i) {
      Input in;
      in.id = "in" + std::to_string(i + 1);
      in.name = "Cam " + std::to_string(i + 1);
      in.kind = "test";
      in.sourceId = "s" + std::to_string(i + 1);
      app.inputs.push_back(in);
      thumbnails[in.sourceId] = solid(kColours[i]);
    }
    app.programIndex = 0;
    app.previewIndex = 1;
    monitors.program = halves(192, 108, 0xff0000, 0x00ff00);
    monitors.preview = solid(0x0000ff);
    pictures.monitors = &monitors;
    pictures.thumbnail = [this](const std::string& key) {
      monitor_pictures::SourcePicture p;
      if (const auto it = thumbnails.find(key); it != thumbnails.end()) p.texture = it->second;
      return p;
    };
  }
  // Paints the requests and reads `name` back once the GPU is done.
  bool paintAndRead(const std::string& name) {
    paintOutputRequests(readbacks, app, &pictures);
    glFinish();
    return readbacks.cache.read(name, bytes, width, height);
  }
  const uint8_t* at(float x, float y) const {
    return &bytes[(static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 4];
  }
  // Pixels of the whole picture in a colour.
  int count(bool rgba, uint32_t rgb) const {
    int n = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) n += pixelIs(&bytes[i], rgba, rgb, 8);
    return n;
  }

  AppState app;
  std::map<std::string, ImTextureID> thumbnails;
  monitor_pictures::MonitorPictures monitors;
  ui::OutputPictures pictures;
  outputs::Readbacks readbacks;
  std::vector<uint8_t> bytes;
  int32_t width = 0, height = 0;
};

TEST_F(Painted, EachSourceShowsItsOwnPicture) {
  struct Case {
    const char* source;
    uint32_t left, right;  // the picture's left and right halves
    uint32_t absent;       // a colour nowhere in it
  } cases[] = {{"program", 0xff0000, 0x00ff00, 0x0000ff},
               {"preview", 0x0000ff, 0x0000ff, 0xff0000},
               {"input:in3", 0xffff00, 0xffff00, 0xff0000},
               {"input:in4", 0x00ffff, 0x00ffff, 0x0000ff},
               {"input:gone", 0x000000, 0x000000, 0xffff00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    readbacks.requests.push_back({"out", c.source, 640, 360, false});
    ASSERT_TRUE(paintAndRead("out"));
    ASSERT_EQ(width, 640);
    EXPECT_TRUE(pixelIs(at(5, 180), false, c.left, 8));
    EXPECT_TRUE(pixelIs(at(635, 180), false, c.right, 8));
    EXPECT_EQ(count(false, c.absent), 0);
    // Labels are off: no tally frame at the edges and no label bar at the foot.
    EXPECT_TRUE(pixelIs(at(1, 2), false, c.left, 8));
    EXPECT_TRUE(pixelIs(at(635, 357), false, c.right, 8));
  }
  EXPECT_TRUE(readbacks.requests.empty());
}

TEST_F(Painted, TheMultiviewShowsEveryInputInItsCell) {
  readbacks.requests.push_back({"mv", "multiview", 1280, 720, false});
  ASSERT_TRUE(paintAndRead("mv"));
  const platform::MultiviewLayout L = platform::multiviewLayout(1280, 720, 4);
  ASSERT_EQ(L.tiles.size(), 4u);
  // Above each tile's label bar: the tile's own input.
  const auto inside = [&](const platform::RectF& r) { return at(r.x + r.width / 2, r.y + r.height * 0.3f); };
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE("tile " + std::to_string(k + 1));
    EXPECT_TRUE(pixelIs(inside(L.tiles[k]), false, kColours[k], 8));
  }
  EXPECT_TRUE(pixelIs(inside(L.leftBox), false, 0x0000ff, 8)) << "Preview on the left";
  EXPECT_TRUE(pixelIs(at(L.rightBox.x + L.rightBox.width * 0.25f, L.rightBox.y + L.rightBox.height * 0.5f), false,
                      0xff0000, 8))
      << "Program on the right";
}

// The camera's frame step with a section of its own, its pictures painted as the program paints them.
class Camera : public Painted {
 protected:
  void TearDown() override {
    stopVirtualCamera(vcam, readbacks.cache);
    Painted::TearDown();
  }
  // One frame of the loop; the GPU is done with it before the next, as at any real frame's pace.
  void frame() {
    VcamFrame f{settings, wanted, 1920, 1080, 30, 1, readbacks.cache, readbacks.requests, t, state, registered};
    runVirtualCamera(vcam, f);
    paintOutputRequests(readbacks, app, &pictures);
    glFinish();
    t += step;
  }
  // Frames until the reader gets a picture (at most 600); the result of the last read.
  int readUntilAFrame(tvcam_reader* reader, std::vector<uint8_t>& got, tvcam_frame_info& info) {
    int result = TVCAM_STOPPED;
    for (int i = 0; i < 600 && result != TVCAM_FRAME; ++i) {
      result = tvcam_read(reader, got.data(), got.size(), &info);
      frame();
    }
    return result;
  }

  std::string name = "TavonelVirtualCam_step_" + std::to_string(getpid()) + "_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name();
  VcamOutput vcam{name};
  json settings = json::object();
  int32_t state = -1;
  bool registered = true;
  bool wanted = true;
  double t = 0;
  double step = 1.0 / 30;
};

TEST_F(Camera, ProgramReachesAnAppShowingTheCamera) {
  frame();
  EXPECT_EQ(state, 1) << "on by default, nobody shows it";
  EXPECT_FALSE(readbacks.cache.has("__vcam"));

  tvcam_reader* reader = tvcam_open(name.c_str());
  ASSERT_NE(reader, nullptr);
  std::vector<uint8_t> got(1280 * 720 * 4);
  tvcam_frame_info info{};
  ASSERT_EQ(readUntilAFrame(reader, got, info), TVCAM_FRAME);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(info.width, 1280u);
  EXPECT_EQ(info.height, 720u);
  EXPECT_EQ(info.rate_num, 30u);
  const auto px = [&](int x, int y) { return &got[(static_cast<size_t>(y) * 1280 + x) * 4]; };
  EXPECT_TRUE(pixelIs(px(100, 360), true, 0xff0000, 8));
  EXPECT_TRUE(pixelIs(px(1200, 360), true, 0x00ff00, 8));
  EXPECT_TRUE(pixelIs(px(1200, 2), true, 0x00ff00, 8)) << "top row first";

  // Switched off in the settings: the section says so and the picture is dropped.
  settings["vcam"] = {{"enabled", false}};
  frame();
  EXPECT_EQ(state, 0);
  EXPECT_FALSE(readbacks.cache.has("__vcam"));
  EXPECT_EQ(tvcam_read(reader, got.data(), got.size(), &info), TVCAM_STOPPED);
  tvcam_close(reader);
}

TEST_F(Camera, TheCameraKeepsItsRateWhenTheLoopRunsFaster) {
  for (const double hz : {41.0, 100.0}) {
    SCOPED_TRACE(std::to_string(hz) + " frames a second");
    step = 1.0 / hz;
    tvcam_reader* reader = tvcam_open(name.c_str());
    ASSERT_NE(reader, nullptr);
    std::vector<uint8_t> got(1280 * 720 * 4);
    tvcam_frame_info info{};
    ASSERT_EQ(readUntilAFrame(reader, got, info), TVCAM_FRAME);
    // Three seconds of the loop: 90 frames at 30/1, give or take the one at either end.
    const uint32_t first = info.frame;
    uint32_t last = first;
    for (const double end = t + 3; t < end;) {
      frame();
      if (tvcam_read(reader, got.data(), got.size(), &info) == TVCAM_FRAME) last = info.frame;
    }
    EXPECT_GE(last - first, 88u);
    EXPECT_LE(last - first, 91u);
    tvcam_close(reader);
  }
}

TEST_F(Camera, AVideoOutputDeviceShowsProgramWhileTheCameraIsOn) {
  const std::string file = ::testing::TempDir() + "/camera-" + std::to_string(getpid()) + ".yuv";
  std::ofstream(file).close();
  vcam.device = file;
  const auto size = [&] { return std::filesystem::file_size(file); };
  const size_t sample = 1280 * 720 * 2;
  // The device's feed watches the camera, so Program is written for it without any app showing it.
  bool red = false;
  for (int i = 0; i < 3000 && !red; ++i) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (size() < 2 * sample) continue;
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> pixels(size());
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    const uint8_t* last = &pixels[(pixels.size() / sample - 1) * sample + 360 * 1280 * 2];
    red = last[100 * 2] == 82 && last[100 * 2 + 1] == 90 && last[100 * 2 + 3] == 240;
  }
  EXPECT_TRUE(red) << "Program's red left half reached the device";
  EXPECT_EQ(state, 2);
  EXPECT_EQ(vcam.deviceFed, file);

  settings["vcam"] = {{"enabled", false}};
  frame();
  EXPECT_EQ(vcam.deviceFeed, nullptr);
  const auto stopped = size();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(size(), stopped) << "switched off, the device gets nothing more";
  std::filesystem::remove(file);

  // A device that is not there: the camera goes on without it.
  settings["vcam"] = {{"enabled", true}};
  vcam.device = file + ".gone";
  frame();
  EXPECT_EQ(state, 1);
  EXPECT_EQ(vcam.deviceFeed, nullptr);
  EXPECT_NE(vcam.deviceProblem.find("cannot be opened"), std::string::npos) << vcam.deviceProblem;
}

// Another live program writing the camera keeps it; the window's frames must not each open the section
// to find that out, and the camera still comes on soon after the other program lets go.
TEST_F(Camera, ACameraAnotherProgramWritesIsLookedAtAgainOnlyNowAndThen) {
  namespace vc = protocol::vcam;
  auto held = sys::createSection(name, vc::kSectionBytes);
  ASSERT_TRUE(held) << "the other program's section";
  (*held)->store32(vc::kOffWriterPid, static_cast<uint32_t>(getppid()));
  (*held)->store32(vc::kOffWriterTick, vc::tick_count());
  (*held)->store32(vc::kOffActive, 1);
  frame();
  EXPECT_EQ(state, 0) << "held by the other program";

  (*held)->store32(vc::kOffActive, 0);  // it lets go
  frame();
  EXPECT_EQ(state, 0) << "the next frame does not look again";
  t += 0.5;
  frame();
  EXPECT_EQ(state, 1) << "half a second later it does, and takes the camera";
}

TEST_F(Camera, TestCopyWithoutTheAidKeepsTheCameraOff) {
  wanted = false;
  settings["vcam"] = {{"enabled", true}};
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(state, 0);
  EXPECT_FALSE(vcam.feed.isOpen());
  EXPECT_TRUE(readbacks.requests.empty());
  wanted = true;
  settings["vcam"] = "not an object";  // reads as an empty record: on
  frame();
  EXPECT_EQ(state, 1);
}

}  // namespace
