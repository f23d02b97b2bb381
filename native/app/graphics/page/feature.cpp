#include "app/graphics/page/feature.h"

#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/graphics/page/editor_page.h"
#include "app/graphics/page/stage_window.h"
#include "app/host/host.h"
#include "app/models/graphics/on_air_data.h"
#include "app/pages/page_host.h"
#include "app/services/gfxpages/gfxpages.h"
#include "app/services/gfxui/gfxui.h"
#include "app/services/picture_texture/picture_texture.h"
#include "app/services/renderer/renderer.h"
#include "app/session/app_state.h"
#include "app/window/main_window.h"

namespace tavonel::graphics_page {

namespace {

struct EditorFeature;

// The editor page's side of the renderer's "editor" and "thumbs" views.
class EditorLink final : public renderer::GraphicsPagesLink {
 public:
  EditorLink(EditorFeature& f, ui::ThumbnailSheet& thumbnails) : f_(f), thumbnails_(thumbnails) {}
  bool open() override;
  renderer::EditorViewWish request() override;
  std::vector<std::pair<std::string, nlohmann::json>> takeData() override;
  void picture(const renderer::ViewPicture* pic) override;
  void stage(const std::string& name, const std::string& why) override;
  void geometry(const nlohmann::json& g) override;
  bool thumbsWanted() override { return ui::thumbnailsWantedRecently(thumbnails_); }
  std::vector<nlohmann::json> takeThumbs() override { return ui::takeThumbnailRequests(thumbnails_); }
  void sheet(const renderer::ViewPicture* pic, int32_t frame) override;
  void tileAnswer(int32_t tile, const std::string& answer) override {
    ui::setThumbnailResult(thumbnails_, tile, answer);
  }
  void squeezesSent() override { ui::bumpSqueezeGeneration(thumbnails_); }

 private:
  EditorFeature& f_;
  ui::ThumbnailSheet& thumbnails_;
};

struct EditorFeature {
  ui::GraphicsPage page;
  const renderer::ViewPicture* picture = nullptr;  // the bridge's, until its next tick
  renderer::PictureTexture texture;
  const renderer::ViewPicture* sheet = nullptr;
  int32_t sheetFrame = 0;
  renderer::PictureTexture sheetTexture;
  bool pageOpen = false;
  ui::SdlStageWindow stageWindow;  // the full-screen stage
};

bool EditorLink::open() { return f_.pageOpen; }
renderer::EditorViewWish EditorLink::request() { return ui::editorRenderRequest(f_.page, ImGui::GetFrameCount()); }
std::vector<std::pair<std::string, nlohmann::json>> EditorLink::takeData() {
  std::vector<std::pair<std::string, nlohmann::json>> out;
  for (ui::EditorDataRequest& d : ui::takeEditorDataRequests(f_.page)) out.emplace_back(std::move(d.itemId), std::move(d.vals));
  return out;
}
void EditorLink::picture(const renderer::ViewPicture* pic) { f_.picture = pic; }
void EditorLink::stage(const std::string& name, const std::string& why) { ui::setEditorStage(f_.page, name, why); }
void EditorLink::geometry(const nlohmann::json& g) { ui::readRendererGeometry(f_.page, g); }
void EditorLink::sheet(const renderer::ViewPicture* pic, int32_t frame) {
  f_.sheet = pic;
  f_.sheetFrame = frame;
}

}  // namespace

void install(host::FeatureHost& host) {
  host.pages().add(ui::pageWindow(host.pages(), "graphics", {.minWidth = 1080, .minHeight = 640}));
  EditorFeature& f = host.keep<EditorFeature>();
  ui::GraphicsPage& page = f.page;
  gfxpages::PagesShare& share = host.service<gfxpages::PagesShare>();
  share.addToWorkspace = [&page](AppState& app, const nlohmann::json& entry) { ui::addToWorkspace(page, app, entry); };
  // "New workspace" opens the page on a new one.
  host.request("graphics:new", [](const std::string&, host::FrameView& v) {
    v.app.pages.createKind = "workspace";
    v.host.openPage("graphics");
  });
  // A graphic card's or the Bible dock's edit: the page opens on that graphic's workspace.
  host.request(graphics::kEditGraphicRequest, [&page](const std::string& id, host::FrameView& v) {
    graphics::requestGraphicsWorkspace(page.editor, id);
    v.host.openPage("graphics");
  });
  host.pages().body("graphics", [&page, &share](ui::PageContext& ctx) {
    ui::drawGraphics(page, ctx);
    // The eye of a library card: the library page shows that entry.
    if (!page.librarySelectedId.empty()) {
      share.pickedEntry = std::move(page.librarySelectedId);
      page.librarySelectedId.clear();
    }
  });

  // The full-screen stage on a window of its own, shown after the main window was rendered; the library
  // page's full-screen stage goes on it too.
  MainWindow& window = host.objects().window;
  page.stageWindow = &f.stageWindow;
  share.stageWindow = &f.stageWindow;
  ui::ThumbnailSheet& thumbnails = share.thumbnails;
  page.thumbnails = &thumbnails;
  page.onAir = &host.service<graphics::OnAirData>();
  window.setStageEventRoute([&f](const void* e, bool feedMouse) { return f.stageWindow.routeEvent(e, feedMouse); });
  host.step(host::Phase::InterfacePictures,
            [&f](host::FrameView& v) { f.stageWindow.setMain(v.window.sdlWindow(), v.window.glContext()); });
  host.step(host::Phase::Readback, [&f](host::FrameView&) { f.stageWindow.present(); });
  const auto closeStage = [&f, &window, &share](host::FrameView&) {
    window.setStageEventRoute(nullptr);
    f.stageWindow.close();
    f.page.stageWindow = nullptr;
    share.stageWindow = nullptr;
  };
  host.on(host::Lifecycle::Closing, closeStage);
  host.on(host::Lifecycle::Teardown, closeStage);

  host.service<renderer::Renderer>().bridge.setGraphicsPages(&host.keep<EditorLink>(f, thumbnails));

  // Before the interface draws: the editor view's latest picture, when it shows the workspace edited.
  host.step(host::Phase::InterfacePictures, [&f, &thumbnails](host::FrameView& v) {
    f.pageOpen = v.host.pages().isOpen("graphics");
    if (f.picture) {
      f.texture.upload(*f.picture);
      ui::setEditorPicture(f.page, {f.texture.name, f.texture.width, f.texture.height, renderer::premultipliedBlend});
    } else {
      ui::setEditorPicture(f.page, {});
    }
    // The sheet keeps one texture for the run: a new one would make every cell be drawn again.
    if (f.sheet) f.sheetTexture.upload(*f.sheet);
    ui::setThumbnailSheet(thumbnails, f.sheet && f.sheetTexture.name ? f.sheetTexture.name : 0, f.sheetFrame,
                          renderer::premultipliedBlend);
  });
  host.on(host::Lifecycle::DeviceLost, [&f, &thumbnails](host::FrameView&) {
    f.texture.release();
    f.sheetTexture.release();
    ui::setEditorPicture(f.page, {});
    ui::setThumbnailSheet(thumbnails, 0, 0);
  });
}

}  // namespace tavonel::graphics_page
