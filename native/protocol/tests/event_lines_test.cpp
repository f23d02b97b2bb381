// Event lines as the tables write them: member order, JSON forms and records inside lists.
#include "protocol/events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string_view>

namespace protocol {
namespace {

TEST(EventLines, MembersInTableOrderInTheirJsonForms) {
  using namespace event;
  struct Case {
    std::string line;
    const char* want;
  };
  const Case cases[] = {
      {event_line(Ended{"rec", std::nullopt}), R"({"event":"ended","id":"rec","code":null})"},
      {event_line(Ended{"rec", -2}), R"({"event":"ended","id":"rec","code":-2})"},
      {event_line(Log{"x", "a\"b\\c\nd\x01\x1f" "e\t\b\f"}), R"({"event":"log","id":"x","line":"a\"b\\c\nd\u0001\u001fe\t\b\f"})"},
      {event_line(SourceOpened{"s1", 640, 360, 12.0}), R"({"event":"source_opened","id":"s1","width":640,"height":360,"duration":12.0})"},
      {event_line(SourceOpened{"s1", 1, 1, 1e21}), R"({"event":"source_opened","id":"s1","width":1,"height":1,"duration":1e21})"},
      {event_line(SourceOpened{"s1", 1, 1, std::nan("")}), R"({"event":"source_opened","id":"s1","width":1,"height":1,"duration":null})"},
      {event_line(SourceOpened{"s1", 1, 1, -std::numeric_limits<double>::infinity()}),
       R"({"event":"source_opened","id":"s1","width":1,"height":1,"duration":null})"},
      {event_line(Stats{"rec", 18446744073709551615ull, 0, 1, 2}),
       R"({"event":"stats","id":"rec","frames":18446744073709551615,"fresh":0,"late":1,"behind_ms":2})"},
      {event_line(ThumbFrame{1, {}}), R"({"event":"thumb_frame","index":1,"slots":[]})"},
      {event_line(PluginList{{{"/p.clap", "com.x", "X", "V"}, {"/q.clap", "com.y", "Y", "W"}}}),
       R"({"event":"plugin_list","plugins":[{"path":"/p.clap","id":"com.x","name":"X","vendor":"V"},)"
       R"({"path":"/q.clap","id":"com.y","name":"Y","vendor":"W"}]})"},
      {event_line(event::SoundOutput{"dev", false, "gone"}), R"({"event":"wasapi_output","device":"dev","ok":false,"error":"gone"})"},
      {event_line(event::MonitorTextures{{"1", "2"}, 4, 2}), R"({"event":"monitor_textures","handles":["1","2"],"width":4,"height":2})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.line, c.want);
}

TEST(EventLines, EveryEventHasATagOfItsOwn) {
  const std::string_view tags[] = {
      tag_of<event::Ready>,         tag_of<event::Started>,          tag_of<event::Stats>,
      tag_of<event::SwitcherStats>, tag_of<event::Log>,              tag_of<event::DirectEncodeReady>,
      tag_of<event::Ended>,         tag_of<event::Error>,            tag_of<event::Gpu>,
      tag_of<event::Sink>,          tag_of<event::SourceOpened>,     tag_of<event::SourceEnded>,
      tag_of<event::ProgramShot>,   tag_of<event::PreviewsReady>,    tag_of<event::PreviewSlot>,
      tag_of<event::NdiReady>,      tag_of<event::NdiFrame>,         tag_of<event::CallReady>,
      tag_of<event::MonitorTextures>, tag_of<event::ThumbTextures>,  tag_of<event::ThumbFrame>,
      tag_of<event::PortraitTextures>, tag_of<event::MonitorFrame>,  tag_of<event::AudioDevices>,
      tag_of<event::SoundOutput>,  tag_of<event::GpuProbe>,         tag_of<event::Capture>,
      tag_of<event::DisplayClosed>, tag_of<event::PluginList>,       tag_of<event::PluginOpened>,
      tag_of<event::PluginFailed>,  tag_of<event::PluginState>,
  };
  std::set<std::string_view> seen(std::begin(tags), std::end(tags));
  EXPECT_EQ(seen.size(), std::size(tags));
  EXPECT_STREQ(field(&event::Ready::audio_os_name), "audio_os_name");
  EXPECT_STREQ(field(&event::MonitorFrame::which), "which");
}

}  // namespace
}  // namespace protocol
