#include "app/outputs/feature.h"

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/host/host.h"
#include "app/outputs/bar_requests.h"
#include "app/outputs/output_renders.h"
#include "app/outputs/screen_outputs.h"
#include "app/outputs/screen_windows.h"
#include "app/outputs/screen_windows_step.h"
#include "app/outputs/vcam_output.h"
#include "app/services/destinations/destinations.h"
#include "app/services/output_readback/output_readback.h"
#include "app/session/app_state.h"
#include "app/session/settings.h"
#include "app/shell/helpers.h"
#include "app/shell/log.h"
#include "app/window/main_window.h"
#include "app/window/window_presence.h"

namespace tavonel::outputs {

namespace {

// The read-back cache's GL objects live in the main window's context; another window's may have been
// left current.
void useMainContext(host::FrameView& f) {
  if (f.window.sdlWindow() && f.window.glContext()) platform::makeCurrent(f.window.sdlWindow(), f.window.glContext());
}

std::string envText(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

struct Outputs {
  ScreenOutputsMemory screens;           // screen outputs and the engine windows they have open
  ui::ScreenOutputWindows windows;       // the ones the program draws in windows of its own
  VcamOutput vcam;                       // Program at camera size while an application shows it
  bool vcamTest = false;
};

}  // namespace

void install(host::FeatureHost& host) {
  Outputs& o = host.keep<Outputs>();
  // The network outputs of other sources than Program render through the same cache and requests.
  Readbacks& rb = host.service<Readbacks>();
  o.vcam.device = envText("TAVONEL_VCAM_DEVICE");
  o.vcamTest = envFlag("TAVONEL_VCAM_TEST");
  MainWindow& window = host.objects().window;
  window.setEventRoute([&o](const void* e, bool feedMouse) { return o.windows.routeEvent(e, feedMouse); });

  host.step(host::Phase::Outputs, [&o, &rb](host::FrameView& f) {
    runScreenOutputsStep(o.screens, f);
    useMainContext(f);  // for this phase's reads of the cache, the network outputs' too
    const VideoFormat& fmt = f.format();
    VcamFrame vf{f.settings.document, !f.setup.testCopy || o.vcamTest, fmt.width, fmt.height, fmt.fpsNum,
                 fmt.fpsDen, rb.cache, rb.requests, f.t, f.app.vcamState, f.app.vcamRegistered};
    runVirtualCamera(o.vcam, vf);
  });
  host.step(host::Phase::BeforePages, [&o](host::FrameView& f) { drawScreenOutputWindows(f, o.screens, o.windows); });
  host.step(host::Phase::Readback, [&o, &rb](host::FrameView& f) {
    presentScreenOutputWindows(f, o.windows);
    useMainContext(f);
    serveOutputRenders(f, rb);
  });
  // The panel's and the strip's asks are served before the edges are rebuilt, so a new output shows in
  // the same frame.
  host.handle<AddScreenOutput>(host::Phase::EdgeRequests, [&o](const AddScreenOutput&, host::FrameView& f) {
    addScreenOutput(f.settings.document, o.screens.displays);
    if (!f.settings.save()) logWarn("settings not saved: " + f.settings.lastError);
  });
  host.handle<OpenRecordingsFolder>(host::Phase::EdgeRequests, [](const OpenRecordingsFolder&, host::FrameView& f) {
    openRecordingsFolder(f.app, f.settings);
  });
  host.step(host::Phase::EdgeRequests,
            [&o](host::FrameView& f) { serveBarRequests(f.app, f.settings, o.screens.displays); });
  host.on(host::Lifecycle::EngineStarting, [&o](host::FrameView&) { o.screens.openDisplays.clear(); });
  host.on(host::Lifecycle::Closing, [&o, &rb, &window](host::FrameView& f) {
    stopVirtualCamera(o.vcam, rb.cache);
    window.setEventRoute(nullptr);
    o.windows.closeAll();
    useMainContext(f);
    rb.cache.clear();
    rb.requests.clear();
  });
  // The painted pictures went with the device; they are painted again on the new one.
  host.on(host::Lifecycle::DeviceLost, [&rb](host::FrameView&) {
    rb.cache.clear();
    rb.requests.clear();
  });
  host.on(host::Lifecycle::Teardown, [&o, &rb, &window](host::FrameView& f) {
    window.setEventRoute(nullptr);
    o.windows.closeAll();
    useMainContext(f);
    rb.cache.clear();
    rb.requests.clear();
  });
}

}  // namespace tavonel::outputs
