// The camera side of the add-input page: tiles from the scan, the set-up panel's choices and the
// document it adds, and the capture formats read off the interface thread.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "app/addinput/add_input.h"
#include "app/addinput/tile_preview.h"
#include "app/platform/capture/camera_list.h"
#include "app/platform/capture/capture_sources.h"
#include "app/session/app_state.h"
#include "app/shell/json_read.h"
#include "app/shell/text.h"
#include "decklink/session.h"

namespace tavonel::addinput {

using nlohmann::json;

namespace {

// Looks for `word` in `name` as a whole word. Only `name` is lowered, so callers must pass `word`
// in lower case. "NDI Webcam" holds "ndi", while "Brandix Cam" does not, because the "ndi" there
// has a letter on each side.
bool hasWord(const std::string& name, const std::string& word) {
  const std::string low = lowerAscii(name);
  auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  // After a hit inside a longer word the search goes on from p + 1, since a free-standing one may
  // follow later in the name.
  for (size_t p = low.find(word); p != std::string::npos; p = low.find(word, p + 1)) {
    const bool before = p > 0 && isWordChar(low[p - 1]);
    const bool after = p + word.size() < low.size() && isWordChar(low[p + word.size()]);
    if (!before && !after) return true;
  }
  return false;
}

// The microphone of a camera: one whose name holds the camera's base name (webcams list their
// microphone under the same product name), else none.
std::string matchingMicrophone(const std::string& cameraBase, const std::vector<std::string>& microphones) {
  const std::string want = lowerAscii(cameraBase);
  // An empty word could match between two separators, so a camera without a base name gets no
  // microphone.
  if (want.empty()) return {};
  for (const std::string& m : microphones) {
    if (hasWord(m, want)) return m;
  }
  return {};
}

}  // namespace

bool hasNdiWord(const std::string& name) { return hasWord(name, "ndi") || hasWord(name, "newtek"); }

std::vector<FoundSource> cameraTiles(const std::vector<std::string>& cameraNames,
                                     const std::vector<std::string>& microphones) {
  std::vector<FoundSource> out;
  for (const std::string& name : platform::uniqueDeviceNames(cameraNames)) {
    if (hasNdiWord(name) || platform::isVirtualCamera(name)) continue;
    FoundSource t;
    t.id = "camera:" + name;
    t.label = name;
    t.audio = matchingMicrophone(platform::baseDeviceName(name), microphones);
    t.detail = t.audio.empty() ? "Video only unless you pick a mic" : "Microphone found";
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<FoundSource> ndiTiles(const std::vector<platform::NdiSource>& sources) {
  std::vector<FoundSource> out;
  for (const platform::NdiSource& src : sources) {
    FoundSource t;
    t.id = "ndi:" + src.name;
    t.label = src.name;
    t.detail = "NDI on your LAN \u2014 audio included";
    t.address = src.address;
    out.push_back(std::move(t));
  }
  return out;
}

// Audio-only outranks the other switches: with it and high quality both on, the bandwidth is
// "audio", low latency is off and the label ends in " (audio)". Low latency is on only when
// neither of the two is set. `label` may be null.
json ndiDocument(const AddInputPage& state, const FoundSource& tile, std::string* label) {
  const std::string& name = tile.label;
  json doc = {{"device", name},
              {"kind", "camera"},
              {"name", name},
              {"ndi", true},
              {"ndiAudio", state.ndiWithSound || state.ndiAudioOnly},
              {"ndiBandwidth", state.ndiAudioOnly ? "audio" : state.ndiHighQuality ? "high" : "low"},
              {"ndiBuffer", 3},
              {"ndiLowLatency", !state.ndiHighQuality && !state.ndiAudioOnly},
              {"ndiName", name},
              {"ndiUrl", tile.address}};
  if (label) *label = state.ndiAudioOnly ? name + " (audio)" : state.ndiWithSound ? name + " with sound" : name;
  return doc;
}

// Works as a toggle: picking the selected tile again only clears the selection. Another tile
// resets sound, microphone and format, since those choices belonged to the previous camera.
void pickCamera(AddInputPage& state, const FoundSource& tile) {
  if (state.selectedCamera == tile.id) {
    state.selectedCamera.clear();
    return;
  }
  state.selectedCamera = tile.id;
  state.cameraSoundOn = !tile.audio.empty();
  // Without a matched microphone the first one listed is preselected, but cameraSoundOn is false
  // then, so cameraDocument leaves it out until sound is switched on.
  state.cameraMic = !tile.audio.empty() ? tile.audio : !state.microphones.empty() ? state.microphones.front() : "";
  state.cameraFormat.clear();
  state.cameraPanelHeight = 0;
}

// Row i is microphone i of the state, with at most one extra row at the end. The texts carry
// remarks and are for display; the device name has to come from the state.
std::vector<std::string> microphoneChoices(const AddInputPage& state, const FoundSource& camera, int* index) {
  std::vector<std::string> out;
  int at = 0;
  for (size_t i = 0; i < state.microphones.size(); ++i) {
    const std::string& m = state.microphones[i];
    out.push_back(m == camera.audio ? m + "  (this camera's microphone)" : m);
    if (m == state.cameraMic) at = static_cast<int>(i);
  }
  // A chosen microphone that was unplugged stays the choice (and is what the input will use), shown
  // as such, instead of the panel silently pointing at another one.
  const bool gone = !state.cameraMic.empty() &&
                    std::find(state.microphones.begin(), state.microphones.end(), state.cameraMic) == state.microphones.end();
  if (gone) {
    out.push_back(state.cameraMic + " (not connected)");
    // With microphones A and B and a chosen C that is gone, the rows are A, B, "C (not connected)"
    // and the index is 2.
    at = static_cast<int>(out.size()) - 1;
  }
  if (out.empty()) out.push_back("No microphones found");
  if (index) *index = at;
  return out;
}

std::vector<std::pair<std::string, std::string>> formatChoices(const AddInputPage& state, const CameraFormats& formats) {
  return platform::captureFormatChoices(formats.known, formats.formats, state.cameraFormat);
}

json cameraDocument(const AddInputPage& state, const FoundSource& camera, std::string* label) {
  json doc = {{"kind", "camera"}, {"name", camera.label}, {"device", camera.label}};
  if (state.cameraSoundOn && !state.cameraMic.empty()) doc["audio"] = state.cameraMic;
  if (!state.cameraFormat.empty()) doc["camFormat"] = state.cameraFormat;
  // The label follows the document rather than the switch, so sound switched on with no microphone
  // to use is not announced as "with sound".
  if (label) *label = doc.contains("audio") ? camera.label + " with sound" : camera.label;
  return doc;
}

// ---- formats ----

FormatReader::FormatReader(Poll poll) : poll_(std::move(poll)) {}

// `known` stays false when there is no poll function or the poll fails. `known` with an empty list
// means the poll succeeded but gave no choices.
CameraFormats FormatReader::get(const std::string& cameraName) {
  CameraFormats f;
  std::vector<platform::CaptureMode> modes;
  if (!poll_ || !poll_(cameraName, modes)) return f;
  f.known = true;
  f.formats = platform::captureModeChoices(modes);
  return f;
}

// ---- the scan ----

platform::SourceListers withCardInputs(platform::SourceListers listers, std::function<nlohmann::json()> cardInputs) {
  listers.cameras = [v4l2 = std::move(listers.cameras), cardInputs = std::move(cardInputs)] {
    std::vector<std::string> names = v4l2 ? v4l2() : std::vector<std::string>();
    const nlohmann::json listing = cardInputs ? cardInputs() : nlohmann::json();
    const auto inputs = listing.is_object() ? listing.find("inputs") : listing.end();
    // A listing that is not an object, is not ok or has no "inputs" array adds nothing. Names are
    // made from the position in the array, not from the entries.
    if (jsonBool(listing, "ok", false) && inputs != listing.end() && inputs->is_array())
      for (size_t i = 0; i < inputs->size(); ++i) names.push_back(platform::deckLinkCaptureName(static_cast<int>(i)));
    return names;
  };
  return listers;
}

void startDeviceScan(AddInputPage& state) {
  // Listers already in the state are kept, so the wrapping happens once and a second scan does not
  // list the card inputs twice.
  if (!state.listers.cameras)
    state.listers = withCardInputs(platform::machineListers("ffmpeg"), [] { return platform::dl::listInputs(); });
  platform::startSourceScan(state.scan, true, true, state.listers);
}

void takeDeviceScan(AddInputPage& state, PageContext& ctx) {
  if (!state.scan) return;
  platform::ScanFound found;
  if (!platform::collectSourceScan(state.scan, found)) return;
  // Both closures hold ctx by reference and are good only for this call. Empty pixels or a missing
  // makeTexture give texture 0, which the release side treats as none.
  const platform::MakeTexture make = [&ctx](const std::vector<uint8_t>& rgba, int32_t w, int32_t h) -> uint64_t {
    return ctx.makeTexture && !rgba.empty() ? ctx.makeTexture(rgba.data(), w, h) : 0;
  };
  const platform::ReleaseTexture release = [&ctx](uint64_t t) {
    if (ctx.releaseTexture && t) ctx.releaseTexture(t);
  };
  platform::fillFoundSources(state.screens, found.screens, make, release);
  platform::fillFoundSources(state.windows, found.windows, make, release);
  state.allMicrophones = found.microphones;
  // The filtered list has to be complete before cameraTiles matches against it; allMicrophones
  // keeps the NDI names as well.
  state.microphones.clear();
  for (const std::string& m : found.microphones) {
    if (!hasNdiWord(m)) state.microphones.push_back(m);
  }
  state.cameras = cameraTiles(found.cameras, state.microphones);
  state.scanTaken = true;
}

void dropDeviceScan(AddInputPage& state, PageContext& ctx) {
  for (auto* list : {&state.screens, &state.windows}) {
    for (FoundSource& t : *list) {
      // Handles go back before the lists are cleared, because the tiles that hold them are gone
      // afterwards.
      if (ctx.releaseTexture) {
        if (t.thumbnail) ctx.releaseTexture(t.thumbnail);
        if (t.icon) ctx.releaseTexture(t.icon);
      }
    }
    list->clear();
  }
  if (state.previews) releasePreviewStills(*state.previews, ctx);
  state.cameras.clear();
  state.microphones.clear();
  state.allMicrophones.clear();
  state.scanTaken = false;
}

// n tiles of 210 need n - 1 gaps of 14, so one gap is added to the width before dividing by tile
// plus gap. At scale 1 a width of 900 gives 914 / 224, so 4 columns taking 882; a narrow page
// still gets 1.
int gridColumns(float width, float scale) {
  return std::max(1, static_cast<int>((width + 14 * scale) / ((210 + 14) * scale)));
}

// Shortens from the end one character at a time, measuring with the ellipsis included. The result
// can still be wider than `width` when the space is too small for even the shortest form.
std::string elideText(const std::string& text, float width, const std::function<float(const std::string&)>& measure) {
  if (measure(text) <= width) return text;
  std::string t = text;
  while (t.size() >= 2 && measure(t + "…") > width) {
    // Whole UTF-8 sequences only: drop continuation bytes with their lead byte.
    size_t cut = t.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
    t.resize(cut);
  }
  return t + "…";
}

}  // namespace tavonel::addinput
