/*
 * Works out from the session document and the inputs which sources are heard and how loud, and
 * hands the result to the mixer each frame. keepProgramSound drives it: it notes a change of
 * Program source, turns that into a fade position, has sourceGains build the gain table, sends
 * routing, effects and plug-in chains, and reads the meters back last. The tables meet only
 * through string keys: an engine source, "ch:" plus a channel id, "bus:" plus a letter, or a
 * delayed copy's key. sourceGains also rewrites hasAudio on some inputs, so it must run before the
 * meters are read.
 */
#include "app/sound/program_sound.h"

#include <algorithm>
#include <cmath>

#include "app/platform/audio/channel_fx_json.h"
#include "app/session/app_state.h"
#include "app/session/channel_kinds.h"
#include "app/session/kinds.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"

namespace tavonel {

namespace {

using json = nlohmann::json;

// A missing or mistyped mixer yields one shared empty object, so callers can loop over its members
// without a check. Otherwise the reference points into app.setup and must not outlive a change to
// that document.
const json& mixerOf(const AppState& app) {
  static const json none = json::object();
  if (!app.setup.is_object()) return none;
  auto m = app.setup.find("mixer");
  return m != app.setup.end() && m->is_object() ? *m : none;
}

// The engine source that carries an input's sound: the deck of a playlist, else its own source.
std::string heardSource(const Input& in) { return in.activeSourceId.empty() ? in.sourceId : in.activeSourceId; }

// Empty for an index out of range, negative ones included, and for an input without a source.
std::string inputSource(const AppState& app, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= app.inputs.size()) return {};
  const Input& in = app.inputs[static_cast<size_t>(index)];
  return in.hasSource ? heardSource(in) : std::string();
}

// The stored position runs opposite to the fader value: pos 0 passes 1 to faderToGain and pos 1
// passes 0. A missing pos counts as 0.3 and so passes 0.7.
float faderOf(const json& o) {
  double pos = std::clamp(jsonNum(o, "pos", 0.3), 0.0, 1.0);
  return static_cast<float>(faderToGain(static_cast<float>(1 - pos)));
}

// Maps "A" to "D" onto 0 to 3, so "C" gives 2. Lower case, longer text and non-strings give -1,
// which callers must test before they shift or index by the result.
int busLetter(const json& v) {
  if (!v.is_string()) return -1;
  const std::string& s = v.get_ref<const std::string&>();
  return s.size() == 1 && s[0] >= 'A' && s[0] <= 'D' ? s[0] - 'A' : -1;
}

}  // namespace

std::string channelSoundKey(const AppState& app, const json& ch) {
  if (channelKindOf(ch).soundDevice) {
    const std::string id = jsonStr(ch, "id");
    return id.empty() ? std::string() : "ch:" + id;
  }
  // An input channel is keyed by the input's own source, not by the deck a playlist is playing, so
  // its effects stay attached when the deck changes.
  int32_t i = app.findInput(jsonStr(ch, "inputUid"));
  return i >= 0 ? app.inputs[static_cast<size_t>(i)].sourceId : std::string();
}

std::map<std::string, platform::ChannelFxSettings> channelFxTable(const AppState& app) {
  std::map<std::string, platform::ChannelFxSettings> table;
  for (const json& ch : jsonArrayMember(mixerOf(app), "channels")) {
    if (!ch.is_object() || !ch.contains("fx")) continue;
    const std::string key = channelSoundKey(app, ch);
    if (key.empty()) continue;
    platform::ChannelFxSettings s = platform::readChannelFx(ch["fx"]);
    // Inactive settings are skipped rather than stored, so they do not replace active ones found
    // earlier under the same key.
    if (s.isActive()) table[key] = s;
  }
  return table;
}

std::map<std::string, std::vector<platform::PluginSlotRef>> pluginChains(
    const AppState& app, const std::map<std::string, platform::PluginSlotRef>& openSlots) {
  std::map<std::string, std::vector<platform::PluginSlotRef>> chains;
  auto chainOf = [&](const json& owner) {
    std::vector<platform::PluginSlotRef> refs;
    for (const json& p : jsonArrayMember(owner, "plugins")) {
      if (!p.is_object() || jsonBool(p, "bypass", false)) continue;
      auto open = openSlots.find(jsonStr(p, "slot"));
      // A slot the engine has not opened is left out and the others keep their order, so the sound
      // passes through the rest of the chain meanwhile.
      if (open != openSlots.end()) refs.push_back(open->second);
    }
    return refs;
  };
  const json& mixer = mixerOf(app);
  for (const json& ch : jsonArrayMember(mixer, "channels")) {
    if (!ch.is_object()) continue;
    const std::string key = channelSoundKey(app, ch);
    auto refs = chainOf(ch);
    if (!key.empty() && !refs.empty()) chains[key] = std::move(refs);
  }
  for (const json& b : jsonArrayMember(mixer, "buses")) {
    if (!b.is_object()) continue;
    int k = b.contains("id") ? busLetter(b["id"]) : -1;
    auto refs = chainOf(b);
    if (k >= 0 && !refs.empty()) chains[std::string("bus:") + static_cast<char>('A' + k)] = std::move(refs);
  }
  return chains;
}

// Inputs that do not follow video stay at 1. For the others the order of the tests matters: the
// T-bar's target comes first because it is usually not yet Program and would otherwise be silenced
// as such. Fades use a sine and cosine pair so that the summed power stays level: halfway through,
// both sources are at about 0.707 and the squares add up to 1.
double followVideoGain(const std::string& source, bool follows, const FollowVideo& f) {
  if (!follows) return 1;
  const double half = M_PI / 2;
  if (!f.tbarSource.empty() && source == f.tbarSource) return std::sin(f.tbarPosition * half);
  // Off Program, only the source just left is still heard, and only until progress reaches 1.
  if (source != f.program)
    return f.progress < 1 && source == f.previous ? std::cos(f.progress * half) : 0;
  if (!f.tbarSource.empty()) return std::cos(f.tbarPosition * half);
  return f.progress < 1 && source == f.current ? std::sin(f.progress * half) : 1;
}

std::string delayedCopyKey(const std::string& copySource, const std::string& memberSource) {
  return "delay:" + copySource + ":" + memberSource;
}

namespace {

// The members of a layers input that it lends its sound to (visible, heard, with a source of their own).
template <class Fn>
void forSoundMembers(const AppState& app, const Input& in, Fn&& fn) {
  for (const json& l : jsonArrayMember(in.settings, "layers")) {
    if (!l.is_object() || !jsonBool(l, "visible", true) || !jsonBool(l, "audio", true)) continue;
    const std::string src = jsonStr(l, "src");
    // Only layers that name an input ("i:" followed by its uid) can lend sound.
    if (src.rfind("i:", 0) != 0) continue;
    int32_t i = app.findInput(src.substr(2));
    if (i < 0) continue;
    const Input& member = app.inputs[static_cast<size_t>(i)];
    // Inputs that themselves borrow sound from layers are passed over, so nested layers are not
    // followed and two inputs that contain each other cannot loop.
    if (!member.hasAudio || !member.hasSource || member.sourceId.empty() ||
        kindOf(member).sound == SoundFrom::LayerMembers)
      continue;
    fn(member);
  }
}

}  // namespace

std::map<std::string, platform::DelayedCopy> delayedCopies(const AppState& app) {
  std::map<std::string, platform::DelayedCopy> out;
  // The lower bound of 1 keeps the divisions below from dividing by zero when no frame rate is
  // set.
  const uint64_t num = static_cast<uint64_t>(std::max(app.programFpsNum, 1)), den = static_cast<uint64_t>(std::max(app.programFpsDen, 1));
  for (const Input& in : app.inputs) {
    if (kindOf(in).sound != SoundFrom::LayerMembers || !in.hasSource || in.sourceId.empty()) continue;
    const uint32_t ms = pictureDelayMs(in.settings);
    if (ms == 0) continue;
    // The engine shows the picture this many ticks late (rounded to the nearest tick).
    const uint64_t ticks = (uint64_t(ms) * num * 2 + den * 1000) / (den * 2000);
    // Sample frames at 48 kHz for that whole number of ticks. At 25 fps a delay of 100 ms is 2.5
    // ticks, which rounds to 3, giving 3 * 48000 / 25 = 5760 frames, or 120 ms: the sound matches
    // the picture's real delay, not the requested one.
    const auto frames = static_cast<uint32_t>(ticks * 48000 * den / num);
    forSoundMembers(app, in, [&](const Input& member) {
      out[delayedCopyKey(in.sourceId, member.sourceId)] = platform::DelayedCopy{member.sourceId, frames};
    });
  }
  return out;
}

std::map<std::string, float> sourceGains(AppState& app, const FollowVideo& f) {
  std::map<std::string, float> gains;
  auto gainOf = [&](const Input& in) {
    if (in.mute) return 0.0f;
    return static_cast<float>(faderToGain(in.fader) * followVideoGain(heardSource(in), in.afv, f));
  };
  // A source reached by several routes is heard once, at its loudest: 0.5 from one input and 0.8
  // through a layers input give 0.8, not 1.3.
  auto raise = [&](const std::string& key, float g) {
    auto [it, fresh] = gains.try_emplace(key, g);
    if (!fresh) it->second = std::max(it->second, g);
  };
  // Inputs with their own sound go first, because this pass assigns gains outright while the next
  // two only raise what is there.
  for (const Input& in : app.inputs) {
    if (!in.hasAudio || !in.hasSource || in.sourceId.empty() || in.mediaMissing ||
        kindOf(in).sound == SoundFrom::LayerMembers)
      continue;
    float g = gainOf(in);
    if (g > 0) gains[heardSource(in)] = g;
  }
  for (Input& in : app.inputs) {
    if (kindOf(in).sound != SoundFrom::LayerMembers || !in.hasSource || in.sourceId.empty()) continue;
    const float g = gainOf(in);
    // With a late picture the members are raised under the copy's key, so the same member can
    // still be heard undelayed through its own input.
    const bool late = pictureDelayMs(in.settings) > 0;
    bool any = false;
    forSoundMembers(app, in, [&](const Input& member) {
      raise(late ? delayedCopyKey(in.sourceId, member.sourceId) : member.sourceId, g);
      any = true;
    });
    // A layers input has sound only if at least one member lent it some; the flag is renewed on
    // each call, even at gain 0.
    in.hasAudio = any;
  }
  for (Input& in : app.inputs) {
    if (kindOf(in).sound != SoundFrom::MixProgram || !in.hasSource || in.sourceId.empty()) continue;
    const float g = gainOf(in);
    bool any = false;
    auto mix = in.settings.find("mix");
    if (mix != in.settings.end() && mix->is_object()) {
      auto program = mix->find("program");
      if (program != mix->end() && program->is_string()) {
        int32_t i = app.findInput(program->get<std::string>());
        if (i >= 0) {
          const Input& member = app.inputs[static_cast<size_t>(i)];
          if (member.hasAudio && member.hasSource && !member.sourceId.empty()) {
            raise(member.sourceId, g);
            any = true;
          }
        }
      }
    }
    in.hasAudio = any;
  }
  // Sound-device channels have no picture to follow, so their gain is the fader alone. A muted one
  // is left out of the table.
  for (const json& ch : jsonArrayMember(mixerOf(app), "channels")) {
    if (!ch.is_object()) continue;
    const std::string id = jsonStr(ch, "id");
    if (id.empty() || !channelKindOf(ch).soundDevice || jsonBool(ch, "mute", false)) continue;
    gains["ch:" + id] = faderOf(ch);
  }
  return gains;
}

void keepProgramSound(ProgramSound& p, AppState& app, const json& settings, const SoundSections& sections,
                      const SoundDevices& devices, bool engineRunning, double now, platform::AudioIo& io) {
  io.setAudioOutSection(engineRunning ? sections.audioOut : std::string());
  if (engineRunning) io.setEngineSection(sections.engine, sections.rate, sections.channels, sections.capacity);
  else io.setEngineSection({}, 0, 0, 0);

  // While a break's clip is on air it is Program's sound: inputs that follow video go quiet with the take.
  const std::string program = p.followSource.empty() ? inputSource(app, app.programIndex) : p.followSource;
  // The take's sound duration is used up by the change it belongs to. With takeSoundMs at 500 the
  // fade lasts 0.5 s and progress is 0.5 after 0.25 s; with 0 it is a cut.
  if (program != p.current) {
    p.previous = p.current;
    p.current = program;
    p.changedAt = now;
    p.fade = app.takeSoundMs / 1000.0;
    app.takeSoundMs = 0;
  }
  FollowVideo f;
  f.program = program;
  f.previous = p.previous;
  f.current = p.current;
  // A zero fade counts as finished, which also avoids dividing by zero.
  f.progress = p.fade > 0 ? std::clamp((now - p.changedAt) / p.fade, 0.0, 1.0) : 1.0;
  f.tbarSource = app.tbarTarget >= 0 ? inputSource(app, app.tbarTarget) : std::string();
  f.tbarPosition = app.tbarPosition;

  const json& mixer = mixerOf(app);
  std::map<std::string, float> gains = sourceGains(app, f);
  // The followed clip is not among the inputs, so sourceGains has no entry for it and its gain is
  // added here, with the same sine rise.
  if (!p.followSource.empty())
    gains[p.followSource] = static_cast<float>(f.progress < 1 && p.followSource == f.current ? std::sin(f.progress * M_PI / 2) : 1.0);
  io.setSourceGains(gains, app.masterMute ? 0.0f : static_cast<float>(faderToGain(app.masterFader)));
  io.setDelayedCopies(delayedCopies(app));
  // The master column's speaker switch: Program on this PC's speakers.
  io.setMonitor(app.masterMonitor);

  // Routing, bus gains and effects are read from the document at most four times a second, so such
  // an edit may take 0.25 s to be heard. Source gains and the master are sent each frame, which
  // keeps faders and fades smooth.
  if (now - p.lastParse >= 0.25) {
    p.lastParse = now;
    std::map<std::string, uint32_t> masks;
    for (const json& ch : jsonArrayMember(mixer, "channels")) {
      if (!ch.is_object()) continue;
      std::string key;
      if (channelKindOf(ch).soundDevice) {
        if (!jsonStr(ch, "id").empty()) key = "ch:" + jsonStr(ch, "id");
      } else {
        int32_t i = app.findInput(jsonStr(ch, "inputUid"));
        if (i >= 0) key = app.inputs[static_cast<size_t>(i)].sourceId;
      }
      // One bit per bus: a channel on "A" and "C" gets 1 | 4 = 5. A channel on no bus gets no
      // entry.
      uint32_t mask = 0;
      for (const json& b : jsonArrayMember(ch, "buses"))
        if (int k = busLetter(b); k >= 0) mask |= 1u << k;
      if (!key.empty() && mask) masks[key] = mask;
    }
    // A bus the document does not list stays at gain 0.
    std::array<float, 4> busGains{0, 0, 0, 0};
    for (const json& b : jsonArrayMember(mixer, "buses")) {
      if (!b.is_object()) continue;
      int k = b.contains("id") ? busLetter(b["id"]) : -1;
      if (k < 0) continue;
      busGains[static_cast<size_t>(k)] = jsonBool(b, "mute", false) ? 0.0f : faderOf(b) * static_cast<float>(jsonNum(b, "gain", 1));
    }
    const json routes = mixer.contains("routes") && mixer["routes"].is_object() ? mixer["routes"] : json::object();
    const int programBus = routes.contains("program") ? busLetter(routes["program"]) : -1;
    const int ndi = routes.contains("ndi") ? busLetter(routes["ndi"]) : -1;
    // Without a valid bus letter this output takes the master.
    p.routes.ndi = ndi >= 0 ? std::string("bus:") + static_cast<char>('A' + ndi) : "master";
    p.routes.decklinkBus = routes.contains("decklink") ? busLetter(routes["decklink"]) : -1;
    io.setRouting(std::move(masks), busGains, programBus);
    io.setChannelFx(channelFxTable(app));
    io.setProgramOut(settings.is_object() && settings.contains("audio") ? jsonStr(settings["audio"], "programOut") : "");
  }

  // Sent each frame, outside the 0.25 s block, so a slot dropped from openSlots leaves its chain
  // at once.
  io.setPluginChains(pluginChains(app, p.openSlots));
  std::map<std::string, uint32_t> lag;
  io.takePluginLag(lag);
  // At most one line every 10 s, so a plug-in that lags constantly does not flood the log.
  if (!lag.empty() && now - p.lagLoggedAt >= 10) {
    std::string line = "plugins fell behind (silence for a moment): ";
    bool first = true;
    for (const auto& [slot, count] : lag) {
      line += (first ? "" : ", ") + slot + " x" + std::to_string(count);
      first = false;
    }
    logInfo(line);
    p.lagLoggedAt = now;
  }

  for (int b = 0; b < 4; ++b) app.busMeters[static_cast<size_t>(b)] = io.busMeter(b);
  // The strips' meters: each input's lane after its fader, and the master.
  for (Input& in : app.inputs) {
    // Cleared first, so an input that has lost its sound does not keep its last reading.
    in.levelL = in.levelR = 0;
    in.gainReduction = 0;
    if (in.hasAudio && in.hasSource && !in.sourceId.empty()) {
      io.sourceLevels(heardSource(in), in.levelL, in.levelR);
      in.gainReduction = io.gainReduction(in.sourceId);  // the effects are keyed by the input's own source
    }
  }
  io.masterLevels(app.programLevelL, app.programLevelR);
  // Rebuilt from nothing, so removed channels lose their status.
  app.channelStatus.clear();
  auto status = [&](const std::string& key) {
    auto m = io.channelMeter(key);
    return ChannelStatus{m.left, m.right, io.channelState(key), io.channelError(key), io.gainReduction(key)};
  };
  for (const auto& c : devices.captureList)
    if (c.key.rfind("ch:", 0) == 0) app.channelStatus[c.key.substr(3)] = status(c.key);
  // These keys were all built as "ch:" plus the id, so cutting three characters gives the channel
  // id. A recorded error takes precedence over the text for a stopped engine.
  for (const auto& [key, pick] : devices.wanted) {
    ChannelStatus st = status(key);
    auto e = devices.errors.find(key);
    st.text = e != devices.errors.end() ? e->second : engineRunning ? std::string() : "the engine is not running";
    app.channelStatus[key.substr(3)] = st;
  }
}

}  // namespace tavonel
