#pragma once
// The card output's settings ("decklink" in the settings document) read for the operator and for the
// player: which card and which video format they name, the option list that starts the playout, the
// errors a restart cannot cure, and the status line the Outputs page shows. Pure functions over JSON;
// nothing here keeps state.
//
//   selectDeckLinkCard (cards, settings)       the card "deviceId" names, else the "device" index, else
//                                              the first; null without a non-empty "devices" array
//   bestDeckLinkMode (card, w, h, num, den)    five passes: exact size and rate progressive, exact size
//                                              and rate, 1080 lines at the rate, 1080 lines, the first
//   deckLinkModeLabel (mode, closest)          "1080p59.94 (1920×1080, 59.94 fps)"
//   fpsText (num, den)                         "25", "29.97", "0" for a zero denominator
//   decklinkPlayoutArgs (settings)             "run" and its options, the frame's change key too
//   isPermanentDeckLinkError (code)            true for the codes a restart cannot cure
//   decklinkOutputStatus (settings, status)    the line and state word the page shows
//   avSyncText (offsetMs)                      "In sync", "Sound 30 ms later", "Picture 30 ms later"
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavonel::platform {

struct DeckLinkStatus {
  std::string text;
  std::string state;  // "", "error" or "playing"
};

// Null when nothing is chosen; otherwise a copy of the card or mode object.
nlohmann::json selectDeckLinkCard(const nlohmann::json& cardList, const nlohmann::json& settings);
nlohmann::json bestDeckLinkMode(const nlohmann::json& card, int64_t width, int64_t height, int64_t fpsNum,
                                int64_t fpsDen);
std::string deckLinkModeLabel(const nlohmann::json& mode, bool closest);
std::string fpsText(int64_t num, int64_t den);
std::vector<std::string> decklinkPlayoutArgs(const nlohmann::json& settings);
bool isPermanentDeckLinkError(const std::string& code);
DeckLinkStatus decklinkOutputStatus(const nlohmann::json& settings, const nlohmann::json& playerStatus);
std::string avSyncText(int64_t offsetMs);

// The member readers of these settings: a value that is not an object reads as missing.
bool jsonBoolOr(const nlohmann::json& value, const char* key, bool fallback);
// A number cut to an integer, or a text read as a leading decimal integer (0 when it has none).
int64_t jsonIntOr(const nlohmann::json& value, const char* key, int64_t fallback);

}  // namespace tavonel::platform
