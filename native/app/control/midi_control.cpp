#include "app/control/midi_control.h"

#include <cstdio>
#include <cstdlib>

#include "app/host/host.h"
#include "app/platform/midi/actions.h"
#include "app/services/recording/recording.h"
#include "app/session/app_state.h"
#include "app/session/settings.h"
#include "app/shell/log.h"

namespace tavonel::control {

using nlohmann::json;

std::vector<std::pair<double, platform::MidiMessage>> parseMidiTest(const std::string& text) {
  std::vector<std::pair<double, platform::MidiMessage>> out;
  if (text.size() > 511) return out;
  size_t from = 0;
  while (from <= text.size()) {
    size_t end = text.find(';', from);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(from, end - from);
    double at = 0;
    unsigned s = 0, d1 = 0, d2 = 0;
    if (std::sscanf(piece.c_str(), "%lf:%x:%x:%x", &at, &s, &d1, &d2) == 4) {
      out.push_back({at, {"Test controller", static_cast<uint8_t>(s), static_cast<uint8_t>(d1 & 0x7F),
                          static_cast<uint8_t>(d2 & 0x7F)}});
    }
    from = end + 1;
  }
  return out;
}

bool isGraphicsSlotOn(const AppState& app, const std::string& slot) {
  for (const GfxSlotItem& g : app.gfxSlots) {
    if (std::to_string(g.slot) == slot) return g.onAir;
  }
  return false;
}

std::vector<MidiLamp> midiButtonLamps(const AppState& app, const platform::MidiSettings& settings) {
  std::vector<MidiLamp> out;
  for (const platform::MidiMapping& m : settings.mappings) {
    if (m.kind != "note" || m.device.empty()) continue;
    bool lit = false;
    if (m.action == "cutDirect" || m.action == "preview") {
      const int32_t i = recording::findInputIndex(app.inputs, m.value);
      lit = i >= 0 && i == (m.action == "cutDirect" ? app.programIndex : app.previewIndex);
    } else if (m.action == "toggleKey") {
      lit = isGraphicsSlotOn(app, m.value);
    } else {
      continue;
    }
    out.push_back({m.id, m.device, m.channel, m.number, lit});
  }
  return out;
}

namespace {

// A mapping's value names an input by its number; the action's row takes the input's id.
void carryOut(MidiControl& c, AppState& app, const platform::MidiMatch& m, const host::ActionRunner& run) {
  const platform::ActionInfo* info = platform::findAction(m.action);
  if (!info) return;
  if (m.action == "tbar") {
    // The lever is followed here: it takes the T-bar only once it has come past where the bar is.
    const platform::TbarSteps st = platform::followTbar(c.follower, m.amount);
    if (st.move) run("tbar", {"", st.position, host::kFromMidi});
    if (st.end) run("tbarRelease", {"", 1, host::kFromMidi});
  } else if (info->parameter == "input") {
    const int32_t i = recording::findInputIndex(app.inputs, m.value);
    if (i >= 0) run(m.action, {app.inputs[static_cast<size_t>(i)].id, 1, host::kFromMidi});
  } else if (info->continuous || !info->parameter.empty()) {
    run(m.action, {m.value, m.amount, host::kFromMidi});
  } else {
    // Everything else runs when the next interface frame begins, as its keyboard shortcut would.
    app.requests.post(host::ActionRequest{m.action, m.value, 1, host::kFromMidi});
  }
}

}  // namespace

void runMidiStep(MidiControl& c, AppState& app, Settings& settings, double now, bool settingsPageOpen,
                 const host::ActionRunner& run) {
  // 1. Settings.
  json& doc = settings.document;
  if (!doc.is_object()) doc = json::object();
  if (!doc.contains("midi") || !doc["midi"].is_object()) doc["midi"] = json::object();
  const platform::MidiSettings midi = platform::readMidiMappings(doc["midi"]);

  // 2. Devices: open while wanted, that is while mappings exist or the page that learns them is open.
  const bool on = midi.enabled && (!midi.mappings.empty() || settingsPageOpen);
  c.devices.poll(now, on);
  std::vector<std::string> names = c.devices.inputNames();
  if (names != app.midiInputNames) app.midiInputNames = std::move(names);

  // 3. Messages, and the test aid's when their time has come.
  std::vector<platform::MidiMessage> messages = c.devices.takeMessages();
  if (!c.testRead) {
    c.testRead = true;
    if (!c.testText) {
      const char* env = std::getenv("TAVONEL_MIDI_TEST");
      c.testText = env ? std::string(env) : std::string();
    }
    c.testMessages = parseMidiTest(*c.testText);
  }
  for (auto& [at, message] : c.testMessages) {
    if (at < 0 || c.testFrom < 0 || at > now - c.testFrom) continue;
    messages.push_back(message);
    at = -1;
  }

  // 4. Each message acts, or teaches the mapping that waits for a control.
  for (const platform::MidiMessage& msg : messages) {
    if (app.midiLearnTarget.empty()) {
      for (const platform::MidiMatch& m :
           platform::matchMidiMessage(c.matcher, midi, msg.status, msg.data1, msg.data2, msg.device)) {
        const platform::ActionInfo* info = platform::findAction(m.action);
        if (!info || !info->continuous)
          logInfo("MIDI: " + msg.device + " \xE2\x86\x92 " + m.action + (m.value.empty() ? "" : " " + m.value));
        carryOut(c, app, m, run);
      }
      continue;
    }
    std::vector<std::string> lines;
    if (!platform::learnMidiControl(doc, app.midiLearnTarget, msg, lines)) continue;
    for (const std::string& line : lines) logInfo(line);
    app.midiLearnTarget.clear();
    if (!settings.save()) logWarn("settings could not be saved: " + settings.lastError);
  }

  // 5. A changed set of controllers gets every lamp again.
  if (app.midiInputNames != c.lastDeviceNames) {
    c.lamps.clear();
    c.lastDeviceNames = app.midiInputNames;
  }
  // 6. Lamps that changed; a lamp whose device has no output of that name is tried again next frame.
  for (const MidiLamp& lamp : midiButtonLamps(app, midi)) {
    const auto known = c.lamps.find(lamp.mappingId);
    if (known != c.lamps.end() && known->second == lamp.lit) continue;
    const uint8_t status = static_cast<uint8_t>((lamp.channel - 1) + (lamp.lit ? 0x90 : 0x80));
    if (c.devices.sendShort(lamp.device, status, static_cast<uint8_t>(lamp.number), lamp.lit ? 127 : 0))
      c.lamps[lamp.mappingId] = lamp.lit;
  }
}

}  // namespace tavonel::control
