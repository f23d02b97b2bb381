#pragma once
// The system check page ("syscheck"): the steps with their progress, then the readiness score, what
// this PC can do, the suggested fixes and the recommended profile with a size and rate to apply. It
// measures nothing: it draws `AppState::sysCheckView` and answers with "action:sc:..." requests.
//
//   drawSysCheck (state, ctx)    the page, once a frame
//   the choice rules below, for the page and its tests
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "app/pages/page_host.h"

namespace tavonel::syscheck {

// Kept for the whole run, across page closes and new results, until "Run again".
struct PageState {
  int sizeRow = -1, rateRow = -1;  // -1: the recommended row
  double copiedAt = -10;           // interface clock of the last "Copy report"
  int scroll = -1;                 // TAVONEL_SC_SCROLL, read at the first frame (-1: not yet)
};

struct SizeChoice {
  const char* label;
  int32_t width, height;
};
inline constexpr SizeChoice kSizeChoices[] = {
    {"2160p (4K)", 3840, 2160}, {"1440p", 2560, 1440}, {"1080p", 1920, 1080}, {"720p", 1280, 720}};
inline constexpr double kRateChoices[] = {30, 29.97, 25, 60, 59.94, 50};

int recommendedSizeRow(const nlohmann::json& rec);
int recommendedRateRow(const nlohmann::json& rec);
std::string sizeChoiceLabel(int row, const nlohmann::json& rec);
std::string rateChoiceLabel(int row, const nlohmann::json& rec);
bool overCapacity(int sizeRow, int rateRow, const nlohmann::json& rec);
// "action:sc:apply:" and the chosen (clamped) size and rate as compact JSON.
std::string applyRequest(int sizeRow, int rateRow);
uint32_t scoreColour(int score);
// TAVONEL_SC_SCROLL's value counts as on when it begins with "1" and has at most three characters.
bool scrollSwitchOn(const char* value);

void drawSysCheck(PageState& state, ui::PageContext& ctx);

}  // namespace tavonel::syscheck
