/*
 * Registers the portrait page with the host and feeds it live values. The host keeps one
 * PortraitPageLive; a step ahead of the pages refills it, and the page body then draws from the
 * same object. The refill comes first within that step, and the platform dialogs are then given
 * the object and asked for their status line.
 */
#include "app/portrait/page/feature.h"

#include "app/services/engine_pictures/engine_pictures.h"
#include "app/host/host.h"
#include "app/pages/page_host.h"
#include "app/pages/registry.h"
#include "app/portrait/page/page.h"
#include "app/models/portrait/picture.h"
#include "app/services/recording/recording.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/settings.h"
#include "app/shell/json_read.h"
#include "app/services/splash/splash.h"
#include "app/services/streaming/streaming.h"

namespace tavonel::portrait_page {

using nlohmann::json;

namespace {

// Rebuilds the values from the running services, the settings document and the app state. A
// service the host cannot find counts as not running.
void refreshLive(ui::PortraitPageLive& live, host::FrameView& f) {
  const recording::RecordingRuntime* rec = f.host.find<recording::RecordingRuntime>();
  const streaming::GoLive* golive = f.host.find<streaming::GoLive>();
  live.recording = rec && rec->portraitStatus().isActive();
  live.streamOnAir = golive && golive->portraitRunning();

  const json& settings = f.settings.document;
  // The object outlives the frame, so the lists are emptied first; otherwise the names would pile
  // up frame after frame.
  live.destinations.clear();
  if (settings.is_object()) {
    const auto d = settings.find("destinations");
    if (d != settings.end() && d->is_array())
      for (const json& dest : *d)
        if (dest.is_object() && portrait::isPortraitDestination(dest)) live.destinations.push_back(streaming::destinationName(dest));
  }

  const AppState& app = f.app;
  live.ownFramingInput.clear();
  // The sign is tested before the cast, because a negative index would turn into a huge size_t.
  if (app.programIndex >= 0 && size_t(app.programIndex) < app.inputs.size()) {
    const Input& p = app.inputs[size_t(app.programIndex)];
    const json& own = portrait::memberOrNull(p.settings, "portrait");
    // Any value other than a literal false counts as on, even the number 0.
    if (own.is_object() && portrait::memberOrNull(own, "enabled") != json(false)) live.ownFramingInput = p.name;
  }

  live.soundSources = {{"master", "Master"}};
  for (const char* letter : {"A", "B", "C", "D"})
    live.soundSources.emplace_back(std::string("bus:") + letter, std::string("Bus ") + letter);
  // Labels count from one by position in the input list, and an input without an id is skipped but
  // keeps its number: if the second has none, the list goes from "1. " to "3. ".
  for (size_t i = 0; i < app.inputs.size(); ++i)
    if (!app.inputs[i].id.empty())
      live.soundSources.emplace_back(app.inputs[i].id, std::to_string(i + 1) + ". " + app.inputs[i].name);

  // The live picture only while the portrait output is in use; a stale one would pass for live.
  const bool inUse = jsonBool(portrait::memberOrNull(settings, "portrait"), "enabled", false) || live.recording ||
                     live.streamOnAir;
  const EnginePicture pic = f.pictures.picture("@portrait");
  live.picture = inUse && f.engine.isReady() && !pic.empty() ? pic.id() : nullptr;
}

// The page is the portrait window: while it is open the portrait output writes its status line there.
void followWindow(ui::PortraitPageLive& live, platform::NativeDialogs* dialogs, host::FrameView& f) {
  if (!dialogs) return;
  // A null pointer tells the dialogs that the page is closed.
  dialogs->showPortraitWindow(f.host.isPageOpen("portrait") ? &live : nullptr);
  live.windowStatus = dialogs->portraitStatus();
}

}  // namespace

void install(host::FeatureHost& host) {
  host.pages().add(ui::pageWindow(host.pages(), "portrait", {.minWidth = 600, .minHeight = 540}));
  // Both lambdas below capture this reference, so the object must live as long as they can be
  // called.
  ui::PortraitPageLive& live = host.keep<ui::PortraitPageLive>();
  platform::NativeDialogs* dialogs = host.objects().dialogs;
  host.step(host::Phase::BeforePages, [&live, dialogs](host::FrameView& f) {
    refreshLive(live, f);
    followWindow(live, dialogs, f);
  });
  // The names stand in stored tab order, the same as kTabNames in the page's frame, so index 1
  // means "portrait" in both.
  host.pages().body("portrait", [&live](ui::PageContext& ctx) { ui::drawPortrait(live, ctx); }, {"captions", "portrait", "punch", "gfx"});
  // The settings' portrait card and its dialog button open the page on its portrait tab.
  for (const char* key : {"settings:portrait", "settings:portrait-dialog"})
    host.request(key, [](const std::string&, host::FrameView& v) { v.host.openPage("portrait:portrait"); });
}

}  // namespace tavonel::portrait_page
