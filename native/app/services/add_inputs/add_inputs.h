#pragma once
// Adding inputs from the add-input page, the playlists page, the Layers page and the media-file dialog:
// which session call makes the input, its name, its place in the list, Preview, the log line and the
// notice.
//
//   addInputDoc        "action:addInputDoc:" + {"doc", "position", "label"}: any described input (a
//                      Bible description sets up the Bible show instead)
//   addMedia           "action:addMedia:" + {"path", "loop", "position"}: a media file
//   addFileFromDialog  the "Add Input: media file" dialog of "action:addFile"
//   newLayersInput, layersOnSlot     the Layers page's new input and its GFX slot
//   playlistAsInput    "action:plAddInput:", "action:plPreview:", "action:plTake:" + playlist id
//   pickPlaylistFiles  "action:plAdd:" / "action:plImport:" + playlist id: files or an .m3u list for
//                      the playlists page to collect
//   readM3u            the entries of a playlist file
//   dropOnPlaylist     files dropped on the playlists page's clip list, handed to the page as clips
//   placeInput         moves the input just appended to 1-based position p (1 <= p <= count - 1)
//   AddInputBibleLists what the add-input page's Bible form offers, told by the Bible show
//
// A JSON argument that does not parse counts as an empty object; nothing here throws.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>


namespace tavonel {

namespace host {
class FeatureHost;
struct FrameView;
}  // namespace host

struct AppState;

// The choices of the add-input page's Bible form, filled in by the Bible show where this build has one
// (empty functions: none): its translations as (id, short name + " — " + name) and its Scripture
// templates as (id, name), sorted by name. Asking finds the translation files the first time.
struct AddInputBibleLists {
  using Choices = std::vector<std::pair<std::string, std::string>>;
  std::function<Choices()> translations, templates;
};

bool placeInput(AppState& app, int64_t position);
void addInputDoc(AppState& app, const std::string& jsonText, host::FrameView& view);
void addMedia(AppState& app, const std::string& jsonText);
void addFileFromDialog(AppState& app, host::FeatureHost& host);
void newLayersInput(AppState& app, host::FeatureHost& host);
void layersOnSlot(AppState& app, const std::string& slotText);
// `request` is the whole text, "action:" + verb + ":" + playlist id.
void playlistAsInput(AppState& app, const std::string& request);
void pickPlaylistFiles(AppState& app, const std::string& request, host::FeatureHost& host);
std::vector<std::string> readM3u(const std::string& file);
// Clip entries {path, name, duration} of picked or dropped paths (web addresses keep their last part).
nlohmann::json playlistEntries(const std::vector<std::string>& paths);
// Files dropped at (x, y) inside the playlists page's clip list become that playlist's clips (an .m3u
// list its entries); false when the drop landed elsewhere.
bool dropOnPlaylist(AppState& app, const std::vector<std::string>& paths, int x, int y);

}  // namespace tavonel
