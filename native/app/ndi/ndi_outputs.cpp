#include "app/ndi/ndi_outputs.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/platform/ndi/ndi_names.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"

namespace tavonel {

using nlohmann::json;

namespace {

const json* findById(const json& list, const std::string& id) {
  for (const json& o : list)
    if (o.is_object() && jsonStr(o, "id") == id) return &o;
  return nullptr;
}

}  // namespace

void runNdiOutputs(NdiOutputs& o, NdiOutputsFrame& f) {
  AppState& app = f.app;
  if (!f.settings["ndiOutputs"].is_array()) f.settings["ndiOutputs"] = json::array();
  const json& list = f.settings["ndiOutputs"];

  // 1. Availability.
  std::string reason;
  const bool available = f.available && f.available(&reason);
  app.ndiUnavailable = available ? std::string() : reason;

  // 2. Senders whose output went, was switched off or was renamed.
  for (auto it = o.senders.begin(); it != o.senders.end();) {
    const json* out = findById(list, it->first);
    if (!out || !jsonBool(*out, "enabled", false) || platform::ndiSourceName(*out) != it->second->name()) {
      logInfo("NDI output \"" + it->second->name() + "\" stopped");
      it = o.senders.erase(it);
    } else {
      ++it;
    }
  }

  // 3. Starts.
  for (const json& out : list) {
    const std::string id = jsonStr(out, "id");
    if (id.empty()) continue;
    if (!jsonBool(out, "enabled", false)) {
      o.failed.erase(id);
      continue;
    }
    if (o.senders.count(id) || o.failed.count(id) || !available) continue;
    const std::string name = platform::ndiSourceName(out);
    std::unique_ptr<platform::NdiSender> sender = o.makeSender();
    std::string error;
    if (sender->start(name, &error)) {
      logInfo("NDI output \"" + name + "\" on the network (" + jsonStringOr(out, "source", "program") + ")");
      o.senders[id] = std::move(sender);
    } else {
      o.failed.insert(id);
      logWarn("NDI output could not start: " + error);
      postNotice(app.notices, "", 2, "NDI \"" + name + "\" could not start", error, 8);
    }
  }

  // 4. Status, and what each running output wants.
  app.ndiStatus.clear();
  app.ndiReceivers.clear();
  struct Running {
    const json* out;
    platform::NdiSender* sender;
    std::pair<int32_t, int32_t> size;
    bool program;
    int32_t receivers;
  };
  std::vector<Running> running;
  std::vector<platform::NdiSizeRequest> requests;
  for (const json& out : list) {
    const std::string id = jsonStr(out, "id");
    if (id.empty()) continue;
    const bool on = jsonBool(out, "enabled", false);
    auto it = o.senders.find(id);
    const int32_t n = it != o.senders.end() ? it->second->connections() : 0;
    app.ndiReceivers[id] = n;
    app.ndiStatus[id] = !on ? "Off" : it == o.senders.end() ? "Not sending" : platform::ndiStatusText(true, n);
    if (it == o.senders.end()) continue;
    const auto size = platform::ndiOutputSize(out, f.width, f.height);
    const bool program = platform::ndiShowsProgram(out);
    running.push_back({&out, it->second.get(), size, program, n});
    requests.push_back({size.first, size.second, program, n});
  }

  // 5. The engine's copy of Program, no larger than the largest watched Program output.
  if (!f.handshakeDone) o.lastNdiProgram = {-1, -1};
  if (f.engineReady && f.handshakeDone) {
    const auto size = platform::ndiProgramSize(requests);
    if (size != o.lastNdiProgram) {
      o.lastNdiProgram = size;
      if (f.send) f.send(cmdNdiProgram(size.first, size.second));
      if (size.first == 0) logInfo("NDI: nobody watches, the engine stops");
      else logInfo("NDI: the engine sends Program at " + std::to_string(size.first) + "x" + std::to_string(size.second));
    }
  }

  // 6. Outputs of other sources: painted by the program and read back.
  for (const Running& r : running) {
    if (r.program || !f.readbacks) continue;
    const std::string id = jsonStr(*r.out, "id");
    int32_t w = 0, h = 0;
    if (f.readbacks->read(id, o.painted, w, h))
      r.sender->queueVideo(o.painted.data(), w, h, false, f.fpsNum, f.fpsDen);
    outputs::FrameClock& clock = o.renderClocks[id];
    if (r.receivers > 0 && f.renderRequests && clock.due(f.now, f.fpsNum, f.fpsDen))
      f.renderRequests->push_back({id, jsonStringOr(*r.out, "source", "program"), r.size.first, r.size.second, false});
  }
  for (auto it = o.renderClocks.begin(); it != o.renderClocks.end();) {
    if (o.senders.count(it->first)) {
      ++it;
      continue;
    }
    if (f.readbacks) f.readbacks->erase(it->first);
    it = o.renderClocks.erase(it);
  }

  // 7. Program outputs: the engine's newest frame to every watched one, the last of them taking the
  // frame itself instead of a copy (the next read fills whatever buffer it leaves).
  int32_t w = 0, h = 0;
  if (f.readNdiFrame && f.readNdiFrame(o.engineFrame, w, h)) {
    const Running* last = nullptr;
    for (const Running& r : running)
      if (r.program && r.receivers > 0) last = &r;
    for (const Running& r : running) {
      if (&r == last) r.sender->queueVideo(o.engineFrame, w, h, true, f.fpsNum, f.fpsDen);
      else if (r.program && r.receivers > 0) r.sender->queueVideo(o.engineFrame.data(), w, h, true, f.fpsNum, f.fpsDen);
    }
  }

  // 8. Sound: the master mix while a watched output wants it.
  std::string key;
  for (const Running& r : running)
    if (jsonBool(*r.out, "audio", true) && r.receivers > 0) key = "master";
  if (key != o.tapKey) {
    o.tapKey = key;
    if (f.setTap) f.setTap(key);
    o.heldSound.clear();
  }
  if (!key.empty() && f.takeTap) {
    o.sound.clear();
    f.takeTap(o.sound);
    // Program's pictures reach the senders kNdiProgramLagTicks after Program showed them, while the tap
    // gives the sound as Program plays it: sent as it came, each sound went two pictures ahead of its
    // own. It waits as long, behind silence of that length when the tap begins.
    const size_t hold = static_cast<size_t>(kNdiProgramLagTicks) * 48000 * static_cast<size_t>(std::max(f.fpsDen, 1)) /
                        static_cast<size_t>(std::max(f.fpsNum, 1)) * 2;
    if (o.heldSound.empty()) o.heldSound.assign(hold, 0.0f);
    o.heldSound.insert(o.heldSound.end(), o.sound.begin(), o.sound.end());
    const size_t due = o.heldSound.size() > hold ? (o.heldSound.size() - hold) / 2 * 2 : 0;
    o.programSound.assign(o.heldSound.begin(), o.heldSound.begin() + static_cast<long>(due));
    o.heldSound.erase(o.heldSound.begin(), o.heldSound.begin() + static_cast<long>(due));
    for (const Running& r : running) {
      if (!jsonBool(*r.out, "audio", true) || r.receivers <= 0) continue;
      const std::vector<float>& sound = r.program ? o.programSound : o.sound;
      if (sound.size() >= 2) r.sender->queueAudio(sound.data(), sound.size() / 2);
    }
  }
}

void stopNdiOutputs(NdiOutputs& o) {
  for (auto& [id, s] : o.senders) logInfo("NDI output \"" + s->name() + "\" stopped");
  o.senders.clear();
}

}  // namespace tavonel
