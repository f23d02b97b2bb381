/*
 * Joins the Outputs page to the host: install registers the window, the actions, the page's
 * callbacks and body, and a step of the frame. The actions write a pending step into the app
 * state, and serveDataRowStep takes it from there in the edge-request phase, moves the rows in the
 * setup and posts a notice.
 */
#include "app/outputs_page/feature.h"
#include "app/outputs_page/actions.h"

#include <SDL.h>

#include "app/host/host.h"
#include "app/outputs_page/displays.h"
#include "app/outputs_page/page.h"
#include "app/pages/page_host.h"
#include "app/pages/registry.h"
#include "app/platform/ndi/ndi_runtime.h"
#include "app/services/gfxdata/rows.h"
#include "app/session/app_state.h"
#include "app/shell/notice.h"
#include "app/window/main_window.h"

namespace tavonel::outputs_page {

namespace {

void serveDataRowStep(host::FrameView& f) {
  const int step = f.app.dataRowStep;
  if (step == 0) return;
  // Cleared before the checks below, so one press moves the rows once and a press without a
  // graphics list is dropped instead of waiting for one.
  f.app.dataRowStep = 0;
  nlohmann::json& setup = f.app.setup;
  if (!setup.is_object() || !setup.contains("graphics") || !setup["graphics"].is_array()) return;
  const gfxdata::Rows& rows = f.host.service<gfxdata::Rows>();
  const AppState& app = f.app;
  const DataRowResult r = stepDataRows(
      setup["graphics"], [&app](const std::string& id) { return app.isGraphicOnAir(id); },
      [&rows](const std::string& id) { return rows.of(id); }, step);
  // No row was written in this case, so the project is not marked as changed.
  if (!r.anyCandidate) {
    postNotice(f.app.notices, "data-rows", 2,
               "No graphic has a data source. Add one in the graphic\xe2\x80\x99s Data source section.", "", 5);
    return;
  }
  postNotice(f.app.notices, "data-rows", 0, r.text, "", 3);
  f.app.projectDirty = true;  // the rows are the show's, saved with it
  if (f.host.pages().settingsChanged) f.host.pages().settingsChanged("setup");
}

}  // namespace

void install(host::FeatureHost& host) {
  host.pages().add(ui::pageWindow(host.pages(), "outputs",
                                  {.resizable = false, .maximizable = false, .minWidth = 760, .minHeight = 520}));
  OutputsPage& page = host.keep<OutputsPage>();
  addActions(host.actions());
  MainWindow& window = host.objects().window;
  // The SDL handle is fetched at each call, and the same one serves both lists, so they agree on
  // the display that holds the switcher.
  page.listDisplays = [&window](std::vector<DisplayChoice>& choices, std::vector<platform::DisplayInfo>& displays) {
    SDL_Window* w = static_cast<SDL_Window*>(window.sdlWindow());
    choices = describeDisplays(w);
    displays = listDisplays(w);
  };
  // Readiness is whether a sender can be made here, not which variables happen to be set.
  page.ndiReady = [] { return platform::ndiSendAvailable(nullptr); };
  host.pages().body("outputs", [&page](ui::PageContext& c) { drawOutputs(page, c); }, {"screens", "ndi", "sdi", "vcam"});
  host.step(host::Phase::EdgeRequests, serveDataRowStep);
}

}  // namespace tavonel::outputs_page
