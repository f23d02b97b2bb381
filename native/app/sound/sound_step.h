#pragma once
// Phase 15 of the frame, the sound block: the engine's sound devices, then Program's sound mix. The
// sound feature makes one SoundStep beside the mixer (AudioIo) and runs it in the frame's Sound phase.
#include "app/sound/plugin_step.h"
#include "app/sound/program_sound.h"
#include "app/sound/sound_devices.h"

namespace tavonel {

namespace host {
struct FrameView;
}

// Keeps the rings of plug-in slots the engine opened ("plugin_opened").
void notePluginEvent(ProgramSound& p, const nlohmann::json& e);

struct SoundStep {
  platform::AudioIo& io;
  SoundDevices devices;
  PluginStep plugins;
  ProgramSound program;
  void run(host::FrameView& f);
};

}  // namespace tavonel
