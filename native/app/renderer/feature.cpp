#include "app/renderer/feature.h"

#include <GL/gl.h>

#include <array>

#include <nlohmann/json.hpp>

#include "app/frame/switcher_sync.h"
#include "app/frame/take_path.h"
#include "app/graphics/logos.h"
#include "app/host/host.h"
#include "app/layers/layer_pictures.h"
#include "app/renderer/gfx_client.h"
#include "app/renderer/graphics_pacing.h"
#include "app/renderer/renderer_bridge.h"
#include "app/renderer/web_players.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/settings.h"
#include "app/shell/data_folder.h"
#include "app/shell/log.h"
#include "app/window/image.h"
#include "sys/clock.h"

namespace tavonel::renderer {

namespace {

struct Renderer {
  explicit Renderer(const RendererPaths& paths) : bridge(client, paths) {}
  GfxProcessClient client;
  RendererBridge bridge;
};

// The renderer's pictures are premultiplied.
void premultipliedBlend(const ImDrawList*, const ImDrawCmd*) { glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); }

// The graphic layer lanes' pictures as textures the interface draws (the Layers inputs' graphics): one
// texture per lane for the run, filled again in place, so a registered name never goes stale.
struct LaneTextures {
  struct Lane {
    GLuint name = 0;
    int width = 0, height = 0;
    uint64_t serial = 0;
    std::string graphic;
  };
  std::array<Lane, 3> lanes;
  bool registered = false;

  void refresh(const RendererBridge& bridge) {
    bool any = false;
    for (size_t i = 0; i < lanes.size(); ++i) {
      Lane& l = lanes[i];
      const std::string& graphic = bridge.laneGraphics()[i];
      const ViewPicture& pic = bridge.lanePicture(static_cast<int>(i));
      if (l.graphic != graphic && !l.graphic.empty()) ui::setGraphicPicture(l.graphic, {});
      l.graphic = graphic;
      if (graphic.empty()) continue;
      any = true;
      const bool whole = !pic.empty() && pic.width && pic.height && pic.rgba.size() >= size_t(pic.width) * pic.height * 4;
      if (!whole) {
        ui::setGraphicPicture(graphic, {});
        continue;
      }
      if (!l.name || l.serial != pic.serial) {
        uploadPixels(l.name, l.width, l.height, pic.rgba.data(), int(pic.width), int(pic.height), pic.rgba.size() / pic.height,
                     false);
        l.serial = pic.serial;
      }
      ui::setGraphicPicture(graphic, {reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(l.name)), {0, 0}, {1, 1},
                                      static_cast<int32_t>(pic.width), static_cast<int32_t>(pic.height)});
    }
    if (!any && registered) ui::clearGraphicPictures();
    registered = any;
  }
  void release() {
    for (Lane& l : lanes) {
      if (l.name) glDeleteTextures(1, &l.name);
      l = Lane{};
    }
    ui::clearGraphicPictures();
    registered = false;
  }
};

}  // namespace

void install(host::FeatureHost& host) {
  const RendererPaths paths =
      rendererPathsBeside(host.start().exeFolder, host.start().dataFolder, userConfigFolder().string());
  const bool on = rendererAvailable(paths);
  if (!on) logWarn("graphics renderer not found beside the program; the show runs without graphics");
  Renderer& r = host.keep<Renderer>(paths);
  host.provide(r.bridge);  // the graphics pages give it their views' wishes
  // The editor shows logos from the same folders the renderer is told of; imports go to the first.
  std::vector<std::string> logos = {paths.dataFolder + "/logos"};
  if (!paths.configFolder.empty()) logos.push_back(paths.configFolder + "/Tavonel/logos");
  gfx::setLogoFolders(std::move(logos));
  // The Bible show posts to the renderer's views and reads its Bible view.
  host.provide(r.client);
  // Web views' sound goes to the mixer; playlist decks that show online videos are drawn by web views.
  if (auto* sink = host.find<WebAudioSink>()) r.client.audioSink = *sink;
  if (auto* players = host.find<WebPlayers>()) r.bridge.setWebPlayers(players);
  EngineClient& engine = host.objects().engine;
  host.on(host::Lifecycle::ShutDown, [&r](host::FrameView&) { r.bridge.close(); });
  if (!on) return;
  // Before the interface draws: the blend state of registered pictures and the graphics Layers show.
  LaneTextures& lanes = host.keep<LaneTextures>();
  host.step(host::Phase::InterfacePictures, [&r, &lanes](host::FrameView&) {
    ui::setPictureBlendState(premultipliedBlend);
    lanes.refresh(r.bridge);
  });
  host.on(host::Lifecycle::DeviceLost, [&lanes](host::FrameView&) { lanes.release(); });
  host.step(host::Phase::BeforeSwitcher, [](host::FrameView& f) { keepPreviewedGraphic(f.app, f.switcher); });
  host.step(host::Phase::Renderer, [&r, &engine](host::FrameView& f) {
    const EngineLink link{[&engine] { return engine.isReady(); }, [&engine](const nlohmann::json& c) { engine.send(c); }};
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
