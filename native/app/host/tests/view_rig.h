#pragma once
// A feature host and a frame view over real, idle program objects (no window, no engine process), with
// the log in a private folder, for tests of features and of the requests they serve.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app/services/engine_pictures/engine_pictures.h"
#include "app/services/take_path/take_path.h"
#include "app/host/host.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/settings.h"
#include "sys/tests/temp_folder.h"
#include "app/shell/log.h"
#include "app/window/image.h"
#include "app/window/main_window.h"
#include "sys/clock.h"

namespace tvtest {

struct ViewRig {
  systest::TempFolder tmp;
  tavonel::AppState ownApp;
  tavonel::Settings ownSettings;
  tavonel::AppState& app;
  tavonel::Settings& settings;
  tavonel::EngineClient engine;
  tavonel::MainWindow window;
  sys::FakeClock clock;
  tavonel::FrameSetup setup;
  tavonel::ImageTexture wordmark, wordmarkLight, mainLogo;
  tavonel::BrandingTextures branding{wordmark, wordmarkLight, mainLogo};
  tavonel::EnginePictures pictures;
  std::vector<tavonel::SourceEvent> sourceEvents;
  tavonel::SwitcherMemory switcher;
  std::string noticeAction;
  std::vector<nlohmann::json> outputEvents;
  tavonel::host::FeatureHost host{setup, {app, settings, engine, window, clock}};
  double t = 1;

  // A test that keeps its own log and application state hands them in; `log` then reads nothing.
  ViewRig() : app(ownApp), settings(ownSettings) {
    tavonel::openLog(tmp / "tavonel.log");
    ownLog = true;
    settings.path = tmp / "settings.json";
  }
  ViewRig(tavonel::AppState& a, tavonel::Settings& s) : app(a), settings(s) {}
  ~ViewRig() {
    if (ownLog) tavonel::closeLog();
  }
  // The ids of the open pages, and every page closed again.
  std::vector<std::string> takeOpenPages() {
    std::vector<std::string> ids;
    for (const auto& p : host.pages().openPages()) ids.push_back(p.id);
    for (const std::string& id : ids) host.closePage(id);
    return ids;
  }
  bool ownLog = false;
  tavonel::host::FrameView view() {
    tavonel::host::FrameView v{host,     app,          settings,  engine,       clock,        window,
                               setup,    branding,     pictures,  sourceEvents, switcher,     noticeAction,
                               outputEvents};
    v.t = t;
    return v;
  }
  std::string log() { return systest::readFile(tmp / "tavonel.log"); }
};

}  // namespace tvtest
