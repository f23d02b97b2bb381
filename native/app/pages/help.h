#pragma once
// In-app help shared by the tours and the manual requests.
//
//   parseHelpMarkup (text)           the small help markup (<b>/<strong>, <kbd>, six entities) as styled runs
//   drawHelpRuns (dl, runs, at, W, draw)   word-wrapped layout of the runs; the height in pixels. Without
//                                    `draw` it only measures, and measuring gives the height drawing gives
//   manualTopic (pageId)             the owner's-manual topic of a window ("mixer" -> "mixer-window" ...)
//   guideAnchor (topic)              "#" + the manual's anchor for the topic, "" when it has none
#include <string>
#include <string_view>
#include <vector>

struct ImDrawList;
struct ImVec2;

namespace tavonel::ui {

struct HelpRun {
  std::string text;
  bool bold = false;
  bool kbd = false;
  bool operator==(const HelpRun&) const = default;
};

std::vector<HelpRun> parseHelpMarkup(std::string_view text);
float drawHelpRuns(ImDrawList* dl, const std::vector<HelpRun>& runs, const ImVec2& origin, float wrapWidth, bool draw);
std::string manualTopic(std::string_view pageId);
std::string guideAnchor(std::string_view topic);

}  // namespace tavonel::ui
