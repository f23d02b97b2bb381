#include "app/graphics/page/feature.h"

#include <GL/gl.h>

#include <utility>
#include <vector>

#include <imgui.h>

#include "app/graphics/page/editor_page.h"
#include "app/graphics/page/stage_window.h"
#include "app/graphics/page/thumbnails.h"
#include "app/graphics/page/view_wish.h"
#include "app/host/host.h"
#include "app/pages/page_host.h"
#include "app/window/image.h"
#include "app/window/main_window.h"
#include "app/pages/registry.h"
#include "app/renderer/renderer_bridge.h"

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace tavonel::graphics_page {

namespace {

// The renderer's pictures are premultiplied.
void premultipliedBlend(const ImDrawList*, const ImDrawCmd*) { glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); }

// One texture for the editor view's picture for the whole run, filled again in place with each new
// picture, so what the interface holds of it never goes stale.
struct ViewTexture {
  GLuint name = 0;
  int width = 0, height = 0;
  uint64_t serial = 0;
  void upload(const ViewPicture& pic) {
    if (pic.empty() || pic.width == 0 || pic.height == 0) return;
    if (pic.rgba.size() < size_t(pic.width) * pic.height * 4) return;
    if (name && serial == pic.serial && width == int(pic.width) && height == int(pic.height)) return;
    uploadPixels(name, width, height, pic.rgba.data(), int(pic.width), int(pic.height), pic.rgba.size() / pic.height, false);
    serial = pic.serial;
  }
  void release() {
    if (name) glDeleteTextures(1, &name);
    name = 0;
    width = height = 0;
    serial = 0;
  }
};

struct EditorFeature {
  ui::GraphicsPage page;
  GraphicsPagesLink link;
  const ViewPicture* picture = nullptr;  // the bridge's, until its next tick
  ViewTexture texture;
  const ViewPicture* sheet = nullptr;
  int32_t sheetFrame = 0;
  ViewTexture sheetTexture;
  bool pageOpen = false;
  ui::SdlStageWindow stageWindow;  // the full-screen stage
};

}  // namespace

void install(host::FeatureHost& host) {
  EditorFeature& f = host.keep<EditorFeature>();
  ui::GraphicsPage& page = f.page;
  host.provide(page);
  host.pages().body("graphics", [&page](ui::PageContext& ctx) { ui::drawGraphics(page, ctx); });

  // The full-screen stage on a window of its own, shown after the main window was rendered.
  MainWindow& window = host.objects().window;
  ui::setStageWindow(&f.stageWindow);
  window.setStageEventRoute([&f](const void* e, bool feedMouse) { return f.stageWindow.routeEvent(e, feedMouse); });
  host.step(host::Phase::InterfacePictures,
            [&f](host::FrameView& v) { f.stageWindow.setMain(v.window.sdlWindow(), v.window.glContext()); });
  host.step(host::Phase::Readback, [&f](host::FrameView&) { f.stageWindow.present(); });
  const auto closeStage = [&f, &window](host::FrameView&) {
    window.setStageEventRoute(nullptr);
    f.stageWindow.close();
    ui::setStageWindow(nullptr);
  };
  host.on(host::Lifecycle::Closing, closeStage);
  host.on(host::Lifecycle::Teardown, closeStage);

  RendererBridge* bridge = host.find<RendererBridge>();
  if (!bridge) return;  // no renderer: the page paints the workspace itself
  f.link.open = [&f] { return f.pageOpen; };
  f.link.request = [&page] { return editorViewWish(ui::editorRenderRequest(page, ImGui::GetFrameCount())); };
  f.link.takeData = [&page] {
    std::vector<std::pair<std::string, nlohmann::json>> out;
    for (ui::EditorDataRequest& d : ui::takeEditorDataRequests(page)) out.emplace_back(std::move(d.itemId), std::move(d.vals));
    return out;
  };
  f.link.picture = [&f](const ViewPicture* pic) { f.picture = pic; };
  f.link.stage = [&page](const std::string& name, const std::string& why) { ui::setEditorStage(page, name, why); };
  f.link.geometry = [&page](const nlohmann::json& g) { ui::readRendererGeometry(page, g); };
  f.link.takeThumbs = [] { return ui::takeThumbnailRequests(); };
  f.link.thumbsWanted = [] { return ui::thumbnailsWantedRecently(); };
  f.link.squeezesSent = [] { ui::bumpSqueezeGeneration(); };
  f.link.sheet = [&f](const ViewPicture* pic, int32_t frame) {
    f.sheet = pic;
    f.sheetFrame = frame;
  };
  f.link.tileAnswer = [](int32_t tile, const std::string& answer) { ui::setThumbnailResult(tile, answer); };
  bridge->setGraphicsPages(&f.link);

  // Before the interface draws: the editor view's latest picture, when it shows the workspace edited.
  host.step(host::Phase::InterfacePictures, [&f](host::FrameView& v) {
    f.pageOpen = v.host.pages().isOpen("graphics");
    if (f.picture) {
      f.texture.upload(*f.picture);
      ui::setEditorPicture(f.page, {f.texture.name, f.texture.width, f.texture.height, premultipliedBlend});
    } else {
      ui::setEditorPicture(f.page, {});
    }
    // The sheet keeps one texture for the run: a new one would make every cell be drawn again.
    if (f.sheet) f.sheetTexture.upload(*f.sheet);
    ui::setThumbnailSheet(f.sheet && f.sheetTexture.name ? f.sheetTexture.name : 0, f.sheetFrame, premultipliedBlend);
  });
  host.on(host::Lifecycle::DeviceLost, [&f](host::FrameView&) {
    f.texture.release();
    f.sheetTexture.release();
    ui::setEditorPicture(f.page, {});
    ui::setThumbnailSheet(0, 0);
  });
}

}  // namespace tavonel::graphics_page
