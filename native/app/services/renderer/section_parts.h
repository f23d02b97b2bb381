#pragma once
// The renderer section's own parts, which only the section and its tests use: the pages of the phone and
// Call inputs, what the renderer's pages may load, the scripts that drive the web players, and which
// inputs and other graphics the pages show around what they draw.
#include <cstdint>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "app/services/renderer/renderer_bridge.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::renderer {

// The receiver page of a phone input, a page of the renderer's own: "phone-studio.html" with
// {"code","port","token"} percent-encoded after the "#". The renderer hands that link to the page
// itself and opens the page without it, so its browser profile never keeps the token.
std::string phoneStudioPage(const std::string& code, int32_t localPort, const std::string& token);

// The studio page of a Call input: "call-studio.html" with {"server","room","token","quality","id"}
// percent-encoded after the "#"; without a saved room (made on another PC) the page alone, and the
// card's text for that case.
std::string callStudioPage(const SavedRoom& room, const std::string& roomId, const std::string& quality,
                           const std::string& inputId);
inline constexpr const char* kCallMadeElsewhere =
    "This call was created on another PC. Use \"New link\" or add a new Call input.";

// The local files the renderer's pages may load: the absolute paths the show's inputs, playlists,
// breaks, schedule, squeezebacks and graphics name, and of those only media and pictures (by the
// state's media classifier), so a project cannot open any other local file to the pages.
std::set<std::string> rendererAllowedFiles(const AppState& state, const nlohmann::json& settings);

// The scripts that drive a player's page: its length, play (a video that reached its end reports that
// instead of starting again), pause, and a jump (six decimals; plays on when playing).
inline constexpr const char* kPlayerDurationScript =
    "(function(){var v=document.querySelector('video');if(v&&v.duration>0&&isFinite(v.duration))"
    "console.log('tavonel:call '+JSON.stringify({dur:v.duration}));})();";
inline constexpr const char* kPlayerPlayScript =
    "(function(){var v=document.querySelector('video');if(v){if(v.ended)console.log('tavonel:call '+"
    "JSON.stringify({ended:true}));else if(v.paused)v.play();}else{var b=document.querySelector("
    "'.ytp-large-play-button');if(b)b.click();}})();";
inline constexpr const char* kPlayerPauseScript =
    "(function(){var v=document.querySelector('video');if(v&&!v.paused)v.pause();})();";
std::string playerSeekScript(double seconds, bool play);

// The inputs a graphic shows in boxes of its own: picture-in-picture items and virtual sets' boxes, in
// a workspace's items or as the graphic itself.
std::set<std::string> inputsShownBy(const nlohmann::json& graphic);
// How often the pages are sent new pictures of the inputs they show (seconds apart).
inline constexpr double kInputPicturePeriod = 0.125;

// The other graphics the editor view shows around the edited workspace: the graphics on air in slot
// order, never the workspace itself nor an input's overlay. `list` is their "id," texts (what the view
// was told), `graphics` the objects from the session's array, in array order.
struct OtherGraphics {
  std::string list;
  nlohmann::json graphics = nlohmann::json::array();
};
OtherGraphics otherGraphicsOnAir(const AppState& state, const std::string& workspaceId, bool showOther);

}  // namespace tavonel::renderer
