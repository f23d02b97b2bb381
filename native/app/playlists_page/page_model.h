#pragma once
// The playlists page's state and the steps of its frame that change records rather than draw them:
// which tab and records are selected, the tab asked for from outside, the files a picker hands back and
// the records the New buttons make. Every change goes through `changed` (the page's report that the
// session document changed); the page never plays anything itself.
//
//   PlaylistsPage       the page state for the whole run (it survives closing the window)
//   tabFromName         "breaks" 1, "squeezes" 2, anything else 0
//   repairSelection     every selection names an existing record, or is empty
//   takeHandedFiles     the picked files {"for": "playlist:<id>" | "break:<id>", "files"} become clips
//   createOnTab         "Playlist N" / "Advert N" at the first free number, "Squeezeback <count + 1>"
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/playlists_page/controls.h"
#include "app/playlists_page/link_job.h"
#include "app/playlists_page/thumbnails.h"

namespace tavonel {
struct AppState;
}
namespace tavonel::playout {
struct Playout;
}

namespace tavonel::ui {
struct PageContext;
}

namespace tavonel::ui::playlists {

struct PlaylistsPage {
  int tab = 0;  // 0 Playlists, 1 Adverts & Idents, 2 Squeezebacks
  FieldEdits fields;  // the field being typed in and the time picker's wheels
  std::string selectedPlaylistId, selectedClipId, selectedBreakId, selectedSqueezeId;
  int thumbnailBudget = 0;  // pictures the clip thumbnails may still make this frame
  int64_t now = 0;          // whole seconds since 1970, read once a frame
  bool envTabRead = false;
  int dragSource = -1;  // the clip list's dragged row
  std::string pendingAddTime;
  // The playout runtime's record, where the squeezeback requests go (null: they go nowhere).
  playout::Playout* playout = nullptr;
  // Frame context for the editors.
  AppState* app = nullptr;
  nlohmann::json* breakList = nullptr;
  bool endFrame = false;  // a delete ended this frame's drawing

  // The playlist editor's link row (shown, and the typed text) and the one link being read.
  bool linkRowShown = false;
  std::string linkText;
  std::shared_ptr<PlaylistLinkJob> linkJob;
  // The clip properties' edit texts, each with the clip it was filled from.
  std::string trimInText, trimOutText, trimClipId, atText, atClipId, untilText, untilClipId, waitText, waitClipId;
  std::shared_ptr<ClipThumbnails> thumbnails = std::make_shared<ClipThumbnails>();
};

int tabFromName(const std::string& name);
void repairSelection(PlaylistsPage& page, AppState& app);
void takeHandedFiles(PlaylistsPage& page, AppState& app, const std::function<void()>& changed);
// Makes a record on `tab` and selects it; `request` gets "action:plAddInput:<id>" for a new playlist.
void createOnTab(PlaylistsPage& page, AppState& app, int tab, const std::function<void(const std::string&)>& request,
                 const std::function<void()>& changed);

}  // namespace tavonel::ui::playlists
