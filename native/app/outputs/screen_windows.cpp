/*
 * Shows the outputs the engine does not draw itself in borderless windows, each with its own
 * OpenGL and ImGui context. In a frame, routeEvent feeds the windows their input, draw matches the
 * windows to the plans and builds their ImGui pictures, and present renders and swaps what was
 * built. The windows use the main interface's font atlas and share its GL objects, so a changed
 * main context makes them be built anew. draw returns the ids of outputs to close and leaves
 * switching them off to the caller; an output still in the plans keeps its window or gets a new
 * one.
 */
#include "app/outputs/screen_windows.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "app/shell/fonts.h"
#include "app/shell/log.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/outputs/output_painter.h"
#include "app/window/event_window.h"
#include "app/window/image.h"
#include "app/window/own_window.h"
#include "app/window/window_presence.h"

namespace tavonel::ui {

namespace {

constexpr float kTitleBar = 40;
// Three buttons take 138, the width the drag strip in drawTitleBar leaves free at the right.
constexpr float kButtonWidth = 46;
constexpr uint32_t kTitleGrey = 0xc8c8c8, kTitleBack = 0x101214, kCloseRed = 0xc42b1c;
constexpr int kIconClose = 20, kIconMaximise = 27, kIconMinimise = 26;
constexpr int kResizeEdge = 6;

int roundedInt(double x) { return static_cast<int>(std::lround(x)); }

// A borderless window is resized at its edges; everything else in it is ours.
SDL_HitTestResult edgeHitTest(SDL_Window* window, const SDL_Point* p, void*) {
  // Corners are tested before sides, because a corner point satisfies two side tests at once. In a
  // window 800 wide the left edge is x 0 to 5 and the right edge x 794 to 799.
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  const bool left = p->x < kResizeEdge, right = p->x >= w - kResizeEdge;
  const bool top = p->y < kResizeEdge, bottom = p->y >= h - kResizeEdge;
  if (top && left) return SDL_HITTEST_RESIZE_TOPLEFT;
  if (top && right) return SDL_HITTEST_RESIZE_TOPRIGHT;
  if (bottom && left) return SDL_HITTEST_RESIZE_BOTTOMLEFT;
  if (bottom && right) return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
  if (left) return SDL_HITTEST_RESIZE_LEFT;
  if (right) return SDL_HITTEST_RESIZE_RIGHT;
  if (bottom) return SDL_HITTEST_RESIZE_BOTTOM;
  if (top) return SDL_HITTEST_RESIZE_TOP;
  return SDL_HITTEST_NORMAL;
}

// The work area of the display whose top-left corner is (left, top); the rectangle itself when no
// display starts there.
platform::Rect workAreaOf(const platform::Rect& display) {
  platform::Rect work = display;
  const int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i) {
    SDL_Rect bounds, usable;
    if (SDL_GetDisplayBounds(i, &bounds) != 0 || bounds.x != display.x || bounds.y != display.y) continue;
    // A display whose usable area cannot be read keeps its whole rectangle as the work area.
    if (SDL_GetDisplayUsableBounds(i, &usable) == 0) work = {usable.x, usable.y, usable.w, usable.h};
  }
  return work;
}

// The usable area of the display that holds the point; false when none does.
bool monitorWorkAreaAt(int x, int y, SDL_Rect& out) {
  // The far edges are exclusive, so with displays side by side at 0 and 1920, x 1919 belongs to
  // the first and 1920 to the second. `out` is written only when a display holds the point.
  bool found = false;
  const int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i) {
    SDL_Rect b, usable;
    if (SDL_GetDisplayBounds(i, &b) != 0) continue;
    if (x < b.x || x >= b.x + b.w || y < b.y || y >= b.y + b.h) continue;
    if (SDL_GetDisplayUsableBounds(i, &usable) != 0) usable = b;
    out = usable;
    found = true;
  }
  return found;
}

}  // namespace

// One output's window, held in windows_ under its plan's key; erasing the entry is how it is
// closed. A failed one stays in the map with no SDL window, which is what stops draw from trying
// again.
struct ScreenOutputWindows::Window : OwnWindow {
  void* sharedWith = nullptr;       // the interface's context its own shares textures and buffers with
  std::string title;
  bool fullscreen = false;
  bool closedBySystem = false;  // the window manager's close
  bool gone = false;            // the server said it was gone when it was to be drawn
  bool built = false;           // a picture was built this frame
  bool failed = false;          // the window could not be made; not tried again while listed
  bool drawFailed = false;      // said once
  int dragX = 0, dragY = 0;     // the global mouse position last frame, while dragging
};

// Centres a 16:9 picture with the title bar's 40 on top, at most 1280 wide and 80 narrower than
// the work area. A work area of 1920x1040 at (0,0) gives 1280x760 at (320,140); one 1000 wide
// gives a window 920 wide and 518 + 40 = 558 high.
platform::Rect windowedOutputPlacement(const platform::Rect& work) {
  const int w = std::min(work.width - 80, 1280);
  const int h = roundedInt(w * 9.0 / 16.0) + 40;
  return {roundedInt((work.width - w) / 2.0) + work.x, roundedInt((work.height - h) / 2.0) + work.y, w, h};
}

std::string screenOutputWindowTitle(const std::string& name, const std::string& sourceLabel) {
  return "Tavonel \xe2\x80\x94 " + name + " (" + sourceLabel + ")";
}

ScreenOutputWindows::ScreenOutputWindows() = default;
ScreenOutputWindows::~ScreenOutputWindows() { closeAll(); }

// The size sets the logo's proportions; without a texture, or with a side of zero, the title bar
// leaves the logo out.
void ScreenOutputWindows::setLogo(ImTextureID texture, int width, int height) {
  logo_ = texture;
  logoWidth_ = width;
  logoHeight_ = height;
}

void ScreenOutputWindows::closeAll() { windows_.clear(); }

// True means the event belonged to one of these windows, even when it was a mouse event held back
// by feedMouse. A close request is just noted here; the next draw reports it.
bool ScreenOutputWindows::routeEvent(const void* event, bool feedMouse) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(event);
  bool mouse = false;
  const uint32_t id = eventWindowId(e, mouse);
  if (id == 0) return false;
  for (auto& [key, w] : windows_) {
    if (!w->sdl || SDL_GetWindowID(w->sdl) != id) continue;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) w->closedBySystem = true;
    if (mouse && !feedMouse) return true;
    feedWindowEvent(w->context, e);
    return true;
  }
  return false;
}

std::vector<std::string> ScreenOutputWindows::draw(const std::vector<platform::ScreenOutputPlan>& outputs,
                                                   const AppState& app, const OutputPictures* pictures,
                                                   void* mainWindow, void* glContext, bool backgroundTestCopy) {
  std::vector<std::string> closed;
  // The caller's context must be current on entry, as the font atlas is taken from it. It is put
  // back after each window's frame, so the code between windows and the caller find it unchanged.
  ImGuiContext* mainContext = ImGui::GetCurrentContext();
  if (!mainContext) return closed;
  ImFontAtlas* fonts = ImGui::GetIO().Fonts;

  std::set<std::string> wanted;
  for (const platform::ScreenOutputPlan& o : outputs)
    if (!o.engineDrawn) wanted.insert(o.key);
  for (auto it = windows_.begin(); it != windows_.end();) {
    // A window whose mode changed is made again: full screen and windowed differ in every window flag.
    const auto plan = std::find_if(outputs.begin(), outputs.end(), [&](const auto& o) { return o.key == it->first; });
    // Windows also go when they share with another context than the present one, whose textures
    // they could not show. One without a GL context has nothing to compare and skips that test.
    if (!wanted.count(it->first) || plan == outputs.end() || plan->fullscreen != it->second->fullscreen ||
        (it->second->gl && it->second->sharedWith != glContext))
      it = windows_.erase(it);
    else
      ++it;
  }

  for (const platform::ScreenOutputPlan& o : outputs) {
    if (o.engineDrawn) continue;
    // A key not yet in the map gets an empty slot here, and the empty slot is the sign that the
    // window must be made.
    std::unique_ptr<Window>& slot = windows_[o.key];
    if (!slot) {
      slot = std::make_unique<Window>();
      Window& w = *slot;
      w.fullscreen = o.fullscreen;
      // Full screen covers the whole display, taskbar included; a window is placed inside the work
      // area.
      const platform::Rect r = o.fullscreen ? o.rect : windowedOutputPlacement(workAreaOf(o.rect));
      Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS;
      flags |= o.fullscreen ? SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR : SDL_WINDOW_RESIZABLE;
      // A test copy's windows must not take the keyboard from whoever sits at the machine.
      const char* hint = SDL_GetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN);
      // Copied before the hint is changed, since SDL may free the old text when a new value is
      // set.
      const std::string before = hint ? hint : "";
      if (backgroundTestCopy) SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
      w.title = screenOutputWindowTitle(o.name, outputSourceLabel(app, o.source));
      // Made hidden and shown under the window watch, which ends the show's wait should the window be
      // destroyed meanwhile.
      w.sdl = SDL_CreateWindow(w.title.c_str(), r.x, r.y, std::max(r.width, 1), std::max(r.height, 1),
                               flags | SDL_WINDOW_HIDDEN);
      if (w.sdl) platform::showWindow(w.sdl);
      if (backgroundTestCopy) SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, before.c_str());
      if (!w.sdl) {
        logWarn("screen output " + o.key + ": its window could not be made: " + SDL_GetError());
        w.failed = true;
        continue;
      }
      // Creation without a context has two outcomes: a window that vanished meanwhile is marked
      // gone and reported as closed further down, while one still present is destroyed and marked
      // failed.
      w.gl = shareGlContext(w.sdl, static_cast<SDL_Window*>(mainWindow), glContext);
      if (w.gl) {
        w.sharedWith = glContext;
        SDL_SetWindowMinimumSize(w.sdl, 160, 90);
        if (!o.fullscreen) SDL_SetWindowHitTest(w.sdl, edgeHitTest, nullptr);
        w.context = makeOwnImGui(w.sdl, w.gl, fonts);
        logInfo("screen output " + o.key + ": " + o.source + " on display " + std::to_string(o.display) + " (" +
                std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "x" +
                std::to_string(r.height) + (o.fullscreen ? ", full screen" : ", window") + ")");
      } else if (platform::windowFate(w.sdl, true) != platform::WindowFate::Here) {
        // Destroyed from outside as it was being shown, it had no context to give: that is a closing
        // from outside, told and handled below as one that comes later, not a fault of the output.
        w.gone = true;
      } else {
        logWarn("screen output " + o.key + ": its window has no OpenGL context: " + SDL_GetError());
        platform::destroyWindow(w.sdl);
        w.sdl = nullptr;
        w.failed = true;
        continue;
      }
    }
    Window& w = *slot;
    // Cleared first, so that present skips a window this frame leaves early through one of the
    // `continue`s.
    w.built = false;
    if (w.failed || !w.sdl) continue;
    // Destroyed, withdrawn or taken away from outside: the output closes as by its close button.
    if (const platform::WindowFate fate = w.gone ? platform::WindowFate::Gone : platform::windowFate(w.sdl, true);
        fate != platform::WindowFate::Here) {
      logWarn("screen output " + o.key + ": its window was " + platform::fateText(fate) + " from outside; the output is closed");
      // Erasing destroys what `w` refers to, so from here on just `o` is used. The main context is
      // then made current again, as the one that went with the window may have been current.
      windows_.erase(o.key);
      platform::makeCurrent(mainWindow, glContext);
      closed.push_back(o.id);
      continue;
    }

    // Compared with the last title so that SDL is called only when the output was renamed or its
    // source changed.
    const std::string title = screenOutputWindowTitle(o.name, outputSourceLabel(app, o.source));
    if (title != w.title) {
      w.title = title;
      SDL_SetWindowTitle(w.sdl, title.c_str());
    }
    // Puts a full-screen window back if the window manager moved or resized it, or if the
    // display's rectangle changed. A windowed output is left where the operator put it.
    if (o.fullscreen) {
      int x = 0, y = 0, width = 0, height = 0;
      SDL_GetWindowPosition(w.sdl, &x, &y);
      SDL_GetWindowSize(w.sdl, &width, &height);
      if (x != o.rect.x || y != o.rect.y) SDL_SetWindowPosition(w.sdl, o.rect.x, o.rect.y);
      if (width != o.rect.width || height != o.rect.height) SDL_SetWindowSize(w.sdl, o.rect.width, o.rect.height);
    }

    // The SDL backend's NewFrame must come before ImGui's, which needs the display size and input
    // it sets.
    ImGui::SetCurrentContext(w.context);
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(io.DisplaySize, ImGuiCond_Always);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(160, 90));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kit::colourVec(0x000000));
    // Starts false when a system close came in since the last build; the title bar's close button
    // and Escape below can also turn it false.
    bool open = !w.closedBySystem;
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                             ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNavInputs |
                             ImGuiWindowFlags_NoNavFocus | ImGuiWindowFlags_NoResize;
    // ImGui takes the window's id from the "###" part on, here the plan's key. End and the pops
    // below run whether or not Begin returns true, as ImGui requires.
    if (ImGui::Begin(("###scr-" + o.key).c_str(), nullptr, flags)) {
      const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
      ImVec2 picturePos = pos, pictureSize = size;
      if (!o.fullscreen) {
        if (!drawTitleBar(w, o.key, o.name + " \xe2\x80\x94 " + outputSourceLabel(app, o.source))) open = false;
        picturePos.y += kTitleBar;
        // A window shorter than the title bar gives a picture of height 0 rather than a negative
        // one.
        pictureSize.y = std::max(0.f, size.y - kTitleBar);
      }
      drawOutputPicture(ImGui::GetWindowDrawList(), picturePos, pictureSize, o.source, o.labels, app, pictures);
      if (o.fullscreen && ImGui::IsWindowHovered()) SDL_ShowCursor(SDL_DISABLE);
      // The false turns key repeat off, so one long press counts once.
      if (ImGui::IsWindowFocused() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) open = false;
    }
    ImGui::End();
    ImGui::PopStyleColor(1);
    ImGui::PopStyleVar(3);
    ImGui::Render();
    ImGui::SetCurrentContext(mainContext);
    w.built = true;
    // The request is used up by this build. The window itself stays until its plan is gone from
    // the list, so a caller that ignores the returned id keeps the output open.
    w.closedBySystem = false;
    if (!open) closed.push_back(o.id);
  }
  return closed;
}

// Draws the bar and handles its buttons and dragging; false when the close button was pressed. It
// acts on the SDL window directly, so a move or resize shows in the size ImGui reads next frame.
bool ScreenOutputWindows::drawTitleBar(Window& w, const std::string& key, const std::string& title) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetWindowPos();
  const float W = ImGui::GetWindowSize().x;
  bool keep = true;
  dl->AddRectFilled(p, ImVec2(p.x + W, p.y + kTitleBar), kit::colour(kTitleBack));
  // At 39.5 a line one unit thick fills the bar's last row, from 39 to 40.
  dl->AddLine(ImVec2(p.x, p.y + 39.5f), ImVec2(p.x + W, p.y + 39.5f), kit::colour(0x000000), 1);
  float t = p.x + 12;
  if (logo_ && logoWidth_ > 0 && logoHeight_ > 0) {
    // The logo is 18 high and keeps its proportions: a 64x32 image becomes 36 wide, and the text
    // then starts at 12 + 36 + 12 = 60.
    const float L = 18.f * static_cast<float>(logoWidth_) / static_cast<float>(logoHeight_);
    dl->AddImage(logo_, ImVec2(p.x + 12, p.y + 11), ImVec2(p.x + 12 + L, p.y + 29));
    t = p.x + 12 + L + 12;
  }
  ImFont* font = kit::fonts().interSemiBold12 ? kit::fonts().interSemiBold12 : ImGui::GetFont();
  const float fs = font->FontSize;
  const auto measure = [font, fs](const std::string& s) {
    return font->CalcTextSizeA(fs, FLT_MAX, 0, s.c_str(), s.c_str() + s.size()).x;
  };
  // The title gets 52 percent of the width, which keeps it clear of the buttons: 665.6 in a window
  // 1280 wide.
  const std::string shown = elideTitle(title, 0.52f * W, measure);
  dl->AddText(font, fs, ImVec2(t, p.y + (kTitleBar - fs) / 2), kit::colour(kTitleGrey), shown.c_str(),
              shown.c_str() + shown.size());

  const bool wasMaximised = maximised_.count(key) != 0;
  struct Button {
    const char* id;
    int icon;
  };
  const Button buttons[] = {{"##oclose", kIconClose}, {"##omax", kIconMaximise}, {"##omin", kIconMinimise}};
  for (int i = 0; i < 3; ++i) {
    // Placed from the right: in a window 1280 wide, close starts at 1234, maximise at 1188 and
    // minimise at 1142.
    const ImVec2 at(p.x + W - kButtonWidth * static_cast<float>(i + 1), p.y);
    ImGui::SetCursorScreenPos(at);
    const bool pressed = ImGui::InvisibleButton(buttons[i].id, ImVec2(kButtonWidth, kTitleBar - 1));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered)
      dl->AddRectFilled(at, ImVec2(at.x + kButtonWidth, at.y + kTitleBar - 1),
                        i == 0 ? kit::colour(kCloseRed) : kit::colour(0xffffff, 0.06f));
    kit::drawIcon(buttons[i].icon, ImVec2(at.x + 23, p.y + 20), 10, hovered ? 0xffffff : kTitleGrey);
    if (i == 1 && hovered) ImGui::SetTooltip("%s", wasMaximised ? "Restore" : "Maximize");
    if (!pressed) continue;
    if (i == 0) keep = false;
    if (i == 1) {
      // A borderless window is maximised by hand: its rectangle is stored in maximised_ and it is
      // sized to the work area. An entry for the key means maximised, and restoring uses it up.
      if (const auto it = maximised_.find(key); it != maximised_.end()) {
        SDL_SetWindowPosition(w.sdl, it->second.x, it->second.y);
        SDL_SetWindowSize(w.sdl, it->second.width, it->second.height);
        maximised_.erase(it);
      } else {
        int x = 0, y = 0, width = 0, height = 0;
        SDL_GetWindowPosition(w.sdl, &x, &y);
        SDL_GetWindowSize(w.sdl, &width, &height);
        SDL_Rect work;
        // The window's centre decides the display. When no display holds it, nothing is stored or
        // moved.
        if (monitorWorkAreaAt(x + width / 2, y + height / 2, work)) {
          maximised_[key] = {x, y, width, height};
          SDL_SetWindowPosition(w.sdl, work.x, work.y);
          SDL_SetWindowSize(w.sdl, work.w, work.h);
        }
      }
    }
    if (i == 2) SDL_MinimizeWindow(w.sdl);
  }

  // The title bar left of the buttons moves the window. The window moves under the mouse, so the
  // movement is read on the desktop, not in the window.
  ImGui::SetCursorScreenPos(p);
  // At least 1 wide, as ImGui does not accept an invisible button of size zero.
  ImGui::InvisibleButton("##odrag", ImVec2(std::max(1.f, W - 138), kTitleBar - 1));
  int gx = 0, gy = 0;
  SDL_GetGlobalMouseState(&gx, &gy);
  // Pressing just records the mouse position, so the window does not jump. Later frames move it by
  // the difference: from 500 to 512 on the desktop shifts it 12 to the right.
  if (ImGui::IsItemActivated()) {
    w.dragX = gx;
    w.dragY = gy;
  } else if (ImGui::IsItemActive() && (gx != w.dragX || gy != w.dragY)) {
    int x = 0, y = 0;
    SDL_GetWindowPosition(w.sdl, &x, &y);
    SDL_SetWindowPosition(w.sdl, x + gx - w.dragX, y + gy - w.dragY);
    w.dragX = gx;
    w.dragY = gy;
    // A dragged window no longer counts as maximised. It keeps its present size, and the next
    // press of the button stores the new place.
    maximised_.erase(key);
  }
  return keep;
}

// Runs after draw in the same frame, since it renders the draw data built there. The main window's
// context must be handed in so it can be made current again at the end.
void ScreenOutputWindows::present(void* mainWindow, void* glContext) {
  bool any = false, refused = false;
  for (auto& [key, w] : windows_) {
    if (!w->built || !w->sdl || !w->gl || !w->context) continue;
    // A minimised window is passed over without touching its context, so by itself it does not
    // cause the switch back below.
    if (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_MINIMIZED) continue;
    // Drawn into once it is gone, the window would end the program: the next frame closes the output.
    if (!platform::windowPresent(w->sdl)) {
      w->gone = true;
      continue;
    }
    any = true;
    if (SDL_GL_MakeCurrent(w->sdl, w->gl) != 0) {
      // The flag keeps a window that fails frame after frame from filling the log.
      if (!w->drawFailed) logWarn("screen output " + key + ": its window cannot be drawn: " + SDL_GetError());
      w->drawFailed = true;
      refused = true;
      continue;
    }
    // Several windows swap in one frame; only the main window waits for the display.
    SDL_GL_SetSwapInterval(0);
    // The drawable size is in pixels and can differ from the window's size on a scaled display.
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(w->sdl, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    renderWindowDrawData(w->context);
    SDL_GL_SwapWindow(w->sdl);
  }
  // When no window's context was touched, the current context is left as it is. A refused switch
  // takes the separate path of makeCurrentAgain, even if other windows were drawn.
  if (refused) platform::makeCurrentAgain(mainWindow, glContext);
  else if (any) platform::makeCurrent(mainWindow, glContext);
}

}  // namespace tavonel::ui
