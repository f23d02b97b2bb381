#include "app/sound/feature.h"

#include <string>

#include "app/host/host.h"
#include "app/platform/audio/audio_io.h"
#include "app/services/playout/playout.h"
#include "app/services/renderer/renderer.h"
#include "app/shell/log.h"
#include "app/sound/sound_step.h"
#include "app/sound/web_sound.h"
#include "sys/sound.h"

namespace tavonel::sound {

namespace {

struct Sound {
  platform::AudioIo io;
  WebSoundRoute web{io};
  SoundStep step{io, {}, {}};
};

}  // namespace

void install(host::FeatureHost& host) {
  // The sound system starts on the thread that drives the window; the mixer's thread then runs for the
  // whole program.
  if (auto e = sys::sound::init(); !e.empty()) logWarn("sound: the sound system did not start: " + e);
  Sound& s = host.keep<Sound>();
  host.provide(s.io);
  // The output drivers read the routes of the Program sound step.
  host.provide(s.step.program.routes);
  // Web views' sound goes to the mixer.
  host.service<renderer::Renderer>().client.setAudioSink(s.web.sink());
  // The frame keeps the mixer and the engine's sound devices in step.
  host.step(host::Phase::Sound, [&s](host::FrameView& f) {
    const playout::Playout* playout = f.host.find<playout::Playout>();
    // While a break is on air, Program's sound is its clip's.
    s.step.program.followSource = playout && playout->breakOnAir ? playout->breakDeck : std::string();
    s.step.run(f);
    s.web.update(f.app, playout ? playout::heardWebDecks(*playout) : std::vector<std::string>{});
  });
}

}  // namespace tavonel::sound
