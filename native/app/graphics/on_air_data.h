#pragma once
// What the renderer's on-air pages were last told besides the graphics themselves, kept for the
// editor's own drawing and the cards, so they fill a graphic as Program does: the live data rows of
// data-driven graphics, the newest comments of the live chat and the Bible passage shown.
//
//   setLiveValues (id, values)  the row of a graphic or a template item (by the id of what holds the
//                               binding); null removes it
//   addLiveValues (id, into)    that row's values over a template item's field texts
//   setShownComments (list) / shownComments ()   the newest comments, oldest first (an array)
//   setShownBible (state) / shownBible ()        {ref, version, text, page, pageText}, or null
//
// Main thread only.
#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavonel::graphics {

void setLiveValues(const std::string& id, const nlohmann::json& values);
void addLiveValues(const std::string& id, std::map<std::string, std::string>& into);
void setShownComments(const nlohmann::json& list);
const nlohmann::json& shownComments();
void setShownBible(const nlohmann::json& state);
const nlohmann::json& shownBible();

}  // namespace tavonel::graphics
