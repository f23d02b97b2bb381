#include "app/frame/pages_step.h"

#include <GL/gl.h>
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/frame/frame.h"
#include "app/host/host.h"
#include "app/pages/tours.h"
#include "app/services/layer_pictures/layer_pictures.h"
#include "app/services/picture_texture/picture_texture.h"
#include "app/services/renderer/renderer.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/settings.h"
#include "app/shell/log.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/translation.h"
#include "app/window/image.h"
#include "app/window/main_window.h"
#include "app/window/page_windows.h"
#include "app/window/pickers.h"

namespace tavonel {

namespace {

void saveSettings(Settings& settings) {
  if (!settings.save()) logWarn("settings could not be saved: " + settings.lastError);
}

// One cell of a picture texture read back to memory: analysis runs on a click, not every frame.
bool readTextureCell(unsigned texture, const float uv[4], std::vector<uint8_t>& rgba, int& w, int& h) {
  GLint tw = 0, th = 0;
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
  if (tw <= 0 || th <= 0) return false;
  std::vector<uint8_t> all(size_t(tw) * size_t(th) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, all.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  const int x0 = std::clamp(int(uv[0] * float(tw)), 0, tw), y0 = std::clamp(int(uv[1] * float(th)), 0, th);
  const int x1 = std::clamp(int(uv[2] * float(tw) + 0.5f), x0, tw), y1 = std::clamp(int(uv[3] * float(th) + 0.5f), y0, th);
  w = x1 - x0;
  h = y1 - y0;
  if (w <= 0 || h <= 0) return false;
  rgba.resize(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    std::copy_n(all.data() + (size_t(y0 + y) * size_t(tw) + size_t(x0)) * 4, size_t(w) * 4,
                rgba.data() + size_t(y) * size_t(w) * 4);
  return true;
}

}  // namespace

// The page host's callbacks into the program: requests become the pending request, settings sections
// are saved (destinations and portrait only raise their flags), pictures are GL textures.
void preparePages(Frame& f) {
  ui::PageHost& pages = f.c.host.pages();
  AppState& app = f.c.app;
  Settings& settings = f.c.settings;
  pages.request = [&app](const std::string& r) { app.requests.open(r); };
  pages.settings = &settings.document;
  if (settings.document.is_object()) {
    nlohmann::json& bounds = settings.document["pageBounds"];
    if (!bounds.is_object()) bounds = nlohmann::json::object();
  }
  pages.background = f.c.setup.testCopy;
  pages.windows = &f.c.pageWindows;
  f.c.pageWindows.setBackground(f.c.setup.testCopy);
  pages.settingsChanged = [&settings](const std::string& what) {
    if (what == "destinations" || what == "portrait") return;  // their own pages act on these
    saveSettings(settings);
  };
  pages.makeTexture = [](const uint8_t* rgba, int w, int h) -> uint64_t {
    if (!rgba || w <= 0 || h <= 0) return 0;
    GLuint t = 0;
    glGenTextures(1, &t);
    if (!t) return 0;
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    noteTextureUpload();
    return t;
  };
  pages.releaseTexture = [](uint64_t handle) {
    if (!handle) return;
    const GLuint t = static_cast<GLuint>(handle);
    glDeleteTextures(1, &t);
  };
  EnginePictures& pictures = f.s.pictures;
  EngineClient& engine = f.c.engine;
  const ui::LayerPictures& registry = f.c.host.service<ui::LayerPictures>();
  pages.layerPictures = &registry;
  // A web page's picture is the renderer's own: the engine keeps no thumbnail of what the renderer feeds it.
  const renderer::Renderer* renderer = f.c.host.find<renderer::Renderer>();
  renderer::RendererPictures& fed = f.c.host.service<renderer::RendererPictures>();
  const double& now = f.s.t;
  pages.sourceView = [&pictures, &engine, &registry, renderer, &fed, &now](const std::string& name) {
    ui::SourceView v;
    if (name.empty()) return v;
    // Sources the renderer draws are registered; the engine has the rest (its thumbnails are registered
    // too, and measured below as the engine's).
    const EnginePicture p = pictures.picture(name);
    if (const ui::LayerPic* r = registry.findSource(name); r && reinterpret_cast<uintptr_t>(r->texture) != p.texture) {
      v.texture = reinterpret_cast<uintptr_t>(r->texture);
      v.u0 = r->uv0.x, v.v0 = r->uv0.y, v.u1 = r->uv1.x, v.v1 = r->uv1.y;
      v.width = r->width;
      v.height = r->height;
      return v;
    }
    if (p.empty() && renderer) {
      const monitor_pictures::SourcePicture web =
          renderer::sourcePicture(fed, *renderer, name, now, renderer::kShownPictureEvery);
      if (web.texture) {
        v.texture = reinterpret_cast<uintptr_t>(web.texture);
        v.width = web.width;
        v.height = web.height;
        return v;
      }
    }
    v.texture = p.texture;
    v.u0 = p.uv[0], v.v0 = p.uv[1], v.u1 = p.uv[2], v.v1 = p.uv[3];
    // Pages crop and measure in the source's own pixels; the atlas cell is only the shown copy.
    const auto [sw, sh] = engine.sourceSize(name);
    v.width = sw > 0 ? sw : p.width;
    v.height = sw > 0 ? sh : p.height;
    v.cellWidth = p.width;
    v.cellHeight = p.height;
    return v;
  };
  pages.readPicture = [&pictures](const std::string& name, std::vector<uint8_t>& rgba, int& w, int& h) {
    const EnginePicture p = pictures.picture(name);
    if (p.empty()) return false;
    return readTextureCell(p.texture, p.uv, rgba, w, h);
  };
}

// The main window's tour starts by itself only over a main window that has the keyboard, with no prompt
// and no page over it, and never in a test copy (TAVONEL_TOUR_TEST lifts the focus and test-copy tests).
void drawMainWindowTour(Frame& f) {
  const char* tourTestValue = std::getenv("TAVONEL_TOUR_TEST");
  const bool tourTest = tourTestValue && *tourTestValue;
  const bool noPageOpen = f.c.host.pages().openPages().empty();
  bool mayStart = f.c.app.prompts.buttons.empty() && noPageOpen && f.c.window.wasShown();
  if (!tourTest) mayStart = mayStart && SDL_GetKeyboardFocus() != nullptr && !f.c.setup.testCopy;
  ImGuiViewport* vp = ImGui::GetMainViewport();
  Settings& settings = f.c.settings;
  ui::drawTour("index", vp, vp->WorkPos, vp->WorkSize, &settings.document, [&settings] { saveSettings(settings); },
               mayStart);
}

void keepLanguage(Frame& f) {
  ui::trimTranslationCache();
  if (const std::string code = ui::readLanguageSetting(f.c.settings.document); code != f.s.appliedLanguage) {
    f.s.appliedLanguage = code;
    const std::filesystem::path catalogue =
        std::filesystem::path(f.c.setup.exeFolder) / "assets" / "i18n" / "catalogue.json";
    ui::loadInterfaceLanguage(catalogue.string(), code);
    logInfo("interface language: " + ui::interfaceLanguage());
  }
  ui::PageHost& pages = f.c.host.pages();
  if (!f.s.allPagesOpened && f.s.splashDone && f.c.setup.openPage == "all") {
    f.s.allPagesOpened = true;
    for (const ui::PageRecord& r : pages.pages()) pages.open(r.id);
  }
}

void drawPages(Frame& f, bool modal) {
  ui::PageHost& pages = f.c.host.pages();
  f.c.pageWindows.setInputOff(modal);
  const Prompt& prompt = f.c.app.prompts;
  // The file picker drawn in the main window (no dialog program, asked for from the main window) is
  // modal to the whole program too: a page's window kept above the main window would hide it. One drawn
  // in the page that asked for it keeps every window where it is.
  f.c.pageWindows.setSteppedAside((!prompt.buttons.empty() && prompt.answer < 0) ||
                                  platform::pickerWindowIn(f.c.window.imguiContext()));
  const ImageTexture& mark = ui::kit::lightTheme() && f.c.branding.wordmarkLight.texture ? f.c.branding.wordmarkLight
                                                                                         : f.c.branding.wordmark;
  pages.draw(f.c.app, mark.texture ? mark.id() : nullptr, static_cast<float>(mark.width),
             static_cast<float>(mark.height));
  const ImageTexture& logo = f.c.branding.mainLogo;
  ui::setTourLogo(logo.texture ? logo.id() : nullptr);
  // Moved or resized windows reach the settings file once the mouse lets go, not on every frame of a
  // drag (the window manager's drag holds the button on the desktop, not in a window of ours).
  if (pages.boundsChanged && !SdlPageWindows::buttonsHeld()) {
    pages.boundsChanged = false;
    saveSettings(f.c.settings);
  }
}

}  // namespace tavonel
