#pragma once
// What the request tests of the frame share: a new project in a project host over the program's
// input builders, in a private folder with its own log, and a feature host that answers the page
// requests that belong to no feature.
#include <memory>

#include "app/frame/requests.h"
#include "app/host/tests/view_rig.h"
#include "app/platform/capture/media_probe.h"
#include "app/session/app_state.h"
#include "app/session/capture_builders.h"
#include "app/session/project_host/desktop_services.h"
#include "app/session/project_host/host_status.h"
#include "app/session/project_host/project_host.h"
#include "app/session/settings.h"
#include "app/shell/log.h"
#include "app/window/file_drop.h"
#include "sys/clock.h"
#include "sys/tests/temp_folder.h"

namespace frametest {

struct RequestsRig {
  systest::TempFolder tmp;
  tavonel::AppState app;
  tavonel::Settings settings;
  tavonel::AppStateHostStatus status{app};
  sys::FakeClock clock;
  std::unique_ptr<tavonel::ProjectHost> project;
  tavonel::platform::FileDrop drop;
  tvtest::ViewRig rig{app, settings};
  tavonel::RequestsMemory memory;

  // The log opened in the folder, then the project made and the page requests installed; false when
  // the log cannot be opened.
  bool openProject() {
    if (!tavonel::openLog(tmp / "tavonel.log")) return false;
    app.builders = tavonel::captureInputBuilders(tavonel::CaptureContext{});
    app.builders.classifyMediaFile = tavonel::platform::mediaClassOfFile;
    settings.path = tmp / "settings.json";
    project = std::make_unique<tavonel::ProjectHost>(app, status, settings, tavonel::desktopHostServices(nullptr), clock);
    project->newProject();
    rig.host.provide(*project);
    tavonel::installPageRequests(rig.host);
    return true;
  }
};

}  // namespace frametest
