// Cameras captured in-process, on fake devices: the "format" event and the pictures in the pipe (rows
// and chroma plane found through the device's pitch), the type chosen, and every way a camera fails,
// with an unplugged camera streaming again once it is back. A real V4L2 camera runs the same when the
// computer has one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/platform/capture/camera_capture.h"
#include "app/platform/capture/camera_list.h"
#include "app/platform/capture/tests/fake_camera.h"

using namespace tavonel::platform;
using namespace std::chrono;
using nlohmann::json;

namespace {

// The test and the capture share the fake devices, so a test can change a camera while it streams.
// Events taken from the capture are kept in events in order of arrival; await and count therefore
// also see those taken by earlier calls.
struct Cameras : ::testing::Test {
  std::shared_ptr<captest::FakeCameras> devices = std::make_shared<captest::FakeCameras>();
  std::unique_ptr<CameraCapture> capture = std::make_unique<CameraCapture>(devices);
  std::vector<std::pair<std::string, json>> events;

  // Events until the `nth` of `event` for the id has arrived (at most 20 s); that one, or null.
  json await(const std::string& id, const std::string& event, int nth = 1) {
    const auto end = steady_clock::now() + seconds(20);
    while (steady_clock::now() < end) {
      for (auto& e : capture->takeEvents()) events.push_back(std::move(e));
      // Counted afresh over the whole list each round, so nth counts from the start of the test
      // and not from this call.
      int n = 0;
      for (const auto& [i, e] : events)
        if (i == id && e.value("event", "") == event && ++n == nth) return e;
      std::this_thread::sleep_for(milliseconds(10));
    }
    // Turns into a null json, which the callers' is_object checks report as a failure instead of a
    // hang.
    return nullptr;
  }
  // The input started on the camera, as for a 1080p show; its first "format" event, or null.
  json startedFormat(const std::string& id, const std::string& camera) {
    capture->start(id, camera, {}, 1920, 1080);
    return await(id, "format");
  }
  int count(const std::string& id, const std::string& event) const {
    int n = 0;
    for (const auto& [i, e] : events) n += i == id && e.value("event", "") == event;
    return n;
  }
};

// One whole picture out of a capture pipe.
std::string readPicture(const std::string& path, size_t bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return {};
  std::string got;
  char buf[65536];
  while (got.size() < bytes) {
    // A pipe may hand over less than asked, hence the loop; the limit keeps it from reading into
    // the next picture. On an error or the end of the stream the string comes back short, and the
    // callers' size checks show it.
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, bytes - got.size()));
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return got;
}

TEST_F(Cameras, Nv12PicturesLoseTheirPaddingOnTheWay) {
  auto cam = devices->add("Desk Cam", 64, 36, 30);
  // The name is given in other letter case than the device's, so this also covers matching without
  // regard to case.
  const json format = startedFormat("in-1", "desk cam");
  ASSERT_TRUE(format.is_object());
  EXPECT_EQ(format["width"], 64);
  EXPECT_EQ(format["height"], 36);
  EXPECT_EQ(format["fpsN"], 30);
  EXPECT_EQ(format["fpsD"], 1);
  EXPECT_EQ(format["pixelFormat"], "nv12");
  EXPECT_EQ(format["mode"], "Media Foundation");
  EXPECT_FALSE(format.contains("audioPipe"));
  EXPECT_TRUE(capture->has("in-1"));
  // NV12 has one brightness byte per pixel and half as many colour bytes: 64 * 36 = 2304, plus
  // 1152, makes 3456.
  const std::string picture = readPicture(format["videoPipe"].get<std::string>(), 64 * 36 * 3 / 2);
  ASSERT_EQ(picture.size(), 64u * 36 * 3 / 2);
  // Neither expected plane contains 0xEE, so finding one would mean that bytes from beyond the
  // picture's rows got into the pipe.
  EXPECT_EQ(picture.find('\xEE'), std::string::npos);
  EXPECT_EQ(picture.substr(0, 64 * 36), std::string(64 * 36, static_cast<char>(81)));
  std::string chroma;
  // One U and V pair serves a block of 2 by 2 pixels, so 2304 / 4 = 576 pairs fill the 1152 bytes.
  // Comparing the whole plane also catches a chroma start that is off by some rows.
  for (int i = 0; i < 64 * 36 / 4; ++i) chroma += "\x5a\xf0";  // U 90, V 240 all the way down
  EXPECT_EQ(picture.substr(64 * 36), chroma);
  capture->stop("in-1");
  EXPECT_FALSE(capture->has("in-1"));
}

TEST_F(Cameras, AnRgb32OnlyCameraSendsBgraAndAnOddNv12SizeIsMadeEven) {
  auto rgb = devices->add("Rgb Cam", 32, 18, 25);
  // Turning off the first entry alone leaves the camera its RGB output; the failure test below
  // turns off both.
  rgb->gives[0] = false;
  rgb->b = 200, rgb->g = 10, rgb->r = 20;
  const json format = startedFormat("in2", "Rgb Cam");
  ASSERT_TRUE(format.is_object());
  EXPECT_EQ(format["pixelFormat"], "bgra");
  // Four bytes per pixel and no second plane: 32 * 18 * 4 = 2304. The first three are blue, green
  // and red in that order.
  const std::string picture = readPicture(format["videoPipe"].get<std::string>(), 32 * 18 * 4);
  ASSERT_EQ(picture.size(), 32u * 18 * 4);
  EXPECT_EQ(picture.find('\xEE'), std::string::npos);
  EXPECT_EQ(static_cast<uint8_t>(picture[0]), 200);
  EXPECT_EQ(static_cast<uint8_t>(picture[1]), 10);
  EXPECT_EQ(static_cast<uint8_t>(picture[2]), 20);

  // NV12 shares its colour between 2 by 2 pixels, so both sides must be even: 1279 by 719 is
  // announced as 1278 by 718.
  auto odd = devices->add("Odd Cam", 1279, 719, 30);
  const json even = startedFormat("in3", "Odd Cam");
  ASSERT_TRUE(even.is_object());
  EXPECT_EQ(even["width"], 1278);
  EXPECT_EQ(even["height"], 718);
}

TEST_F(Cameras, EachFailureSaysWhyOnce) {
  auto busy = devices->add("Busy Cam", 64, 36, 30);
  busy->busy = true;
  auto empty = devices->add("Empty Cam", 64, 36, 30);
  // A camera that opens but lists no type has its own message, apart from one whose pictures
  // cannot be converted.
  empty->types.clear();
  auto alien = devices->add("Alien Cam", 64, 36, 30);
  alien->gives[0] = alien->gives[1] = false;
  struct Case {
    std::string id, camera, error;
  } cases[] = {
      {"a", "Gone Cam", "The camera \"Gone Cam\" was not found."},
      {"b", "Busy Cam", "The camera \"Busy Cam\" could not be opened (it may be in use)."},
      {"c", "Empty Cam", "The camera \"Empty Cam\" offers no picture formats (nothing feeds it yet?)."},
      {"d", "Alien Cam", "The camera \"Alien Cam\" gives pictures Tavonel cannot read."},
      {"e", "Busy Cam #2", "The camera \"Busy Cam #2\" was not found."},
  };
  // All five are started before any is awaited, so the failures run side by side; events of the
  // other ids met while waiting stay in the list for their own turn. "Busy Cam #2" asks for a
  // second camera of that name, and must not fall back to the first.
  for (const Case& c : cases) capture->start(c.id, c.camera, {}, 1920, 1080);
  for (const Case& c : cases) {
    const json e = await(c.id, "error");
    ASSERT_TRUE(e.is_object()) << c.id;
    EXPECT_EQ(e["error"], c.error);
    EXPECT_EQ(e.value("fatal", false), true);
  }
  // Leaves time for a repeated error to show itself. The count below then demands exactly one
  // event per input, error and format taken together.
  std::this_thread::sleep_for(milliseconds(300));
  for (auto& e : capture->takeEvents()) events.push_back(std::move(e));
  for (const Case& c : cases) EXPECT_EQ(count(c.id, "error") + count(c.id, "format"), 1) << c.id;
}

TEST_F(Cameras, AnUnpluggedCameraStopsOnceAndStreamsAgainWhenBack) {
  auto cam = devices->add("Usb Cam", 64, 36, 30);
  // The fake goes away after five reads, which the check on reads further down confirms: nothing
  // reads on after the failure.
  cam->unplugAfter = 5;
  ASSERT_TRUE(startedFormat("in9", "Usb Cam").is_object());
  const json stopped = await("in9", "error");
  ASSERT_TRUE(stopped.is_object());
  EXPECT_EQ(stopped["error"], "The camera stopped (it was unplugged or taken by another app).");
  // Unlike the failures at the start, a camera lost while streaming is not marked fatal.
  EXPECT_FALSE(stopped.contains("fatal"));
  EXPECT_EQ(cam->reads.load(), 5);
  // The input starts it again while it is still gone: no "not found", it waits for the camera.
  capture->stop("in9");
  capture->start("in9", "Usb Cam", {}, 1920, 1080);
  // Long enough for a failed search to be reported. The single error counted after it is still the
  // one from the unplugging.
  std::this_thread::sleep_for(milliseconds(1500));
  for (auto& e : capture->takeEvents()) events.push_back(std::move(e));
  EXPECT_EQ(count("in9", "error"), 1);
  // The read limit is lifted before the camera is present again; in the other order the waiting
  // capture could open it with the old limit still set.
  cam->unplugAfter = -1;
  cam->present = true;
  // The second "format" of the test: the first came from the start before the unplugging.
  const json back = await("in9", "format", 2);
  ASSERT_TRUE(back.is_object());
  // A restarted camera gets a new pipe, so a reader of the old path cannot mix up the two streams.
  // The front of the list is the first format event.
  EXPECT_NE(back["videoPipe"], events.front().second["videoPipe"]);
  EXPECT_EQ(readPicture(back["videoPipe"].get<std::string>(), 64 * 36 * 3 / 2).size(), 64u * 36 * 3 / 2);
  EXPECT_EQ(count("in9", "error"), 1);
}

TEST_F(Cameras, StoppingNeverWaitsForTheCameraOrItsReader) {
  // At 2 pictures a second one frame takes 500 ms, so the 200 ms allowed below cannot be met by
  // code that waits for a frame. Nobody reads the pipe either.
  devices->add("Slow Cam", 64, 36, 2);
  ASSERT_TRUE(startedFormat("s", "Slow Cam").is_object());
  const auto began = steady_clock::now();
  capture->stop("s");
  // Stopped again at once, which also covers a stop while the camera may still be opening.
  capture->start("t", "Slow Cam", {}, 1920, 1080);
  capture->stopAll();
  EXPECT_LT(steady_clock::now() - began, milliseconds(200));
  EXPECT_FALSE(capture->has("t"));
}

TEST(CameraTypes, PickedByTheWantedModeOrTheLargestThatFits) {
  using P = CameraPixels;
  const std::vector<CameraType> types = {
      {1280, 720, 30, 1, P::Yuyv}, {1920, 1080, 30, 1, P::Yuyv}, {1920, 1080, 120, 1, P::Mjpeg}, {3840, 2160, 30, 1, P::Mjpeg}};
  // The result is an index into types, or -1. A wanted mode is followed even where it is larger
  // than the show, as the next check has it: 1920 by 1080 for a 1280 by 720 show.
  EXPECT_EQ(pickNativeFormat(types, {1280, 720, 30, true}, 1920, 1080), 0);
  EXPECT_EQ(pickNativeFormat(types, {1920, 1080, 0, true}, 1280, 720), 1);  // no rate asked: 30
  EXPECT_EQ(pickNativeFormat(types, {}, 1920, 1080), 1);                    // 120 fps is past 60.5
  EXPECT_EQ(pickNativeFormat(types, {}, 1280, 720), 0);
  // The only type is larger than the show and no mode was asked for, so nothing is picked.
  EXPECT_EQ(pickNativeFormat({{3840, 2160, 30, 1, P::Mjpeg}}, {}, 1920, 1080), -1);
  // Same size and rate: the uncompressed type, listed first, is chosen.
  EXPECT_EQ(pickNativeFormat({{640, 480, 30, 1, P::Yuyv}, {640, 480, 30, 1, P::Mjpeg}}, {}, 1920, 1080), 0);
  EXPECT_TRUE(containsNoCase({"HD Webcam", "Other"}, "hd WEBCAM"));
  // Case is ignored but blanks are not: the trailing one makes the names differ.
  EXPECT_FALSE(equalsNoCase("Cam", "Cam "));
}

// A real camera of this computer, when it has one, through the same capture.
TEST(V4l2Camera, ARealCameraSendsItsFormatAndPictures) {
  const std::vector<DeviceEntry> nodes = listCameras();
  // Skipped, not failed, so the suite also passes on a computer without a camera.
  if (nodes.empty()) GTEST_SKIP() << "this computer has no V4L2 camera (/dev/video*)";
  CameraCapture capture(v4l2CameraDevices());
  capture.start("real", nodes.front().name, {}, 1280, 720);
  json got;
  const auto end = steady_clock::now() + seconds(20);
  while (got.is_null() && steady_clock::now() < end) {
    // The loop ends with the first batch that brings an event; of several in one batch the last is
    // kept.
    for (auto& [id, e] : capture.takeEvents()) got = e;
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_TRUE(got.is_object()) << "no event from " << nodes.front().name;
  // A real camera may be in use by another program, which says nothing about the capture code.
  if (got["event"] == "error") GTEST_SKIP() << nodes.front().name << ": " << got["error"].get<std::string>();
  const size_t w = got["width"].get<size_t>(), h = got["height"].get<size_t>();
  // The two layouts a capture sends: 1.5 bytes per pixel for nv12, otherwise 4.
  const size_t bytes = got["pixelFormat"] == "nv12" ? w * h * 3 / 2 : w * h * 4;
  EXPECT_EQ(readPicture(got["videoPipe"].get<std::string>(), bytes).size(), bytes);
  capture.stopAll();
}

}  // namespace
