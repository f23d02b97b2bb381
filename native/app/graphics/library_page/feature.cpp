#include "app/graphics/library_page/feature.h"

#include <GL/gl.h>

#include <imgui.h>

#include "app/graphics/library_page/library_page.h"
#include "app/graphics/page/editor_page.h"
#include "app/graphics/page/thumbnails.h"
#include "app/graphics/page/view_wish.h"
#include "app/host/host.h"
#include "app/pages/page_host.h"
#include "app/pages/registry.h"
#include "app/renderer/renderer_bridge.h"
#include "app/window/image.h"

namespace tavonel::graphics_library_page {

namespace {

// The renderer's pictures are premultiplied.
void premultipliedBlend(const ImDrawList*, const ImDrawCmd*) { glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); }

struct LibraryFeature {
  ui::GraphicsLibraryState state;
  LibraryPageLink link;
  const ViewPicture* picture = nullptr;  // the bridge's, until its next tick
  GLuint texture = 0;
  int width = 0, height = 0;
  uint64_t serial = 0;
  bool open = false;

  void upload() {
    state.renderer.libraryPicture = nullptr;
    const ViewPicture* p = picture;
    if (!p || p->empty() || !p->width || !p->height || p->rgba.size() < size_t(p->width) * p->height * 4) return;
    if (!texture || serial != p->serial)
      uploadPixels(texture, width, height, p->rgba.data(), int(p->width), int(p->height), p->rgba.size() / p->height, false);
    serial = p->serial;
    state.renderer.libraryPicture = reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture));
  }
  void release() {
    if (texture) glDeleteTextures(1, &texture);
    texture = 0;
    width = height = 0;
    serial = 0;
    state.renderer.libraryPicture = nullptr;
  }
};

int libraryStageNumber(const std::string& name) {
  const char* names[] = {"studio", "scene", "dark", "checker", "light", "green"};
  for (int i = 0; i < 6; ++i)
    if (name == names[i]) return i + 1;
  return 1;
}

}  // namespace

void install(host::FeatureHost& host) {
  LibraryFeature& f = host.keep<LibraryFeature>();
  ui::GraphicsLibraryState& s = f.state;
  ui::GraphicsPage* editor = host.find<ui::GraphicsPage>();
  if (editor)
    s.addToWorkspace = [editor](AppState& app, const nlohmann::json& entry) { ui::addToWorkspace(*editor, app, entry); };
  s.thumbnailAnswer = [](const std::string& key) { return ui::thumbnailAnswer(key); };
  s.drawThumbnail = [](ImDrawList*, const std::string& key, const nlohmann::json& item, ImVec2 min, ImVec2 max, bool editorMode) {
    return ui::drawThumbnailCell(key, "1", item, "tile", min, max, editorMode);
  };
  host.pages().body("graphics-library", [&s, editor](ui::PageContext& ctx) {
    // The eye of a library card in the editor picks what the page shows.
    if (editor && !editor->librarySelectedId.empty()) {
      s.librarySelectedId = editor->librarySelectedId;
      editor->librarySelectedId.clear();
    }
    ui::drawGraphicsLibrary(s, ctx);
  });

  RendererBridge* bridge = host.find<RendererBridge>();
  if (!bridge) return;  // no renderer: the stage shows the graphic painted here
  f.link.open = [&f] { return f.open; };
  f.link.request = [&s] { return editorViewWish(ui::libraryRenderRequest(s, ImGui::GetFrameCount())); };
  f.link.picture = [&f](const ViewPicture* pic) { f.picture = pic; };
  f.link.stage = [&s](const std::string& name, const std::string& why) {
    s.renderer.libraryStage = libraryStageNumber(name);
    s.renderer.libraryStageReason = why;
  };
  bridge->setLibraryPage(&f.link);
  host.step(host::Phase::InterfacePictures, [&f](host::FrameView& v) {
    f.open = v.host.pages().isOpen("graphics-library");
    f.state.renderer.pictureBlendState = premultipliedBlend;
    f.upload();
  });
  host.on(host::Lifecycle::DeviceLost, [&f](host::FrameView&) { f.release(); });
}

}  // namespace tavonel::graphics_library_page
