/*
 * Connects the graphics library page to the program's host. install puts one LibraryFeature in the
 * host's keeping and fills its state with callbacks onto shared services, then registers the page
 * window, its body and a link for the renderer. Through that link the renderer asks what to show
 * and leaves a picture. The InterfacePictures step uploads that picture into a texture, whose id
 * the page body draws from the shared state.
 */
#include "app/graphics/library_page/feature.h"

#include <string>

#include <imgui.h>

#include "app/graphics/library_page/library_page.h"
#include "app/host/host.h"
#include "app/models/graphics/on_air_data.h"
#include "app/pages/page_host.h"
#include "app/services/gfxpages/gfxpages.h"
#include "app/services/gfxui/gfxui.h"
#include "app/services/picture_texture/picture_texture.h"
#include "app/services/renderer/renderer.h"

namespace tavonel::graphics_library_page {

namespace {

struct LibraryFeature {
  ui::GraphicsLibraryState state;
  const renderer::ViewPicture* picture = nullptr;  // the bridge's, until its next tick
  renderer::PictureTexture texture;
  bool open = false;

  void upload() {
    // Without a picture, or when the upload fails, the id becomes null and the page draws the item
    // itself instead of showing an old texture.
    const bool shown = picture && texture.upload(*picture);
    state.renderer.libraryPicture = shown ? texture.id() : nullptr;
  }
  void release() {
    texture.release();
    state.renderer.libraryPicture = nullptr;
  }
};

// Gives the number drawStageBackground switches on, counted from 1: "dark" is at index 2 and gives
// 3. An unknown name gives 1, so the result stays within 1 to 6.
int libraryStageNumber(const std::string& name) {
  const char* names[] = {"studio", "scene", "dark", "checker", "light", "green"};
  for (int i = 0; i < 6; ++i)
    if (name == names[i]) return i + 1;
  return 1;
}

// The library page's side of the renderer's "library" view.
class LibraryLink final : public renderer::LibraryPageLink {
 public:
  explicit LibraryLink(LibraryFeature& f) : f_(f) {}
  bool open() override { return f_.open; }
  renderer::EditorViewWish request() override { return ui::libraryRenderRequest(f_.state, ImGui::GetFrameCount()); }
  void picture(const renderer::ViewPicture* pic) override { f_.picture = pic; }
  void stage(const std::string& name, const std::string& why) override {
    f_.state.renderer.libraryStage = libraryStageNumber(name);
    f_.state.renderer.libraryStageReason = why;
  }

 private:
  LibraryFeature& f_;
};

}  // namespace

void install(host::FeatureHost& host) {
  LibraryFeature& f = host.keep<LibraryFeature>();
  ui::GraphicsLibraryState& s = f.state;
  gfxpages::PagesShare& share = host.service<gfxpages::PagesShare>();
  // The callbacks below capture references, so the objects they refer to must outlive the page.
  s.addToWorkspace = [&share](AppState& app, const nlohmann::json& entry) {
    if (share.addToWorkspace) share.addToWorkspace(app, entry);
  };
  ui::ThumbnailSheet& thumbnails = share.thumbnails;
  s.onAir = &host.service<graphics::OnAirData>();
  s.thumbnailAnswer = [&thumbnails](const std::string& key) { return ui::thumbnailAnswer(thumbnails, key); };
  s.drawThumbnail = [&thumbnails](ImDrawList*, const std::string& key, const nlohmann::json& item, ImVec2 min,
                                  ImVec2 max, bool editorMode) {
    return ui::drawThumbnailCell(thumbnails, key, "1", item, "tile", min, max, editorMode);
  };
  host.pages().add(ui::pageWindow(host.pages(), "graphics-library", {.minWidth = 1080, .minHeight = 660}));
  host.pages().body("graphics-library", [&s, &share](ui::PageContext& ctx) {
    // The eye of a library card in the editor picks what the page shows.
    if (!share.pickedEntry.empty()) {
      // The pick is taken once and cleared; left in place it would undo a later selection on the
      // next draw.
      s.librarySelectedId = share.pickedEntry;
      share.pickedEntry.clear();
    }
    s.stageWindow = share.stageWindow;
    ui::drawGraphicsLibrary(s, ctx);
  });

  host.service<renderer::Renderer>().bridge.setLibraryPage(&host.keep<LibraryLink>(f));
  host.step(host::Phase::InterfacePictures, [&f](host::FrameView& v) {
    f.open = v.host.pages().isOpen("graphics-library");
    f.state.renderer.pictureBlendState = renderer::premultipliedBlend;
    f.upload();
  });
  // The texture belongs to the lost device, so it is released and its id cleared before the page
  // could draw it again.
  host.on(host::Lifecycle::DeviceLost, [&f](host::FrameView&) { f.release(); });
}

}  // namespace tavonel::graphics_library_page
