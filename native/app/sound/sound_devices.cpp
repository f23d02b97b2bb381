/*
 * Compares the captures the session wants with those the engine was asked to open, and sends only
 * the commands that close the gap. Each frame rebuild lists what is wanted, handle applies the
 * engine's answers, and keepSoundDevices then closes, opens and sets the output. The order
 * matters: a failure must leave the open set before the comparison, or it would be taken for a
 * running capture.
 */
#include "app/sound/sound_devices.h"

#include "app/session/app_state.h"
#include "app/session/channel_kinds.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"

namespace tavonel {

namespace {

using json = nlohmann::json;

// A missing or mistyped list reads as empty, and a device without a channel count is taken as
// stereo.
std::vector<AudioDeviceRecord> readAudioDeviceList(const json& e, const char* key) {
  std::vector<AudioDeviceRecord> out;
  auto it = e.find(key);
  if (it == e.end() || !it->is_array()) return out;
  for (const json& d : *it) {
    if (!d.is_object()) continue;
    out.push_back({jsonStr(d, "id"), jsonStr(d, "name"), jsonInt(d, "channels", 2)});
  }
  return out;
}

// Sorts channels by kind: shared captures go straight to the mixer through captureList, while the
// others go into wanted, to be opened by the engine.
void rebuild(SoundDevices& s, const AppState& app) {
  s.captureList.clear();
  s.wanted.clear();
  for (const json& ch : mixerChannels(app.setup)) {
    if (!ch.is_object()) continue;
    const ChannelKindRow& kind = channelKindOf(ch);
    const std::string id = jsonStr(ch, "id");
    if (id.empty() || !kind.soundDevice) continue;
    // The desktop's is the computer's own playback; the others name their device.
    if (kind.sharedCapture)
      s.captureList.push_back({"ch:" + id, kind.namesDevice ? jsonStr(ch, "device") : std::string(), !kind.namesDevice});
    else
      s.wanted["ch:" + id] = SoundDevices::Pick{jsonStr(ch, "device"), jsonInt(ch, "pair", 0)};
  }
  for (const Input& in : app.inputs)
    if (in.hasSource && !in.sourceId.empty() && !in.mediaMissing && !in.audioDevice.empty())
      s.captureList.push_back({in.sourceId, in.audioDevice, false});
}

void handle(SoundDevices& s, AppState& app, const json& e, double now, std::vector<json>& others) {
  const std::string kind = jsonStr(e, "event");
  if (kind == "audio_devices") {
    app.renderDevices = readAudioDeviceList(e, "render");
    app.captureDevices = readAudioDeviceList(e, "capture");
    app.deviceListsReceived = true;
  } else if (kind == "wasapi_output") {
    const bool ok = jsonBool(e, "ok", false);
    const std::string error = jsonStr(e, "error");
    app.exclusiveOutStatus = ok ? std::string() : error.empty() ? std::string("it did not start") : error;
    if (ok) logInfo("Program sound is playing on the exclusive audio output");
    else postNotice(app.notices, "exclusive-out", 2, "Exclusive audio output could not start: " + app.exclusiveOutStatus, "", 8);
  } else if (kind == "capture") {
    const std::string id = jsonStr(e, "id");
    // Successes need no action, since the capture was marked open when the command was sent.
    // Failures of captures no longer wanted are dropped.
    if (jsonBool(e, "ok", false) || !s.wanted.count(id)) return;
    const std::string error = jsonStr(e, "error");
    if (s.notified[id] != error)
      postNotice(app.notices, "cap-" + id, 2, "Exclusive audio input stopped: " + error, "", 8);
    s.notified[id] = error;
    s.errors[id] = error;
    // Taking it out of the open set is what makes the open loop try again: a failure at 10 s is
    // retried from 13 s.
    s.open.erase(id);
    s.retryAt[id] = now + 3;
  } else {
    others.push_back(e);
  }
}

}  // namespace

std::vector<json> keepSoundDevices(SoundDevices& s, AppState& app, const json& settings, const SoundEngine& engine,
                                   std::vector<json> events, double now, platform::AudioIo* io) {
  std::vector<json> others;
  rebuild(s, app);
  if (io) io->setCaptureChannels(s.captureList);
  // With the engine stopped, events are dropped and the returned list is empty.
  if (engine.running) {
    for (const json& e : events) handle(s, app, e, now, others);
    if (app.deviceListsWanted && now - s.listsSentAt > 5) {
      engine.send(cmdAudioDevices());
      s.listsSentAt = now;
    }
    // Closing comes before opening, so a channel whose device or pair changed is closed and
    // reopened under the same key within one frame.
    for (auto it = s.open.begin(); it != s.open.end();) {
      auto w = s.wanted.find(it->first);
      if (w != s.wanted.end() && w->second == it->second) {
        ++it;
        continue;
      }
      engine.send(cmdCaptureClose(it->first));
      it = s.open.erase(it);
    }
    for (const auto& [key, pick] : s.wanted) {
      if (s.open.count(key) || pick.device.empty()) continue;
      auto r = s.retryAt.find(key);
      if (r != s.retryAt.end() && now < r->second) continue;
      engine.send(cmdCaptureOpen(key, pick.device, pick.pair));
      s.open[key] = pick;
      // The old error text goes as soon as a new attempt is sent; another failure brings it back.
      s.errors.erase(key);
    }
    const std::string device =
        settings.is_object() && settings.contains("audio") ? jsonStr(settings["audio"], "exclusiveOut") : std::string();
    // outputMarked separates "nothing sent to this engine yet" from "no device sent", so a new
    // engine is told even when the setting is empty.
    if (!s.outputMarked || device != s.outputSent) {
      engine.send(cmdSoundOutput(device.empty() ? std::nullopt : std::optional<std::string>(device)));
      s.outputSent = device;
      s.outputMarked = true;
      app.exclusiveOutStatus.clear();
    }
  } else {
    s.open.clear();
    s.outputMarked = false;
  }
  // The request lasts one frame, so a page that still needs the lists must set it again.
  app.deviceListsWanted = false;
  // Errors of channels no longer wanted are forgotten.
  for (auto it = s.errors.begin(); it != s.errors.end();)
    it = s.wanted.count(it->first) ? std::next(it) : s.errors.erase(it);
  return others;
}

}  // namespace tavonel
