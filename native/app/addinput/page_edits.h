#pragma once
// Small pieces the add-input and settings sections share: edits of a shown page description (the Zoom
// blocks are shown, hidden and reworded in place; the next frame draws the change), a vertical list
// of radio rows with a letter-spaced caption, a text field bound to a member of a settings object, and
// the update of the speech settings.
//
//   findBlockById (node, id)        first object, depth first, whose "id" is that text; null when none
//   clearZoomSoonMarks (node)       drops "soon" from every object whose "tab" is "zoom"
//   setGuestLinkHint (node)         rewrites every run "t" that mentions "Show meeting"
//   zoomTick (...)                  every 2 s: the Zoom blocks, the Add button and the note follow the
//                                   Zoom account's state
//   RadioColumn                     radioRow / spacedCapsLabel at a running position
//   settingTextField (...)          label and field writing one text member, "youtube" signalled
//   updateSpeechSettings (...)      "speech" made an object with its defaults, members set, "speech" signalled
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/pages/page_host.h"
#include "app/services/zoom/zoom.h"

struct ImFont;

namespace tavonel::addinput {

nlohmann::json* findBlockById(nlohmann::json& node, const std::string& id);
void clearZoomSoonMarks(nlohmann::json& node);
void setGuestLinkHint(nlohmann::json& node);

using ZoomShown = zoom::ZoomShown;
struct ZoomPoll {
  double polledAt = -100;  // interface seconds of the last poll
};
// Applies the Zoom state to the description at most every 2 s of `now`; returns whether it did.
// `status` is asked once per run (empty: Zoom is not part of this program); `ready` becomes connected
// and configured, `note` the notes shown under the card.
bool zoomTick(nlohmann::json& description, ZoomPoll& poll, double now, const std::function<ZoomShown()>& status,
              bool* ready, std::string* note);

struct RadioColumn {
  float x = 0, y = 0;
  ImFont* font = nullptr;
  bool radioRow(const char* id, bool selected, const std::string& label);
  void spacedCapsLabel(const std::string& text);
};

void settingTextField(nlohmann::json* object, ui::PageContext& ctx, const std::string& label, const std::string& member,
                      float width, const std::string& hint, bool* shown);
void updateSpeechSettings(nlohmann::json& settings, ui::PageContext& ctx, const nlohmann::json& members);

}  // namespace tavonel::addinput
