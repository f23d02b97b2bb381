#pragma once
// What the renderer's on-air pages were last told besides the graphics themselves, kept for the
// editor's own drawing and the cards, so they fill a graphic as Program does: the live data rows of
// data-driven graphics, the newest comments of the live chat and the Bible passage shown. The program
// has one (host.service<graphics::OnAirData>()): the features that tell the pages write it, the painters
// read it.
//
//   setLiveValues (data, id, values)  the row of a graphic or a template item (by the id of what holds
//                                     the binding); null removes it
//   addLiveValues (data, id, into)    that row's values over a template item's field texts
//   setShownComments (data, list) / shownComments (data)   the newest comments, oldest first (an array)
//   setShownBible (data, state) / shownBible (data)        {ref, version, text, page, pageText}, or null
//
// Main thread only.
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace tavonel::graphics {

struct OnAirData {
  std::map<std::string, nlohmann::json> rows;
  nlohmann::json comments = nlohmann::json::array();
  nlohmann::json bible;
};

void setLiveValues(OnAirData& data, const std::string& id, const nlohmann::json& values);
void addLiveValues(const OnAirData& data, const std::string& id, std::map<std::string, std::string>& into);
void setShownComments(OnAirData& data, const nlohmann::json& list);
const nlohmann::json& shownComments(const OnAirData& data);
void setShownBible(OnAirData& data, const nlohmann::json& state);
const nlohmann::json& shownBible(const OnAirData& data);

}  // namespace tavonel::graphics
