// The virtual camera's frame step: the camera size, the section opened and closed as the settings say,
// and Program reaching a reader through the read-back cache once an application shows the camera.
#include <gtest/gtest.h>
#include <chrono>
#include <thread>
#include <fstream>
#include <filesystem>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/outputs/vcam_output.h"
#include "vcam/tavonel_vcam.h"

using nlohmann::json;
using namespace tavonel;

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

TEST(VirtualCameraStep, ReadbackKeepsShapeAndHandsOutTheFinishedCopy) {
  platform::TextureReadbackCache cache;
  // 4 x 2 BGRA: blue; into 4 x 4 RGBA it sits in the middle rows with black above and below.
  std::vector<uint8_t> blue(4 * 2 * 4);
  for (size_t i = 0; i < blue.size(); i += 4) blue[i] = 255, blue[i + 3] = 255;
  const platform::PixelsView src{blue.data(), 4, 2, 0, true};
  EXPECT_FALSE(cache.render("e", src, 1, 4, true));
  ASSERT_TRUE(cache.render("e", src, 4, 4, true));
  EXPECT_EQ(cache.read("e"), nullptr) << "the first picture is not back yet";
  ASSERT_TRUE(cache.render("e", {}, 4, 4, true));
  const platform::ReadbackPicture* p = cache.read("e");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->serial, 1u);
  const auto px = [&](int x, int y) { return std::vector<uint8_t>(&p->pixels[(y * 4 + x) * 4], &p->pixels[(y * 4 + x) * 4 + 4]); };
  EXPECT_EQ(px(0, 0), (std::vector<uint8_t>{0, 0, 0, 255}));
  EXPECT_EQ(px(2, 1), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(px(3, 3), (std::vector<uint8_t>{0, 0, 0, 255}));
  cache.erase("e");
  EXPECT_EQ(cache.read("e"), nullptr);
}

struct Camera : ::testing::Test {
  std::string name = "TavonelVirtualCam_step_" + std::to_string(getpid()) + "_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name();
  VcamOutput vcam{name};
  json settings = json::object();
  platform::TextureReadbackCache cache;
  std::vector<outputs::RenderRequest> requests;
  int32_t state = -1;
  bool registered = true;
  bool wanted = true;
  double t = 0;
  std::vector<uint8_t> program;  // 1920 x 1080 RGBA: red left half, green right half

  Camera() {
    program.resize(1920 * 1080 * 4);
    for (size_t i = 0; i < program.size(); i += 4) {
      const bool left = (i / 4) % 1920 < 960;
      program[i] = left ? 255 : 0, program[i + 1] = left ? 0 : 255, program[i + 3] = 255;
    }
  }
  ~Camera() override { stopVirtualCamera(vcam, cache); }
  void frame() {
    VcamFrame f{settings, wanted, 1920, 1080, 30, 1, cache, requests, t, state, registered};
    runVirtualCamera(vcam, f);
    outputs::serveRenderRequests(requests, cache, {program.data(), 1920, 1080, 0, false}, {});
    t += 1.0 / 30;
  }
};

TEST_F(Camera, ProgramReachesAnAppShowingTheCamera) {
  frame();
  EXPECT_EQ(state, 1) << "on by default, nobody shows it";
  EXPECT_TRUE(cache.read("__vcam") == nullptr);

  tvcam_reader* reader = tvcam_open(name.c_str());
  ASSERT_NE(reader, nullptr);
  std::vector<uint8_t> got(1280 * 720 * 4);
  tvcam_frame_info info{};
  int result = TVCAM_STOPPED;
  for (int i = 0; i < 600 && result != TVCAM_FRAME; ++i) {
    result = tvcam_read(reader, got.data(), got.size(), &info);
    frame();
  }
  ASSERT_EQ(result, TVCAM_FRAME);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(info.width, 1280u);
  EXPECT_EQ(info.height, 720u);
  EXPECT_EQ(info.rate_num, 30u);
  const auto at = [&](int x, int y, int k) { return got[(static_cast<size_t>(y) * 1280 + x) * 4 + k]; };
  EXPECT_EQ(at(100, 360, 0), 255);
  EXPECT_EQ(at(100, 360, 1), 0);
  EXPECT_EQ(at(1200, 360, 0), 0);
  EXPECT_EQ(at(1200, 360, 1), 255);

  // Switched off in the settings: the section says so and the picture is dropped.
  settings["vcam"] = {{"enabled", false}};
  frame();
  EXPECT_EQ(state, 0);
  EXPECT_FALSE(cache.has("__vcam"));
  EXPECT_EQ(tvcam_read(reader, got.data(), got.size(), &info), TVCAM_STOPPED);
  tvcam_close(reader);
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

TEST_F(Camera, TestCopyWithoutTheAidKeepsTheCameraOff) {
  wanted = false;
  settings["vcam"] = {{"enabled", true}};
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(state, 0);
  EXPECT_FALSE(vcam.feed.isOpen());
  EXPECT_TRUE(requests.empty());
  wanted = true;
  settings["vcam"] = "not an object";  // reads as an empty record: on
  frame();
  EXPECT_EQ(state, 1);
}

}  // namespace
