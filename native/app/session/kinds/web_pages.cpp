// Web pages the renderer shows as inputs, heard through the page's own sound.
#include <nlohmann/json.hpp>

#include "app/session/input.h"
#include "app/session/kinds/families.h"
#include "app/shell/json_read.h"

namespace tavonel::kinds {
namespace {

using nlohmann::json;

void readWeb(Input& in, const json& s, const InputBuilders&) {
  in.hasSource = in.playing = in.hasAudio = !jsonStr(s, "url").empty();
}

// A video page gets the player's own controls besides the page's.
void webButtons(const Input& in, std::vector<CardButton>& b) {
  if (!jsonStr(in.settings, "youtube").empty()) {
    b.push_back({"##webplay", in.playing ? 11 : 10, "webplay", "Play / pause"});
    b.push_back({"##webrestart", 76, "webrestart", "Play from the start"});
  }
  b.push_back({"##webshow", 36, "webshow", "Show the page to click, scroll or sign in (closing it keeps the input running)"});
  b.push_back({"##webreload", 37, "webreload", "Reload the page"});
}

}  // namespace

void addWebPages(std::vector<KindRow>& rows) {
  rows.push_back({.kinds = {"web"}, .addTabs = {"web"},
                  .read = readWeb,
                  .ownSource = false,
                  .webPage = true,
                  .card = {.buttons = webButtons},
                  .sections = {.iso = true, .replay = true}});
}

}  // namespace tavonel::kinds
