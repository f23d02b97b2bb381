/*
 * Turns the settings' JSON into bounded mappings, and raw MIDI bytes into the actions those
 * mappings fire. Matching and learning share one decoder, so a learned control is later compared
 * in the same terms it was stored in. Learning writes into the JSON, not into a MidiSettings read
 * earlier, so the mappings have to be read again before the new control can match. The matcher and
 * the T-bar follower carry state from call to call, so messages and lever values must be passed in
 * the order they arrived.
 */
#include "app/platform/midi/mappings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/platform/midi/actions.h"

namespace tavonel::platform {

using nlohmann::json;

namespace {

// The pointer goes into `object` itself and lasts only as long as that member stays in place.
const json* find(const json& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Rounded half away from zero, then held in lo..hi; a value that is no number at all gives `fallback`.
int32_t roundedIn(double v, int32_t lo, int32_t hi, int32_t fallback) {
  // NaN would pass through round and clamp, and casting it to an integer is undefined. Infinities
  // need no such check, since the clamp holds them at a bound.
  if (std::isnan(v)) return fallback;
  return static_cast<int32_t>(std::clamp(std::round(v), static_cast<double>(lo), static_cast<double>(hi)));
}

}  // namespace

double numberMember(const json& object, const std::string& key, double fallback) {
  const json* m = find(object, key);
  if (!m) return fallback;
  if (m->is_number()) return m->get<double>();
  // Text that does not start with a number gives 0, not `fallback`; "12abc" gives 12.
  if (m->is_string()) return std::strtod(m->get_ref<const std::string&>().c_str(), nullptr);
  return fallback;
}

std::string textMember(const json& object, const std::string& key) {
  const json* m = find(object, key);
  if (!m) return {};
  if (m->is_string()) return m->get<std::string>();
  // Unsigned comes first because is_number_integer is also true for unsigned values, and one above
  // the int64 range would come out wrong through that branch.
  if (m->is_number_unsigned()) return std::to_string(m->get<uint64_t>());
  if (m->is_number_integer()) return std::to_string(m->get<int64_t>());
  if (m->is_number_float()) {
    // "%f" writes the largest double with 309 digits before the point, which still fits here; 2.5
    // becomes "2.500000".
    char buf[512];
    std::snprintf(buf, sizeof buf, "%f", m->get<double>());
    return buf;
  }
  return {};
}

MidiSettings readMidiMappings(const json& midi) {
  MidiSettings out;
  const json* enabled = find(midi, "enabled");
  out.enabled = enabled && enabled->is_boolean() ? enabled->get<bool>() : true;
  const json* list = find(midi, "mappings");
  if (!list || !list->is_array()) return out;
  for (const json& e : *list) {
    // The limit counts mappings kept, so skipped entries do not use it up.
    if (out.mappings.size() >= 256) break;
    if (!e.is_object() || !findAction(textMember(e, "action"))) continue;
    MidiMapping m;
    m.id = textMember(e, "id");
    // The made-up id is the position among the kept mappings: if the first entry is skipped, the
    // second becomes "m0".
    if (m.id.empty()) m.id = "m" + std::to_string(out.mappings.size());
    m.device = textMember(e, "device").substr(0, 120);
    m.kind = textMember(e, "kind");
    // A mapping with an unknown kind is kept but cannot fire, since matching stops early on events
    // without a kind.
    if (m.kind != "note" && m.kind != "cc" && m.kind != "pitch") m.kind.clear();
    m.channel = roundedIn(numberMember(e, "channel", 1), 1, 16, 1);
    m.number = roundedIn(numberMember(e, "number", 0), 0, 127, 0);
    m.action = textMember(e, "action");
    m.value = textMember(e, "value").substr(0, 80);
    out.mappings.push_back(std::move(m));
  }
  return out;
}

json mappingToJson(const MidiMapping& m) {
  return {{"id", m.id},         {"device", m.device}, {"kind", m.kind},   {"channel", m.channel},
          {"number", m.number}, {"action", m.action}, {"value", m.value}};
}

std::string midiMappingLabel(const MidiMapping& m) {
  const std::string ch = " \xC2\xB7 ch " + std::to_string(m.channel);
  if (m.kind == "pitch") return "Pitch bend" + ch;
  if (m.kind == "cc") return "CC " + std::to_string(m.number) + ch;
  if (m.kind == "note") {
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // 60 gives 60 % 12 = 0, "C", and 60 / 12 - 1 = 4, so "Note C4 (60)"; the range 0..127 runs
    // from C-1 to G9. A negative number would index outside the names.
    return "Note " + std::string(names[m.number % 12]) + std::to_string(m.number / 12 - 1) + " (" +
           std::to_string(m.number) + ")" + ch;
  }
  return "Not set";
}

MidiEvent decodeMidiMessage(uint8_t status, uint8_t data1, uint8_t data2) {
  MidiEvent e;
  e.channel = (status % 16) + 1;
  if (status >= 0x80 && status <= 0x9F) {
    // A note-off counts as velocity 0 whatever its data2 holds, and a note-on with velocity 0 is a
    // release too.
    const int velocity = status < 0x90 ? 0 : data2;
    e.kind = "note";
    e.number = data1;
    e.value = velocity / 127.0;
    e.on = status >= 0x90 && velocity != 0;
  } else if (status >= 0xB0 && status <= 0xBF) {
    e.kind = "cc";
    e.number = data1;
    e.value = data2 / 127.0;
    e.on = data2 >= 64;
  } else if (status >= 0xE0 && status <= 0xEF) {
    // data2 holds the upper seven bits: 64 and 0 give 8192, a value just over 0.5 and already on.
    // Data bytes above 127 would push the value past 1.
    const int p = (data2 << 7) | data1;
    e.kind = "pitch";
    e.value = p / 16383.0;
    e.on = p > 8191;
  }
  return e;
}

std::vector<MidiMatch> matchMidiMessage(MidiMatcher& matcher, const MidiSettings& settings, uint8_t status,
                                        uint8_t data1, uint8_t data2, const std::string& device) {
  std::vector<MidiMatch> out;
  if (!settings.enabled) return out;
  const MidiEvent e = decodeMidiMessage(status, data1, data2);
  if (e.kind.empty()) return out;
  for (const MidiMapping& m : settings.mappings) {
    if (m.kind != e.kind || m.channel != e.channel) continue;
    // Pitch events carry no number of their own, so the mapping's number is ignored for them.
    if (e.kind != "pitch" && m.number != e.number) continue;
    if (!m.device.empty() && m.device != device) continue;
    const ActionInfo* a = findAction(m.action);
    if (!a) continue;
    if (a->continuous) {
      // A key on a continuous action gives its velocity when pressed and 0 when released.
      out.push_back({m.action, m.value, m.id, e.value});
    } else if (e.kind == "note") {
      if (e.on) out.push_back({m.action, m.value, m.id, 1});
    } else {
      // A mapping not seen before starts as off, so a first cc value of 64 or more fires at once.
      // The values 10, 70, 90, 20, 64 fire at 70 and at 64.
      bool& last = matcher.lastOn[m.id];
      const bool rising = e.on && !last;
      last = e.on;
      if (rising) out.push_back({m.action, m.value, m.id, 1});
    }
  }
  return out;
}

// Values 0, 0.01, 0.3, 1 give nothing, nothing, a start at position 0.3, then an end at 1. A
// following 0.6 starts a new move from the other end, at position 1 - 0.6 = 0.4.
TbarSteps followTbar(TbarFollower& f, double x) {
  TbarSteps steps;
  const double p = f.lastValue;
  f.lastValue = x;
  if (f.fromEnd < 0) {
    if (p < 0) return steps;  // the first value only tells where the lever rests
    const double rest = p >= 0.5 ? 1 : 0;
    if (std::fabs(x - rest) < 0.02) return steps;
    f.fromEnd = rest;
    steps.start = true;
  }
  steps.position = f.fromEnd == 0 ? x : 1 - x;
  steps.move = true;
  // Either extreme ends the move, so a lever brought back to where it started ends it as well,
  // with a position near 0.
  if (steps.position >= 0.995 || steps.position <= 0.005) {
    steps.end = true;
    f.fromEnd = -1;
  }
  return steps;
}

bool learnMidiControl(json& settings, const std::string& learnId, const MidiMessage& message,
                      std::vector<std::string>& logLines) {
  const MidiEvent e = decodeMidiMessage(message.status, message.data1, message.data2);
  if (e.kind.empty() || (e.kind == "note" && !e.on)) return false;
  const json* midi = find(settings, "midi");
  // The members are looked up before they are indexed, because operator[] on a mutable object
  // would insert the missing ones into the settings.
  json* list = midi && midi->is_object() && find(*midi, "mappings") ? &settings["midi"]["mappings"] : nullptr;
  if (!list || !list->is_array()) return true;
  for (json& m : *list) {
    if (!m.is_object() || textMember(m, "id") != learnId) continue;
    m["device"] = message.device;
    m["kind"] = e.kind;
    m["channel"] = e.channel;
    m["number"] = e.number;
    const ActionInfo* a = findAction(textMember(m, "action"));
    if (a && !a->continuous && e.kind == "pitch") m["action"] = "tbar";
    MidiMapping learned;
    learned.kind = e.kind;
    learned.channel = e.channel;
    learned.number = e.number;
    logLines.push_back("MIDI: learned " + midiMappingLabel(learned) + " from " + message.device);
  }
  return true;
}

}  // namespace tavonel::platform
