// The frame's sound-device step frame by frame: the exact commands it sends the engine for exclusive
// captures and the exclusive output, retries and notices of a failing device, and the device lists.
#include <gtest/gtest.h>

#include "app/sound/sound_devices.h"
#include "app/session/app_state.h"

using nlohmann::json;
using namespace tavonel;

namespace {

// Keeps one AppState and one SoundDevices across frames, so a test changes the mixer setup or
// settings and then compares the commands of the next frame.
struct Step {
  AppState app;
  SoundDevices s;
  json settings = {{"audio", {{"exclusiveOut", ""}}}};
  std::vector<std::string> sent;
  bool running = true;
  Step() {
    app.setup = {{"mixer", {{"channels", json::array()}}}};
  }
  void channel(const std::string& id, const std::string& device, int pair) {
    app.setup["mixer"]["channels"].push_back({{"id", id}, {"kind", "exclusive"}, {"device", device}, {"pair", pair}});
  }
  // One frame; the commands it sent.
  std::vector<std::string> frame(double now, std::vector<json> events = {}) {
    // Without this, an empty result would not mean that this frame sent nothing.
    sent.clear();
    // The engine is rebuilt each frame from running, which is how a test stops and restarts it.
    // dump() writes object keys in alphabetical order, so the expected strings read cmd, device,
    // id, pair.
    SoundEngine e{running, [this](const json& c) { sent.push_back(c.dump()); }};
    keepSoundDevices(s, app, settings, e, std::move(events), now, nullptr);
    return sent;
  }
  // Counts rather than searches, so a notice raised twice under one id shows up as 2.
  int notices(const std::string& id) const {
    int n = 0;
    for (auto& x : app.notices) n += x.id == id;
    return n;
  }
};

// An engine event for a failed capture; its id carries the "ch:" prefix, unlike the channel's own
// id.
json failed(const std::string& id, const std::string& error) {
  return {{"event", "capture"}, {"id", id}, {"ok", false}, {"error", error}};
}

}  // namespace

TEST(SoundDevices, OpensWantedCapturesAndTheOutputOnceAndFollowsChanges) {
  Step t;
  t.channel("x1", "mic", 0);
  t.channel("x2", "", 0);  // no device: never opened
  // An empty exclusiveOut still sends one command with a null device on the first frame.
  EXPECT_EQ(t.frame(0), (std::vector<std::string>{
                            R"({"cmd":"capture_open","device":"mic","id":"ch:x1","pair":0})",
                            R"({"cmd":"wasapi_output","device":null})"}));
  EXPECT_TRUE(t.frame(0.1).empty());
  t.app.setup["mixer"]["channels"][0]["pair"] = 1;  // another pair: closed and reopened in one frame
  EXPECT_EQ(t.frame(0.2), (std::vector<std::string>{R"({"cmd":"capture_close","id":"ch:x1"})",
                                                    R"({"cmd":"capture_open","device":"mic","id":"ch:x1","pair":1})"}));
  t.settings["audio"]["exclusiveOut"] = "spk";
  EXPECT_EQ(t.frame(0.3), std::vector<std::string>{R"({"cmd":"wasapi_output","device":"spk"})"});
  t.settings["audio"]["exclusiveOut"] = "";
  EXPECT_EQ(t.frame(0.4), std::vector<std::string>{R"({"cmd":"wasapi_output","device":null})"});
  EXPECT_TRUE(t.frame(0.5).empty());

  // An engine restart: everything wanted goes out exactly once to the new engine.
  t.running = false;
  // Nothing can be sent now, yet the restart must resend both commands although no setting changed
  // since, the capture with its latest pair, 1.
  EXPECT_TRUE(t.frame(0.6).empty());
  t.running = true;
  EXPECT_EQ(t.frame(0.7), (std::vector<std::string>{
                              R"({"cmd":"capture_open","device":"mic","id":"ch:x1","pair":1})",
                              R"({"cmd":"wasapi_output","device":null})"}));
  t.app.setup["mixer"]["channels"].erase(0);
  EXPECT_EQ(t.frame(0.8), std::vector<std::string>{R"({"cmd":"capture_close","id":"ch:x1"})"});
}

TEST(SoundDevices, AFailingDeviceIsNoticedOncePerSentenceAndRetriedEveryThreeSeconds) {
  Step t;
  t.channel("x1", "mic", 0);
  t.frame(0);
  const std::string gone = "no sound device has the id \"mic\"";
  EXPECT_TRUE(t.frame(1, {failed("ch:x1", gone)}).empty());
  ASSERT_EQ(t.notices("cap-ch:x1"), 1);
  EXPECT_EQ(t.app.notices.back().title, "Exclusive audio input stopped: " + gone);
  EXPECT_EQ(t.app.notices.back().level, 2);
  // The wait counts from the failure at 1, not from the open at 0: 3.9 is 2.9 s after it and sends
  // nothing, 4.0 is 3 s after it and reopens.
  EXPECT_TRUE(t.frame(3.9).empty());
  EXPECT_EQ(t.frame(4.0), std::vector<std::string>{R"({"cmd":"capture_open","device":"mic","id":"ch:x1","pair":0})"});
  // Emptied so that the next count shows new notices only.
  t.app.notices.clear();
  t.frame(4.1, {failed("ch:x1", gone)});  // the same sentence again: no second notice
  EXPECT_EQ(t.notices("cap-ch:x1"), 0);
  EXPECT_EQ(t.s.errors["ch:x1"], gone);
  EXPECT_EQ(t.frame(7.1).size(), 1u);
  // Another sentence from the same device is news, so it raises a notice again.
  t.frame(7.2, {failed("ch:x1", "the device does not accept 48000 Hz, 2 channels in exclusive mode (I16 not supported)")});
  EXPECT_EQ(t.notices("cap-ch:x1"), 1);
  // A capture that is no longer wanted reports nothing and loses its error.
  t.app.setup["mixer"]["channels"] = json::array();
  t.frame(7.3, {failed("ch:x1", "late")});
  EXPECT_EQ(t.notices("cap-ch:x1"), 1);
  EXPECT_TRUE(t.s.errors.empty());
}

TEST(SoundDevices, ListsAreAskedForWhileWantedAndAnswersBecomeState) {
  Step t;
  t.frame(0);
  t.app.deviceListsWanted = true;
  EXPECT_EQ(t.frame(1), std::vector<std::string>{R"({"cmd":"audio_devices"})"});
  // Set again before each frame, since a frame that asks clears it. After the request at 1, 5.5 is
  // 4.5 s later and stays quiet; 6.1 is 5.1 s later and asks.
  t.app.deviceListsWanted = true;
  EXPECT_TRUE(t.frame(5.5).empty());  // at most every 5 s
  t.app.deviceListsWanted = true;
  EXPECT_EQ(t.frame(6.1).size(), 1u);
  EXPECT_FALSE(t.app.deviceListsWanted);
  auto plugin = json{{"event", "plugin_list"}, {"plugins", json::array()}};
  t.sent.clear();
  SoundEngine e{true, [](const json&) {}};
  // Called directly because frame() discards the returned events: plugin_list is not for this step
  // and comes back unchanged.
  auto others = keepSoundDevices(
      t.s, t.app, t.settings, e,
      {{{"event", "audio_devices"}, {"render", {{{"id", "spk"}, {"name", "Speakers"}}}}},
       {{"event", "wasapi_output"}, {"device", "spk"}, {"ok", false}, {"error", nullptr}}, plugin},
      7, nullptr);
  EXPECT_EQ(others, std::vector<json>{plugin});
  ASSERT_EQ(t.app.renderDevices.size(), 1u);
  // The event gave no channel count, which reads as 2, and no capture list, which leaves that list
  // empty.
  EXPECT_EQ(t.app.renderDevices[0].channels, 2);
  EXPECT_TRUE(t.app.captureDevices.empty());
  EXPECT_TRUE(t.app.deviceListsReceived);
  // A null error becomes a fixed sentence, used in the notice's title too.
  EXPECT_EQ(t.app.exclusiveOutStatus, "it did not start");
  EXPECT_EQ(t.notices("exclusive-out"), 1);
  EXPECT_EQ(t.app.notices.back().title, "Exclusive audio output could not start: it did not start");
}
