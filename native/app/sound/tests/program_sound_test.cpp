// Program's sound: gains that follow the picture through takes and T-bar moves, layers and mix inputs,
// device channels, bus routes and the status texts of exclusive channels.
#include <gtest/gtest.h>

#include <cmath>

#include "app/session/app_state.h"
#include "app/shell/helpers.h"
#include "app/sound/program_sound.h"
#include "app/sound/sound_step.h"
#include "app/sound/web_sound.h"

using nlohmann::json;
using namespace tavonel;

namespace {

Input& input(AppState& app, const std::string& id, const std::string& source, const std::string& kind = "file") {
  Input in;
  in.id = id;
  in.sourceId = source;
  in.kind = kind;
  in.hasAudio = true;
  in.fader = 0.7f;  // 0 dB
  app.inputs.push_back(in);
  return app.inputs.back();
}

// Two file inputs, "a" on source s1 and "b" on s2, and Program's sound kept for them as the frame does,
// without sections or a settings document.
struct TwoInputs {
  AppState app;
  platform::AudioIo io{false};
  ProgramSound p;
  SoundDevices d;
  TwoInputs() {
    input(app, "a", "s1");
    input(app, "b", "s2");
  }
  void keep(double nowMs) { keepProgramSound(p, app, json::object(), {}, d, false, nowMs, io); }
};

}  // namespace

TEST(ProgramSound, SoundFollowsTakesAndTheTbar) {
  FollowVideo half{"s2", "s1", "s2", "", 0.5, 0};
  EXPECT_NEAR(followVideoGain("s1", true, half), std::cos(M_PI / 4), 1e-9);
  EXPECT_NEAR(followVideoGain("s2", true, half), std::sin(M_PI / 4), 1e-9);
  EXPECT_EQ(followVideoGain("s3", true, half), 0);
  EXPECT_EQ(followVideoGain("s3", false, half), 1);
  FollowVideo tbar{"s1", "", "s1", "s2", 1, 0.5};
  EXPECT_NEAR(followVideoGain("s2", true, tbar), std::sin(M_PI / 4), 1e-9);
  EXPECT_NEAR(followVideoGain("s1", true, tbar), std::cos(M_PI / 4), 1e-9);

  // Through the step: a 1 s take from s1 to s2, looked at half-way.
  TwoInputs t;
  t.keep(0);
  t.app.programIndex = 1;
  t.app.takeSoundMs = 1000;
  t.keep(10);
  EXPECT_EQ(t.app.takeSoundMs, 0);
  FollowVideo f{"s2", t.p.previous, t.p.current, "", 0.5, 0};
  auto g = sourceGains(t.app, f);
  EXPECT_NEAR(g["s1"], 0.7071, 1e-3);
  EXPECT_NEAR(g["s2"], 0.7071, 1e-3);
}

TEST(ProgramSound, ABreakClipOnProgramIsHeardInPlaceOfTheInputs) {
  TwoInputs t;
  t.keep(0);
  EXPECT_FLOAT_EQ(t.io.sourceGain("s1"), 1.0f);
  EXPECT_FLOAT_EQ(t.io.sourceGain("brk~0"), 0.0f);
  t.p.followSource = "brk~0";
  t.keep(1);
  EXPECT_FLOAT_EQ(t.io.sourceGain("brk~0"), 1.0f);
  EXPECT_FLOAT_EQ(t.io.sourceGain("s1"), 0.0f);  // the camera on Program is not heard over the advert
  EXPECT_FLOAT_EQ(t.io.sourceGain("s2"), 0.0f);
  t.p.followSource.clear();
  t.keep(2);
  EXPECT_FLOAT_EQ(t.io.sourceGain("brk~0"), 0.0f);
  EXPECT_FLOAT_EQ(t.io.sourceGain("s1"), 1.0f);

  // A break taken with a 1 s mix: the clip fades in as Program's input fades out.
  t.app.takeSoundMs = 1000;
  t.p.followSource = "brk~0";
  t.keep(3);
  t.keep(3.5);
  EXPECT_NEAR(t.io.sourceGain("brk~0"), 0.7071f, 1e-3);
  EXPECT_NEAR(t.io.sourceGain("s1"), 0.7071f, 1e-3);
  t.keep(4.5);
  EXPECT_FLOAT_EQ(t.io.sourceGain("brk~0"), 1.0f);
  EXPECT_FLOAT_EQ(t.io.sourceGain("s1"), 0.0f);
}

TEST(ProgramSound, LayersAndMixInputsLendTheirGainToMembers) {
  AppState app;
  input(app, "a", "s1").afv = false;
  input(app, "b", "s2").afv = false;
  Input& l1 = input(app, "L1", "s3", "layers");
  l1.afv = false;
  l1.fader = 1.0f;  // +10 dB
  l1.settings = {{"layers", {{{"src", "i:a"}}, {{"src", "i:b"}, {"audio", false}}}}};
  Input& l2 = input(app, "L2", "s4", "layers");
  l2.afv = false;
  l2.mute = true;
  l2.settings = {{"layers", {{{"src", "i:a"}}}}};
  app.inputs[1].mute = true;
  auto g = sourceGains(app, FollowVideo{"s1", "", "s1", "", 1, 0});
  EXPECT_NEAR(g["s1"], faderToGain(1.0f), 1e-6);  // the larger of its own and the layers' gain
  EXPECT_EQ(g.count("s2"), 0u);                      // muted, and "audio" false on the layers
  EXPECT_EQ(g.count("s3"), 0u);
  EXPECT_TRUE(app.inputs[2].hasAudio);
}

// A video delay (a layers input whose picture is shown late) is heard as a delayed copy of its member's
// sound, as many whole Program ticks late as its picture, under a key of its own: the member's own sound
// is not heard for it.
TEST(ProgramSound, AVideoDelayIsHeardAsLateAsItsPicture) {
  AppState app;
  app.programFpsNum = 30000;
  app.programFpsDen = 1001;
  input(app, "a", "s1").afv = false;
  Input& d = input(app, "D", "s5", "layers");
  d.afv = false;
  d.settings = {{"layers", {{{"src", "i:a"}}}}, {"delayOf", "s1"}, {"videoDelayMs", 2000}};
  app.inputs[0].mute = true;
  auto g = sourceGains(app, FollowVideo{"s5", "", "s5", "", 1, 0});
  EXPECT_EQ(g.count("s1"), 0u);
  EXPECT_GT(g[delayedCopyKey("s5", "s1")], 0.0f);
  auto copies = delayedCopies(app);
  ASSERT_EQ(copies.size(), 1u);
  // 2 s at 29.97 is 60 ticks (2.002 s): the picture's lateness, in sound frames.
  EXPECT_EQ(copies.begin()->second, (tavonel::platform::DelayedCopy{"s1", 96096}));
  d.settings.erase("videoDelayMs");
  EXPECT_TRUE(delayedCopies(app).empty());
}

TEST(ProgramSound, ChannelsBusesRoutesAndStatusTexts) {
  AppState app;
  app.setup = {{"mixer",
                {{"channels",
                  {{{"id", "d1"}, {"kind", "device"}, {"device", "mic"}, {"pos", 0.3}},
                   {{"id", "d2"}, {"kind", "device"}, {"device", "mic2"}, {"mute", true}},
                   {{"id", "x1"}, {"kind", "exclusive"}, {"device", "card"}, {"buses", {"A", "E", 3}}}}},
                 {"buses", {{{"id", "A"}, {"mute", true}}, {{"id", "E"}}}},
                 {"routes", {{"program", "B"}, {"ndi", "C"}, {"decklink", "master"}}}}}};
  auto g = sourceGains(app, FollowVideo{});
  EXPECT_NEAR(g["ch:d1"], 1.0, 1e-6);
  EXPECT_EQ(g.count("ch:d2"), 0u);
  EXPECT_NEAR(g["ch:x1"], 1.0, 1e-6);

  platform::AudioIo io(false);
  ProgramSound p;
  SoundDevices d;
  SoundEngine down{false, [](const json&) {}};
  keepSoundDevices(d, app, json::object(), down, {}, 0, &io);
  keepProgramSound(p, app, json::object(), {}, d, false, 0, io);
  EXPECT_EQ(p.routes.ndi, "bus:C");
  EXPECT_EQ(p.routes.decklinkBus, -1);
  EXPECT_EQ(app.channelStatus["x1"].text, "the engine is not running");
  EXPECT_EQ(app.channelStatus["d1"].text, "");
}

TEST(ProgramSound, ChannelEffectsAndPluginChainsFollowTheMixer) {
  AppState app;
  input(app, "in1", "s1");
  input(app, "in2", "");
  app.setup = {{"mixer",
                {{"channels",
                  {{{"id", "c1"}, {"kind", "input"}, {"inputUid", "in1"}, {"fx", {{"delayMs", 40}}}},
                   {{"id", "c2"}, {"kind", "input"}, {"inputUid", "in1"}, {"fx", {{"gate", {{"enabled", true}}}}}},
                   {{"id", "d1"},
                    {"kind", "device"},
                    {"fx", {{"eq", {{"enabled", true}}}}},
                    {"plugins", {{{"slot", "d1-a"}}, {{"slot", "d1-b"}, {"bypass", true}}, {{"slot", "d1-c"}}}}},
                   {{"id", "d2"}, {"kind", "desktop"}, {"fx", {{"delayMs", 0}}}},
                   {{"id", "c3"}, {"kind", "input"}, {"inputUid", "nope"}, {"fx", {{"delayMs", 10}}}},
                   {{"id", "c4"}, {"kind", "input"}, {"inputUid", "in2"}, {"fx", {{"delayMs", 10}}}}}},
                 {"buses", {{{"id", "A"}, {"plugins", {{{"slot", "A-x"}}}}}, {{"id", "B"}, {"plugins", 7}}}}}}};
  auto fx = channelFxTable(app);
  ASSERT_EQ(fx.size(), 2u);  // inactive, inputless and sourceless channels have no entry
  EXPECT_TRUE(fx["s1"].gateOn);  // the later channel with the same key wins
  EXPECT_EQ(fx["s1"].delay, 0);
  EXPECT_TRUE(fx["ch:d1"].eqOn);

  ProgramSound p;
  notePluginEvent(p, {{"event", "plugin_opened"}, {"slot", "d1-a"}, {"os_name", "Local\\r1"}, {"bytes", 768064}});
  notePluginEvent(p, {{"event", "plugin_opened"}, {"slot", "d1-b"}, {"os_name", "Local\\r2"}, {"bytes", 768064}});
  notePluginEvent(p, {{"event", "plugin_opened"}, {"slot", "A-x"}, {"os_name", "Local\\r3"}, {"bytes", 768064}});
  auto chains = pluginChains(app, p.openSlots);
  ASSERT_EQ(chains.size(), 2u);
  ASSERT_EQ(chains["ch:d1"].size(), 1u);  // bypassed and unopened slots are left out
  EXPECT_EQ(chains["ch:d1"][0].section, "Local\\r1");
  EXPECT_EQ(chains["ch:d1"][0].bytes, 768064u);
  EXPECT_EQ(chains["bus:A"][0].slot, "A-x");
}

TEST(ProgramSound, WebPageSoundReachesTheMixerUnderItsSource) {
  AppState app;
  Input& web = input(app, "w1", "s5", "web");
  web.hasSource = true;
  input(app, "f1", "s6").hasSource = true;  // not a web page: its id is never a sound route
  platform::AudioIo io(false);
  io.setSourceGains({{"s5", 1.0f}, {"s6", 1.0f}}, 1.0f);
  std::function<void(const std::string&, const float*, uint32_t)> sink;
  std::vector<float> pcm(2000 * 2, 0.25f), out;
  {
    WebSoundRoute route(io);
    sink = route.sink();
    sink("w1", pcm.data(), 2000);  // before the first update nothing is known
    route.update(app);
    sink("f1", pcm.data(), 2000);
    io.mixCycle(480, out);
    EXPECT_EQ(out[479 * 2], 0.0f);
    sink("w1", pcm.data(), 2000);
    io.mixCycle(480, out);
    EXPECT_FLOAT_EQ(out[479 * 2], 0.25f);
    float l, r;
    io.inputLevels("s5", l, r);
    EXPECT_FLOAT_EQ(l, 0.25f);
  }
  sink("w1", pcm.data(), 2000);  // the route is gone: the sound is dropped, nothing breaks
}
