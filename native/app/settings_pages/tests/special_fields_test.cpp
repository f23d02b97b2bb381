// Special settings fields: sound output lists that keep a remembered device, the support report, and
// the theme and clock segments bound to their settings.
#include <gtest/gtest.h>

#include "app/session/app_state.h"
#include "app/settings_pages/special_fields.h"
#include "app/ui/kit/tests/view_harness.h"

using namespace tavonel;
using namespace tavonel::ui;
using nlohmann::json;

// "Off" takes index 0 and the two devices 1 and 2. A remembered device that matches neither is
// added at the end, at index 3.
TEST(SpecialFields, SoundOutputsKeepARememberedDeviceThatIsNotConnected) {
  const std::vector<SoundDevice> devices = {{"hw:0", "Speakers"}, {"hw:1", "Headphones"}};
  struct Case {
    const char* current;
    bool byId;
    int index;
    const char* lastLabel;
  };
  // byId decides whether the setting is compared with the device's id or its name: "hw:1" by id
  // and "Headphones" by name both give 2. An unknown name is shown as it is, an unknown id under a
  // general label.
  const Case cases[] = {
      {"", false, 0, "Headphones"},           {"Headphones", false, 2, "Headphones"},
      {"USB Desk", false, 3, "USB Desk"},     {"hw:1", true, 2, "Headphones"},
      {"hw:9", true, 3, "Saved device (not connected)"},
  };
  for (const Case& c : cases) {
    SoundChoices s = soundOutputChoices(devices, c.current, c.byId);
    EXPECT_EQ(s.labels.front(), "Off");
    EXPECT_EQ(s.index, c.index) << c.current;
    EXPECT_EQ(s.labels.back(), c.lastLabel) << c.current;
    // Labels and values share their indexes, and the chosen value is still the stored setting,
    // even for a missing device.
    EXPECT_EQ(s.values[static_cast<size_t>(s.index)], c.current);
  }
}

TEST(SpecialFields, SupportReportNamesTheRecordingsFolder) {
  const json settings = {{"record", {{"folder", "/srv/rec"}}}};
  const std::string r = supportReport(&settings);
  // rfind from position 0 can match only at the very start, so this checks how the report begins.
  EXPECT_EQ(r.rfind("Tavonel support report\nProduct: Tavonel - 3.0.2 x64\nOS: ", 0), 0u) << r;
  EXPECT_NE(r.find("\nRecordings: /srv/rec"), std::string::npos);
  ::setenv("HOME", "/home/op", 1);
  // Without settings the folder falls back to one under HOME. The changed HOME stays set for later
  // tests in this process.
  EXPECT_NE(supportReport(nullptr).find("Recordings: /home/op/Tavonel Recordings"), std::string::npos);
}

TEST(SpecialFields, ThemeAndClockSegmentsWriteTheirSettings) {
  mwtest::Harness h{ImVec2(800, 400)};
  AppState app;
  json settings = {{"theme", "dark"}, {"timeFormat", "24h"}};
  int saves = 0;
  HtmlPage page;
  SoundDeviceList playback;
  // Both fields get the same options, so the values stored below come from the field's id and not
  // from these labels.
  const json seg = {{"kind", "seg"}, {"options", {"A", "B"}}};
  ImVec2 where[2];
  auto draw = [&] {
    PageContext ctx{app};
    ctx.settings = &settings;
    ctx.settingsChanged = [&](const std::string&) { ++saves; };
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 400));
    ImGui::Begin("seg", nullptr, ImGuiWindowFlags_NoDecoration);
    const char* ids[2] = {"themeSeg", "timeFmtSeg"};
    for (int i = 0; i < 2; ++i) {
      ImGui::PushID(i);
      ImGui::SetCursorScreenPos(ImVec2(20, 20 + 60 * i));
      // True means the id was drawn here. The rectangle is read straight after, while the segment
      // is still the last item.
      EXPECT_TRUE(drawSpecialField(page, ctx, playback, ids[i], seg, 300));
      where[i] = ImGui::GetItemRectMax();
      ImGui::PopID();
    }
    EXPECT_FALSE(drawSpecialField(page, ctx, playback, "somethingElse", seg, 300));
    ImGui::End();
  };
  h.frame(draw);
  for (int i = 0; i < 2; ++i) h.click(ImVec2(where[i].x - 10, where[i].y - 10), draw);  // the second segment
  EXPECT_EQ(settings["theme"], "light");
  EXPECT_EQ(settings["timeFormat"], "12h");
  // One save for each click; drawing alone saves nothing.
  EXPECT_EQ(saves, 2);
}
