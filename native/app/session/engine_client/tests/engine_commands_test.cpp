// Command lines: byte-exact texts, what the engine's own reader makes of each (the contract between
// the two processes), the senders' small rules, and a real engine that reads them all.
#include "app/session/engine_client/engine_commands.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "app/session/engine_client/tests/engine_test_util.h"
#include "protocol/command_reader.h"
#include "protocol/command_wire.h"

namespace tavonel {
namespace {

namespace p = protocol;
using K = p::TransitionKind;

struct Case {
  Json command;
  const char* line;
  p::Command reads;  // the command the engine's reader must make of the line
};

// One line per builder, with the payloads their senders give.
std::vector<Case> everyCommand() {
  const OutputStart stream{.id = "stream", .ffmpeg = "/usr/bin/ffmpeg", .fpsNum = 30000, .fpsDen = 1001,
                           .encode = {"-c:v", "libx264"}, .output = {"-f", "flv", "rtmp://example.com/live/KEY"},
                           .source = "@program", .d3d11Encode = false, .outPixFmt = "nv12", .gpu = false,
                           .videoDelayMs = 0};
  const OutputStart iso{.id = "rec-in1", .ffmpeg = "ffmpeg", .fpsNum = 25, .fpsDen = 1, .output = {"-f", "matroska"},
                        .file = "sink", .source = "s4", .width = 1280, .height = 720, .outPixFmt = "yuv420p",
                        .gpu = true, .videoDelayMs = 0, .noAudio = false, .audioInput = "tv-audio-1"};
  const SourceOpen clip{.id = "s2", .ffmpeg = "ffmpeg", .input = {"-i", "file:/media/a b.mp4"}, .maxWidth = 1920,
                        .maxHeight = 1080, .audio = true, .alpha = false, .audioOnly = false};
  SourceOpen stinger = clip;
  stinger.id = "s9";
  stinger.audioOnly.reset();

  CompositePart full{"s1", {0, 0, 1, 1}, true, false, std::nullopt, std::nullopt};
  CompositePart pip{"gfxlay:g1", {0.5, 0.5, 0.25, 0.25}, std::nullopt, true, std::vector<double>{0, 0, 1, 0.5}, 0.5};

  Json fx = {{"lift", {0, 0, 0}}, {"gamma", {1, 1, 1}}, {"gain", {1, 1, 1}}, {"contrast", 1},
             {"pivot", 0.5},      {"saturation", 1},    {"temp", 0},         {"tint", 0}};
  Json regions = Json::array({{{"x", 0.1}, {"y", 0.1}, {"w", 0.2}, {"h", 0.2}, {"shape", "rect"}, {"type", "blur"}}});
  Json look = {{"consts", Json::array({1, 0})}, {"aspect", "16:9"}};
  Json portrait = {{"parts", Json::array({{{"src", {0.25, 0, 0.5, 1}}, {"dst", {0, 0, 1, 1}}}})},
                   {"bars", Json::array()}};

  return {
      {cmdStart(stream),
       R"({"cmd":"start","d3d11_encode":false,"encode":["-c:v","libx264"],"ffmpeg":"/usr/bin/ffmpeg","fps_den":1001,)"
       R"("fps_num":30000,"gpu":false,"id":"stream","out_pix_fmt":"nv12","output":["-f","flv","rtmp://example.com/live/KEY"],)"
       R"("source":"@program","video_delay_ms":0})",
       p::StartParams{.id = "stream", .ffmpeg = "/usr/bin/ffmpeg", .fps_num = 30000, .fps_den = 1001,
                      .encode = {"-c:v", "libx264"}, .output = {"-f", "flv", "rtmp://example.com/live/KEY"},
                      .out_pix_fmt = "nv12", .gpu = false, .source = "@program"}},
      {cmdStart(iso),
       R"({"audio_input":"tv-audio-1","cmd":"start","encode":[],"ffmpeg":"ffmpeg","file":"sink","fps_den":1,"fps_num":25,)"
       R"("gpu":true,"height":720,"id":"rec-in1","no_audio":false,"out_pix_fmt":"yuv420p","output":["-f","matroska"],)"
       R"("source":"s4","video_delay_ms":0,"width":1280})",
       p::StartParams{.id = "rec-in1", .ffmpeg = "ffmpeg", .fps_num = 25, .fps_den = 1, .output = {"-f", "matroska"},
                      .file = "sink", .out_pix_fmt = "yuv420p", .gpu = true, .source = "s4", .no_audio = false,
                      .audio_input = "tv-audio-1", .width = 1280, .height = 720}},
      {cmdStop("stream"), R"({"cmd":"stop","id":"stream"})", p::Stop{"stream"}},
      {cmdSourceOpen(clip),
       R"({"alpha":false,"audio":true,"audio_only":false,"cmd":"source_open","ffmpeg":"ffmpeg","id":"s2",)"
       R"("input":["-i","file:/media/a b.mp4"],"max_height":1080,"max_width":1920})",
       p::SourceParams{"s2", "ffmpeg", {"-i", "file:/media/a b.mp4"}, 1920, 1080, false, true, false}},
      {cmdSourceOpen(stinger),
       R"({"alpha":false,"audio":true,"cmd":"source_open","ffmpeg":"ffmpeg","id":"s9","input":["-i","file:/media/a b.mp4"],)"
       R"("max_height":1080,"max_width":1920})",
       p::SourceParams{"s9", "ffmpeg", {"-i", "file:/media/a b.mp4"}, 1920, 1080, false, true}},
      {cmdSourceClose("s2"), R"({"cmd":"source_close","id":"s2"})", p::SourceClose{"s2"}},
      {cmdSourceHalt("s2"), R"({"cmd":"source_halt","id":"s2"})", p::SourceHalt{"s2"}},
      {cmdSourceAlias("deck-1", "s2"), R"({"cmd":"source_alias","id":"deck-1","to":"s2"})", p::SourceAlias{"deck-1", "s2"}},
      {cmdSwitcherStart(30000, 1001), R"({"cmd":"switcher_start","fps_den":1001,"fps_num":30000,"monitor_fps":30})",
       p::SwitcherStart{30000, 1001, 30}},
      {cmdSwitcherProgram("s1"), R"({"cmd":"switcher_set","program":"s1"})", p::SwitcherSet{.program = "s1"}},
      {cmdSwitcherPreview("s2"), R"({"cmd":"switcher_set","preview":"s2"})", p::SwitcherSet{.preview = "s2"}},
      {cmdSwitcherOverlay(true), R"({"cmd":"switcher_set","overlay":true})", p::SwitcherSet{.overlay = true}},
      {cmdTake("s3", "cut", 0), R"({"cmd":"take","kind":"cut","ms":0,"to":"s3"})", p::Take{"s3", K::cut, 0}},
      {cmdTake("s3", "wipe_left", 600), R"({"cmd":"take","kind":"wipe_left","ms":600,"to":"s3"})",
       p::Take{"s3", K::wipe_left, 600}},
      {cmdStingerTake("s3", "s9", 0.05, 500), R"({"cmd":"take","cut_ms":500,"kind":"cut","ms":2000,"stinger":"s9","to":"s3"})",
       p::Take{"s3", K::cut, 2000, "s9", 500}},
      {cmdStingerTake("s3", "s9", 1.5, 700), R"({"cmd":"take","cut_ms":700,"kind":"cut","ms":1500,"stinger":"s9","to":"s3"})",
       p::Take{"s3", K::cut, 1500, "s9", 700}},
      {cmdTbar("s3", "fade", 0.5), R"({"cmd":"tbar","kind":"fade","p":0.5,"to":"s3"})", p::Tbar{"s3", K::fade, 0.5f}},
      {cmdTbar("s3", "fade", tbarPosition(0.98, true)), R"({"cmd":"tbar","kind":"fade","p":1.0,"to":"s3"})",
       p::Tbar{"s3", K::fade, 1.0f}},
      {cmdSourceOverlays({"s5", "s6"}), R"({"cmd":"source_overlays","ids":["s5","s6"]})", p::SourceOverlays{{"s5", "s6"}}},
      {cmdSourceOverlays({}), R"({"cmd":"source_overlays","ids":[]})", p::SourceOverlays{}},
      {cmdPreviewOverlay("s5"), R"({"cmd":"preview_overlay","id":"s5"})", p::PreviewOverlay{"s5"}},
      {cmdPreviewOverlay(std::nullopt), R"({"cmd":"preview_overlay","id":null})", p::PreviewOverlay{}},
      {cmdFitMode(""), R"({"cmd":"fit_mode","mode":"fill"})", p::FitMode{"fill"}},
      {cmdFitMode("fit"), R"({"cmd":"fit_mode","mode":"fit"})", p::FitMode{"fit"}},
      {cmdCompositeSet("s7", {full, pip}, false),
       R"({"cmd":"composite_set","id":"s7","parts":[{"fit":true,"rect":[0,0,1,1],"src":"s1","stretch":false},)"
       R"({"clip":[0,0,1,0.5],"opacity":0.5,"rect":[0.5,0.5,0.25,0.25],"src":"gfxlay:g1","stretch":true}]})",
       p::CompositeSet{"s7",
                       std::vector<p::CompPart>{{"s1", {0, 0, 1, 1}, 1.0f, true, false},
                                                {"gfxlay:g1", {0.5f, 0.5f, 0.25f, 0.25f}, 0.5f, true, true, {0, 0, 1, 0.5f}}},
                       std::nullopt}},
      {cmdCompositeSet("s8", {}, true), R"({"bg":[0,0,0,1],"cmd":"composite_set","id":"s8","parts":[]})",
       p::CompositeSet{"s8", std::vector<p::CompPart>{}, std::array<float, 4>{0, 0, 0, 1}}},
      {cmdCompositeClear("s7"), R"({"cmd":"composite_set","id":"s7","parts":null})", p::CompositeSet{"s7"}},
      {cmdSqueeze(Json::array({0.1, 0.1, 0.5, 0.5}), 0, 1, std::nullopt),
       R"({"cmd":"squeeze","ms":700.0,"out":1.0,"start":0.0,"target":[0.1,0.1,0.5,0.5]})",
       p::Squeeze{.target = std::array<float, 4>{0.1f, 0.1f, 0.5f, 0.5f}, .start = 0, .out = 1, .ms = 700}},
      {cmdSqueeze(Json::array({0, 0, 1, 1}), 0.25, 0.75, 0.0),
       R"({"cmd":"squeeze","ms":1.0,"out":0.75,"start":0.25,"target":[0,0,1,1]})",
       p::Squeeze{.target = std::array<float, 4>{0, 0, 1, 1}, .start = 0.25, .out = 0.75, .ms = 1}},
      {cmdSqueezeEnd(), R"({"cmd":"squeeze","rect":null})", p::Squeeze{}},
      {cmdProgramShot("/tmp/w/program-shot.rgba"), R"({"cmd":"program_shot","path":"/tmp/w/program-shot.rgba"})",
       p::ProgramShot{"/tmp/w/program-shot.rgba"}},
      {cmdSourceFx("s2", fx, regions, look),
       R"({"cmd":"source_fx","fx":{"contrast":1,"gain":[1,1,1],"gamma":[1,1,1],"lift":[0,0,0],"pivot":0.5,)"
       R"("saturation":1,"temp":0,"tint":0},"id":"s2","look":{"aspect":"16:9","consts":[1,0]},)"
       R"("regions":[{"h":0.2,"shape":"rect","type":"blur","w":0.2,"x":0.1,"y":0.1}]})",
       p::SourceFx{"s2",
                   p::Fx{.lift = {0, 0, 0}, .gamma = {1, 1, 1}, .gain = {1, 1, 1}, .contrast = 1, .pivot = 0.5f,
                         .saturation = 1, .temp = 0, .tint = 0},
                   {p::Region{0.1f, 0.1f, 0.2f, 0.2f, "rect", "blur"}}, p::Look{.consts = {1, 0}, .aspect = "16:9"}}},
      {cmdSourceFx("s3", nullptr, Json::array(), nullptr, 500),
       R"({"cmd":"source_fx","delay_ms":500,"fx":null,"id":"s3","look":null,"regions":[]})",
       p::SourceFx{.id = "s3", .delay_ms = 500}},
      {cmdSourceBg("s2", "light", 3), R"({"blur":"light","cmd":"source_bg","id":"s2","touch":3})", p::SourceBg{"s2", "light", 3}},
      {cmdSourceBg("s2", "medium", 0), R"({"blur":"off","cmd":"source_bg","id":"s2","touch":0})", p::SourceBg{"s2", "off", 0}},
      {cmdSourceBgMask("s2", 64, 36, "AAAA"), R"({"cmd":"source_bg_mask","data":"AAAA","h":36,"id":"s2","w":64})",
       p::SourceBgMask{"s2", 64, 36, "AAAA"}},
      {cmdPreviews(), R"({"cmd":"previews","fps":15,"height":270,"width":480})", p::Previews{480, 270, 15}},
      {cmdMonitorTextures(), R"({"cmd":"monitor_textures"})", p::MonitorTextures{}},
      {cmdThumbTextures(), R"({"cmd":"thumb_textures"})", p::ThumbTextures{}},
      {cmdMonitorRelease("program", 5), R"({"cmd":"monitor_release","index":5,"which":"program"})", p::MonitorRelease{"program", 5}},
      {cmdMonitorRelease("portrait", 1), R"({"cmd":"monitor_release","index":1,"which":"portrait"})",
       p::MonitorRelease{"portrait", 1}},
      {cmdThumbRelease(1), R"({"cmd":"thumb_release","index":1})", p::ThumbRelease{1}},
      {cmdMonitorSize("preview", 944, 531), R"({"cmd":"monitor_size","height":531,"which":"preview","width":944})",
       p::MonitorSize{"preview", 944, 531}},
      {cmdInspect("s2", true, false), R"({"bars":true,"cmd":"inspect","feed":false,"id":"s2"})", p::Inspect{"s2", true, false}},
      {cmdOverlayTexture(987654321012ull), R"({"cmd":"overlay_texture","handle":"987654321012"})",
       p::OverlayTexture{"987654321012"}},
      {cmdFeedTexture(2, 1234), R"({"cmd":"feed_texture","handle":"1234","lane":2})", p::FeedTexture{2, "1234"}},
      {cmdFeedLane("gfxlay:g1", 0), R"({"cmd":"feed_lane","id":"gfxlay:g1","lane":0})", p::FeedLane{"gfxlay:g1", 0}},
      {cmdFeedLane("gfxlay:g1", std::nullopt), R"({"cmd":"feed_lane","id":"gfxlay:g1","lane":null})", p::FeedLane{"gfxlay:g1"}},
      {cmdPortraitMonitor(), R"({"cmd":"portrait_monitor","height":640,"width":360})", p::PortraitMonitor{360, 640}},
      {cmdPortraitSet(portrait),
       R"({"cmd":"portrait_set","spec":{"bars":[],"parts":[{"dst":[0,0,1,1],"src":[0.25,0,0.5,1]}]}})",
       p::PortraitSet{p::PortraitSpec{.parts = {p::PortraitPart{{0.25f, 0, 0.5f, 1}, {0, 0, 1, 1}}}}}},
      {cmdPortraitCaption(1, "iVBOR", 360, 100, {0, 540, 360, 100}),
       R"({"cmd":"portrait_caption","data":"iVBOR","dst":[0,540,360,100],"h":100,"slot":1,"w":360})",
       p::PortraitCaption{"iVBOR", 360, 100, {0, 540, 360, 100}, 1}},
      {cmdPortraitCaption(std::nullopt, "iVBOR", 0, 0, {}),
       R"({"cmd":"portrait_caption","data":"iVBOR","dst":[0,0,0,0],"h":0,"w":0})", p::PortraitCaption{"iVBOR"}},
      {cmdPortraitCaptionClear(1), R"({"cmd":"portrait_caption","data":"","slot":1})", p::PortraitCaption{.slot = 1}},
      {cmdNdiProgram(1920, 1080), R"({"cmd":"ndi_program","height":1080,"width":1920})", p::NdiProgram{1920, 1080}},
      {cmdNdiProgram(0, 0), R"({"cmd":"ndi_program","height":0,"width":0})", p::NdiProgram{0, 0}},
      {cmdDecklinkProgram(1920, 1080), R"({"cmd":"decklink_program","height":1080,"width":1920})",
       p::DecklinkProgram{1920, 1080}},
      {cmdCallReturn(true), R"({"cmd":"call_return","height":720,"width":1280})", p::CallReturn{1280, 720}},
      {cmdCallReturn(false), R"({"cmd":"call_return","height":0,"width":0})", p::CallReturn{0, 0}},
      {cmdDisplayOpen("scr-1", -1920, 0, 1920, 1080, true),
       R"({"cmd":"display_open","height":1080,"id":"scr-1","preview":true,"width":1920,"x":-1920,"y":0})",
       p::DisplayOpen{"scr-1", -1920, 0, 1920, 1080, true}},
      {cmdDisplayClose("scr-1"), R"({"cmd":"display_close","id":"scr-1"})", p::DisplayClose{"scr-1"}},
      {cmdAudioDevices(), R"({"cmd":"audio_devices"})", p::AudioDevices{}},
      {cmdSoundOutput("dev-7"), R"({"cmd":"wasapi_output","device":"dev-7"})", p::SoundOutput{"dev-7"}},
      {cmdSoundOutput(std::nullopt), R"({"cmd":"wasapi_output","device":null})", p::SoundOutput{}},
      {cmdCaptureOpen("a18c-1", "dev-3", 1), R"({"cmd":"capture_open","device":"dev-3","id":"a18c-1","pair":1})",
       p::CaptureOpen{"a18c-1", "dev-3", 1}},
      {cmdCaptureClose("a18c-1"), R"({"cmd":"capture_close","id":"a18c-1"})", p::CaptureClose{"a18c-1"}},
      {cmdPluginScan(), R"({"cmd":"plugin_scan"})", p::PluginScan{}},
      {cmdPluginOpen("a1:0", "/p/comp.clap", "com.x.comp", std::nullopt),
       R"({"cmd":"plugin_open","id":"com.x.comp","path":"/p/comp.clap","slot":"a1:0"})",
       p::PluginOpen{"a1:0", "/p/comp.clap", "com.x.comp"}},
      {cmdPluginOpen("a1:0", "/p/comp.clap", "com.x.comp", "c3RhdGU="),
       R"({"cmd":"plugin_open","id":"com.x.comp","path":"/p/comp.clap","slot":"a1:0","state":"c3RhdGU="})",
       p::PluginOpen{"a1:0", "/p/comp.clap", "com.x.comp", "c3RhdGU="}},
      {cmdPluginClose("a1:0"), R"({"cmd":"plugin_close","slot":"a1:0"})", p::PluginClose{"a1:0"}},
      {cmdPluginEditor("a1:0"), R"({"cmd":"plugin_editor","slot":"a1:0"})", p::PluginEditor{"a1:0"}},
      {cmdPluginSaveState("a1:0"), R"({"cmd":"plugin_save_state","slot":"a1:0"})", p::PluginSaveState{"a1:0"}},
  };
}

TEST(EngineCommands, EveryLineIsByteExact) {
  for (const auto& c : everyCommand()) EXPECT_EQ(commandLine(c.command), c.line);
  EXPECT_EQ(commandLine(cmdQuit()), R"({"cmd":"quit"})");
}

// Member by member through the record's table, so a mismatch names the member.
template <class T>
void expectSameMembers(const T& got, const T& want, const char* line) {
  auto check = [&](const auto& f) { EXPECT_EQ(got.*(f.member), want.*(f.member)) << line << ": member " << f.name; };
  std::apply([&](const auto&... f) { (check(f), ...); }, p::Record<T>::fields);
}

void expectReadsAs(const Json& command, const char* line, const p::Command& want) {
  p::ReadResult r = p::read_command(commandLine(command));
  ASSERT_TRUE(r.command.has_value()) << line << " -> bad command: " << r.reason;
  ASSERT_EQ(r.command->index(), want.index()) << line << " read as " << p::command_tag(r.command->index());
  std::visit([&](const auto& w) { expectSameMembers(std::get<std::decay_t<decltype(w)>>(*r.command), w, line); }, want);
  EXPECT_TRUE(*r.command == want) << line;
}

// The contract between the processes: every line the main program builds reads back, through the
// engine's own reader, as the command it means with the members it means.
TEST(EngineCommands, EveryLineReadsBackAsItsCommandThroughTheEnginesReader) {
  std::set<size_t> built;
  for (const auto& c : everyCommand()) {
    expectReadsAs(c.command, c.line, c.reads);
    built.insert(c.reads.index());
  }
  expectReadsAs(cmdQuit(), "quit", p::Quit{});
  built.insert(p::Command(p::Quit{}).index());
  // Every command has a builder checked here but the two the main program never sends.
  for (size_t i = 0; i < p::command_count; ++i) {
    const std::string_view tag = p::command_tag(i);
    if (tag == p::tag_of<p::TextureFrame> || tag == p::tag_of<p::GpuProbe>) continue;
    EXPECT_TRUE(built.count(i)) << "no builder of \"" << tag << "\" is checked here";
  }
}

TEST(EngineCommands, SendersRules) {
  struct Fps {
    int32_t num, den, want;
  };
  for (auto f : {Fps{30000, 1001, 30}, Fps{60, 1, 30}, Fps{1, 2, 1}, Fps{25, 1, 25}, Fps{24000, 1001, 24},
                 Fps{30, 0, 30}, Fps{30, -1, 30}, Fps{0, 1, 1}})
    EXPECT_EQ(monitorFps(f.num, f.den), f.want) << f.num << "/" << f.den;

  struct Bar {
    double p;
    bool released;
    double want;
  };
  for (auto b : {Bar{0.5, false, 0.5}, Bar{1.0, false, 0.999}, Bar{0.9995, false, 0.999}, Bar{0.97, true, 1.0},
                 Bar{0.99, true, 1.0}, Bar{0.03, true, 0.0}, Bar{0.01, true, 0.0}, Bar{0.5, true, 0.5},
                 Bar{0.02, false, 0.02}})
    EXPECT_DOUBLE_EQ(tbarPosition(b.p, b.released), b.want) << b.p << " " << b.released;

  EXPECT_EQ(stingerLengthMs(0), 2000);
  EXPECT_EQ(stingerLengthMs(0.1), 2000);
  EXPECT_EQ(stingerLengthMs(0.101), 101);
  EXPECT_EQ(stingerLengthMs(2.5), 2500);
}

TEST(EngineCommands, TextsThatAreNotUtf8AreWrittenNotThrown) {
  std::string line;
  EXPECT_NO_THROW(line = commandLine(cmdSourceClose("s\xFF" "1")));
  EXPECT_EQ(line, "{\"cmd\":\"source_close\",\"id\":\"s\xEF\xBF\xBD" "1\"}");
  // Non-ASCII text stays UTF-8, not escapes.
  EXPECT_EQ(commandLine(cmdDisplayClose("\xC3\xA9")), "{\"cmd\":\"display_close\",\"id\":\"\xC3\xA9\"}");
}

// The real engine reads every line the main program writes: not one "bad command".
TEST(EngineCommands, TheRealEngineAcceptsEveryLine) {
  EngineClient c;
  ASSERT_TRUE(c.start(tvtest::enginePath(), 64, 36, tvtest::uniqueName("acc"))) << c.status();
  ASSERT_TRUE(tvtest::pollUntil(c, [&] { return c.isReady(); })) << c.status();
  c.takeOutputEvents();
  auto all = everyCommand();
  for (const auto& x : all) c.send(x.command);
  // A bad line after them all: its error proves every line before it has been read.
  c.send(Json{{"cmd", "no_such_command"}});
  std::vector<Json> errors;
  ASSERT_TRUE(tvtest::pollUntil(c, [&] {
    for (auto& e : c.takeOutputEvents())
      if (e.value("event", "") == "error") errors.push_back(e);
    return !errors.empty() && errors.back().value("message", "").find("no_such_command") != std::string::npos;
  }));
  ASSERT_EQ(errors.size(), 1u) << errors.front().dump();
  c.stop();
  EXPECT_FALSE(c.takeExited());
}

}  // namespace
}  // namespace tavonel
