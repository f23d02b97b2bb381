#pragma once
// The settings page's speech engine section ("spList"): one card per speech model the live captions
// can use (the built-in recogniser and the Whisper models), with its state (in use, ready, not
// installed, downloading, failed), its main button (use, or download and use) and Remove. It reads the
// speech status the frame copies into the application state, edits the settings' "speech" object and
// leaves download and removal requests for the frame.
//
//   SpeechCard / speechCards (app, settings, description)   what each card shows, without drawing
//   patchSpeechSettings (ctx, patch)                        the "speech" object patched and announced
//   speechEngineSection (page, ctx, description, width)
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/pages/described.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

struct SpeechCard {
  std::string id, title, sub, icon;
  int mb = 0;
  bool rec = false, all = false;
  bool inUse = false, builtIn = false, installed = false, engineMissing = false, downloading = false, failed = false;
  std::string mainButton;  // empty: none
  bool removeShown = false;
  int percent = -1;  // while downloading: 0..100, -1 while the size is not known
};

std::vector<SpeechCard> speechCards(const AppState& app, const nlohmann::json* settings, const nlohmann::json& description);
void patchSpeechSettings(PageContext& ctx, const nlohmann::json& patch);
void speechEngineSection(HtmlPage& page, PageContext& ctx, const nlohmann::json& description, float width);

}  // namespace tavonel::ui
