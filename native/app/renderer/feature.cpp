#include "app/renderer/feature.h"

#include <GL/gl.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/host/host.h"
#include "app/models/graphics/logos.h"
#include "app/renderer/graphics_pacing.h"
#include "app/renderer/web_page_os_window.h"
#include "app/services/engine_pictures/engine_pictures.h"
#include "app/services/layer_pictures/layer_pictures.h"
#include "app/services/monitor_pictures/monitor_pictures.h"
#include "app/services/picture_texture/picture_texture.h"
#include "app/services/renderer/renderer.h"
#include "app/services/take_path/take_path.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/settings.h"
#include "app/shell/data_folder.h"
#include "app/shell/log.h"
#include "app/window/image.h"
#include "app/window/main_window.h"
#include "sys/base64.h"
#include "sys/clock.h"

namespace tavonel::renderer {

namespace {

// The graphic layer lanes' pictures as textures the interface draws (the Layers inputs' graphics): one
// texture per lane for the run, filled again in place, so a registered name never goes stale.
struct LaneTextures {
  explicit LaneTextures(ui::LayerPictures& registry) : pictures(registry) {}
  ui::LayerPictures& pictures;
  struct Lane {
    PictureTexture texture;
    std::string graphic;
  };
  std::array<Lane, 3> lanes;
  bool registered = false;

  void refresh(const RendererSection& bridge) {
    bool any = false;
    for (size_t i = 0; i < lanes.size(); ++i) {
      Lane& l = lanes[i];
      const std::string& graphic = bridge.laneGraphics()[i];
      if (l.graphic != graphic && !l.graphic.empty()) pictures.setGraphic(l.graphic, {});
      l.graphic = graphic;
      if (graphic.empty()) continue;
      any = true;
      if (!l.texture.upload(bridge.lanePicture(static_cast<int>(i)))) {
        pictures.setGraphic(graphic, {});
        continue;
      }
      pictures.setGraphic(graphic, {l.texture.id(), {0, 0}, {1, 1}, static_cast<int32_t>(l.texture.width),
                                    static_cast<int32_t>(l.texture.height)});
    }
    if (!any && registered) pictures.clearGraphics();
    registered = any;
  }
  void release() {
    for (Lane& l : lanes) {
      l.texture.release();
      l.graphic.clear();
    }
    pictures.clearGraphics();
    registered = false;
  }
};

// The pictures of the inputs graphics show, as the pages are sent them: the engine's thumbnail of the
// input as a JPEG, made again only when its pixels changed.
struct InputPictureCache {
  struct Entry {
    uint64_t stamp = 0;
    std::string dataUrl;
  };
  std::map<std::string, Entry> byInput;
  std::vector<uint8_t> rgba;

  InputPicture picture(const AppState& app, const EngineClient& engine, const std::string& inputId) {
    const int32_t index = app.findInput(inputId);
    if (index < 0) {
      byInput.erase(inputId);
      return {};
    }
    int w = 0, h = 0;
    if (!thumbnailPixels(engine, monitor_pictures::pictureKey(app.inputs[static_cast<size_t>(index)]), rgba, w, h))
      return {};
    Entry& e = byInput[inputId];
    const uint64_t stamp = pixelsHash(rgba.data(), w, h, size_t(w) * 4) ^ (uint64_t(w) << 32 | uint32_t(h));
    if (e.dataUrl.empty() || stamp != e.stamp) {
      const std::vector<uint8_t> jpeg = encodeJpeg(rgba.data(), w, h, 0.82f, false);
      if (jpeg.empty()) return {};
      e.stamp = stamp;
      e.dataUrl = "data:image/jpeg;base64," + sys::base64Encode(jpeg.data(), jpeg.size());
    }
    return {e.dataUrl, e.stamp};
  }
};

// The web-page window: the page host's "webpage" opens it on a window of its own, with the input's
// picture from the renderer as a texture of its own.
struct WebPageWindowFeature {
  WebPageOsWindow window;
  WebPageWindowState state;  // outlives the window
  PictureTexture texture;
  int route = 0;
};

void installWebPageWindow(host::FeatureHost& host, Renderer& r, bool on) {
  WebPageWindowFeature& w = host.keep<WebPageWindowFeature>();
  MainWindow& main = host.objects().window;
  w.route = main.addEventRoute([&w](const void* e, bool feedMouse) { return w.window.routeEvent(e, feedMouse); });
  host.step(host::Phase::BeforePages, [&w, &r, on](host::FrameView& f) {
    ui::PageHost& pages = f.host.pages();
    // The page is asked for as any page is; it is drawn here, never inside the main window.
    if (pages.isOpen(kWebPageId)) {
      pages.close(kWebPageId);
      w.window.open();
    }
    if (!w.window.isOpen()) return;
    WebPageFrame frame{.app = f.app};
    frame.pictureOf = [&w, &r, on](const std::string& sourceId) -> WebPagePicture {
      const ViewPicture* p = on && !sourceId.empty() ? r.bridge.sourcePicture(sourceId) : nullptr;
      if (!p || !w.texture.upload(*p)) return {};
      // The window's own context draws it: what this one uploaded must have reached the device.
      glFlush();
      return {w.texture.id(), {0, 0}, {1, 1}, premultipliedBlend};
    };
    frame.mainWindow = f.window.sdlWindow();
    frame.glContext = f.window.glContext();
    // A test copy keeps out of the way of the person at the machine, unless the display is the test's.
    frame.background = f.window.shutsOutPointer();
    frame.feedMouse = !frame.background;
    frame.settings = &f.settings.document;
    AppState& app = f.app;
    frame.request = [&app](const std::string& text) { app.requests.open(text); };
    frame.now = f.t;
    if (w.window.draw(frame, w.state)) pages.boundsChanged = true;
  });
  host.step(host::Phase::Readback, [&w](host::FrameView& f) { w.window.present(f.window.sdlWindow(), f.window.glContext()); });
  host.on(host::Lifecycle::DeviceLost, [&w](host::FrameView&) { w.texture.release(); });
  const auto closeWindow = [&w, &main](host::FrameView&) {
    w.window.close();
    main.removeEventRoute(w.route);
  };
  host.on(host::Lifecycle::Closing, closeWindow);
  host.on(host::Lifecycle::Teardown, closeWindow);
}

}  // namespace

void install(host::FeatureHost& host) {
  const RendererPaths paths =
      rendererPathsBeside(host.start().exeFolder, host.start().dataFolder, userConfigFolder().string());
  const bool on = rendererAvailable(paths);
  if (!on) logWarn("graphics renderer not found beside the program; the show runs without graphics");
  Renderer& r = host.service<Renderer>();
  r.available = on;
  r.bridge.setPaths(paths);
  // The editor shows logos from the same folders the renderer is told of; imports go to the first.
  std::vector<std::string> logos = {paths.dataFolder + "/logos"};
  if (!paths.configFolder.empty()) logos.push_back(paths.configFolder + "/Tavonel/logos");
  gfx::setLogoFolders(std::move(logos));
  EngineClient& engine = host.objects().engine;
  // The browser closes while the engine stops; the renderer is waited for once the engine has gone.
  host.on(host::Lifecycle::ShutDown, [&r](host::FrameView&) { r.bridge.beginClose(); });
  host.on(host::Lifecycle::Teardown, [&r](host::FrameView&) { r.bridge.close(); });
  installWebPageWindow(host, r, on);
  if (!on) return;
  // The renderer's pictures are premultiplied; before the interface draws, the graphics Layers show.
  ui::LayerPictures& layerPictures = host.service<ui::LayerPictures>();
  layerPictures.setBlend(premultipliedBlend);
  LaneTextures& lanes = host.keep<LaneTextures>(layerPictures);
  host.step(host::Phase::InterfacePictures, [&r, &lanes](host::FrameView&) { lanes.refresh(r.bridge); });
  host.on(host::Lifecycle::DeviceLost, [&lanes](host::FrameView&) { lanes.release(); });
  // The web pages' pictures as the views that show the inputs took them: kept while they are asked for.
  RendererPictures& shown = host.service<RendererPictures>();
  host.step(host::Phase::InterfacePictures, [&shown](host::FrameView& f) { shown.release(f.t, false); });
  host.on(host::Lifecycle::DeviceLost, [&shown](host::FrameView& f) { shown.release(f.t, true); });
  host.step(host::Phase::BeforeSwitcher, [](host::FrameView& f) { keepPreviewedGraphic(f.app, f.switcher); });
  InputPictureCache& inputPictures = host.keep<InputPictureCache>();
  AppState& app = host.objects().app;
  r.bridge.setInputPictures([&inputPictures, &app, &engine](const std::string& inputId) {
    return inputPictures.picture(app, engine, inputId);
  });
  host.step(host::Phase::Renderer, [&r, &engine](host::FrameView& f) {
    // Playlist decks that show online videos are drawn by web views.
    if (!r.bridge.hasWebPlayers())
      if (auto* players = f.host.find<WebPlayers>()) r.bridge.setWebPlayers(players);
    const EngineLink link{[&engine] { return engine.isReady(); }, [&engine](const nlohmann::json& c) { engine.send(c); },
                          [&engine](const nlohmann::json& c) { return engine.sendFromAnyThread(c); }};
    r.bridge.tick(f.app, link, f.settings.document, f.t, static_cast<int64_t>(f.clock.wallMs()));
  });
  // How the engine paced the overlay, from its switcher statistics.
  GraphicsPacing& pacing = host.keep<GraphicsPacing>();
  host.step(host::Phase::Renderer, [&pacing](host::FrameView& f) {
    const EngineSwitcherStats& s = f.engine.switcherStats();
    const std::string line =
        notePacing(pacing, s.received ? s.events : 0, {s.frames, s.gfxNew, s.gfxRepeats, s.gfxDropped}, f.t);
    if (!line.empty()) logInfo(line);
  });
}

}  // namespace tavonel::renderer
