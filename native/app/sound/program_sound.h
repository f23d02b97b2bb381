#pragma once
// The frame's Program sound step: tells the mixer which engine sections to use, which sources are heard
// at which gain (with the sound following the picture through cuts, takes and T-bar moves), the master,
// bus membership, bus gains and routes, the Program playback device; and publishes bus and channel
// meters and channel status texts for the mixer pages.
//
//   ProgramSound         the Program-source change record and the 0.25 s parse clock
//   followVideoGain      the audio-follow-video factor of one input
//   keepProgramSound     once a frame, in the sound block after the device step
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "app/platform/audio/audio_io.h"
#include "app/services/sound/sound.h"
#include "app/sound/sound_devices.h"

namespace tavonel {

struct AppState;
struct Input;

struct ProgramSound {
  std::string current, previous;
  double changedAt = -1e9;
  double fade = 0;  // seconds
  double lastParse = -1e9;
  // Routes the output drivers read.
  sound::OutputRoutes routes;
  // Plug-in slots the engine has opened (slot id to its ring), for the chains of channels and buses.
  std::map<std::string, platform::PluginSlotRef> openSlots;
  double lagLoggedAt = -1e9;
  // A source Program shows that is no input of the show (an advert break's clip): while it is set it is
  // Program for the inputs that follow video, and heard at full level once its take has run.
  std::string followSource;
};

// The source key a mixer channel's sound is mixed under: "ch:<id>" for device channels, else the engine
// source of its input; "" when it has none.
std::string channelSoundKey(const AppState& app, const nlohmann::json& channel);
// Every channel whose "fx" asks for an effect, by its sound key (a later channel with the same key wins).
std::map<std::string, platform::ChannelFxSettings> channelFxTable(const AppState& app);
// The plug-in chains of channels and buses: unbypassed slots the engine has opened, in array order.
std::map<std::string, std::vector<platform::PluginSlotRef>> pluginChains(
    const AppState& app, const std::map<std::string, platform::PluginSlotRef>& openSlots);

// The sections the engine announced, or empty names while it does not run.
struct SoundSections {
  std::string audioOut, engine;
  int32_t rate = 48000, channels = 2, capacity = 96000;
};

struct FollowVideo {
  std::string program, previous, current, tbarSource;
  double progress = 1, tbarPosition = 0;
};
double followVideoGain(const std::string& source, bool follows, const FollowVideo& f);

// The gains of every heard source (also updates the has-sound flags of layers and mix inputs). A delayed
// copy of an input (a layers input whose picture is shown late) is heard under a key of its own, the
// copy's key of delayedCopies, not under its member's.
std::map<std::string, float> sourceGains(AppState& app, const FollowVideo& f);
// The delayed copies' sound: each copy's key, the member source whose sound it carries and how late, the
// same whole Program ticks late as its picture.
std::map<std::string, platform::DelayedCopy> delayedCopies(const AppState& app);
std::string delayedCopyKey(const std::string& copySource, const std::string& memberSource);

void keepProgramSound(ProgramSound& p, AppState& app, const nlohmann::json& settings, const SoundSections& sections,
                      const SoundDevices& devices, bool engineRunning, double now, platform::AudioIo& io);

}  // namespace tavonel
