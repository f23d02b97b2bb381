#include "app/frame/interface_phase.h"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "app/frame/interface_requests.h"
#include "app/host/host.h"
#include "app/frame/pages_step.h"
#include "app/frame/scope_feed.h"
#include "app/mainwindow/switcher_view.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/settings.h"
#include "app/shell/fonts.h"
#include "app/shell/log.h"
#include "app/shell/usage.h"
#include "app/ui/kit/theme.h"
#include "app/window/image.h"
#include "app/window/main_window.h"
#include "app/window/pickers.h"
#include "sys/clock.h"

namespace tavonel {

namespace {

constexpr ImU32 kBannerEdge = 0xff4d48e5;  // ABGR
constexpr ImU32 kBannerBack = 0xeb4d48e5;
constexpr const char* kBannerText =
    "TEST COPY \xE2\x80\x94 automated test, your mouse does nothing here. Your own Tavonel is a separate window.";

void rebuildForScale(float scale) {
  logInfo("display scale now " + std::to_string(std::lround(scale * 100)) + " %: the interface is rebuilt for it");
  ImGui_ImplOpenGL3_DestroyDeviceObjects();
  ImGui::GetIO().Fonts->Clear();
  ImGui::GetStyle() = ImGuiStyle();
  ui::kit::loadFonts(scale);
  // A fresh style has the library's colours; the theme's go back on.
  ui::kit::applyStyleColours(ui::kit::lightTheme());
}

void keepTheme(Frame& f) {
  const ui::kit::ThemeSettings theme = readThemeSettings(f.c.settings.document);
  if (f.s.themeApplied && theme == f.s.lastTheme) return;
  f.s.themeApplied = true;
  f.s.lastTheme = theme;
  ui::kit::applyTheme(theme.light, theme.accent);
  logInfo(std::string("theme: ") + (theme.light ? "light" : "dark"));
}

void drawBanner() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  const ImVec2 min(vp->Pos.x + 2, vp->Pos.y + 2);
  const ImVec2 max(vp->Pos.x + vp->Size.x - 2, vp->Pos.y + vp->Size.y - 2);
  dl->AddRect(min, max, kBannerEdge, 0, 0, 5);
  const ImVec2 size = ImGui::CalcTextSize(kBannerText);
  const float x = vp->Pos.x + (vp->Size.x - size.x) / 2, y = vp->Pos.y + 5;
  dl->AddRectFilled(ImVec2(x - 12, y), ImVec2(x + size.x + 12, y + size.y + 8), kBannerBack, 4);
  dl->AddText(ImVec2(x, y + 4), 0xffffffff, kBannerText);
}

}  // namespace

ui::SourcePicture framePicture(EnginePictures& pictures, const std::string& key) {
  ui::SourcePicture out;
  const EnginePicture p = pictures.picture(key);
  if (p.empty()) return out;
  out.texture = p.id();
  out.uv0 = ImVec2(p.uv[0], p.uv[1]);
  out.uv1 = ImVec2(p.uv[2], p.uv[3]);
  out.width = p.width;
  out.height = p.height;
  return out;
}

std::string engineStatusText(Frame& f) {
  if (!f.c.setup.enginePresent) return "not found in " + f.c.setup.engineFolder;
  EngineClient& e = f.c.engine;
  if (e.isReady()) return e.adapter().empty() ? "running" : "running on " + e.adapter();
  if (f.s.engine.restartPending) return "restarting (" + e.status() + ")";
  return e.status();
}

void drawMainWindow(Frame& f) {
  FrameContext& c = f.c;
  ui::SwitcherFrame view;
  // The engine client goes to the view only while its process runs; without it every monitor shows
  // its placeholder.
  view.engine = c.engine.processId() != 0 ? &c.engine : nullptr;
  // Program and Preview as the frame took them from the engine this frame (monitor ring, or the
  // previews cells before it exists); the seam may add the graphic on Preview.
  if (view.engine) {
    const EnginePicture program = f.s.pictures.picture("@program"), preview = f.s.pictures.picture("@preview");
    if (!program.empty()) view.pictures.program = program.id();
    if (!preview.empty()) view.pictures.preview = preview.id();
  }
  if (c.host.monitorPictures) {
    host::FrameView fv = frameView(f);
    c.host.monitorPictures(fv, view.pictures);
  }
  const ImageTexture& mark = ui::kit::lightTheme() && c.branding.wordmarkLight.texture ? c.branding.wordmarkLight
                                                                                       : c.branding.wordmark;
  if (mark.texture && mark.height > 0) {
    view.logo = mark.id();
    view.logoWidth = mark.width;
    view.logoHeight = mark.height;
  }
  view.engineStatus = engineStatusText(f);
  {
    // Sampled once a second at most; the first figures come a second after the first call.
    const uint64_t ms = static_cast<uint64_t>(f.s.t * 1000.0) + 1;
    platform::sampleCpuUsage(platform::cpuUsage(), c.engine.processId(), ms);
    platform::sampleGpuMemory(platform::gpuMemoryUsage(), c.engine.processId(), ms);
    // The status bar reads the engine client even while no engine runs, to say why.
    view.status.engine = c.setup.enginePresent ? &c.engine : nullptr;
    view.status.engineStatus = c.engine.isReady() ? std::string() : view.engineStatus;
    view.status.nowMs = std::chrono::duration<double, std::milli>(sys::realClock().now().time_since_epoch()).count();
    view.status.cpu = &platform::cpuUsage();
    view.status.gpu = &platform::gpuMemoryUsage();
  }
  view.pressedShortcut = c.host.pressedShortcut;
  view.clock = f.s.t;
  view.sourcePicture = [&f](const std::string& key) { return framePicture(f.s.pictures, key); };
  ui::drawSwitcher(c.app, view);
}

void drawPromptDialog(Frame& f) {
  Prompt& p = f.c.app.prompts;
  if (p.buttons.empty() || p.answer >= 0) return;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(std::min(520.f * ui::kit::scale, vp->Size.x), 0));
  ImGui::Begin(p.title.empty() ? "Tavonel##prompt" : (p.title + "##prompt").c_str(), nullptr,
               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoResize);
  ImGui::SetWindowFocus();
  ImGui::TextWrapped("%s", p.text.c_str());
  if (!p.detail.empty()) ImGui::TextDisabled("%s", p.detail.c_str());
  ImGui::Spacing();
  for (size_t i = 0; i < p.buttons.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    if (ImGui::Button(p.buttons[i].c_str())) p.answer = static_cast<int>(i);
  }
  ImGui::End();
}

void answerPromptForTest(Prompt& p, const std::string& answer, double now, double& since) {
  if (answer.empty() || answer.size() > 7 || p.buttons.empty() || p.answer >= 0) {
    since = -1;
    return;
  }
  if (since < 0) {
    since = now;
    return;
  }
  if (now - since <= 1.0) return;
  const int last = static_cast<int>(p.buttons.size()) - 1;
  p.answer = std::clamp(std::atoi(answer.c_str()), 0, last);
  logInfo("test copy: answered \"" + p.title + "\" with " + p.buttons[static_cast<size_t>(p.answer)]);
  since = -1;
}

void runInterfacePhase(Frame& f, bool modal) {
  FrameContext& c = f.c;
  const host::FeatureHost& features = c.host;
  const auto run = [&f, &features](host::Phase phase) {
    if (!features.hasSteps(phase)) return;
    host::FrameView view = frameView(f);
    features.run(phase, view);
  };
  c.engine.uploadPreviewSlot();
  f.s.pictures.refresh(c.engine);
  if (const float scale = c.window.takeDpiChange(); scale > 0) rebuildForScale(scale);
  newImguiFrame(c.window, modal);
  run(host::Phase::InterfacePictures);
  // Before the switcher view, so new scope images show in this very frame.
  feedScopes(f.s.scopes, c.app, c.engine, f.s.t);
  f.s.timing.markA = c.clock.now();
  keepTheme(f);
  keepShortcutBindings(c.app, c.settings);
  if (c.host.mainView) {
    host::FrameView view = frameView(f);
    c.host.mainView(view);
  } else {
    drawMainWindow(f);
  }
  run(host::Phase::Toasts);
  c.app.capturingShortcut = false;  // the settings page raises it again while it still captures
  run(host::Phase::Tour);
  drawMainWindowTour(f);
  f.s.timing.markB = c.clock.now();
  keepLanguage(f);
  run(host::Phase::BeforePages);
  drawPages(f);
  run(host::Phase::Pages);
  platform::drawPickerWindow();
  if (c.setup.testCopy) answerPromptForTest(c.app.prompts, c.setup.testAnswer, f.s.t, f.s.testAnswerSince);
  if (c.host.prompt) {
    host::FrameView view = frameView(f);
    c.host.prompt(view);
  } else {
    drawPromptDialog(f);
  }
  if (c.setup.testCopy) drawBanner();
  ImGui::Render();
}

}  // namespace tavonel
