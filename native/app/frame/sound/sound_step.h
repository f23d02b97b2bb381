#pragma once
// Phase 15 of the frame, the sound block: the engine's sound devices, then Program's sound mix. The
// program entry makes one SoundStep beside the mixer (AudioIo) and hands `run` to the frame's sound seam.
#include "app/frame/sound/plugin_step.h"
#include "app/frame/sound/program_sound.h"
#include "app/frame/sound/sound_devices.h"

namespace tavonel {

struct Frame;

// Keeps the rings of plug-in slots the engine opened ("plugin_opened") and forgets failed ones.
void notePluginEvent(ProgramSound& p, const nlohmann::json& e);

struct SoundStep {
  platform::AudioIo& io;
  SoundDevices devices;
  PluginStep plugins;
  ProgramSound program;
  void run(Frame& f);
};

}  // namespace tavonel
