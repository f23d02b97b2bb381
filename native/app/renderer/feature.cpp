#include "app/renderer/feature.h"

#include <nlohmann/json.hpp>

#include "app/frame/switcher_sync.h"
#include "app/frame/take_path.h"
#include "app/graphics/logos.h"
#include "app/host/host.h"
#include "app/renderer/gfx_client.h"
#include "app/renderer/graphics_pacing.h"
#include "app/renderer/renderer_bridge.h"
#include "app/renderer/web_players.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/settings.h"
#include "app/shell/data_folder.h"
#include "app/shell/log.h"
#include "sys/clock.h"

namespace tavonel::renderer {

namespace {

struct Renderer {
  explicit Renderer(const RendererPaths& paths) : bridge(client, paths) {}
  GfxProcessClient client;
  RendererBridge bridge;
};

}  // namespace

void install(host::FeatureHost& host) {
  const RendererPaths paths =
      rendererPathsBeside(host.start().exeFolder, host.start().dataFolder, userConfigFolder().string());
  const bool on = rendererAvailable(paths);
  if (!on) logWarn("graphics renderer not found beside the program; the show runs without graphics");
  Renderer& r = host.keep<Renderer>(paths);
  host.share(r.bridge);  // the graphics pages give it their views' wishes
  // The editor shows logos from the same folders the renderer is told of; imports go to the first.
  std::vector<std::string> logos = {paths.dataFolder + "/logos"};
  if (!paths.configFolder.empty()) logos.push_back(paths.configFolder + "/Tavonel/logos");
  gfx::setLogoFolders(std::move(logos));
  // The Bible show posts to the renderer's views and reads its Bible view.
  host.share(r.client);
  host.share(r.bridge);
  // Web views' sound goes to the mixer; playlist decks that show online videos are drawn by web views.
  if (auto* sink = host.find<WebAudioSink>()) r.client.audioSink = *sink;
  if (auto* players = host.find<WebPlayers>()) r.bridge.setWebPlayers(players);
  EngineClient& engine = host.objects().engine;
  host.on(host::Lifecycle::ShutDown, [&r](host::FrameView&) { r.bridge.close(); });
  if (!on) return;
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
