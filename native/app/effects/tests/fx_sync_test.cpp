#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/effects/fx_sync.h"
#include "app/session/input.h"

namespace tavonel::effects {
namespace {

using Json = nlohmann::json;

struct Harness {
  FxSyncState state;
  std::vector<Input> inputs;
  std::vector<Json> sent;
  std::vector<std::string> inspects;
  std::vector<std::string> backgrounds;  // "on s1", "off s1": the person masks' side, in order
  double now = 0;

  Input& add(const std::string& id, const std::string& source, Json settings = Json::object()) {
    Input in;
    in.id = id, in.sourceId = source, in.settings = std::move(settings);
    inputs.push_back(in);
    return inputs.back();
  }
  void frame(double dt, std::string settingsPage = "", std::string feedPage = "", bool bars = false) {
    now += dt;
    FxSyncFrame f;
    f.inputs = &inputs;
    f.now = now;
    f.settingsInputId = std::move(settingsPage);
    f.feedInputId = std::move(feedPage);
    f.barsPreview = bars;
    f.send = [this](const Json& c) { sent.push_back(c); };
    f.inspect = [this](const std::string& id, bool b, bool fd) {
      inspects.push_back(id + (b ? "|bars" : "") + (fd ? "|feed" : ""));
    };
    f.backgroundOn = [this](const Input& in) { backgrounds.push_back("on " + in.sourceId); };
    f.backgroundOff = [this](const std::string& id) { backgrounds.push_back("off " + id); };
    syncSourceFx(state, f);
  }
};

const Json kMirror = Json::parse(R"({"look":{"mirror":true}})");

TEST(FxSync, SendsOnlyChangesOnTheSweep) {
  Harness h;
  h.add("in1", "s1");
  h.add("in2", "s2", kMirror);
  h.frame(0.0);
  ASSERT_EQ(h.sent.size(), 1u);  // the input without effects gets nothing
  EXPECT_EQ(h.sent[0]["id"], "s2");
  h.frame(0.6);
  EXPECT_EQ(h.sent.size(), 1u);  // unchanged: never resent

  h.inputs[1].settings = Json::object();
  h.frame(0.1);  // not a sweep yet: the change waits
  EXPECT_EQ(h.sent.size(), 1u);
  h.frame(0.5);
  ASSERT_EQ(h.sent.size(), 2u);  // all effects off: the empty command, once
  EXPECT_TRUE(isEmptyFx(h.sent[1]));
  h.frame(0.6);
  EXPECT_EQ(h.sent.size(), 2u);

  // A source that goes away is forgotten, so it is sent again when it comes back with effects.
  h.inputs[1].settings = kMirror;
  h.inputs[1].hasSource = false;
  h.frame(0.6);
  EXPECT_EQ(h.state.lastSentFx.count("s2"), 0u);
  h.inputs[1].hasSource = true;
  h.frame(0.6);
  EXPECT_EQ(h.sent.size(), 3u);

  // An engine restart sends every input with effects again.
  h.state.forget();
  h.frame(0.6);
  EXPECT_EQ(h.sent.size(), 4u);
}

TEST(FxSync, APictureDelayGoesOutWithTheFirstFrameOfItsInput) {
  Harness h;
  h.add("in1", "s1");
  h.frame(0.0);
  EXPECT_TRUE(h.sent.empty());
  // An input added between sweeps (the delayed copy of another) is not left waiting for the next one.
  h.add("copy", "s2", Json::parse(R"({"kind":"layers","delayOf":"in1","videoDelayMs":2000})"));
  h.frame(0.1);
  ASSERT_EQ(h.sent.size(), 1u);
  EXPECT_EQ(h.sent[0]["id"], "s2");
  EXPECT_EQ(h.sent[0]["delay_ms"], 2000);
  // The delay taken away: the empty command goes out once.
  h.inputs[1].settings.erase("videoDelayMs");
  h.frame(0.1, "copy");
  ASSERT_EQ(h.sent.size(), 2u);
  EXPECT_TRUE(isEmptyFx(h.sent[1]));
  h.frame(0.6);
  EXPECT_EQ(h.sent.size(), 2u);
}

TEST(FxSync, EditedInputEveryFrameAndPreviews) {
  Harness h;
  h.add("in1", "s1", kMirror);
  h.frame(0.0, "in1");
  ASSERT_EQ(h.sent.size(), 1u);
  EXPECT_EQ(h.inspects, (std::vector<std::string>{"s1"}));
  h.inputs[0].settings["look"]["key"] = {{"on", true}};
  h.frame(0.01, "in1");  // the edited input is rebuilt every frame
  ASSERT_EQ(h.sent.size(), 2u);

  // Test bars for one frame: one "@bars" command (keys off, no fx, never late), inspect on and then off.
  h.inputs[0].settings["videoDelayMs"] = 300;
  h.frame(0.01, "in1", "", true);
  ASSERT_EQ(h.sent.size(), 4u);
  EXPECT_EQ(h.sent[2]["delay_ms"], 300);
  EXPECT_EQ(h.sent[3]["id"], "@bars");
  EXPECT_EQ(h.sent[3]["look"]["consts"][11], 0);
  EXPECT_FALSE(h.sent[3].contains("delay_ms"));
  h.frame(0.01, "in1");
  EXPECT_EQ(h.inspects, (std::vector<std::string>{"s1", "s1|bars", "s1"}));

  // The feed page's working copy: fx forced on, no look; closing the page switches the preview off once.
  h.inputs[0].settings["fx"] = {{"enabled", false}, {"chroma", {{"on", true}}}};
  h.frame(0.01, "in1", "in1");
  ASSERT_EQ(h.sent.back()["id"], "@feed");
  EXPECT_TRUE(h.sent.back()["fx"]["key_on"].get<bool>());
  EXPECT_TRUE(h.sent.back()["look"].is_null());
  const size_t count = h.sent.size();
  h.frame(0.01, "in1", "in1");
  EXPECT_EQ(h.sent.size(), count);
  h.frame(0.01);
  EXPECT_EQ(h.inspects, (std::vector<std::string>{"s1", "s1|bars", "s1", "s1|feed", ""}));
  EXPECT_EQ(h.state.lastSentFx.count("@feed"), 1u);
}

TEST(FxSync, BackgroundGoesOutOnChangeAndOffOnce) {
  // What "bgfx" settings are sent as.
  struct Case {
    const char* settings;
    const char* blur;
    int touch;
  } cases[] = {
      {R"({"bgfx":{"blur":"light","touch":40}})", "light", 40},
      {R"({"bgfx":{"blur":"medium","touch":150}})", "off", 100},
      {R"({"bgfx":{"blur":"strong","touch":"a lot"}})", "strong", 0},
      {R"({"bgfx":{"touch":12.6}})", "off", 13},
      {R"({"bgfx":"strong"})", "off", 0},
      {R"({})", "off", 0},
  };
  for (const Case& c : cases) {
    const BackgroundFx bg = backgroundFx(Json::parse(c.settings));
    EXPECT_EQ(bg.blur, c.blur) << c.settings;
    EXPECT_EQ(bg.touch, c.touch) << c.settings;
  }

  Harness h;
  h.add("in1", "s1", Json::parse(R"({"bgfx":{"blur":"light","touch":0}})"));
  h.add("in2", "s2", Json::parse(R"({"bgfx":{"blur":"off","touch":0}})"));
  auto bgSent = [&] {
    std::vector<std::string> out;
    for (const Json& c : h.sent)
      if (c["cmd"] == "source_bg") out.push_back(c["id"].get<std::string>() + " " + c["blur"].get<std::string>() + " " + c["touch"].dump());
    return out;
  };
  h.frame(0);
  h.frame(0.1);
  EXPECT_EQ(bgSent(), (std::vector<std::string>{"s1 light 0"}));  // once; the inactive input sends nothing
  // The masks are kept up every frame the background is on, not only when its settings change.
  EXPECT_EQ(h.backgrounds, (std::vector<std::string>{"on s1", "on s1"}));
  h.inputs[0].settings["bgfx"]["touch"] = 30;
  h.frame(0.1);  // a change goes out at once, without waiting for the sweep
  EXPECT_EQ(bgSent().back(), "s1 light 30");
  h.inputs[0].settings["bgfx"] = Json::parse(R"({"blur":"off","touch":0})");
  h.backgrounds.clear();
  h.frame(0.1);
  h.frame(0.1);
  EXPECT_EQ(bgSent(), (std::vector<std::string>{"s1 light 0", "s1 light 30", "s1 off 0"}));
  EXPECT_EQ(h.backgrounds, (std::vector<std::string>{"off s1"}));  // once, with its "off"
  // A source that goes away is switched off; after an engine restart the active ones go out again.
  h.inputs[1].settings["bgfx"]["blur"] = "strong";
  h.frame(0.1);
  h.inputs[1].hasSource = false;
  h.frame(0.1);
  EXPECT_EQ(bgSent().back(), "s2 off 0");
  EXPECT_EQ(h.backgrounds.back(), "off s2");
  h.inputs[1].hasSource = true;
  h.frame(0.1);
  const size_t before = bgSent().size();
  h.state.forget();
  h.frame(0.1);
  EXPECT_EQ(bgSent().size(), before + 1);
  EXPECT_EQ(bgSent().back(), "s2 strong 0");
}

}  // namespace
}  // namespace tavonel::effects
