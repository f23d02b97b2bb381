#pragma once
// The plug-in slot popup of a mixer channel or a bus: the owner's chain of audio plug-ins in processing
// order, with Edit (the plug-in's own editor), On/Off (bypass) and remove per slot, and a dropdown that
// adds one of the plug-ins the engine's scan found. It edits only the owner's "plugins" array and leaves
// requests in the application state (scan wanted, editor requests); the frame loop talks to the engine.
//
//   pluginSlotPopup (app, popupId, owner, ownerId, title, isBus)   true when the chain changed this frame;
//                                   the caller opens popupId and calls this every frame
//   hasActivePlugins (owner)        a slot that is not bypassed: what lights a PLG button
//   pluginSlotKey (ownerId, ms)     ownerId + "-" + the time in base 36
//   slotButton (id, text, active, icon)   the popup's 22-unit buttons
// Sizes are units times the kit's scale. Interface thread only.
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavonel {
struct AppState;
namespace ui {

bool pluginSlotPopup(AppState& app, const char* popupId, nlohmann::json& owner, const std::string& ownerId,
                     const std::string& title, bool isBus);
bool hasActivePlugins(const nlohmann::json& owner);
std::string pluginSlotKey(const std::string& ownerId, int64_t msSinceEpoch);
bool slotButton(const char* id, const char* text, bool active, int icon);

}  // namespace ui
}  // namespace tavonel
