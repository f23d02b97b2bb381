#pragma once
// The "Portrait & captions" page: one window for everything of the 9:16 output. A frame with four tabs
// (shown as Portrait, Live captions, Punch-in, 9:16 templates; stored as captions 0, portrait 1, punch 2,
// gfx 3), the live portrait picture (or a sample) in a phone frame on the left, and the selected tab's
// body on the right. Every control writes its key into the settings document at once and tells the host
// which member changed; nothing is kept between frames.
//
//   drawPortrait (live, ctx)          the page function
//   portraitTab / captionsTab / punchTab / templatesTab   the tab bodies
//   readCaptionSettings (member)      the 17 caption keys, each normalised
//   setCaptionKey (...)               the one writer of a caption key
//   drawCaptionSample (...)           the sample picture of the preview column
//   countdownRemainingMs (cd, now)    the 9:16 countdown's time left
//   tabLamps (settings)               which tabs' features are on, by stored index
//   shared parts: gap, sectionCard, sectionTitle, controlLabel, choiceCombo, noteText, switchRow, levelMeter
//   pure texts: fitWithEllipsis, meterFraction, the status lines
//
// Interface thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/ui/kit/text.h"
#include "app/ui/kit/units.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

// The names the page's files draw with.
using nlohmann::json;
using kit::units::u;

struct PageContext;

// What the page shows that the frame works out before the pages draw.
struct PortraitPageLive {
  bool streamOnAir = false;             // the portrait stream runs
  bool recording = false;               // the portrait recording runs
  std::vector<std::string> destinations;  // names of the destinations that take the portrait picture
  std::string ownFramingInput;          // the Program input's name when it has its own portrait framing
  std::vector<std::pair<std::string, std::string>> soundSources;  // (id, label) for the punch-in
  ImTextureID picture = nullptr;        // the live portrait monitor picture; null: none
  std::string windowStatus;             // the portrait output's status line; empty: none yet
};

using Choices = std::vector<std::pair<std::string, std::string>>;  // (value, label)

// The frame.
void drawPortrait(const PortraitPageLive& live, PageContext& ctx);
// Lamps by stored index: captions, portrait, punch, gfx.
std::array<bool, 4> tabLamps(const nlohmann::json& settings);
std::string footerHint(int storedIndex);

// Shared parts (sizes in units times the kit scale).
// A vertical space of `units` interface units at the cursor.
void gap(float units);
void sectionCard(float width, const char* title, const std::function<void(float innerWidth)>& body);
void sectionTitle(const char* text, ImVec2 pos);
void controlLabel(const char* text);
bool choiceCombo(const char* id, const Choices& choices, std::string& current, float width);
void noteText(const std::string& text, uint32_t rgb, float width);
bool switchRow(const char* id, const char* label, bool* value, const char* tooltip = nullptr);
// A 90 x 6 unit meter at pos over the linear level (-60 dB .. 0 dB); gradient: blend to --warn above 0.7.
void levelMeter(ImVec2 pos, float level, bool gradient);
// A tab's header title beside its switch (primary while on), its two lines centred in the header of
// height headerH at (x, y); where the status line under it goes, and its font.
struct HeaderStatus {
  ImFont* font = nullptr;
  ImVec2 at;
};
HeaderStatus headerTitle(float x, float y, float headerH, bool on, const char* title);

// The kit's jog wheel, its whole row reported to the tours as "jog:" and the id without "##".
bool pageJog(const char* id, const char* label, float& value, float minimum, float maximum, float step,
             float defaultValue, const std::string& valueText, float labelWidth, float valueBoxWidth, float resetWidth);

// Pure helpers.
double meterFraction(double level);
// The kit's end-of-text ellipsis, under the name the tabs call it by.
using kit::fitWithEllipsis;

// The Portrait tab.
void portraitTab(const PortraitPageLive& live, PageContext& ctx, nlohmann::json& settings, float x, float y, float w,
                 float h);
std::string portraitStatusLine(bool enabled, const std::string& size, bool streamOnAir, bool recording);
std::string positionText(double value, const char* negative, const char* positive);
// The value rounded to 2 decimals stored at the path under "portrait", a missing "split" or "pip" made
// whole from the current settings first.
void portraitWheelWrite(nlohmann::json& settings, const std::vector<std::string>& path, double value);
int32_t bitrateStep(double value);

// The Live captions tab.
nlohmann::json readCaptionSettings(const nlohmann::json& member);
void setCaptionKey(PageContext& ctx, nlohmann::json& settings, nlohmann::json& caption, const std::string& key,
                   const nlohmann::json& value);
void captionsTab(PageContext& ctx, nlohmann::json& settings, nlohmann::json& caption, float x, float y, float w, float h);
void drawCaptionSample(ImVec2 min, ImVec2 max, const nlohmann::json& caption);
// The header's status line and its colour (0xRRGGBB).
std::pair<std::string, uint32_t> captionStatusLine(const AppState& app, bool enabled);
// "landscape", "portrait" or "both" from the two keys, and back.
std::string showOnValue(const nlohmann::json& caption);
Choices captionSoundList(const AppState& app);
// The note under "Show on", and whether it is the warning that nothing shows the captions.
std::pair<std::string, bool> showOnNote(const nlohmann::json& caption, bool portraitOutputOn);
uint32_t colourOf(const nlohmann::json& text, uint32_t fallback);

// The Punch-in tab.
void punchTab(const PortraitPageLive& live, PageContext& ctx, nlohmann::json& settings, float x, float y, float w,
              float h);
std::string punchStatusLine(const nlohmann::json& punch, bool underWay, const Choices& sources);
// The chord the shortcuts table binds to an action now ("Ctrl+Shift+J"); empty when none is set.
std::string hotkeyText(const nlohmann::json& bindings, const char* actionId);
// "Also from the hotkey …." naming the chord bound to the punch-in, or saying none is set.
std::string punchHotkeyNote(const nlohmann::json& bindings);

// The 9:16 templates tab.
void templatesTab(PageContext& ctx, nlohmann::json& settings, float x, float y, float w, float h);
double countdownRemainingMs(const nlohmann::json& countdown, double nowMs);
std::string templatesStatusLine(const nlohmann::json& gfx);
std::string countdownText(const nlohmann::json& countdown, double nowMs);

}  // namespace tavonel::ui
