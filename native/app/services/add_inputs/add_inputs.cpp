/*
 * Turns text requests and picked or dropped files into session inputs and playlist clips. AppState
 * makes the input, and these functions then settle its name, place, Preview, log line and notice.
 * A new input is appended first and then moved by placeInput, which reapplies the list from the
 * session JSON, so callers keep the input's id across that call and look the input up again.
 * Playlist clips take another path: paths are read or filtered, described by playlistEntries and
 * left in app.pages.playlistPick together with the playlist they are for.
 */
#include "app/services/add_inputs/add_inputs.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/host/host.h"
#include "app/session/app_state.h"
#include "app/session/kinds.h"
#include "app/session/session_doc.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/window/media_probe.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tavonel {

namespace {

json parsedObject(const std::string& text) {
  // With exceptions switched off, a failed parse yields a discarded value, which is not an object
  // either. Valid JSON of another type, such as an array or a number, also ends as {}.
  json j = json::parse(text, nullptr, false);
  return j.is_object() ? j : json::object();
}

int64_t integerOr(const json& object, const char* key, int64_t fallback) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return fallback;
  // Integers are returned as they are. A fraction is cut toward zero below, so 2.7 gives 2, and
  // the range test comes before the cast because casting a double that does not fit is undefined.
  if (!it->is_number_float()) return it->get<int64_t>();
  const double v = it->get<double>();
  // A position far outside any input list (or not a number) places nothing.
  return v >= -1e9 && v <= 1e9 ? static_cast<int64_t>(v) : fallback;
}

std::string fileStem(const std::string& path) {
  return fs::path(path).stem().string();
}

void setPreviewTo(AppState& app, const std::string& inputId) {
  // findInput answers with a negative index for an unknown id, and Preview then stays where it
  // was.
  const int32_t i = app.findInput(inputId);
  if (i >= 0) app.previewIndex = i;
}

// An input description as the log shows it: an SRT pass phrase never reaches the log.
std::string loggedDescription(json description) {
  if (description.contains("srt") && description["srt"].is_object() && description["srt"].contains("passphrase"))
    description["srt"]["passphrase"] = "***";
  // The description came in by value, so the masking above does not reach the caller's copy. The
  // replace handler swaps bytes that are not UTF-8 for a substitute character, where the default
  // would throw.
  return description.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

bool placeInput(AppState& app, int64_t position) {
  const int64_t count = static_cast<int64_t>(app.inputs.size());
  // Place `count` is where the appended input already stands, so it is refused along with 0, which
  // callers pass for "no position given". The input then stays last.
  if (position < 1 || position > count - 1) return false;
  json doc = app.toSessionJson();
  if (!doc.contains("inputs") || !doc["inputs"].is_array() || doc["inputs"].empty()) return false;
  json& list = doc["inputs"];
  json moved = list.back();
  list.erase(list.end() - 1);
  // The last entry has been taken out by now, so the offset counts in the shorter list. With
  // inputs A B C D E and position 2, E goes in at offset 1 and the order becomes A E B C D.
  list.insert(list.begin() + (position - 1), std::move(moved));
  int32_t counter = 1;
  for (json& entry : list) {
    // The counter also advances past entries without a "num", so a number written here equals the
    // entry's 1-based place.
    if (entry.is_object() && entry.contains("num")) entry["num"] = counter;
    ++counter;
  }
  // These values were taken before the move, and the two indices count in the old order, so they
  // must not be applied with the new one.
  for (const char* key : {"programIndex", "previewIndex", "session", "mixer"}) doc.erase(key);
  applySessionInputs(app, doc.dump(-1, ' ', false, json::error_handler_t::replace));
  return true;
}

void addInputDoc(AppState& app, const std::string& jsonText, host::FrameView& view) {
  const json request = parsedObject(jsonText);
  const json doc = request.contains("doc") && request["doc"].is_object() ? request["doc"] : json::object();
  if (kindOf(jsonStr(doc, "kind")).bibleShow) {
    // The Bible show, where this build has one, takes the description and opens its dock.
    if (view.host.handles("bible:setup:")) view.host.dispatch("bible:setup:" + doc.dump(), view);
    if (view.host.handles("bible")) view.host.dispatch("bible", view);
    logInfo("Bible show set up from Add Input: " + doc.dump(-1, ' ', false, json::error_handler_t::replace));
    return;
  }
  // A missing "doc" was turned into an empty object above, so it ends here without an input or a
  // notice.
  if (jsonStr(doc, "kind").empty()) return;
  Input* in = app.addInput(doc);
  if (!in) return;
  // Copied before placeInput, after which `in` may no longer point at this input.
  const std::string id = in->id;
  placeInput(app, integerOr(request, "position", 0));
  setPreviewTo(app, id);
  std::string label = jsonStr(request, "label");
  if (label.empty()) label = jsonStr(doc, "name");
  if (label.empty()) label = "input";
  logInfo("input added: " + loggedDescription(doc));
  postNotice(app.notices, "", 1, "Added " + label, "", 4);
}

void addMedia(AppState& app, const std::string& jsonText) {
  const json request = parsedObject(jsonText);
  const std::string path = jsonStr(request, "path");
  if (path.empty()) return;
  Input* in = app.addMediaFile(path);
  // The second call is a fallback, tried when addMediaFile gives no input.
  if (!in) in = app.addFileInput(path);
  if (!in) return;
  const bool loop = jsonBool(request, "loop", true);
  const std::string stem = fileStem(path);
  // Loop and name are written both to the input and to its settings so that the two agree, and
  // before placeInput, while `in` still points at the new input.
  in->loop = loop;
  in->settings["loop"] = loop;
  in->name = stem;
  in->settings["name"] = stem;
  const std::string id = in->id;
  const int64_t position = integerOr(request, "position", 0);
  const bool placed = placeInput(app, position);
  setPreviewTo(app, id);
  app.pages.pickedMediaPath.clear();
  logInfo("input added: " + path + (placed ? " as input " + std::to_string(position) : std::string()));
  postNotice(app.notices, "", 1, "Added " + stem, "", 4);
}

void addFileFromDialog(AppState& app, host::FeatureHost& host) {
  const auto chosen = host.pickFilesModal("Add Input: media file", platform::mediaFileTypes(), false);
  if (chosen.empty() || chosen.front().empty()) return;
  const std::string& path = chosen.front();
  if (!app.addMediaFile(path)) app.addFileInput(path);
  logInfo("input added: " + path);
  app.previewIndex = static_cast<int32_t>(app.inputs.size()) - 1;
}

void newLayersInput(AppState& app, host::FeatureHost& host) {
  // The header's tab asks for a new design at every click: the one made for the last edit and left
  // empty is opened again instead of piling up empty inputs.
  const int32_t last = app.pages.layersNew ? app.findInput(app.pages.layersEditId) : -1;
  // Reuse needs an input that still exists, is still a Layers composite and has no layers. One
  // layer in it is enough for the next click to make a new input.
  if (last >= 0) {
    const Input& made = app.inputs[static_cast<size_t>(last)];
    const auto layers = made.settings.find("layers");
    if (kindOf(made).composite == Composite::Layers && (layers == made.settings.end() || (layers->is_array() && layers->empty()))) {
      host.openPage("layers");
      return;
    }
  }
  Input* in = app.addLayersInput();
  app.pages.layersEditId = in->id;
  app.pages.layersNew = true;
  logInfo("input added: Layers (" + in->id + ")");
  host.openPage("layers");
}

void layersOnSlot(AppState& app, const std::string& slotText) {
  // atoi gives 0 for text that does not start with a number.
  const int32_t slot = std::atoi(slotText.c_str());
  const int32_t index = app.findInput(app.pages.layersEditId);
  const std::string result = index >= 0 ? app.putInputOnGfxSlot(index, slot) : std::string();
  // An empty answer: the slot was already this composite's and only went on or off air.
  if (!result.empty()) postNotice(app.notices, "", 1, result, "", 4);
}

void playlistAsInput(AppState& app, const std::string& request) {
  const std::string rest = request.substr(std::string("action:").size());
  // The first colon divides the rest: "action:plTake:abc" gives the verb "plTake" and the id
  // "abc", and further colons stay in the id.
  const size_t colon = rest.find(':');
  if (colon == std::string::npos) return;
  const std::string verb = rest.substr(0, colon);
  const std::string playlistId = rest.substr(colon + 1);
  int32_t index = -1;
  for (size_t i = 0; i < app.inputs.size(); ++i)
    if (jsonStr(app.inputs[i].settings, "playlistId") == playlistId) index = static_cast<int32_t>(i);
  // A playlist that already has an input is used again, so repeated requests do not pile up inputs
  // for it.
  if (index < 0) {
    std::string name = "Playlist";
    if (app.setup.is_object() && app.setup.contains("playlists") && app.setup["playlists"].is_array())
      for (const json& p : app.setup["playlists"])
        if (p.is_object() && jsonStr(p, "id") == playlistId) name = jsonStringOr(p, "name", "Playlist");
    app.addPlaylistInput(playlistId, name);
    index = static_cast<int32_t>(app.inputs.size()) - 1;
    logInfo("input added: playlist \"" + name + "\"");
  }
  // plAddInput leaves Preview alone. For plTake, Preview has to be set first, because the swap
  // below then brings this input to Program.
  if (verb == "plPreview" || verb == "plTake") app.previewIndex = index;
  // No take goes out here: the switcher settings send Program once it changed.
  if (verb == "plTake") app.swapProgramPreview();
}

std::vector<std::string> readM3u(const std::string& file) {
  std::vector<std::string> out;
  std::ifstream in(fs::path(file), std::ios::binary);
  // A file that cannot be opened gives the same empty list as one without entries.
  if (!in) return out;
  const fs::path folder = fs::path(file).parent_path();
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // Only the byte-order mark goes: other characters that begin with the same byte (half-width
    // katakana, full-width letters) are part of the name.
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("http://", 0) == 0 || line.rfind("https://", 0) == 0) {
      out.push_back(line);
      continue;
    }
    fs::path p(line);
    // Relative entries count from the list's own folder: "../clips/b.mp4" in a list under
    // /shows/day becomes /shows/clips/b.mp4.
    if (p.is_relative()) p = folder / p;
    out.push_back(p.lexically_normal().string());
  }
  return out;
}

json playlistEntries(const std::vector<std::string>& paths) {
  json files = json::array();
  for (const std::string& text : paths) {
    const bool web = text.rfind("http", 0) == 0;
    // A web entry keeps its extension, so an address ending in /live/clip.mp4 is named "clip.mp4",
    // while a file loses it. An address ending in a slash leaves no name and falls back to the
    // whole text.
    std::string name = web ? text.substr(text.find_last_of('/') + 1) : fileStem(text);
    if (name.empty()) name = text;
    double duration = 0;
    // Web entries are not probed and keep duration 0.
    if (!web) duration = platform::mediaDuration(text);
    files.push_back({{"path", text}, {"name", name}, {"duration", duration}});
  }
  return files;
}

bool dropOnPlaylist(AppState& app, const std::vector<std::string>& paths, int x, int y) {
  // The left and top edges belong to the drop area, the right and bottom edges do not.
  const auto& p = app.pages;
  if (p.dropTarget.empty() || x < p.dropArea[0] || y < p.dropArea[1] || x >= p.dropArea[2] || y >= p.dropArea[3])
    return false;
  std::vector<std::string> entries, refused;
  for (const std::string& path : paths) {
    std::string ext = fs::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::error_code ec;
    // The error_code form reports a missing or unreadable path as false instead of throwing.
    // Folders are refused here too.
    if (!fs::is_regular_file(fs::path(path), ec)) {
      refused.push_back(fs::path(path).filename().string().empty() ? path : fs::path(path).filename().string());
    } else if (ext == ".m3u" || ext == ".m3u8") {
      for (std::string& e : readM3u(path)) entries.push_back(std::move(e));
    } else {
      entries.push_back(path);
    }
  }
  if (!refused.empty()) {
    std::string names;
    for (const std::string& n : refused) names += (names.empty() ? "" : ", ") + n;
    postNotice(app.notices, "", 2, "Not a supported video, audio file or photo", names, 6);
  }
  if (!entries.empty()) app.pages.playlistPick = {{"for", p.dropTarget}, {"files", playlistEntries(entries)}};
  // The drop landed on the list, so it counts as handled even when its files were refused.
  return true;
}

void pickPlaylistFiles(AppState& app, const std::string& request, host::FeatureHost& host) {
  const bool import = request.rfind("action:plImport:", 0) == 0;
  // The numbers are the lengths of "action:plImport:" (16) and "action:plAdd:" (13), so what
  // remains is the playlist id.
  const std::string playlistId = request.substr(import ? 16 : 13);
  std::vector<std::string> entries;
  if (import) {
    const auto chosen = host.pickFilesModal("Import a playlist file", {{"Playlists (M3U)", "*.m3u;*.m3u8"}}, false);
    if (!chosen.empty() && !chosen.front().empty()) entries = readM3u(chosen.front());
  } else {
    entries = host.pickFilesModal("Add videos",
                             {{"Videos", "*.mp4;*.mov;*.mkv;*.webm;*.ts;*.m4v;*.avi;*.mxf;*.mpg;*.mpeg;*.wmv"},
                              {"All files", "*.*"}},
                             true);
  }
  // A cancelled dialog or an empty list leaves an earlier playlistPick as it was.
  if (entries.empty()) return;
  json files = playlistEntries(entries);
  app.pages.playlistPick = {{"for", playlistId}, {"files", std::move(files)}};
}

}  // namespace tavonel
