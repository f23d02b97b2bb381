#pragma once
// What the dock's headless tests draw over: the kit's harness, a real Bible show reading John 3 from a
// small "kjv.json" in a folder of its own, and the dock attached to the show and the settings.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/bible/dock.h"
#include "app/bible/show.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"
#include "sys/tests/temp_folder.h"

namespace tavonel::bibletest {

struct DockShow {
  mwtest::Harness h;
  systest::TempFolder folder;
  AppState app;
  nlohmann::json settings;
  int saves = 0;  // the show's and the dock's, together
  BibleShow show;
  BibleDockState dock;

  // Verse v of the chapter reads text(v); `start` is what the settings hold before the show reads them.
  DockShow(ImVec2 size, const std::function<std::string(int)>& text,
           nlohmann::json start = nlohmann::json::object())
      : h(size), settings(std::move(start)) {
    nlohmann::json verses = nlohmann::json::array();
    for (int v = 1; v <= 30; ++v)
      verses.push_back({{"book", 43}, {"chapter", 3}, {"verse", v}, {"book_name", "John"}, {"text", text(v)}});
    folder.write("kjv.json", nlohmann::json{{"shortname", "KJV"}, {"verses", verses}}.dump());
    app.reloadGraphics();
    show.folders = {folder.path};
    show.attach(&app, &settings, [this] { ++saves; });
    attachBibleDock(dock, &show, &settings, [this] { ++saves; });
  }
};

}  // namespace tavonel::bibletest
