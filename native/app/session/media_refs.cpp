/*
 * Finds, relinks and removes the media files a stored setup refers to, and keeps the setup
 * consistent when inputs go. One walk, forEachMediaReference, hands each reference to a visitor,
 * and the search, relink and removal functions are visitors on top of it. Paths are compared by
 * mediaPathKey, not by their text. Inputs are referred to by position, so removing one means
 * renumbering the program, preview, mixer and session entries through a map from old to new
 * positions.
 */
#include "app/session/media_refs.h"

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "app/session/channel_kinds.h"
#include "app/session/files.h"
#include "app/session/kinds.h"
#include "app/shell/json_read.h"

namespace tavonel {

using nlohmann::json;

namespace {

bool hasStringMember(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string();
}

std::string label(const char* word, const std::string& name) { return std::string(word) + " \"" + name + "\""; }

// Rebuilds an array member without the objects marked for removal.
void dropMarked(json& holder, const char* arrayKey) {
  if (!holder.is_object()) return;
  const auto it = holder.find(arrayKey);
  if (it == holder.end() || !it->is_array()) return;
  json kept = json::array();
  for (auto& e : *it) {
    // The mark is set by removeMediaFromSetup. Elements that are not objects cannot carry it and
    // are kept.
    if (e.is_object() && e.contains("__remove")) continue;
    kept.push_back(std::move(e));
  }
  *it = std::move(kept);
}

// The "path" of every clip (an object in the `clipsKey` array) of every record of the list, each named
// as its record: `word` and the record's name, `unnamed` for a record without one.
void visitRecordClips(json& records, const char* clipsKey, const char* word, const char* unnamed,
                      const MediaVisitor& visit) {
  if (!records.is_array()) return;
  for (json& record : records) {
    if (!record.is_object()) continue;
    const auto clips = record.find(clipsKey);
    if (clips == record.end() || !clips->is_array()) continue;
    const std::string name = jsonStr(record, "name");
    const std::string lbl = label(word, name.empty() ? unnamed : name);
    for (json& clip : *clips) {
      // Only string paths are visited, since visitors take the value by get_ref, which throws on
      // another type. The -1 says that the reference belongs to a clip, not to an input.
      if (clip.is_object() && hasStringMember(clip, "path")) visit(clip, "path", lbl, -1);
    }
  }
}

}  // namespace

std::string mediaPathKey(std::string_view path) { return pathKey(path); }

// "C:/a.mp4", "C:\a.mp4" and "/media/a.mp4" pass; "clips/a.mp4", "C:a.mp4" and a lone "/" do not.
// A web address fails too, as its second character is no colon.
bool isAbsoluteLocalPath(std::string_view text) {
  if (text.size() >= 3 && text[1] == ':' && (text[2] == '\\' || text[2] == '/')) return true;
  return text.size() >= 2 && (text[0] == '\\' || text[0] == '/');
}

// indexMap holds the new position for each old one, or -1 for an input that is gone. With {0, -1,
// 1}, the value 2 gives 1 and the value 1 gives -1. Anything that is not an integer, or lies
// outside the map, also gives -1.
int remapInputIndex(const std::vector<int>& indexMap, const json& value) {
  if (!value.is_number_integer()) return -1;
  int64_t i;
  // The JSON parser stores non-negative integers as unsigned, while an int assigned in code is
  // signed, so both forms occur. The unsigned one is compared before the cast, so a huge value
  // never reaches it.
  if (value.is_number_unsigned()) {
    const uint64_t u = value.get<uint64_t>();
    if (u >= indexMap.size()) return -1;
    i = static_cast<int64_t>(u);
  } else {
    i = value.get<int64_t>();
  }
  if (i < 0 || i >= static_cast<int64_t>(indexMap.size())) return -1;
  return indexMap[static_cast<size_t>(i)];
}

// Visits inputs first, then playlist items, then the clips of breaks. The visitor gets the object
// itself and may change it in place, but must not add or remove elements of the arrays being
// walked.
void forEachMediaReference(json& setup, const MediaVisitor& visit) {
  if (!setup.is_object()) return;

  if (auto inputs = setup.find("inputs"); inputs != setup.end() && inputs->is_array()) {
    for (size_t i = 0; i < inputs->size(); ++i) {
      json& input = (*inputs)[i];
      if (!input.is_object()) continue;
      std::string name = jsonStr(input, "name");
      // An input without a name is labelled by its position counted from 1, so the third one reads
      // input "3".
      if (name.empty()) name = std::to_string(i + 1);
      const std::string lbl = label("input", name);
      // The input's kind decides which member, if any, holds a file; a kind without such a
      // function, or a null result from it, means the input is skipped.
      const auto mediaMember = kindOf(jsonStr(input, "kind")).mediaMember;
      if (const char* member = mediaMember ? mediaMember(input) : nullptr) visit(input, member, lbl, static_cast<int>(i));
    }
  }

  if (auto playlists = setup.find("playlists"); playlists != setup.end())
    visitRecordClips(*playlists, "items", "playlist", "Playlist", visit);

  if (auto breaks = setup.find("breaks"); breaks != setup.end() && breaks->is_object()) {
    if (auto list = breaks->find("list"); list != breaks->end()) visitRecordClips(*list, "clips", "break", "Break", visit);
  }
}

// Works on a copy because the walk hands out mutable objects. keys and missing grow together, so a
// key's position is also the position of its file.
std::vector<MissingMedia> findMissingMedia(const json& setup, const std::function<bool(const std::string&)>& exists) {
  std::vector<MissingMedia> missing;
  std::vector<std::string> keys;
  json copy = setup;
  forEachMediaReference(copy, [&](json& object, const std::string& member, const std::string& lbl, int) {
    const std::string& text = object[member].get_ref<const std::string&>();
    if (text.empty()) return;
    // Text with "://" in it is an address, not a file on disk, and is not reported.
    if (text.size() >= 3 && text.find("://") != std::string::npos) return;
    if (exists(text)) return;
    const std::string key = mediaPathKey(text);
    // Two spellings with the same key share one entry, which shows the spelling met first.
    auto at = std::find(keys.begin(), keys.end(), key);
    if (at == keys.end()) {
      keys.push_back(key);
      missing.push_back(MissingMedia{text, {}});
      at = keys.end() - 1;
    }
    auto& users = missing[static_cast<size_t>(at - keys.begin())].users;
    // A playlist that uses the same file twice is named once.
    if (std::find(users.begin(), users.end(), lbl) == users.end()) users.push_back(lbl);
  });
  return missing;
}

// Every reference whose key matches is replaced, however it was spelled, and the new path is
// written exactly as given.
void relinkMedia(json& setup, std::string_view oldPath, std::string_view newPath) {
  const std::string key = mediaPathKey(oldPath);
  forEachMediaReference(setup, [&](json& object, const std::string& member, const std::string&, int) {
    if (mediaPathKey(object[member].get_ref<const std::string&>()) == key) object[member] = std::string(newPath);
  });
}

// Works in two steps, since erasing during the walk would disturb the arrays it is going through:
// clips are marked and input positions collected, then both are removed.
void removeMediaFromSetup(json& setup, std::string_view path) {
  const std::string key = mediaPathKey(path);
  std::vector<int> inputs;
  forEachMediaReference(setup, [&](json& object, const std::string& member, const std::string&, int inputIndex) {
    if (mediaPathKey(object[member].get_ref<const std::string&>()) != key) return;
    if (inputIndex >= 0) inputs.push_back(inputIndex);
    else object["__remove"] = true;
  });

  if (auto playlists = setup.find("playlists"); playlists != setup.end() && playlists->is_array()) {
    for (json& playlist : *playlists) dropMarked(playlist, "items");
  }
  if (auto breaks = setup.find("breaks"); breaks != setup.end() && breaks->is_object()) {
    if (auto list = breaks->find("list"); list != breaks->end() && list->is_array()) {
      for (json& brk : *list) dropMarked(brk, "clips");
    }
  }
  // Passed as one list, because removing inputs one by one would shift the positions still to
  // come.
  removeInputsFromSetup(setup, inputs);
}

// Builds the map while it moves the kept inputs over. Removing position 1 of four gives {0, -1, 1,
// 2}, so a programIndex of 3 becomes 2 and one of 1 becomes -1. No replacement is chosen here;
// removeInputFromSetup does that.
void removeInputsFromSetup(json& setup, const std::vector<int>& positions) {
  if (positions.empty() || !setup.is_object()) return;
  const auto inputsIt = setup.find("inputs");
  if (inputsIt == setup.end() || !inputsIt->is_array()) return;

  json& inputs = *inputsIt;
  std::vector<int> map(inputs.size(), -1);
  json kept = json::array();
  for (size_t i = 0; i < inputs.size(); ++i) {
    // A plain membership test, so repeated or out-of-range positions do no harm.
    if (std::find(positions.begin(), positions.end(), static_cast<int>(i)) != positions.end()) continue;
    map[i] = static_cast<int>(kept.size());
    kept.push_back(std::move(inputs[i]));
  }
  inputs = std::move(kept);

  // Stands in for a missing index, which remapInputIndex turns into -1; both indexes are therefore
  // written even if the setup had none.
  const json none;
  setup["programIndex"] = remapInputIndex(map, setup.contains("programIndex") ? setup["programIndex"] : none);
  setup["previewIndex"] = remapInputIndex(map, setup.contains("previewIndex") ? setup["previewIndex"] : none);

  if (auto mixer = setup.find("mixer"); mixer != setup.end() && mixer->is_object()) {
    if (auto channels = mixer->find("channels"); channels != mixer->end() && channels->is_array()) {
      json rebuilt = json::array();
      for (json& ch : *channels) {
        const bool inputChannel = channelKindOf(ch).followsInput;
        const bool breakAudio = inputChannel && ch.contains("breakAudio") && ch["breakAudio"].is_boolean() &&
                                ch["breakAudio"].get<bool>();
        // Channels that do not follow an input, and those flagged "breakAudio", are kept without
        // renumbering. The others go when their input goes.
        if (inputChannel && !breakAudio && ch.contains("inputIndex")) {
          // The saved form names its input by position; the live form's "inputUid" needs no renumbering.
          const int to = remapInputIndex(map, ch["inputIndex"]);
          if (to < 0) continue;
          ch["inputIndex"] = to;
        }
        rebuilt.push_back(std::move(ch));
      }
      *channels = std::move(rebuilt);
    }
  }

  if (auto session = setup.find("session"); session != setup.end() && session->is_object()) {
    if (auto list = session->find("inputs"); list != session->end() && list->is_array()) {
      json rebuilt = json::array();
      for (json& e : *list) {
        // Stricter than the mixer: an entry that is no object or has no usable "index" is dropped
        // as well.
        if (!e.is_object()) continue;
        const int to = remapInputIndex(map, e.contains("index") ? e["index"] : none);
        if (to < 0) continue;
        e["index"] = to;
        rebuilt.push_back(std::move(e));
      }
      *list = std::move(rebuilt);
    }
  }
}

// Removes one input and, beyond the renumbering, picks a new program or preview if it held that
// place and clears what refers to it by id. A position outside the list changes nothing.
void removeInputFromSetup(json& setup, int position) {
  if (!setup.is_object()) return;
  const auto inputs = setup.find("inputs");
  if (inputs == setup.end() || !inputs->is_array()) return;
  if (position < 0 || static_cast<size_t>(position) >= inputs->size()) return;

  // The id and both flags must be read before the removal, which moves the input out and
  // overwrites the indexes.
  const std::string id = jsonStr((*inputs)[static_cast<size_t>(position)], "id");
  const auto isAt = [&](const char* key) {
    const auto it = setup.find(key);
    return it != setup.end() && it->is_number_integer() && it->get<int64_t>() == position;
  };
  const bool wasProgram = isAt("programIndex");
  const bool wasPreview = isAt("previewIndex");

  removeInputsFromSetup(setup, {position});
  const int count = static_cast<int>(setup["inputs"].size());

  if (wasProgram) setup["programIndex"] = count > 0 ? 0 : -1;
  // Runs after the program is settled, because preview takes the first input that is not the
  // program. With program 0 and two inputs left, preview becomes 1; with one input left it becomes
  // -1.
  if (wasPreview) {
    const json& p = setup["programIndex"];
    const int64_t program = p.is_number_integer() ? p.get<int64_t>() : -1;
    int preview = -1;
    for (int i = 0; i < count; ++i) {
      if (i != program) {
        preview = i;
        break;
      }
    }
    setup["previewIndex"] = preview;
  }

  // Tabs and graphics name an input by id, not by position, so they need no renumbering, and
  // without an id there is nothing to match.
  if (id.empty()) return;
  const std::string item = "i:" + id;
  if (auto tabs = setup.find("inputTabs"); tabs != setup.end() && tabs->is_array()) {
    for (json& tab : *tabs) {
      if (!tab.is_object()) continue;
      auto items = tab.find("items");
      if (items == tab.end() || !items->is_array()) continue;
      json kept = json::array();
      for (json& e : *items) {
        // Only the matching item goes; a tab left without items stays.
        if (e.is_string() && e.get_ref<const std::string&>() == item) continue;
        kept.push_back(std::move(e));
      }
      *items = std::move(kept);
    }
  }
  if (auto graphics = setup.find("graphics"); graphics != setup.end() && graphics->is_array()) {
    json kept = json::array();
    for (json& g : *graphics) {
      // A graphic laid over the removed input goes with it; the rest keep their order.
      if (g.is_object() && jsonStr(g, "overlayOf") == id) continue;
      kept.push_back(std::move(g));
    }
    *graphics = std::move(kept);
  }
}

}  // namespace tavonel
