#pragma once
// The editors of the playlists page's main area and the clip list they share.
//
//   drawPlaylists      the page: side column with its tabs, automation card, list and New button, and
//                      the editor of the selected record
//   drawBreakEditor    one advert break: name, kind, switch, Run now / End, clips, "When it runs" and
//                      "How it runs"
//   drawSqueezeEditor  one squeezeback: look, how long, when, status; Run now / End and the designer
//   scheduleEditor     the "When it runs" card of both (set times or repeat, days, coming up for breaks)
//   breakPicker        a dropdown that picks a break (or another playlist) by id
//   drawClipList       the rows of a playlist's or a break's clips; the caller changes the array with
//                      its result (the playlists' editor builds on the same list)
#include <functional>
#include <string>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

#include "app/playlists_page/controls.h"
#include "app/playlists_page/page_model.h"

namespace tavonel::ui {
struct PageContext;
}

namespace tavonel::ui::playlists {

void drawPlaylists(PlaylistsPage& page, PageContext& ctx);

struct EditorArea {
  float x = 0, y = 0, w = 0, bottom = 0;
};
// What an editor's area shows while nothing is picked: its icon, title, text and New button.
struct EmptyEditor {
  int icon;
  const char* title;
  const char* text;
  const char* button;
};
// The record of `list` that `selectedId` names, or null while there is none and the area shows `empty`
// instead. Its button adds made()'s record, picks it, tells `added` (when given) and reports the setup.
nlohmann::json* pickedRecord(PageContext& ctx, nlohmann::json& list, std::string& selectedId, EditorArea area,
                             const EmptyEditor& empty, const std::function<nlohmann::json()>& made,
                             const std::function<void(const std::string&)>& added = {});
void drawBreakEditor(PlaylistsPage& page, PageContext& ctx, EditorArea area);
void drawSqueezeEditor(PlaylistsPage& page, PageContext& ctx, EditorArea area);
bool scheduleEditor(PlaylistsPage& page, nlohmann::json& item, float width, bool forBreak, int64_t now);
// The "When it runs" card of a break or squeezeback at `pos`, reporting the setup when it changes;
// gives the card's height.
float whenItRunsCard(PlaylistsPage& page, PageContext& ctx, nlohmann::json& item, ImVec2 pos, float width,
                     bool forBreak, float bottomPadding);
bool breakPicker(const char* id, std::string& value, float width, const std::string& placeholder,
                 const nlohmann::json& breakList, const nlohmann::json* playlists, const std::string& ownPlaylistId);

enum class ClipListMode { Playlist, Break };
struct ClipListResult {
  int select = -1, remove = -1, playNow = -1, moveFrom = -1, moveTo = -1;
  bool changed = false;
};
ClipListResult drawClipList(PlaylistsPage& page, PageContext& ctx, nlohmann::json& items, const std::string& selectedId,
                            ImVec2 corner, ImVec2 size, ClipListMode mode, const std::string& defaultKind,
                            const nlohmann::json* playlist = nullptr);
// The third chip of a playlist row: "Stop", "Pause 0:05", "Until 19:00", "Then <break>", "→ <clip>".
std::string clipChipAfterText(const nlohmann::json& item, const nlohmann::json* playlist, const nlohmann::json* breakList);
// The playlist editor and the clip properties column of the Playlists tab.
void drawPlaylistEditor(PlaylistsPage& page, PageContext& ctx, EditorArea area);
void drawClipProperties(PlaylistsPage& page, PageContext& ctx, float x, float y, float w, float h);
// A move the list reported, done on the array: the element taken out and put in at `to`.
void moveClip(nlohmann::json& items, int from, int to);

}  // namespace tavonel::ui::playlists

namespace tavonel::ui {
// The page's entry and the shortener other pages use.
using playlists::drawPlaylists;
using playlists::ellipsize;
}  // namespace tavonel::ui
