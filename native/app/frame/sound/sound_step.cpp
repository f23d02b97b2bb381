#include "app/frame/sound/sound_step.h"

#include "app/frame/frame.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/settings.h"

namespace tavonel {

void SoundStep::run(Frame& f) {
  EngineClient& engine = f.c.engine;
  const bool running = engine.isReady();
  SoundEngine e{running, [&engine](const nlohmann::json& c) { engine.send(c); }};
  // Plug-in events that come back here wait for the plug-in slots, which this build does not have.
  keepSoundDevices(devices, f.c.app, f.c.settings.document, e, engine.takeDeviceEvents(), f.s.t, &io);
  SoundSections sections;
  if (running) {
    sections = SoundSections{engine.audioSectionName(), engine.videoSection().name, engine.audioRate(),
                             engine.audioChannels(), engine.audioCapacity()};
  }
  keepProgramSound(program, f.c.app, f.c.settings.document, sections, devices, running, f.s.t, io);
}

}  // namespace tavonel
