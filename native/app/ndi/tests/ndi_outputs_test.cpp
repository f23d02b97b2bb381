// The frame's network outputs with real senders over the project's own runtime, watched by receivers
// in the test; the engine and the sound tap are the test's own.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/ndi/ndi_outputs.h"
#include "app/platform/ndi/ndi_receiver.h"
#include "app/platform/ndi/tests/ndi_rig.h"
#include "app/platform/outputs/tests/gl_paint_rig.h"
#include "app/session/app_state.h"

using namespace tavonel;
using nlohmann::json;
using ndi_test::Watcher;

namespace {

// Receivers see a source under the machine's name with the stream name in brackets, so a watcher
// has to look for this full form.
std::string fullName(const std::string& stream) { return platform::ndiMachineName() + " (" + stream + ")"; }

// Stands in for the host around runNdiOutputs. What must last between frames lives in the members,
// while each step builds a new NdiOutputsFrame, as the application does.
struct Rig {
  AppState app;
  json settings = json::object();
  NdiOutputs outputs;
  std::vector<json> sent;
  std::vector<std::string> taps;
  platform::TextureReadbackCache readbacks;
  std::vector<outputs::RenderRequest> requests;
  double now = 0;
  bool available = true;

  Rig() {
    ndi_test::privateAnnouncements();
    // Replaced before the first step, because senders are made inside runNdiOutputs as soon as an
    // enabled output is seen.
    outputs.makeSender = [] { return std::make_unique<platform::NdiSender>(ndi_test::sendRuntime()); };
  }
  void step() {
    NdiOutputsFrame f{app, settings};
    f.available = [this](std::string* reason) {
      if (!available && reason) *reason = "The NDI runtime is not installed (install the NDI runtime).";
      return available;
    };
    // With both set from the first step, lastNdiProgram is not reset between steps, so a size is
    // sent only when it changes.
    f.engineReady = f.handshakeDone = true;
    f.width = 1280;
    f.height = 720;
    f.fpsNum = 30;
    f.fpsDen = 1;
    // Test time moves on 0.04 s a step, more than the 1/30 s of one output frame, so the render
    // clocks do not depend on how fast the test runs.
    f.now = now += 0.04;
    f.send = [this](const json& c) { sent.push_back(c); };
    f.readNdiFrame = [](std::vector<uint8_t>& px, int32_t& w, int32_t& h) {
      w = 1920, h = 1080;
      // UYVY takes two bytes a pixel, here 1920 x 1080 x 2 = 4147200. The buffer is filled anew
      // each time because the last Program output may have taken the previous one.
      px.assign(static_cast<size_t>(w) * h * 2, 128);
      return true;  // a new frame every step
    };
    f.readbacks = &readbacks;
    f.renderRequests = &requests;
    f.setTap = [this](const std::string& key) { taps.push_back(key); };
    f.takeTap = [](std::vector<float>& out) {
      // 960 floats are 480 stereo pairs. At 30 fps the step holds Program's sound back by 2 x
      // 48000 / 30 x 2 = 6400 floats, starting with silence, so each later step still releases
      // 960.
      out.assign(960, 0.25f);
    };
    runNdiOutputs(outputs, f);
  }
  // Steps frames until `done` holds (20 s at most).
  bool stepUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The condition is checked before the first step, so one that already holds runs no frame at
    // all.
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      step();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // Searches from the newest command backwards and passes over other commands. With none sent it
  // gives null, which equals no programSize.
  json lastProgramSize() const {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if ((*it)["cmd"] == "ndi_program") return *it;
    return nullptr;
  }
};

// JSON objects compare by content, so the order of the keys does not matter, but an extra or
// missing field would fail the comparison.
json programSize(int w, int h) { return {{"cmd", "ndi_program"}, {"height", h}, {"width", w}}; }

}  // namespace

// Watchers come and go, and after each change the test waits for the size that the engine is asked
// for. Waiting is needed because connections are made in the background and show up only in a
// later step.
TEST(NdiOutputs, TheEngineSendsProgramAtTheLargestWatchedSize) {
  Rig r;
  // The tests further down change these entries by position: 0 is "big" and 1 is "small". The
  // blanks and line break around the first name must be gone on the network, as the watcher looks
  // for plain "Out Big".
  r.settings["ndiOutputs"] = json::array({
      {{"id", "big"}, {"enabled", true}, {"name", "  Out Big \r\n"}, {"res", "1080"}},
      {{"id", "small"}, {"enabled", true}, {"name", "Out Small"}, {"res", "720"}, {"audio", false}},
      {{"id", "off"}, {"enabled", false}, {"name", "Out Off"}},
  });
  r.step();
  // Even 0x0 is sent once, since it differs from the initial -1 by -1.
  EXPECT_EQ(r.lastProgramSize(), programSize(0, 0)) << "nobody watches yet";
  EXPECT_EQ(r.app.ndiStatus["big"], "Waiting for a receiver");
  EXPECT_EQ(r.app.ndiStatus["off"], "Off");
  EXPECT_TRUE(r.app.ndiUnavailable.empty());

  auto big = std::make_unique<Watcher>(fullName("Out Big"));
  auto small = std::make_unique<Watcher>(fullName("Out Small"));
  // If the small watcher connects first, 1280x720 is asked for before this; the loop simply goes
  // on until the larger size wins.
  ASSERT_TRUE(r.stepUntil([&] { return r.lastProgramSize() == programSize(1920, 1080); }));
  ASSERT_TRUE(r.stepUntil([&] { return r.app.ndiReceivers["small"] == 1 && r.app.ndiReceivers["big"] == 1; }));
  EXPECT_EQ(r.app.ndiStatus["big"], "On air \u00b7 1 receiver");
  // The engine's frames reach both watchers as UYVY.
  const Watcher::Got g = small->next();
  EXPECT_EQ(g.kind, kNdiFrameVideo);
  EXPECT_EQ(g.fourcc, static_cast<uint32_t>(kNdiFourccUyvy));
  // The small output asks for 720 lines but still gets 1920 wide: Program frames go to every
  // watched output as the engine delivered them, without scaling.
  EXPECT_EQ(g.width, 1920);
  // Sound is tapped for the output that wants it.
  EXPECT_EQ(r.taps, (std::vector<std::string>{"master"}));

  big.reset();
  // Only the 720 output is still watched, so the largest watched size falls to its own.
  ASSERT_TRUE(r.stepUntil([&] { return r.lastProgramSize() == programSize(1280, 720); }));
  // The output that watches on has "audio" false: nothing wants sound now.
  EXPECT_EQ(r.taps, (std::vector<std::string>{"master", ""}));
  small.reset();
  ASSERT_TRUE(r.stepUntil([&] { return r.lastProgramSize() == programSize(0, 0); }));
  const size_t count = r.sent.size();
  r.step();
  EXPECT_EQ(r.sent.size(), count) << "an unchanged size is not sent again";

  // Switched off or renamed: the sender goes (and a renamed one comes back under its new name).
  r.settings["ndiOutputs"][0]["enabled"] = false;
  r.settings["ndiOutputs"][1]["name"] = "Out Renamed";
  // One step is enough for both changes. Senders that no longer match are removed before the
  // starts, so the renamed output loses its old sender and gets a new one in the same frame.
  r.step();
  EXPECT_EQ(r.outputs.senders.count("big"), 0u);
  ASSERT_EQ(r.outputs.senders.count("small"), 1u);
  EXPECT_EQ(r.outputs.senders["small"]->name(), "Out Renamed");
  EXPECT_EQ(r.app.ndiStatus["big"], "Off");
}

// The cache's pictures are painted on a real GL context, as the program paints them.
using NdiPaintedOutputs = tavonel::testing::GlPainting;

// Covers the path of outputs that do not show Program: the step asks for a picture, the frame
// paints it into the cache, and a later step reads it back and sends it.
TEST_F(NdiPaintedOutputs, OtherSourcesGoOutAsBgraReadBackFromTheCache) {
  Rig r;
  r.settings["ndiOutputs"] = json::array({{{"id", "pvw"}, {"enabled", true}, {"name", "Out Preview"},
                                           {"source", "preview"}, {"res", "360"}}});
  // The first step puts the sender on the network, so there is a source for the watcher to find.
  r.step();
  Watcher w(fullName("Out Preview"));
  // The frame serves the requests as the outputs' read-back step does: a white picture with an
  // orange top row.
  int asked = 0;
  // This runs before each step, so it serves the requests left by the step before, and the next
  // step can read what was painted.
  ASSERT_TRUE(r.stepUntil([&] {
    for (const outputs::RenderRequest& q : r.requests) {
      EXPECT_EQ(q.source, "preview");
      EXPECT_EQ(q.width, 640);
      EXPECT_EQ(q.height, 360);
      EXPECT_FALSE(q.rgba);
      ++asked;
      r.readbacks.render(q.name, q.width, q.height, q.rgba, [](ImDrawList* list, ImVec2 size) {
        list->AddRectFilled(ImVec2(0, 0), size, IM_COL32(255, 255, 255, 255));
        list->AddRectFilled(ImVec2(0, 0), ImVec2(size.x, 1), IM_COL32(255, 128, 0, 255));
      });
    }
    // The step only appends, so requests that were served must be cleared or they would be painted
    // and counted again.
    r.requests.clear();
    // Waits until the GPU has finished painting, so the read-back does not depend on its speed.
    glFinish();
    return asked >= 3;
  }));
  EXPECT_EQ(r.lastProgramSize(), programSize(0, 0)) << "a Preview output never asks the engine";
  Watcher::Got g;
  // Sound is on by default, so the watcher may get audio first; other kinds are passed over until
  // a picture comes.
  ASSERT_TRUE(r.stepUntil([&] { return (g = w.next(100)).kind == kNdiFrameVideo; }));
  EXPECT_EQ(g.fourcc, static_cast<uint32_t>(kNdiFourccBgra));
  EXPECT_EQ(g.width, 640);
  EXPECT_EQ(g.height, 360);
  EXPECT_EQ(g.rateN, 30);
  ASSERT_EQ(g.firstRow.size(), 640u * 4);
  // Byte 400 is the start of pixel 100, at four bytes a pixel. Only the top row is orange, so a
  // picture sent upside down would show white here.
  EXPECT_TRUE(tavonel::testing::pixelIs(&g.firstRow[400], false, 0xff8000)) << "B, G, R, A, top row first";

  // Its cache entry goes with the output.
  r.settings["ndiOutputs"] = json::array();
  // Without its sender, the output's render clock is dropped, and the cached picture is erased
  // along with it.
  r.step();
  EXPECT_FALSE(r.readbacks.has("pvw"));
  EXPECT_TRUE(r.outputs.senders.empty());
}

// A missing runtime is reported as a state of the application, not as a failure of each output.
TEST(NdiOutputs, WithoutSendingNothingStartsAndNothingIsPosted) {
  Rig r;
  r.available = false;
  r.settings["ndiOutputs"] = json::array({{{"id", "a"}, {"enabled", true}}});
  r.step();
  EXPECT_EQ(r.app.ndiUnavailable, "The NDI runtime is not installed (install the NDI runtime).");
  EXPECT_TRUE(r.outputs.senders.empty());
  EXPECT_EQ(r.app.ndiStatus["a"], "Not sending");
  EXPECT_TRUE(r.app.notices.empty());
  // The id is not marked as failed, so the output can start in the first step that finds sending
  // available, without being switched off and on.
  EXPECT_TRUE(r.outputs.failed.empty());
}

// A failed id is remembered and skipped, which keeps a broken output from posting a notice every
// frame. Switching it off forgets the failure.
TEST(NdiOutputs, AFailedStartIsPostedOnceAndTriedAgainAfterOffAndOn) {
  Rig r;
  const platform::NdiSendRuntime none = platform::loadNdiSendRuntime(ndi_test::lookupWith({}));
  r.outputs.makeSender = [&none] { return std::make_unique<platform::NdiSender>(none); };
  r.settings["ndiOutputs"] = json::array({{{"id", "a"}, {"enabled", true}, {"name", ""}}});
  r.step();
  // The second step finds the id in failed and makes no sender, so there is still just one notice.
  r.step();
  ASSERT_EQ(r.app.notices.size(), 1u);
  // The output's name is empty, so the source name falls back to "Tavonel".
  EXPECT_EQ(r.app.notices[0].title, "NDI \"Tavonel\" could not start");
  EXPECT_EQ(r.outputs.failed.count("a"), 1u);
  r.settings["ndiOutputs"][0]["enabled"] = false;
  // A step has to see the output disabled, because that is where its id leaves failed; a later
  // switch-on then tries again.
  r.step();
  EXPECT_EQ(r.outputs.failed.count("a"), 0u);
}
