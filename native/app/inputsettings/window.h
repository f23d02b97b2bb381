#pragma once
// The Input Settings window: the page "input-settings" where the operator adjusts one switcher input.
// Its Auto buttons and the key pick post the window's picture request (picture_request.h), served
// from the input's picture a few frames later.
// On the left the list of its sections with "Copy from…" at the foot, on the right the input's picture
// and below it the chosen section with its sub-tabs. Every control writes the input's settings
// document at once and reports "setup" through the page's settings-changed callback; the rest of the
// program turns the settings into engine commands. Which input: AppState pages.inputSettingsId, set by
// the frame loop from "input-settings:N" or a double-click on the input's card.
//
//   registerInputSettingsPage (host, memory)   gives the page its body, remembering in `memory`
//   drawInputSettings (ctx, memory)    one frame of the window
//   sectionList (kind, hasReplayClip)  the sections an input of that kind has, in order
//   shownSections (kind, hasReplay)    those of them this window draws
//   subTabList (section)               a section's sub-tabs
//   sectionBodyHeight (section)        the body height the section asks for, units
//   cropInset / setCropInset           one side of the look's pos.crop as an inset in source pixels
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel::ui {

class PageHost;
struct PageContext;
struct InputSettingsMemory;

struct SectionEntry {
  std::string id, title;
  int icon = 0;
};

void registerInputSettingsPage(PageHost& host, InputSettingsMemory& memory);
void drawInputSettings(PageContext& ctx, InputSettingsMemory& memory);

std::vector<SectionEntry> sectionList(const std::string& kind, bool hasReplayClip);
std::vector<SectionEntry> shownSections(const std::string& kind, bool hasReplayClip);
std::vector<SectionEntry> subTabList(const std::string& section);
float sectionBodyHeight(const std::string& section);

float cropInset(const nlohmann::json& crop, double width, double height, int side);
void setCropInset(nlohmann::json& crop, double width, double height, int side, double inset);

// The chosen sub-tab of a section, as the window keeps it between frames (the open section is the
// memory's currentSection).
std::string chosenSubTab(const InputSettingsMemory& memory, const std::string& section);

}  // namespace tavonel::ui
