/*
 * Gathers what the switcher view needs for one frame into a SwitcherFrame and passes it to
 * drawSwitcher, and carries the view's settings between the settings document and AppState. The
 * frame holds pointers and callbacks that refer to f and to the caller's objects, so it must not
 * outlive the call to drawMainView. Values read from the document are checked for their type
 * first, and a bad one leaves the default or present value. Writing back happens only after
 * something has set viewSettingsDirty.
 */
#include "app/mainwindow/main_view.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/host/host.h"
#include "app/models/graphics/on_air_data.h"
#include "app/services/layer_pictures/layer_pictures.h"
#include "app/services/docks/docks.h"
#include "app/services/engine_pictures/engine_pictures.h"
#include "app/services/gfxpages/gfxpages.h"
#include "app/services/picture_texture/picture_texture.h"
#include "app/services/renderer/renderer.h"
#include "app/services/scopes/scopes.h"
#include "app/mainwindow/switcher_view.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/settings.h"
#include "app/shell/log.h"
#include "app/shell/usage.h"
#include "app/ui/kit/theme.h"
#include "app/window/image.h"
#include "sys/clock.h"

namespace tavonel {

// The first case that applies wins: an absent engine, then a ready one, then a pending restart,
// and last the client's own status. A ready engine whose adapter is "X" gives "running on X", and
// one with an empty adapter gives just "running".
std::string engineStatusText(const host::FrameView& f) {
  if (!f.setup.enginePresent) return "not found in " + f.setup.engineFolder;
  EngineClient& e = f.engine;
  if (e.isReady()) return e.adapter().empty() ? "running" : "running on " + e.adapter();
  if (f.engineRestartPending) return "restarting (" + e.status() + ")";
  return e.status();
}

void drawMainView(host::FrameView& f, ui::SwitcherMemory& memory, const mixer_strips::MixerViews& mixer,
                  const scopes::ScopeTextures& scopes) {
  ui::SwitcherFrame view;
  // The engine client goes to the view only while its process runs; without it every monitor shows
  // its placeholder.
  view.engine = f.engine.processId() != 0 ? &f.engine : nullptr;
  // Program and Preview as the frame took them from the engine this frame (monitor ring, or the
  // previews cells before it exists); a feature may add the graphic on Preview.
  if (view.engine) {
    // An empty picture is not passed on, so the view's member keeps its default and no id is taken
    // from it.
    const EnginePicture program = f.pictures.picture("@program"), preview = f.pictures.picture("@preview");
    if (!program.empty()) view.pictures.program = program.id();
    if (!preview.empty()) view.pictures.preview = preview.id();
    const EnginePicture portrait = f.pictures.picture("@portrait");
    if (!portrait.empty()) view.pictures.portrait = portrait.id();
  }
  // The light wordmark needs both the light theme and a loaded texture; otherwise the ordinary one
  // is used. If that has no texture either, the logo fields stay unset.
  const ImageTexture& mark = ui::kit::lightTheme() && f.branding.wordmarkLight.texture ? f.branding.wordmarkLight
                                                                                       : f.branding.wordmark;
  if (mark.texture && mark.height > 0) {
    view.logo = mark.id();
    view.logoWidth = mark.width;
    view.logoHeight = mark.height;
  }
  view.engineStatus = engineStatusText(f);
  view.docks = &f.host.extensions<docks::SideDock>();
  {
    // Sampled once a second at most; the first figures come a second after the first call.
    const uint64_t ms = static_cast<uint64_t>(f.t * 1000.0) + 1;
    // The added 1 keeps the time above 0 on the very first frame: t = 0 gives 1 and t = 2.5 s
    // gives 2501. The process id may be 0 here, while no engine runs.
    platform::sampleCpuUsage(platform::cpuUsage(), f.engine.processId(), ms);
    platform::sampleGpuMemory(platform::gpuMemoryUsage(), f.engine.processId(), ms);
    // The status bar reads the engine client even while no engine runs, to say why.
    view.status.engine = f.setup.enginePresent ? &f.engine : nullptr;
    // Empty means nothing to report: the engine is ready and responding. Readiness is tested
    // first, so "not responding" is said only of an engine that had become ready.
    view.status.engineStatus = !f.engine.isReady()     ? view.engineStatus
                               : f.engineNotResponding ? "not responding"
                                                       : std::string();
    view.status.nowMs = sys::realClock().nowMs();
    view.status.cpu = &platform::cpuUsage();
    view.status.gpu = &platform::gpuMemoryUsage();
  }
  {
    // The CC tag is lit while live captions are switched on, whatever switched them.
    const nlohmann::json& doc = f.settings.document;
    // Each level is checked before it is read, because get<bool>() throws on a value that is not a
    // boolean. Anything missing or malformed leaves the tag unlit.
    const auto captions = doc.is_object() ? doc.find("captions") : doc.end();
    if (doc.is_object() && captions != doc.end() && captions->is_object()) {
      const auto on = captions->find("enabled");
      view.tags.captionsOn = on != captions->end() && on->is_boolean() && on->get<bool>();
    }
  }
  // Captures f by reference, so it may be called only while this frame is being drawn.
  view.runAction = [&f](const std::string& id, const host::ActionCall& call) {
    return f.host.actions().run(id, call, f);
  };
  view.clock = f.t;
  view.tags.highlightsActive = f.app.highlightsAvailable;
  view.tags.highlightMarks = f.app.highlightCount;
  EnginePictures& pictures = f.pictures;
  const ui::LayerPictures& layerPictures = f.host.service<ui::LayerPictures>();
  view.layerPictures = &layerPictures;
  // May be null, which the callback below tests; the services taken as references are used without
  // a test.
  const renderer::Renderer* renderer = f.host.find<renderer::Renderer>();
  renderer::RendererPictures& drawn = f.host.service<renderer::RendererPictures>();
  const double now = f.t;
  // Pictures already at hand come first, and the renderer is asked only when they give no texture.
  // The time is copied once, so every card drawn in this frame asks with the same moment.
  view.sourcePicture = [&pictures, &layerPictures, renderer, &drawn, now](const std::string& key) {
    monitor_pictures::SourcePicture out = framePicture(layerPictures, pictures, key);
    if (out.texture || !renderer) return out;
    return renderer::sourcePicture(drawn, *renderer, key, now, renderer::kCardPictureEvery);
  };
  view.makeTexture = f.host.pages().makeTexture;
  view.releaseTexture = f.host.pages().releaseTexture;
  if (gfxpages::PagesShare* share = f.host.find<gfxpages::PagesShare>()) view.thumbnails = &share->thumbnails;
  view.onAir = f.host.find<graphics::OnAirData>();
  view.mixer = &mixer;
  view.scopes = scopes;
  ui::drawSwitcher(f.app, view, memory);
}

// A missing key or one of the wrong type leaves the width and the fold as they are in app.
void loadViewSettings(const nlohmann::json& d, AppState& app) {
  if (!d.is_object()) return;
  const auto width = d.find("baySideWidth");
  // Read as a double and clamped before the cast, so a huge number cannot overflow the integer:
  // 1e12 becomes 10000 and -5 becomes 0.
  if (width != d.end() && width->is_number())
    app.baySideWidth = static_cast<int32_t>(std::clamp(width->get<double>(), 0.0, 10000.0));
  const auto hidden = d.find("baySideHidden");
  if (hidden != d.end() && hidden->is_boolean()) app.baySideHidden = hidden->get<bool>();
  const auto overlays = d.find("monitorOverlays");
  // Without saved overlays this is a null value, kept alive by the reference, so both entries
  // below are still set.
  const nlohmann::json& saved = overlays != d.end() ? *overlays : nlohmann::json();
  app.monitorOverlays["pvw"] = scopes::readMonitorOverlay(saved, "pvw", false);
  app.monitorOverlays["portrait"] = scopes::readMonitorOverlay(saved, "portrait", true);
}

void saveViewSettings(AppState& app, Settings& settings) {
  // The exchange clears the flag as it reads it, so one change is saved once and not on every
  // frame.
  if (std::exchange(app.viewSettingsDirty, false) && settings.document.is_object()) {
    settings.document["baySideWidth"] = app.baySideWidth;
    settings.document["baySideHidden"] = app.baySideHidden;
    // Indexing creates the key as null when it is absent. Anything but an object is replaced,
    // since setting a text key on, say, an array would throw. Saved overlays under keys that app
    // does not hold are kept.
    nlohmann::json& overlays = settings.document["monitorOverlays"];
    if (!overlays.is_object()) overlays = nlohmann::json::object();
    for (const auto& [key, overlay] : app.monitorOverlays) overlays[key] = scopes::monitorOverlayJson(overlay);
    settings.save();
  }
}

}  // namespace tavonel
