// The camera on a video output device: a v4l2loopback node where the machine has one, and the same
// pictures as a raw stream into a file or a pipe that a real ffmpeg reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/outputs/vcam_feed.h"
#include "sys/process.h"
#include "sys/tests/temp_folder.h"
#include "vcam/tavonel_vcam.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Fixture that gives each test its own camera section with one picture already in it. The tests
// call no further writeFrame, so when they wait for three samples, those must all come from this
// single picture.
struct VcamOutput : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(feed.open());
    feed.setFrameRate(30, 1);
    // Red on the left half, white on the right.
    std::vector<uint8_t> pic(1280 * 720 * 4, 255);
    // The loop steps by whole pixels, so i / 4 is the pixel's number and the remainder by 1280 its
    // column. Byte 2556 is column 639 and becomes 255, 0, 0, 255; byte 2560 is column 640 and
    // stays white.
    for (size_t i = 0; i < pic.size(); i += 4)
      if ((i / 4) % 1280 < 640) pic[i + 1] = pic[i + 2] = 0;
    ASSERT_TRUE(feed.writeFrame(pic.data(), 1280, 720));
  }
  void TearDown() override { feed.close(); }
  // Polls every 10 ms and returns as soon as the condition holds; false means the limit passed.
  // The steady clock keeps a change of the system time from cutting the wait short or stretching
  // it.
  static bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // The process id keeps test processes that run side by side off each other's section.
  // Declaration order matters here: feed is built from section, and dir from folder.
  std::string section = "TavonelVirtualCam_out_" + std::to_string(getpid());
  tavonel::platform::VirtualCamFeed feed{section};
  systest::TempFolder folder{"tvo"};
  fs::path dir = folder.path;
};

TEST_F(VcamOutput, AFileTakesWholePicturesOfTheConnectedType) {
  const fs::path file = dir / "camera.yuv";
  // The file has to exist beforehand, because the output opens an existing path and refuses a
  // missing one, as the "none" case further down shows.
  std::ofstream(file).close();
  char error[256] = "";
  tvcam_feed* f = tvcam_feed_start(section.c_str(), file.c_str(), 7, 166666, error, sizeof error);  // 640x360 YUY2
  ASSERT_NE(f, nullptr) << error;
  ASSERT_TRUE(waitFor([&] { return tvcam_feed_samples(f) >= 3; }));
  // Stopped before the file is measured, so that size and content are not taken while pictures are
  // still being added.
  tvcam_feed_stop(f);
  const auto size = fs::file_size(file);
  // One YUY2 picture is 640 x 360 x 2 = 460800 bytes. A remainder would mean that a picture was
  // cut off part way.
  EXPECT_EQ(size % 460800, 0u);
  ASSERT_GE(size, 3u * 460800);
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> sample(460800);
  in.read(reinterpret_cast<char*>(sample.data()), static_cast<std::streamsize>(sample.size()));
  // Pixel (80, 180) red, (560, 180) white, in BT.601 studio range.
  const uint8_t* row = &sample[180 * 640 * 2];
  // YUY2 packs two pixels into four bytes: Y0, U, Y1, V. Pixel 80 is even, so its group starts at
  // byte 160: Y at 160, U at 161, V at 163. In the 1280 wide source it corresponds to column 160,
  // in the red half; pixel 560 corresponds to column 1120, in the white half.
  EXPECT_EQ(row[80 * 2], 82);
  EXPECT_EQ(row[80 * 2 + 1], 90);
  EXPECT_EQ(row[80 * 2 + 3], 240);
  EXPECT_EQ(row[560 * 2], 235);
}

TEST_F(VcamOutput, APipeFeedsARealReaderAndEndsWhenItGoes) {
  const std::string ffmpeg = sys::findProgram("ffmpeg");
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path pipe = dir / "camera.pipe", out = dir / "frame.rgb";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  tvcam_media_type t{};
  ASSERT_EQ(tvcam_type(7, 0, &t), 0);
  char error[256] = "";
  // With nobody reading the pipe, the open has to come back with a reason instead of blocking
  // until a reader appears.
  EXPECT_EQ(tvcam_output_open(pipe.c_str(), &t, error, sizeof error), nullptr);
  EXPECT_EQ(std::string(error), pipe.string() + " has no reader.");

  sys::SpawnOptions o{.err = sys::Stdio::Null};
  auto reader = sys::spawn({ffmpeg, "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", "640x360",
                                     "-framerate", "30", "-i", pipe.string(), "-frames:v", "2", "-f", "rawvideo",
                                     "-pix_fmt", "rgb24", out.string()},
                                    o);
  ASSERT_TRUE(reader) << reader.error;
  tvcam_feed* f = nullptr;
  // ffmpeg needs a moment to open its end of the pipe, and until then a start fails as above. The
  // start is therefore repeated; a failed try returns null and leaves nothing to stop.
  ASSERT_TRUE(waitFor([&] { return (f = tvcam_feed_start(section.c_str(), pipe.c_str(), 7, 0, error, sizeof error)) != nullptr; }))
      << error;
  // The option -frames:v 2 makes ffmpeg exit by itself after two pictures, which closes the read
  // end and brings on the feed's own ending checked below.
  ASSERT_TRUE((*reader)->waitFor(60s));
  EXPECT_EQ((*reader)->exitCode(), 0);
  // The reader gone, the feed ends by itself and says why.
  EXPECT_TRUE(waitFor([&] { return tvcam_feed_running(f) == 0; }));
  // The error is read through the feed handle, so this has to come before tvcam_feed_stop.
  EXPECT_NE(std::string(tvcam_feed_error(f)).find("stopped taking pictures"), std::string::npos) << tvcam_feed_error(f);
  tvcam_feed_stop(f);
  std::ifstream in(out, std::ios::binary);
  std::vector<uint8_t> rgb(640 * 360 * 3);
  ASSERT_TRUE(in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size())));
  // Three bytes per pixel: (180 x 640 + 80) x 3 = 345840 is the red byte of the left sample. The
  // limits below are loose because the colours went through YUV and back.
  const uint8_t* left = &rgb[(180 * 640 + 80) * 3];
  const uint8_t* right = &rgb[(180 * 640 + 560) * 3];
  EXPECT_GT(left[0], 230);
  EXPECT_LT(left[1], 30);
  EXPECT_LT(left[2], 30);
  EXPECT_GT(right[1], 230);
}

TEST_F(VcamOutput, WhatIsNoVideoOutputIsRefusedWithAReason) {
  tvcam_media_type t{};
  ASSERT_EQ(tvcam_type(4, 0, &t), 0);
  struct Case {
    std::string path, reason;
  };
  const Case cases[] = {
      {"/dev/null", "/dev/null is not a video output device (a v4l2loopback device is)."},
      {dir.string(), dir.string() + " is neither a video device, a pipe nor a file."},
      {(dir / "none").string(), (dir / "none").string() + " cannot be opened: No such file or directory."},
      {"", "The camera output needs a device and one of the camera's picture formats."},
  };
  for (const Case& c : cases) {
    // A fresh buffer for each case, so a message left by the previous one cannot satisfy the
    // comparison.
    char error[256] = "";
    EXPECT_EQ(tvcam_output_open(c.path.c_str(), &t, error, sizeof error), nullptr) << c.path;
    EXPECT_EQ(std::string(error), c.reason);
  }
  tvcam_media_type odd = t;
  // Only the width differs from the type the library handed out, so the output must compare the
  // whole format and not just accept a filled structure.
  odd.width = 800;
  char error[256] = "";
  EXPECT_EQ(tvcam_output_open("/dev/null", &odd, error, sizeof error), nullptr);
  EXPECT_EQ(tvcam_feed_start(section.c_str(), "/dev/null", 9, 0, error, sizeof error), nullptr);
  EXPECT_EQ(std::string(error), "The camera has no such picture format.");
}

TEST_F(VcamOutput, ALoopbackDeviceTakesTheCamera) {
  char node[64] = "";
  if (!tvcam_output_find(node, sizeof node))
    GTEST_SKIP() << "no v4l2loopback device here (load the module with: modprobe v4l2loopback)";
  char error[256] = "";
  tvcam_feed* f = tvcam_feed_start(section.c_str(), node, 4, 0, error, sizeof error);
  ASSERT_NE(f, nullptr) << error;
  // The wait also ends when the feed stops by itself, so a device that refuses the pictures fails
  // at once with the feed's message instead of after 60 s.
  EXPECT_TRUE(waitFor([&] { return tvcam_feed_samples(f) >= 3 || !tvcam_feed_running(f); }));
  EXPECT_TRUE(tvcam_feed_running(f)) << tvcam_feed_error(f);
  tvcam_feed_stop(f);
}

}  // namespace
