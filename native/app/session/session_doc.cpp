// Reading the session document into the application state and writing it back, in its live and
// saved forms, and the undo snapshot.
#include "app/session/session_doc.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <unordered_map>

#include "app/session/app_state.h"
#include "app/session/channel_kinds.h"
#include "app/session/kinds.h"
#include "app/session/session_defaults.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"
#include "protocol/transition_kinds.h"

namespace tavonel {
namespace {

using nlohmann::json;

// Counters live for the run; only the user-interface thread draws ids.
int32_t gSourceCounter = 1;
int32_t gInputCounter = 0;
int32_t gGraphicCounter = 0;

// The stored position runs opposite to the level. A fader of 0.7f gives about 0.30000001, which is
// scaled to 3000 and divided back to 0.3, so float noise does not reach the document.
double faderPos(float fader) { return std::round((1.0 - static_cast<double>(fader)) * 10000.0) / 10000.0; }

// 1 minus the stored "pos" held to 0..1, as a fader level.
float levelFromPos(const json& object) {
  // A missing "pos" reads as 0.3, which is level 0.7; a stored 1.5 is held to 1 and gives level 0.
  const double pos = std::clamp(jsonNum(object, "pos", 0.3), 0.0, 1.0);
  return 1.0f - static_cast<float>(pos);
}

// The order of the tests matters: operator[] on a const json must not be given a key that is
// absent, so contains is asked first.
bool isObjectMember(const json& doc, const char* key) {
  return doc.is_object() && doc.contains(key) && doc[key].is_object();
}

// Transition, its length and the quick transitions from a "switcher" object.
void readTransitions(AppState& st, const json& s) {
  // The document stores ids while the state holds labels, so ids are translated here and
  // toSessionJson translates them back. An unknown id becomes "Fade".
  st.fx = transitionLabel(jsonStringOr(s, "fx", "fade"));
  st.fxMs = jsonInt(s, "fxMs", 600);
  // The pair is set to its defaults first, so a short list or an entry that is no string leaves
  // the default standing in that position.
  st.fxQuick = {"Fade", "Wipe"};
  if (s.contains("fxQuick") && s["fxQuick"].is_array()) {
    const json& q = s["fxQuick"];
    for (size_t i = 0; i < 2 && i < q.size(); ++i) {
      if (q[i].is_string()) st.fxQuick[i] = transitionLabel(q[i].get<std::string>());
    }
  }
}

// The program's rows in their order, read from the transition kinds' list.
std::vector<TransitionRow> transitionRows() {
  std::vector<TransitionRow> rows;
  // Asks for row 1, 2, 3 and so on, and ends at the first number that no kind carries. The
  // numbering must therefore have no gap: with rows 1, 2 and 4 the table would hold two rows.
  // Kinds numbered 0 or below stay out of it.
  for (int row = 1;; ++row) {
    const auto* k = std::find_if(std::begin(protocol::kTransitionKinds), std::end(protocol::kTransitionKinds),
                                 [row](const protocol::TransitionKindRow& r) { return r.row == row; });
    if (k == std::end(protocol::kTransitionKinds)) return rows;
    rows.push_back({k->id, k->label, k->wire});
  }
}

}  // namespace

// --- ids and transitions ------------------------------------------------------------------------

std::string base36(unsigned long long value) {
  static const char* kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  // The loop body runs before the test, so 0 gives "0" and not an empty text. Digits come lowest
  // first and go in at the front: 71 yields "z" (35), then "1", giving "1z".
  do {
    out.insert(out.begin(), kDigits[value % 36]);
    value /= 36;
  } while (value > 0);
  return out;
}

std::string newSourceId() { return "s" + std::to_string(gSourceCounter++); }
// The counter keeps ids apart that are drawn within the same millisecond. It is raised before use
// here and after use in newGraphicId, hence the different first numbers.
std::string newInputId() { return "in" + base36(static_cast<unsigned long long>(wallClockMs())) + std::to_string(++gInputCounter); }
std::string newGraphicId() { return "g" + base36(static_cast<unsigned long long>(wallClockMs())) + std::to_string(gGraphicCounter++); }

const std::vector<TransitionRow>& transitionTable() {
  // Built once, at the first call, and kept for the run, so references to the table and its rows
  // stay valid.
  static const std::vector<TransitionRow> rows = transitionRows();
  return rows;
}

std::string transitionLabel(const std::string& id) {
  for (const auto& r : transitionTable())
    if (id == r.id) return r.label;
  return "Fade";
}

std::string transitionIdFromLabel(const std::string& label) {
  for (const auto& r : transitionTable())
    if (label == r.label) return r.id;
  return "fade";
}

std::string transitionEngineKind(const std::string& label) {
  for (const auto& r : transitionTable())
    if (label == r.label) return r.engineKind;
  return "fade";
}

// --- small document helpers --------------------------------------------------------------------

void setFaderPos(json& object, float fader) {
  // An existing number close enough is left alone, so writing back an untouched fader does not
  // alter the document: a stored 0.30004 stays as it is beside a level of 0.7.
  const double v = faderPos(fader);
  // Anything other than an object, null included, is replaced here, and what it held is lost.
  if (!object.is_object()) object = json::object();
  const auto it = object.find("pos");
  if (it != object.end() && it->is_number() && std::fabs(it->get<double>() - v) <= 1e-4) return;
  object["pos"] = v;
}

std::string squeezeIdOf(const json& graphic) {
  const std::string type = jsonStr(graphic, "type");
  if (type == "squeeze") return jsonStr(graphic, "sqId");
  if (type == "workspace" && graphic.contains("layers") && graphic["layers"].is_array()) {
    for (const json& layer : graphic["layers"]) {
      // The first squeeze layer decides even when its "sqId" is empty; later layers are not looked
      // at.
      if (layer.is_object() && jsonStr(layer, "type") == "squeeze") return jsonStr(layer, "sqId");
    }
  }
  return {};
}

// --- reading -----------------------------------------------------------------------------------

void AppState::loadSession(const json& document) {
  // Replaces the state from a document, in an order the steps depend on: the inputs exist before
  // readMixer looks them up by id, normalizeMixerChannels runs before readMixer because that reads
  // "inputUid" alone, and the slots are rebuilt before the on-air ids are matched against them.
  setup = document.is_object() ? document : defaultSessionJson();
  inputs.clear();
  if (setup.contains("inputs") && setup["inputs"].is_array()) {
    const json& list = setup["inputs"];
    for (size_t j = 0; j < list.size(); ++j) inputs.push_back(readInput(list[j], static_cast<int>(j), builders));
  }
  // Not held to the list: every user treats a position outside it as no input.
  programIndex = jsonInt(setup, "programIndex", 0);
  previewIndex = jsonInt(setup, "previewIndex", 1);

  normalizeMixerChannels();
  readMixer();

  const json none;
  // A null value stands in for an absent switcher. Without a switcher object the transition fields
  // keep their earlier values, while readStingers still empties its slots.
  const json& switcher = setup.contains("switcher") ? setup["switcher"] : none;
  if (switcher.is_object()) readTransitions(*this, switcher);
  readStingers(switcher);

  // rebuildGraphics carries the on-air state over by graphic id. Clearing the slots first stops a
  // graphic of the former show from staying on air in the new one because the ids match.
  gfxSlots.clear();
  rebuildGraphics();
  const json& session = setup.contains("session") ? setup["session"] : none;
  if (session.is_object() && session.contains("gfx") && session["gfx"].is_array()) {
    for (const json& t : session["gfx"]) {
      if (!t.is_string()) continue;
      for (size_t i = 0; i < gfxSlots.size(); ++i) {
        // Going through setGraphicOn keeps its rules: a slot without a name stays off, and while
        // graphics are held the id goes to the held list instead of on air.
        if (gfxSlots[i].graphicId == t.get_ref<const std::string&>() && !gfxSlots[i].onAir)
          setGraphicOn(static_cast<int32_t>(i), true);
      }
    }
  }
  // The Preview graphic is taken over only if some slot holds it; an id that no slot carries
  // leaves Preview without a graphic.
  previewGfx.clear();
  if (session.is_object() && session.contains("previewGfx") && session["previewGfx"].is_string()) {
    const std::string p = session["previewGfx"].get<std::string>();
    for (const auto& item : gfxSlots)
      if (!p.empty() && item.graphicId == p) previewGfx = p;
  }
  // The T-bar target is an index into the former input list, so a move in progress is dropped.
  tbarTarget = -1;
  tbarPosition = 0;
}

// Needs `inputs` and `setup` in place already. Every input is first put at its defaults and the
// channels are then laid over them, so an input without a channel ends at level 0.7, not muted,
// with `afv` on. writeMixer relies on this when it leaves out a channel for an input at those
// values.
void AppState::readMixer() {
  for (Input& in : inputs) {
    in.fader = 0.7f;
    in.mute = false;
    in.afv = true;
  }
  masterFader = 0.7f;
  masterMute = masterMonitor = false;
  if (!isObjectMember(setup, "mixer")) return;
  const json& m = setup["mixer"];
  if (isObjectMember(m, "master")) {
    const json& master = m["master"];
    masterFader = levelFromPos(master);
    masterMute = jsonBool(master, "mute", false);
    masterMonitor = jsonBool(master, "monitor", false);
  }
  if (m.contains("channels") && m["channels"].is_array()) {
    for (const json& ch : m["channels"]) {
      // Channels that follow no input are skipped, as are those whose input is gone. If two
      // channels name the same input, the later one overwrites the earlier.
      if (!channelKindOf(ch).followsInput) continue;
      const int32_t i = findInput(jsonStr(ch, "inputUid"));
      if (i < 0) continue;
      Input& in = inputs[static_cast<size_t>(i)];
      in.fader = levelFromPos(ch);
      in.mute = jsonBool(ch, "mute", false);
      in.afv = jsonBool(ch, "afv", true);
    }
  }
}

// All slots are emptied first, so a stinger missing from the document does not linger. The keys
// "1" to "8" fill the indexes 0 to 7.
void AppState::readStingers(const json& switcher) {
  for (auto& slot : stingers) slot = StingerSlot{};
  if (!isObjectMember(switcher, "stingers")) return;
  const json& st = switcher["stingers"];
  for (int n = 1; n <= 8; ++n) {
    const auto it = st.find(std::to_string(n));
    if (it == st.end() || !it->is_object()) continue;
    StingerSlot& slot = stingers[static_cast<size_t>(n - 1)];
    slot.file = jsonStringOr(*it, "file", "");
    // A missing cut time reads as 500 ms; a negative one, such as -20, becomes 0.
    const int32_t cut = jsonInt(*it, "cutMs", 500);
    slot.cutMs = cut > 0 ? cut : 0;
  }
}

// --- writing -----------------------------------------------------------------------------------

void writeMixer(const AppState& st, json& d) {
  // Updates the document in place: parents of the wrong type are replaced, and members this
  // function does not write stay as they are.
  if (!d.is_object()) d = json::object();
  if (!d.contains("mixer") || !d["mixer"].is_object()) d["mixer"] = json::object();
  json& m = d["mixer"];
  if (!m.contains("master") || !m["master"].is_object()) m["master"] = json::object();
  json& master = m["master"];
  setFaderPos(master, st.masterFader);
  // A flag is written only when it differs from what a reader would get, so an absent "mute" stays
  // absent while the state is not muted.
  if (jsonBool(master, "mute", false) != st.masterMute) master["mute"] = st.masterMute;
  if (jsonBool(master, "monitor", false) != st.masterMonitor) master["monitor"] = st.masterMonitor;
  if (!m.contains("channels") || !m["channels"].is_array()) m["channels"] = json::array();
  json& channels = m["channels"];

  // The last input channel of each input id, found in one pass: this runs every half second.
  std::unordered_map<std::string, size_t> lastOf;
  // Positions are kept, not pointers, because the push_back below may move the channel objects. A
  // later channel replaces an earlier one in the map, which matches readMixer, where the last one
  // wins.
  for (size_t i = 0; i < channels.size(); ++i) {
    const json& c = channels[i];
    if (channelKindOf(c).followsInput) lastOf[jsonStr(c, "inputUid")] = i;
  }
  for (const Input& in : st.inputs) {
    // Skipping an input leaves a channel it may already have untouched.
    if (!in.hasAudio || in.id.empty()) continue;
    json* ch = nullptr;
    if (const auto found = lastOf.find(in.id); found != lastOf.end()) ch = &channels[found->second];
    if (!ch) {
      // An input at its defaults needs no channel.
      if (std::fabs(in.fader - 0.7f) <= 1e-4f && !in.mute && in.afv) continue;
      channels.push_back({{"id", "a" + in.id}, {"kind", kInputChannel}, {"name", in.name}, {"inputUid", in.id},
                          {"buses", json::array()}});
      // Recorded at once, so a second input with the same id would reuse this channel instead of
      // adding another.
      lastOf[in.id] = channels.size() - 1;
      ch = &channels.back();
    }
    setFaderPos(*ch, in.fader);
    if (jsonBool(*ch, "mute", false) != in.mute) (*ch)["mute"] = in.mute;
    if (jsonBool(*ch, "afv", true) != in.afv) (*ch)["afv"] = in.afv;
  }
}

json AppState::toSessionJson() const {
  // Starting from the stored document carries through members that the state has no field for; the
  // steps below overwrite just what the state owns.
  json d = setup.is_object() ? setup : defaultSessionJson();
  json list = json::array();
  for (const Input& in : inputs) {
    json copy = in.settings;
    // `settings` is the input's own document, but looping can change in the state, so it is
    // patched into the copy. An absent "loop" counts as true and is not added for a looping clip.
    if (kindOf(in).clip && copy.is_object() && jsonBool(copy, "loop", true) != in.loop) copy["loop"] = in.loop;
    list.push_back(std::move(copy));
  }
  d["inputs"] = std::move(list);
  d["programIndex"] = programIndex;
  d["previewIndex"] = previewIndex;
  writeMixer(*this, d);

  if (!d.contains("switcher") || !d["switcher"].is_object()) d["switcher"] = json::object();
  json& s = d["switcher"];
  // Labels are compared, not ids. A missing or unknown "fx" reads as "Fade", so a state at "Fade"
  // leaves the document as it stands.
  if (fx != transitionLabel(jsonStringOr(s, "fx", ""))) s["fx"] = transitionIdFromLabel(fx);
  // The fallback of -1 makes an absent length count as different, so 600 is written out even
  // though it is the default.
  if (fxMs != jsonInt(s, "fxMs", -1)) s["fxMs"] = fxMs;
  // The default pair is left out unless the document already has the key. Two strings in braces
  // make a JSON array here.
  if (!(fxQuick[0] == "Fade" && fxQuick[1] == "Wipe" && !s.contains("fxQuick")))
    s["fxQuick"] = {transitionIdFromLabel(fxQuick[0]), transitionIdFromLabel(fxQuick[1])};
  // Rebuilt whole from the slots with a file, under keys that count from 1. When no slot has a
  // file, the member is removed.
  json stingerObj = json::object();
  for (size_t n = 0; n < stingers.size(); ++n) {
    if (stingers[n].file.empty()) continue;
    stingerObj[std::to_string(n + 1)] = {{"file", stingers[n].file}, {"cutMs", stingers[n].cutMs}};
  }
  if (stingerObj.empty()) s.erase("stingers");
  else s["stingers"] = std::move(stingerObj);
  return d;
}

json sessionToJson(const AppState& st) {
  // Works on a copy, so turning "inputUid" into "inputIndex" below does not touch the live
  // document.
  json d = st.toSessionJson();
  if (!d.contains("session") || !d["session"].is_object()) d["session"] = json::object();
  json& session = d["session"];
  json gfx = json::array();
  for (const auto& item : st.gfxSlots)
    if (item.onAir && !item.graphicId.empty()) gfx.push_back(item.graphicId);
  session["gfx"] = std::move(gfx);
  session["previewGfx"] = st.previewGfx.empty() ? json() : json(st.previewGfx);

  if (isObjectMember(d, "mixer") && d["mixer"].contains("channels") && d["mixer"]["channels"].is_array()) {
    json rebuilt = json::array();
    for (json& ch : d["mixer"]["channels"]) {
      // The channel of the second input loses its "inputUid" and gets "inputIndex" 1. A channel
      // whose input no longer exists is dropped; one marked "breakAudio" or following no input
      // goes through unchanged.
      if (channelKindOf(ch).followsInput && !jsonBool(ch, "breakAudio", false)) {
        const int32_t i = st.findInput(jsonStr(ch, "inputUid"));
        if (i < 0) continue;
        ch["inputIndex"] = i;
        ch.erase("inputUid");
      }
      rebuilt.push_back(std::move(ch));
    }
    d["mixer"]["channels"] = std::move(rebuilt);
  }
  return d;
}

std::string AppState::undoSnapshot() const {
  // What is on air, on Preview or set in the mixer is taken out, so an undo does not change it;
  // applySessionInputs fills these members from the current state. Text that is not valid UTF-8 is
  // replaced in the dump instead of throwing.
  json d = toSessionJson();
  for (const char* key : {"programIndex", "previewIndex", "session", "mixer"}) d.erase(key);
  return d.dump(-1, ' ', false, json::error_handler_t::replace);
}

void applySessionInputs(AppState& st, const std::string& text) {
  // Parsing without exceptions gives a discarded value for bad text. That is no object, so the
  // state is left as it was.
  json snap = json::parse(text, nullptr, false);
  if (!snap.is_object()) return;

  const auto idAt = [&](int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < st.inputs.size() ? st.inputs[static_cast<size_t>(index)].id
                                                                         : std::string();
  };
  // Program and Preview are remembered by id, because their indexes may mean other inputs once the
  // list is replaced.
  const std::string programId = idAt(st.programIndex);
  const std::string previewId = idAt(st.previewIndex);

  // Taken before any record is moved out. It includes the present loop setting, so a clip whose
  // looping has changed since the snapshot counts as changed.
  const json current = st.toSessionJson()["inputs"];
  std::vector<Input> next;
  if (snap.contains("inputs") && snap["inputs"].is_array()) {
    const json& list = snap["inputs"];
    for (size_t t = 0; t < list.size(); ++t) {
      const json& m = list[t];
      const int32_t i = st.findInput(jsonStr(m, "id"));
      // An input equal to its snapshot is moved over whole and keeps its running state; a changed
      // or restored one is read anew.
      if (i >= 0 && static_cast<size_t>(i) < current.size() && current[static_cast<size_t>(i)] == m) {
        Input& old = st.inputs[static_cast<size_t>(i)];
        next.push_back(std::move(old));
        old.id.clear();  // a record moves at most once
        next.back().num = static_cast<int32_t>(t + 1);
      } else {
        next.push_back(readInput(m, static_cast<int>(t), st.builders));
      }
    }
  }
  st.inputs = std::move(next);

  // If the Program input is gone, the first input takes its place, or -1 when the list is empty.
  st.programIndex = st.findInput(programId);
  if (programId.empty() || st.programIndex < 0) st.programIndex = st.inputs.empty() ? -1 : 0;
  st.previewIndex = st.findInput(previewId);
  // If the Preview input is gone, the first input not on Program is chosen: index 1 when Program
  // is 0, and -1 when there is no other input.
  if (previewId.empty() || st.previewIndex < 0) {
    st.previewIndex = -1;
    for (size_t i = 0; i < st.inputs.size(); ++i) {
      if (static_cast<int32_t>(i) != st.programIndex) {
        st.previewIndex = static_cast<int32_t>(i);
        break;
      }
    }
  }

  // The snapshot lacks these four members, so they come from the running state. `setup` must still
  // be the old document here, since toSessionJson takes the mixer from it.
  snap["session"] = st.setup.is_object() && st.setup.contains("session") ? st.setup["session"] : json();
  snap["mixer"] = st.toSessionJson()["mixer"];
  snap["programIndex"] = st.programIndex;
  snap["previewIndex"] = st.previewIndex;
  st.setup = std::move(snap);

  const json none;
  const json& switcher = st.setup.contains("switcher") ? st.setup["switcher"] : none;
  if (switcher.is_object()) readTransitions(st, switcher);
  st.readStingers(switcher);
  // The slots are not cleared beforehand, unlike in loadSession, so graphics that still exist stay
  // on air through an undo.
  st.rebuildGraphics();
  st.tbarTarget = -1;
  st.tbarPosition = 0;
  st.readMixer();
}

}  // namespace tavonel
