// Mixer channels of devices (system sound, audio devices, exclusive-mode channel pairs) and the
// clean-up that turns the saved form's input channels back into the live form.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>

#include "app/session/app_state.h"
#include "app/session/channel_kinds.h"
#include "app/session/session_defaults.h"
#include "app/shell/json_read.h"

namespace tavonel {
namespace {

using nlohmann::json;

int gChannelCounter = 0;

// Joins "a", the current time in hexadecimal seconds and a running number: second 0x6500abcd with
// counter 3 gives "a6500abcd3". The counter tells apart channels added within the same second; it
// starts at 0 again with the program.
std::string newChannelId() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "a%llx%d", static_cast<unsigned long long>(std::time(nullptr)), gChannelCounter++);
  return buf;
}

// Null, an empty text, an empty array and an empty object count as empty; false and 0 do not.
bool emptyish(const json& v) {
  return v.is_null() || ((v.is_array() || v.is_object()) && v.empty()) || (v.is_string() && v.get_ref<const std::string&>().empty());
}

// The presence test has to come first, because reading a missing key from a const JSON object is
// undefined.
bool hasFilled(const json& ch, const char* key) { return ch.contains(key) && !emptyish(ch[key]); }

bool hasFilledArray(const json& ch, const char* key) {
  return ch.contains(key) && ch[key].is_array() && !ch[key].empty();
}

}  // namespace

// Returns an empty text when the channel was added, else the sentence that refuses it. A missing
// or wrongly typed setup, mixer or channel list is first replaced by a fresh one.
std::string AppState::addMixerChannel(const std::string& kind, const std::string& device, int32_t pair,
                                      const std::string& name) {
  if (!setup.is_object()) setup = defaultSessionJson();
  if (!setup.contains("mixer") || !setup["mixer"].is_object()) setup["mixer"] = json::object();
  json& m = setup["mixer"];
  if (!m.contains("channels") || !m["channels"].is_array()) m["channels"] = json::array();
  json& channels = m["channels"];

  const ChannelKindRow& row = channelKindOf(kind);
  // A sound device joins once: a second channel of its kind on the same device (and pair) is refused.
  for (const json& ch : channels) {
    // Kinds are compared by the address of their table row. For a kind that is no sound device
    // every entry is skipped, so such channels may repeat.
    if (!row.soundDevice || &channelKindOf(ch) != &row) continue;
    if (row.namesDevice && jsonStr(ch, "device") != device) continue;
    // A channel stored without a pair counts as pair 0: with pair 0 of a device present, pair 2 of
    // it is still accepted.
    if (row.keepsPair && jsonInt(ch, "pair", 0) != pair) continue;
    if (row.fixedName) return std::string(row.fixedName) + " is already in the mixer.";
    return "\"" + (row.refusalNamesGivenName && !name.empty() ? name : device) + "\" is already in the mixer.";
  }

  const std::string shown = !name.empty() ? name : row.fixedName ? std::string(row.fixedName) : device;
  // A sound device whose kind does not name its device is stored with an empty one. The empty
  // buses and null fx count as unfilled when normalizeMixerChannels merges channels.
  channels.push_back({{"id", newChannelId()},
                      {"kind", kind},
                      {"name", shown},
                      {"device", row.namesDevice || !row.soundDevice ? device : std::string()},
                      {"pos", 0.3},
                      {"mute", false},
                      {"afv", false},
                      {"buses", json::array()},
                      {"fx", nullptr}});
  if (row.keepsPair) channels.back()["pair"] = pair;
  return "";
}

// Ties each input channel to an input id instead of a position and leaves one channel per input.
// The inputs must already be loaded, since positions and ids are looked up among them.
void AppState::normalizeMixerChannels() {
  if (!setup.is_object() || !setup.contains("mixer") || !setup["mixer"].is_object()) return;
  json& m = setup["mixer"];
  if (!m.contains("channels") || !m["channels"].is_array()) return;

  json result = json::array();
  // Holds positions in result rather than pointers, which would dangle when the array grows.
  std::map<std::string, size_t> byInput;
  for (const json& original : m["channels"]) {
    json ch = original;
    if (!channelKindOf(ch).followsInput || jsonBool(ch, "breakAudio", false)) {
      result.push_back(std::move(ch));
      continue;
    }
    if (ch.contains("inputIndex")) {
      // An id already present wins over the position, which is erased either way.
      if (jsonStr(ch, "inputUid").empty()) {
        const json& index = ch["inputIndex"];
        std::string uid;
        if (index.is_number_integer() || index.is_number_unsigned()) {
          // Unsigned values are capped at INT64_MAX so that the cast cannot turn a huge one
          // negative.
          const int64_t i = index.is_number_unsigned() ? static_cast<int64_t>(std::min<uint64_t>(index.get<uint64_t>(), INT64_MAX))
                                                       : index.get<int64_t>();
          if (i >= 0 && static_cast<size_t>(i) < inputs.size()) uid = inputs[static_cast<size_t>(i)].id;
        }
        ch["inputUid"] = uid;
      }
      ch.erase("inputIndex");
    }
    const std::string uid = jsonStr(ch, "inputUid");
    // Drops channels whose input is gone, including those whose position was out of range and left
    // the id empty.
    if (uid.empty() || findInput(uid) < 0) continue;
    const auto earlier = byInput.find(uid);
    // The first channel of an input stays and takes from later ones just what it lacks. If the
    // first has null fx and buses ["A"], and the second has filled fx and buses ["B"], the result
    // has the second's fx and buses ["A"].
    if (earlier != byInput.end()) {
      json& kept = result[earlier->second];
      for (const char* key : {"fx", "plugins"}) {
        if (!hasFilled(kept, key) && hasFilled(ch, key)) kept[key] = ch[key];
      }
      if (!hasFilledArray(kept, "buses") && hasFilledArray(ch, "buses")) kept["buses"] = ch["buses"];
      continue;
    }
    byInput[uid] = result.size();
    result.push_back(std::move(ch));
  }
  m["channels"] = std::move(result);
}

}  // namespace tavonel
