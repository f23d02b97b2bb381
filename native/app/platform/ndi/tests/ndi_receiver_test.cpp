// The receiver's conversions, and receivers against the test sender over the project's own runtime.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "app/platform/ndi/ndi_receiver.h"
#include "app/platform/ndi/tests/ndi_rig.h"

using namespace tavonel::platform;
using nlohmann::json;
using ndi_test::Peer;

namespace {

// Interleaved 16-bit samples, left then right, so frame n sits at 2n and 2n + 1. The copy goes
// through memcpy because the string's bytes need not be aligned for int16_t; an odd last byte is
// dropped by the division.
std::vector<int16_t> samplesOf(const std::string& bytes) {
  std::vector<int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

// Events of `r` until one for which `match` holds (the others are kept in `seen`).
json waitEvent(NdiReceiver& r, const std::function<bool(const json&)>& match, std::vector<json>* seen = nullptr,
               int ms = 20000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    // Events once taken do not come again, which is why the size test can wait for "format" twice
    // and get the second one. The input's id is ignored, so use this with one input per receiver.
    for (auto& [id, e] : r.takeEvents()) {
      if (seen) seen->push_back(e);
      if (match(e)) return e;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Becomes a JSON null, so callers check is_object() before they index the result.
  return nullptr;
}

// Reads one whole buffer of `bytes` from a capture pipe (a FIFO), waiting up to 20 s.
std::string readPipe(const std::string& path, size_t bytes) {
  // Opening a FIFO for reading would block until a writer opens it; O_NONBLOCK returns at once and
  // leaves the waiting to the deadline below.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::string out;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buf[65536];
  while (out.size() < bytes && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    // Slices of 200 ms, so the deadline is looked at again even when nothing is ever written.
    if (poll(&p, 1, 200) <= 0) continue;
    ssize_t n = read(fd, buf, std::min(sizeof buf, bytes - out.size()));
    // A read of 0 (no writer at the moment) or an error does not end the loop. A result shorter
    // than asked therefore means that the time ran out.
    if (n > 0) out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

std::string fullName(const std::string& stream) { return ndiMachineName() + " (" + stream + ")"; }

}  // namespace

TEST(NdiPicture, RowsArePackedAndUnreadableFramesRefused) {
  std::vector<uint8_t> pixels(4 * 6 * 2, 0);
  // Each byte holds its own index, so a packed byte tells which source offset it came from.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
  struct Case {
    const char* what;
    int32_t width, height;
    uint32_t fourcc;
    int32_t stride;
    bool ok;
    size_t bytes;
  };
  // UYVY takes 2 bytes a pixel and BGRX 4. Four UYVY pixels make a row of 8 bytes, and 6 rows give
  // 48; two make a row of 4, so a stride of 8 leaves a gap and 24 bytes remain. A stride of 6
  // cannot hold the row of 8 and is refused.
  const Case cases[] = {
      {"UYVY packed (stride 0)", 4, 6, kNdiFourccUyvy, 0, true, 48},
      {"UYVY with a gap", 2, 6, kNdiFourccUyvy, 8, true, 24},
      {"BGRX with a gap", 1, 6, kNdiFourccBgrx, 8, true, 24},
      {"stride below the row", 4, 6, kNdiFourccUyvy, 6, false, 0},
      {"negative stride", 4, 6, kNdiFourccUyvy, -8, false, 0},
      {"other layout", 4, 6, 0x3231564e /* NV12 */, 0, false, 0},
      {"no width", 0, 6, kNdiFourccUyvy, 0, false, 0},
  };
  for (const Case& c : cases) {
    NdiVideoFrame f{c.width, c.height, c.fourcc, 30, 1, 0, kNdiProgressive, 0, pixels.data(), c.stride, nullptr, 0};
    std::string out;
    EXPECT_EQ(packNdiPicture(f, out), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(out.size(), c.bytes) << c.what;
    }
  }
  NdiVideoFrame gap{2, 6, kNdiFourccUyvy, 30, 1, 0, kNdiProgressive, 0, pixels.data(), 8, nullptr, 0};
  std::string out;
  ASSERT_TRUE(packNdiPicture(gap, out));
  // Rows are 4 bytes long and 8 apart, so packed byte 4 must be source byte 8; a copy that ignored
  // the stride would give 4.
  EXPECT_EQ(static_cast<uint8_t>(out[4]), 8) << "the second row starts at the stride";
  NdiVideoFrame none{4, 6, kNdiFourccUyvy, 30, 1, 0, kNdiProgressive, 0, nullptr, 0, nullptr, 0};
  EXPECT_FALSE(packNdiPicture(none, out));
  EXPECT_EQ(ndiFormatKey(gap), "2x6@30/1u");
  NdiVideoFrame bgra{1920, 1080, kNdiFourccBgra, 60000, 1001, 0, 0, 0, pixels.data(), 0, nullptr, 0};
  EXPECT_EQ(ndiFormatKey(bgra), "1920x1080@60000/1001b");
}

TEST(NdiSound, BlocksBecome48kStereoShorts) {
  // Planar sound: 441 left values, then 441 right ones. At 44.1 kHz that is 10 ms, hence 480
  // frames at 48 kHz.
  std::vector<float> planes(441 * 2);
  for (int i = 0; i < 441; ++i) {
    planes[i] = 0.5f;
    planes[441 + i] = -0.25f;
  }
  // Beyond full scale on purpose: the results must be held at 32767 and -32767, not wrap round.
  planes[0] = 1.5f;
  planes[441] = -2.0f;
  NdiAudioConverter c;
  NdiAudioFrame stereo{44100, 2, 441, 0, planes.data(), 441 * 4, nullptr, 0};
  const std::vector<int16_t> s = samplesOf(c.convert(stereo));
  ASSERT_EQ(s.size(), 480u * 2);
  EXPECT_EQ(s[0], 32767);
  EXPECT_EQ(s[1], -32767);
  // Output frame n takes source sample n x 44100 / 48000, rounded down: frame 1 gives 0.92 and so
  // sample 0, frame 2 gives 1.84 and so sample 1, the first at 0.5.
  EXPECT_EQ(s[2], 32767) << "output frame 1 still takes source sample 0";
  EXPECT_EQ(s[4], 16383);  // 0.5 x 32767, truncated
  EXPECT_EQ(s[5], -8191);

  NdiAudioConverter m;
  // Already at 48 kHz, so 441 samples stay 441 frames, with the one channel written to both sides.
  NdiAudioFrame mono{48000, 1, 441, 0, planes.data() + 1, 441 * 4, nullptr, 0};
  const std::vector<int16_t> ms = samplesOf(m.convert(mono));
  ASSERT_EQ(ms.size(), 441u * 2);
  for (size_t i = 0; i < ms.size(); i += 2) ASSERT_EQ(ms[i], ms[i + 1]);

  NdiAudioFrame empty{44100, 2, 0, 0, planes.data(), 0, nullptr, 0};
  EXPECT_TRUE(c.convert(empty).empty());
}

TEST(NdiSound, AMinuteOf44kBlocksOf1024GivesAMinuteAt48k) {
  std::vector<float> planes(1024 * 2, 0.1f);
  NdiAudioConverter c;
  NdiAudioFrame block{44100, 2, 1024, 0, planes.data(), 1024 * 4, nullptr, 0};
  int64_t frames = 0, in = 0;
  // The loop runs 2584 blocks, 2,646,016 samples, which stand for 2,880,017 frames. One block is
  // worth 1114.56 frames; rounding each down on its own would lose 1441 of them, so the converter
  // has to carry its position from block to block.
  while (in < 44100LL * 60) {
    frames += static_cast<int64_t>(c.convert(block).size() / 4);
    in += 1024;
  }
  // Exactly what the input stands for at 48 kHz: no block's remainder is lost.
  EXPECT_EQ(frames, in * 48000 / 44100);
  EXPECT_GT(frames, 48000LL * 60);
}

TEST(NdiReceiver, WithoutTheRuntimeStartFailsAtOnceAndPtzSaysSo) {
  NdiRuntime none = loadNdiReceiveRuntime(ndi_test::lookupWith({}));
  NdiReceiver r(none);
  // Without a runtime the input is never registered; the failure comes only as a fatal event under
  // its id.
  r.start("in1", "HOST (Cam)", "", "high", true);
  EXPECT_FALSE(r.has("in1"));
  auto events = r.takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "in1");
  EXPECT_EQ(events[0].second, (json{{"event", "error"}, {"error", none.reason}, {"fatal", true}}));
  EXPECT_EQ(r.ptz("in1", "move", json::object(), {}), "The NDI receiver is not running for this input.");
  EXPECT_TRUE(ndiSnapshot("HOST (Cam)", "", 480, 270, 100, none).rgba.empty());
}

TEST(NdiReceiver, StreamsPicturesAndSoundAndMakesAGenerationPerSize) {
  Peer sender({"tavonel-ndi-sender", "--name", "Receiver Test", "--size", "320x180", "--colour", "ff0000",
               "--audio-rate", "44100", "--audio-block", "1024"});
  ASSERT_TRUE(sender.started());
  ASSERT_GE(sender.waitForPrefix("ready"), 0);
  NdiReceiver r(ndi_test::receiveRuntime());
  r.start("cam", fullName("Receiver Test"), "", "high", true);
  // The pipe names are known only from this event, so nothing can be read before it.
  const json first = waitEvent(r, [](const json& e) { return e.value("event", "") == "format"; });
  ASSERT_TRUE(first.is_object()) << "no format event";
  EXPECT_EQ(first["width"], 320);
  EXPECT_EQ(first["height"], 180);
  EXPECT_EQ(first["fpsN"], 30);
  EXPECT_EQ(first["fpsD"], 1);
  EXPECT_EQ(first["pixelFormat"], "uyvy422");
  EXPECT_EQ(first["mode"], "NDI");
  const std::string vp = first["videoPipe"], ap = first["audioPipe"];
  EXPECT_NE(vp.find("tavonel-ndi-"), std::string::npos);
  // The number is the generation, counted from 1; v and a mark the picture and sound pipes.
  EXPECT_EQ(vp.substr(vp.size() - 4), "-1-v");
  EXPECT_EQ(ap.substr(ap.size() - 4), "-1-a");
  // Red in BT.709 limited range: U below, V above the middle.
  const std::string picture = readPipe(vp, 320 * 180 * 2);
  ASSERT_EQ(picture.size(), 320u * 180 * 2);
  EXPECT_LT(static_cast<uint8_t>(picture[0]), 110);
  EXPECT_GT(static_cast<uint8_t>(picture[2]), 200);
  // A partial block is enough here: only the arrival of sound is checked.
  EXPECT_GT(readPipe(ap, 4 * 1024).size(), 0u);

  // The sender's new size, once the first one has been seen through.
  ASSERT_TRUE(sender.say("size 160x90"));
  ASSERT_GE(sender.waitForPrefix("size 160x90"), 0);
  const json second = waitEvent(r, [](const json& e) { return e.value("event", "") == "format"; });
  ASSERT_TRUE(second.is_object()) << "no second format event";
  EXPECT_EQ(second["width"], 160);
  const std::string vp2 = second["videoPipe"];
  // Raw pictures carry no size of their own, so the new size comes with a new pair of pipes.
  EXPECT_EQ(vp2.substr(vp2.size() - 4), "-2-v");
  EXPECT_EQ(readPipe(vp2, 160 * 90 * 2).size(), 160u * 90 * 2);

  // A lost connection is reported without ending the receiver.
  sender.kill();
  const json lost = waitEvent(r, [](const json& e) { return e.value("event", "") == "error"; });
  // The whole object is compared, so a "fatal" key, as in the event for a missing runtime, would
  // fail here.
  EXPECT_EQ(lost, (json{{"event", "error"}, {"error", "The NDI connection to " + fullName("Receiver Test") + " was lost."}}));
  EXPECT_TRUE(r.has("cam"));
  r.stop("cam");
  EXPECT_FALSE(r.has("cam"));
}

TEST(NdiReceiver, SoundOnlySourcesGetOneSoundPipe) {
  Peer sender({"tavonel-ndi-sender", "--name", "Sound Test", "--audio-rate", "48000"});
  ASSERT_GE(sender.waitForPrefix("ready"), 0);
  NdiReceiver r(ndi_test::receiveRuntime());
  r.start("snd", fullName("Sound Test"), "", "audio", false);
  std::vector<json> seen;
  const json e = waitEvent(r, [](const json& e) { return e.value("event", "") == "format"; }, &seen);
  ASSERT_TRUE(e.is_object());
  EXPECT_EQ(e["audioOnly"], true);
  EXPECT_EQ(e["mode"], "NDI audio");
  EXPECT_FALSE(e.contains("videoPipe"));
  // 480 frames of two 16-bit samples, 10 ms at 48 kHz.
  EXPECT_GT(readPipe(e["audioPipe"], 4 * 480).size(), 0u);
  r.stopAll();
}

TEST(NdiReceiver, PtzCommandsReachTheSenderInTheirOrder) {
  Peer sender({"tavonel-ndi-sender", "--name", "PTZ Test", "--ptz", "--audio-rate", "0"});
  ASSERT_GE(sender.waitForPrefix("ready"), 0);
  NdiReceiver r(ndi_test::receiveRuntime());
  EXPECT_EQ(r.ptz("ptz", "move", json::object(), {}), "The NDI receiver is not running for this input.");
  r.start("ptz", fullName("PTZ Test"), "", "low", false);
  ASSERT_TRUE(waitEvent(r, [](const json& e) { return e.value("event", "") == "format"; }).is_object());
  // The sender gets the speeds from the last argument (pan, tilt, zoom), not the JSON: pan is 1
  // there, yet -0.500 arrives.
  EXPECT_EQ(r.ptz("ptz", "move", {{"pan", 1}}, {-0.5f, 0.25f, 0}), "");
  EXPECT_EQ(r.ptz("ptz", "stop", json::object(), {0, 0, 0}), "");
  EXPECT_EQ(r.ptz("ptz", "zoom", {{"speed", 1}}, {0, 0, 1}), "");
  // Refused before it reaches the sender, as is "tilt" below, so neither shows in the list of
  // lines.
  EXPECT_EQ(r.ptz("ptz", "recallPreset", {{"preset", 100}}, {}), "Preset must be from 0 to 99.");
  EXPECT_EQ(r.ptz("ptz", "recallPreset", {{"preset", 3}}, {}), "");
  EXPECT_EQ(r.ptz("ptz", "storePreset", {{"preset", 4}}, {}), "");
  EXPECT_EQ(r.ptz("ptz", "tilt", json::object(), {}), "Unsupported NDI PTZ action.");
  // The store is the last accepted command, so once its line is in, the earlier ones are too.
  const int last = sender.waitForPrefix("ptz store", 20000);
  ASSERT_GE(last, 0);
  std::vector<std::string> ptz;
  for (const std::string& l : sender.lines())
    if (l.rfind("ptz ", 0) == 0) ptz.push_back(l);
  // The recall was given no speed and goes out with 0.500.
  EXPECT_EQ(ptz, (std::vector<std::string>{"ptz pan_tilt -0.500 0.250", "ptz pan_tilt 0.000 0.000", "ptz zoom 1.000",
                                           "ptz recall 3 0.500", "ptz store 4"}));
  r.stopAll();
}

TEST(NdiReceiver, ASourceWithoutPtzSaysSo) {
  Peer sender({"tavonel-ndi-sender", "--name", "Plain Test", "--audio-rate", "0"});
  ASSERT_GE(sender.waitForPrefix("ready"), 0);
  NdiReceiver r(ndi_test::receiveRuntime());
  r.start("plain", fullName("Plain Test"), "", "high", false);
  ASSERT_TRUE(waitEvent(r, [](const json& e) { return e.value("event", "") == "format"; }).is_object());
  // The same runtime as in the PTZ test, so the refusal comes from the source, started here
  // without --ptz.
  EXPECT_EQ(r.ptz("plain", "move", json::object(), {}), "This NDI source does not report PTZ support.");
  r.stopAll();
}

TEST(NdiSnapshot, AStillOfTheSourceFitsTheBox) {
  Peer sender({"tavonel-ndi-sender", "--name", "Still Test", "--size", "640x360", "--colour", "00ff00",
               "--audio-rate", "0"});
  ASSERT_GE(sender.waitForPrefix("ready"), 0);
  // Both shapes are 16:9, so 640x360 scaled by 0.75 fills the box exactly.
  const RgbaImage still = ndiSnapshot(fullName("Still Test"), "", 480, 270, 10000, ndi_test::receiveRuntime());
  ASSERT_EQ(still.width, 480);
  ASSERT_EQ(still.height, 270);
  // The middle pixel, row 135 and column 240, 4 bytes each in RGBA order; the size checks above
  // must stop the test before this index could run past the end.
  const uint8_t* px = &still.rgba[(135 * 480 + 240) * 4];
  EXPECT_LT(px[0], 40);
  EXPECT_GT(px[1], 200);
  EXPECT_LT(px[2], 40);
  EXPECT_TRUE(ndiSnapshot("", "", 480, 270, 100, ndi_test::receiveRuntime()).rgba.empty());
}
