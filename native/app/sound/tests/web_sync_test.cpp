// A web page's sound stays with its picture in what the outputs write: the real renderer shows a page on
// 127.0.0.1 that plays a flash-and-beep clip in a video element (as the phone and call receiver pages play
// their guests' streams), its pictures reach the engine through the page's lane and its sound the real
// mixer through the renderer's sound lines (the mixer played by a simulated playback device, as the
// program's sound thread plays the speakers), and the engine records Program with the sound the mixer
// writes back. A page's sound comes with no times of its own: it is heard after the cushion the mixer
// keeps of it, and the engine holds the page's pictures to the tick nearest that moment. Shown at the
// first tick after they came, the beeps sat 12 to 45 ms after their flashes by run and load; in the
// recording each run's beeps must sit within a frame of their flashes, each within two.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "app/platform/audio/audio_io.h"
#include "app/services/renderer/tests/live_renderer.h"
#include "app/shell/log.h"
#include "app/sound/tests/video_page.h"
#include "app/sound/web_sound.h"
#include "sys/tests/flash_beep.h"
#include "gfx/tests/gfx_test_kit.h"

namespace {

using namespace tavonel;
using nlohmann::json;

TEST(WebPageSync, APagesBeepsSitWithinAFrameOfTheirFlashesInTheRecording) {
  if (!gfxtest::browserPresent()) GTEST_SKIP() << "Chromium is not installed; the renderer cannot run here";
  systest::TempFolder tmp("tvn-web-sync");
  ASSERT_TRUE(openLog(tmp.str("logs/tavonel.log")));
  synctest::ClipShape shape;
  shape.seconds = 14;  // longer than the recording: the page's own loop is not what is measured
  const std::string clip = tmp.str("clip.webm");
  ASSERT_TRUE(synctest::make(clip, {"-c:v", "libvpx", "-b:v", "400k", "-deadline", "realtime", "-cpu-used", "8",
                                     "-g", "30", "-c:a", "libopus", "-b:a", "96k"},
                              shape));
  const std::string page = soundtest::videoPage(clip, true);
  gfxtest::HttpServer http(std::map<std::string, std::string>{{"/page", page}});

  // The mixer on its own thread, played by a simulated playback device on the real clock.
  const std::string sim = tmp.str("devices.txt");
  std::ofstream(sim) << "render spk channels=2 rates=48000 formats=F32 name=Speakers\n";
  setenv("TAVONEL_SOUND_SIM", sim.c_str(), 1);
  tavonel::testing::LiveRenderer live(tmp.str());
  ASSERT_TRUE(live.ec.isReady()) << live.ec.status();
  platform::AudioIo io(true);
  io.setAudioOutSection(live.ec.audioSectionName());
  io.setEngineSection(live.ec.videoSection().name, live.ec.audioRate(), live.ec.audioChannels(), live.ec.audioCapacity());
  io.setSourceGains({{"s9", 1.0f}}, 1.0f);
  WebSoundRoute route(io);
  live.client.audioSink = route.sink();

  // The page as a web input on Program.
  AppState& app = live.st;
  Input in;
  in.kind = "web", in.id = "w1", in.name = "Page", in.sourceId = "s9";
  in.hasSource = in.hasAudio = true;
  in.settings = {{"url", http.url("/page")}, {"width", 320}, {"height", 180}};
  app.inputs.push_back(in);
  app.programIndex = 0;
  route.update(app, {});
  live.ec.send({{"cmd", "switcher_set"}, {"program", "s9"}});
  ASSERT_TRUE(live.until([&] { return live.bridge.ready() && live.bridge.webLane("w1") >= 0; }, 90))
      << "the page's view opened with a lane";
  // Recording from once the page has played a little, so its first pictures are in.
  for (int i = 0; i < 30; ++i) live.frame();
  const std::string rec = tmp.str("rec.mkv");
  live.ec.send({{"cmd", "start"}, {"id", "rec"}, {"ffmpeg", sys::findProgram("ffmpeg")}, {"fps_num", 30}, {"fps_den", 1},
                {"source", "@program"},
                {"encode", json::array({"-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "30",
                                        "-c:a", "pcm_s16le"})},
                {"output", json::array({"-f", "matroska", rec})}});
  const double begun = live.now();
  live.until([&] { return live.now() - begun > 9; }, 12);
  live.ec.send({{"cmd", "stop"}, {"id", "rec"}});
  bool ended = false;
  live.until([&] {
    for (const json& e : live.ec.takeOutputEvents())
      if (e.value("event", "") == "ended" && e.value("id", "") == "rec") ended = true;
    return ended;
  }, 30);
  EXPECT_TRUE(ended) << "the recording ended";
  unsetenv("TAVONEL_SOUND_SIM");

  const synctest::Marks m = synctest::read(rec);
  ASSERT_GE(m.first_picture, 0) << "the page never showed";
  // From its second flash on: a video element starts its sound a little after its first picture, which
  // is the page's own doing.
  const synctest::Offsets o = synctest::offsets(m, m.first_picture + 0.5);
  std::string each;
  for (double v : o.ms) each += " " + std::to_string(static_cast<int>(std::lround(v)));
  std::printf("a web page through the recording: beep after flash %s:%s\n", o.text().c_str(), each.c_str());
  EXPECT_GE(o.ms.size(), 5u);
  EXPECT_LE(std::fabs(o.median()), 34.0) << "the beeps sit further than a frame from their flashes (above)";
  EXPECT_FALSE(o.fails(67)) << "a beep further than two frames from its flash (above)";
  live.eachFrame = nullptr;
  closeLog();
}

}  // namespace
