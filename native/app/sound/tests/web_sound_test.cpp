// Online videos on playlist decks, heard in the mixer: the real renderer plays a page on 127.0.0.1 whose
// video carries a tone, and the playlist input's channel hears the deck that plays (never the one
// preloading), follows the hand-over to the other deck, and falls silent once the deck is gone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/platform/audio/audio_io.h"
#include "app/services/playout/playout.h"
#include "app/services/renderer/tests/live_renderer.h"
#include "app/shell/log.h"
#include "app/sound/program_sound.h"
#include "app/sound/tests/video_page.h"
#include "app/sound/web_sound.h"
#include "gfx/tests/gfx_test_kit.h"

namespace {

using namespace tavonel;
using nlohmann::json;

// A page like a video site's embed page: one looping video whose sound is a 440 Hz tone at half scale.
std::string tonePage(const std::string& folder) {
  const std::string clip = folder + "/tone.webm";
  const std::string cmd = "ffmpeg -v error -y -f lavfi -i color=c=blue:s=160x90:r=25:d=8 -f lavfi -i "
                          "'sine=frequency=440:sample_rate=48000:duration=8,volume=4' -c:v libvpx -b:v 100k "
                          "-c:a libopus -b:a 64k -shortest '" + clip + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  return soundtest::videoPage(clip, false);
}

TEST(WebDeckSound, ThePlaylistChannelHearsThePlayingDeckThroughHandOverUntilItGoes) {
  if (!gfxtest::browserPresent()) GTEST_SKIP() << "Chromium is not installed; the renderer cannot run here";
  systest::TempFolder tmp("tvn-gfx-websound");
  ASSERT_TRUE(openLog(tmp.str("logs/tavonel.log")));
  const std::string page = tonePage(tmp.str());
  ASSERT_FALSE(page.empty()) << "ffmpeg made the tone clip";
  gfxtest::HttpServer http(std::map<std::string, std::string>{{"/embed", page}});

  tavonel::testing::LiveRenderer live(tmp.str());
  ASSERT_TRUE(live.ec.isReady()) << live.ec.status();
  platform::AudioIo io(false);
  WebSoundRoute route(io);
  live.client.audioSink = route.sink();

  // A playlist input on Program, at full fader; the mixer hears it by the deck its run is on.
  AppState& app = live.st;
  Input in;
  in.kind = "playlist", in.id = "in1", in.name = "Playlist", in.sourceId = "s7";
  in.hasSource = in.hasAudio = true;
  in.fader = 1.0f;
  app.inputs.push_back(in);
  app.programIndex = 0;

  playout::Playout playout;
  playout::PlaylistPlayer& player = playout.players["in1"];
  player.rename("s7");
  // Both decks' pages play, so a preloading deck that leaked into the mixer would be heard.
  for (const std::string& deck : player.deckNames) {
    renderer::WebPlayer& w = playout.webDecks[deck];
    w.address = http.url("/embed");
    w.playing = true;
  }
  live.bridge.setWebPlayers(&playout.webDecks);

  ProgramSound sound;
  SoundDevices devices;
  std::vector<float> speakers;
  float preloadPeak = 0;
  auto channel = [&] { return std::max(app.inputs[0].levelL, app.inputs[0].levelR); };
  auto inputLevel = [&](const std::string& key) {
    float l = 0, r = 0;
    io.inputLevels(key, l, r);
    return std::max(l, r);
  };
  // The frame's sound block as the program runs it: the route, then the mixer's gains and meters.
  live.eachFrame = [&] {
    const playout::PlaylistPlayer& p = playout.players["in1"];
    app.inputs[0].activeSourceId = p.deckNames[static_cast<size_t>(p.run.currentDeck())];
    route.update(app, playout::heardWebDecks(playout));
    keepProgramSound(sound, app, json::object(), {}, devices, false, live.now(), io);
    io.mixCycle(1440, speakers);
    const std::string other = p.deckNames[static_cast<size_t>(1 - p.run.currentDeck())];
    if (playout.webDecks.count(other)) preloadPeak = std::max(preloadPeak, inputLevel(other));
  };
  ASSERT_TRUE(live.until([&] { return live.bridge.ready(); }, 90)) << "the renderer's views became ready";

  // Deck 0 plays: its tone is on the playlist's channel; deck 1's never reaches the mixer.
  EXPECT_TRUE(live.until([&] { return channel() > 0.2f; }, 60)) << "the tone reached the playlist's channel";
  EXPECT_NEAR(inputLevel("s7~0"), 0.5f, 0.1f);
  for (int i = 0; i < 30; ++i) live.frame();
  EXPECT_EQ(preloadPeak, 0.0f) << "the preloading deck is not heard";

  // Hand-over: deck 1 takes over and is heard; deck 0 falls silent. (As long a wait as for the first deck:
  // on a loaded machine the renderer's second page can take as long to be heard as the first.)
  player.run.deck = 1;
  EXPECT_TRUE(live.until([&] { return inputLevel("s7~1") > 0.2f && channel() > 0.2f; }, 60))
      << "the deck that took over is heard";
  int quiet = 0;
  EXPECT_TRUE(live.until([&] { return (quiet = inputLevel("s7~0") == 0 ? quiet + 1 : 0) >= 20; }, 30))
      << "the deck that handed over is no longer heard";

  // The deck goes: its view closes and the channel falls silent.
  playout.webDecks.erase("s7~1");
  quiet = 0;
  EXPECT_TRUE(live.until([&] { return (quiet = channel() == 0 && inputLevel("s7~1") == 0 ? quiet + 1 : 0) >= 20; }, 30))
      << "nothing is heard once the deck is gone";
  EXPECT_EQ(live.bridge.webLane("yt:s7~1"), -1);
  live.eachFrame = nullptr;
  closeLog();
}

}  // namespace
