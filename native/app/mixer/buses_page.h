#pragma once
// The "buses" page: four extra mixes, A to D. The operator routes each output (stream and record, NDI,
// DeckLink) to the master or a bus, sends channels to buses (post-fader; they keep feeding the master)
// and sets each bus's fader and mute. Only the session document's "mixer" object is edited; the frame
// loop hands it to the mixer. Drawing alone changes nothing: the four buses, the default routes and
// the inputs' channel entries reach the document with the operator's first change.
//
//   drawAudioBuses (context)           the page; settingsChanged("setup") after a frame that changed it
//   toggleSend (channel, letter)       drops every copy of the letter from "buses", appends it when it was off
//   busSubLabel (routes, id)           "→ Stream and record, NDI" or "Not routed"
// Interface thread only.
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavonel::ui {
struct PageContext;

void drawAudioBuses(PageContext& ctx);
void toggleSend(nlohmann::json& channel, const std::string& letter);
std::string busSubLabel(const nlohmann::json& routes, const std::string& id);

}  // namespace tavonel::ui
