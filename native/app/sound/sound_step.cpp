#include "app/sound/sound_step.h"

#include "app/host/frame_view.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/settings.h"
#include "app/shell/json_read.h"

namespace tavonel {

void notePluginEvent(ProgramSound& p, const nlohmann::json& e) {
  const std::string kind = jsonStr(e, "event"), slot = jsonStr(e, "slot");
  if (slot.empty()) return;
  if (kind == "plugin_opened") {
    auto bytes = e.find("bytes");
    const bool sized = bytes != e.end() && bytes->is_number_integer() && bytes->get<int64_t>() > 0;
    p.openSlots[slot] = {slot, jsonStr(e, "os_name"), sized ? bytes->get<uint64_t>() : 0};
  }
}

void SoundStep::run(host::FrameView& f) {
  EngineClient& engine = f.engine;
  const bool running = engine.isReady();
  SoundEngine e{running, [&engine](const nlohmann::json& c) { engine.send(c); }};
  // The plug-in events that come back give the rings the mixer sends each chain through.
  auto back = keepSoundDevices(devices, f.app, f.settings.document, e, engine.takeDeviceEvents(), f.t, &io);
  keepPlugins(plugins, f.app, e, back, f.t);
  for (const nlohmann::json& ev : back) notePluginEvent(program, ev);
  // Only slots the plug-in step holds open feed a chain: a restarted engine opens its slots again, a
  // removed slot is closed, and a late answer for either is stale.
  std::erase_if(program.openSlots, [&](const auto& kv) { return !f.app.openPluginSlots.count(kv.first); });
  SoundSections sections;
  if (running) {
    sections = SoundSections{engine.audioSectionName(), engine.videoSection().name, engine.audioRate(),
                             engine.audioChannels(), engine.audioCapacity()};
  }
  keepProgramSound(program, f.app, f.settings.document, sections, devices, running, f.t, io);
}

}  // namespace tavonel
