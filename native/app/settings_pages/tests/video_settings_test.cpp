// Video and output settings: which stored value each choice shows, what a pick writes, and the
// output summary's figures.
#include <gtest/gtest.h>

#include "app/settings_pages/video_settings.h"

using namespace tavonel::ui;
using nlohmann::json;

namespace {

// The settings come in by value because choiceView takes a mutable reference and may replace a
// broken section; the caller's document stays as it was written. The id must be in the table,
// since the looked-up pointer is dereferenced directly.
ChoiceView view(json settings, const std::string& id, std::vector<std::string> labels = {}) {
  return choiceView(settings, *findSettingsChoice(id), std::move(labels));
}

// Gives the stored form at the selected index, not its label. The index starts at 0, so a setting
// that matches nothing yields the first entry of the table.
std::string shown(const json& settings, const std::string& id) {
  ChoiceView v = view(settings, id);
  return v.values[static_cast<size_t>(v.index)];
}

}  // namespace

TEST(VideoSettings, TheShownChoiceFollowsTheStoredValue) {
  struct Case {
    json settings;
    const char* id;
    const char* expected;
  };
  // 27 is 2 away from 25 and 2.97 from 29.97, so 25 wins; 28 is 3 from 25 but 1.97 from 29.97. The
  // string "30" is not a number and reaches 30 through the default, and "no" is not the boolean
  // false, so passthrough stays auto.
  const Case cases[] = {
      {json::object(), "fps", "30"},
      {json::object(), "resolution", "1920x1080"},
      {{{"video", {{"fps", 29.97}}}}, "fps", "29.97"},
      {{{"video", {{"fps", 27}}}}, "fps", "25"},
      {{{"video", {{"fps", 28}}}}, "fps", "29.97"},
      {{{"video", {{"fps", 24.5}}}}, "fps", "24"},  // a tie goes to the first
      {{{"video", {{"fps", "30"}}}}, "fps", "30"},
      {{{"video", {{"passthrough", false}}}}, "passthrough", "off"},
      {{{"video", {{"passthrough", "no"}}}}, "passthrough", "auto"},
      {{{"audio", {{"bitrate", 192}}}}, "audioBitrate", "192"},
      {{{"audio", {{"bitrate", 7}}}}, "audioBitrate", "96"},  // no match: the first
      {{{"video", {{"encoder", "h264_qsv"}}}}, "encoder", "h264_qsv"},
      {{{"video", "broken"}}, "x264Preset", "veryfast"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.settings, c.id), c.expected) << c.id << " " << c.settings.dump();
}

TEST(VideoSettings, ASizeSetElsewhereBecomesItsOwnChoice) {
  // Three labels meet six listed sizes, so the list is padded to six before the seventh label goes
  // in. Without the padding the new label would not line up with its value at index 6.
  ChoiceView v = view({{"video", {{"width", 1366}, {"height", 768}}}}, "resolution", {"4K", "1440p", "1080p"});
  ASSERT_EQ(v.values.size(), 7u);
  EXPECT_EQ(v.values.back(), "1366x768");
  ASSERT_EQ(v.labels.size(), 7u);
  EXPECT_EQ(v.labels[2], "1080p");
  EXPECT_EQ(v.labels[3], "");
  EXPECT_EQ(v.labels.back(), "1366 × 768");
  EXPECT_EQ(v.index, 6);
}

TEST(VideoSettings, PicksWriteTheStoredFormAndSayWhenARestartIsNeeded) {
  json s = {{"video", "not an object"}};
  // The string under "video" has to give way to an object before the first write. 29.97 has a
  // fraction and is stored as a double, while 30 below becomes an integer.
  EXPECT_TRUE(applyChoice(s, *findSettingsChoice("fps"), "29.97"));
  EXPECT_TRUE(s["video"]["fps"].is_number_float());
  EXPECT_DOUBLE_EQ(s["video"]["fps"].get<double>(), 29.97);
  EXPECT_TRUE(applyChoice(s, *findSettingsChoice("fps"), "30"));
  EXPECT_TRUE(s["video"]["fps"].is_number_integer());
  EXPECT_EQ(s["video"]["fps"], 30);

  EXPECT_TRUE(applyChoice(s, *findSettingsChoice("resolution"), "1280x720"));
  EXPECT_EQ(s["video"]["width"], 1280);
  EXPECT_EQ(s["video"]["height"], 720);
  // Text that does not parse resets both sides to the default size instead of keeping the 1280x720
  // picked just before.
  EXPECT_TRUE(applyChoice(s, *findSettingsChoice("resolution"), "garbage"));
  EXPECT_EQ(s["video"]["width"], 1920);
  EXPECT_EQ(s["video"]["height"], 1080);

  // An encoder pick applies without a restart, so the result is false; the same holds for the
  // picks below.
  EXPECT_FALSE(applyChoice(s, *findSettingsChoice("encoder"), "h264_nvenc"));
  EXPECT_EQ(s["video"]["encoder"], "h264_nvenc");
  EXPECT_EQ(s["video"]["encoderAuto"], false);
  EXPECT_FALSE(applyChoice(s, *findSettingsChoice("passthrough"), "off"));
  EXPECT_EQ(s["video"]["passthrough"], false);
  EXPECT_FALSE(applyChoice(s, *findSettingsChoice("audioBitrate"), "256"));
  EXPECT_TRUE(s["audio"]["bitrate"].is_number_integer());
  EXPECT_FALSE(applyChoice(s, *findSettingsChoice("recordFormat"), "mp4"));
  EXPECT_EQ(s["record"]["format"], "mp4");
}

TEST(VideoSettings, SummaryOfTheWorkedExamples) {
  // With nothing stored, 6000 kbps video plus 160 audio is 6160, and a tenth on top makes 6776,
  // shown as 6.8 Mbps.
  OutputSummary d = outputSummary(json::object());
  EXPECT_EQ(d.output, "1920 × 1080");
  EXPECT_EQ(d.outputSub, "30 fps");
  EXPECT_EQ(d.encode, "6 Mbps");
  EXPECT_EQ(d.encodeSub, "Passthrough + 160 kbps audio");
  EXPECT_EQ(d.upload, "≈ 6.8 Mbps");
  EXPECT_EQ(d.uploadSub, "per destination");

  // The third destination is off and counts neither as a destination nor as a portrait. The other
  // two need 6160 each, 12320 together, and with the added tenth 13552.
  json two = {{"destinations", json::array({{{"enabled", true}},
                                            {{"enabled", true}, {"picture", "portrait"}},
                                            {{"enabled", false}, {"picture", "portrait"}}})}};
  OutputSummary t = outputSummary(two);
  EXPECT_EQ(t.uploadKbps, 13552);
  EXPECT_EQ(t.upload, "≈ 13.6 Mbps");
  EXPECT_EQ(t.uploadSub, "for 2 destinations (1 portrait)");

  json x = {{"video", {{"passthrough", false}, {"encoder", "libx264"}}}};
  EXPECT_EQ(outputSummary(x).encodeSub, "x264 (CPU) · veryfast + 160 kbps audio");
  x["video"]["encoder"] = "h264_nvenc";
  EXPECT_EQ(outputSummary(x, {"h264_nvenc", "libx264"}).encodeSub, "NVENC + 160 kbps audio");
  // An encoder this machine cannot use is not what encodes.
  EXPECT_EQ(outputSummary(x, {"libx264"}).encodeSub, "x264 (CPU) · veryfast + 160 kbps audio");

  // A destination without "enabled" is on here as it is in the list and at Go Live.
  json one = {{"destinations", json::array({json::object()})}, {"audio", {{"bitrate", 0}}}};
  // An audio bitrate of 0 counts as 160, so a single destination needs the same 6776 as the empty
  // settings.
  EXPECT_EQ(outputSummary(one).uploadSub, "for 1 destination");
  EXPECT_EQ(outputSummary(one).uploadKbps, 6776);
}

TEST(VideoSettings, TheEncoderFieldOffersOnlyWhatThisMachineCanUse) {
  const std::vector<std::string> labels = {"x264 (CPU)", "NVENC", "AMF", "Quick Sync", "Media Foundation", "VideoToolbox"};
  struct Case {
    json settings;
    std::vector<std::string> usable, values, shownLabels;
    int index;
  };
  // The expected values follow the table's order, not the order of the usable list: the second
  // case names NVENC first, yet x264 leads. "auto" adds no entry of its own. An encoder that is
  // not usable goes last, with a label from the recording service instead of the labels passed in.
  const Case cases[] = {
      {json::object(), {"libx264"}, {"libx264"}, {"x264 (CPU)"}, 0},
      {{{"video", {{"encoder", "h264_qsv"}}}}, {"h264_nvenc", "h264_qsv", "libx264"},
       {"libx264", "h264_nvenc", "h264_qsv"}, {"x264 (CPU)", "NVENC", "Quick Sync"}, 2},
      {{{"video", {{"encoder", "auto"}}}}, {"libx264"}, {"libx264"}, {"x264 (CPU)"}, 0},
      // A settings file from a machine with other encoders: shown as what it is, x264 standing in.
      {{{"video", {{"encoder", "h264_mf"}}}}, {"libx264"}, {"libx264", "h264_mf"},
       {"x264 (CPU)", "Media Foundation (not available here)"}, 1},
      {{{"video", {{"encoder", "h264_nvenc"}}}}, {"h264_qsv", "libx264"}, {"libx264", "h264_qsv", "h264_nvenc"},
       {"x264 (CPU)", "Quick Sync", "NVIDIA NVENC (not available here)"}, 2},
  };
  for (const Case& c : cases) {
    // The cases are const, but the view needs settings it may change.
    json settings = c.settings;
    const ChoiceView v = encoderChoiceView(settings, labels, c.usable);
    EXPECT_EQ(v.values, c.values) << c.settings.dump();
    EXPECT_EQ(v.labels, c.shownLabels) << c.settings.dump();
    EXPECT_EQ(v.index, c.index) << c.settings.dump();
  }
}
