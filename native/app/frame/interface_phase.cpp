/*
 * Brings up Dear ImGui once, then builds and renders one interface frame per call. Preview
 * pictures and a display-scale change are dealt with before the new ImGui frame opens; language,
 * theme and shortcut bindings are brought in step with the settings before the main view draws.
 * Pages follow, and the prompt comes after them. State kept from frame to frame lives in f.s,
 * while a prompt's answer is left in app.prompts for other code to pick up.
 */
#include "app/frame/interface_phase.h"
#include "app/services/engine_pictures/engine_pictures.h"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/frame/interface_requests.h"
#include "app/services/layer_pictures/layer_pictures.h"
#include "app/pages/tours.h"
#include "app/ui/kit/translation.h"
#include "app/host/host.h"
#include "app/frame/pages_step.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/settings.h"
#include "app/shell/fonts.h"
#include "app/shell/log.h"
#include "app/ui/kit/theme.h"
#include "app/window/image.h"
#include "app/window/main_window.h"
#include "app/window/pickers.h"
#include "sys/clock.h"

namespace tavonel {

namespace {

constexpr ImU32 kBannerEdge = 0xff4d48e5;  // ABGR
// Same red as the edge, with alpha 0xeb (235 of 255, about 92 %), so a little of the interface
// shows through behind the text.
constexpr ImU32 kBannerBack = 0xeb4d48e5;
constexpr const char* kBannerText =
    "TEST COPY \xE2\x80\x94 automated test, your mouse does nothing here. Your own Tavonel is a separate window.";

// Has to run outside an ImGui frame, because the font atlas is locked between NewFrame and Render.
// The device objects go first since they include the texture of the old atlas; the OpenGL backend
// makes them again at its next new frame.
void rebuildForScale(float scale) {
  logInfo("display scale now " + std::to_string(std::lround(scale * 100)) + " %: the interface is rebuilt for it");
  ImGui_ImplOpenGL3_DestroyDeviceObjects();
  ImGui::GetIO().Fonts->Clear();
  // Sizes return to the library's defaults, so nothing scaled for the previous display is carried
  // over.
  ImGui::GetStyle() = ImGuiStyle();
  ui::kit::loadFonts(scale);
  // A fresh style has the library's colours; the theme's go back on.
  ui::kit::applyStyleColours(ui::kit::lightTheme());
}

void keepTheme(Frame& f) {
  const ui::kit::ThemeSettings theme = readThemeSettings(f.c.settings.document);
  // The themeApplied flag makes the first call apply the theme even when it equals the stored one;
  // after that only a changed setting costs anything.
  if (f.s.themeApplied && theme == f.s.lastTheme) return;
  f.s.themeApplied = true;
  f.s.lastTheme = theme;
  ui::kit::applyTheme(theme.light, theme.accent);
  logInfo(std::string("theme: ") + (theme.light ? "light" : "dark"));
}

void drawBanner() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The foreground list is drawn over every window inside the main viewport, so pages and prompts
  // there cannot cover the banner.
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

bool startInterface(MainWindow& window, const nlohmann::json& settings, const std::string& exeFolder,
                    InterfaceStart& out) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.ConfigWindowsMoveFromTitleBarOnly = true;
  window.setAppliedDpi(window.dpi());
  // 96 dpi is scale 1, so 144 dpi loads the fonts at 1.5; a window that reports 0 is treated as
  // 96.
  ui::kit::loadFonts(static_cast<float>(window.dpi() ? window.dpi() : 96) / 96.f);
  const std::filesystem::path assets = std::filesystem::path(exeFolder) / "assets";
  out.language = ui::readLanguageSetting(settings);
  ui::loadInterfaceLanguage((assets / "i18n" / "catalogue.json").string(), out.language);
  logInfo("interface language: " + ui::interfaceLanguage());
  ui::loadTours((assets / "tours.json").string());
  out.theme = readThemeSettings(settings);
  ui::kit::applyTheme(out.theme.light, out.theme.accent);
  return initImguiBackends(window);
}

void drawPromptDialog(Frame& f) {
  Prompt& p = f.c.app.prompts;
  // An answer of 0 or more is the index of the chosen button, so an answered prompt is no longer
  // drawn even while its buttons are still there.
  if (p.buttons.empty() || p.answer >= 0) return;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  // Height 0 lets the window fit its contents; the width is 520 scaled units but never wider than
  // the viewport.
  ImGui::SetNextWindowSize(ImVec2(std::min(520.f * ui::kit::scale, vp->Size.x), 0));
  // Text after ## is not displayed but counts towards the window's identity. The joined string is
  // a temporary that lives until Begin returns, which is long enough.
  ImGui::Begin(p.title.empty() ? "Tavonel##prompt" : (p.title + "##prompt").c_str(), nullptr,
               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoResize);
  // Repeated every frame, so a page that takes the focus cannot stay in front of the question.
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

// The first call that sees a pending prompt only notes the time: first seen at 10.0, it is still
// left alone at 11.0 and answered on the first frame after that. Whenever nothing is pending the
// wait is reset, so a later prompt gets its own full second.
void answerPromptForTest(Prompt& p, const std::string& answer, double now, double& since) {
  // At most seven characters keeps the number well inside the range of int for atoi.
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
  // With three buttons, "1" picks the second and "9" is clamped to the last, index 2; text that is
  // no number reads as 0, the first button.
  p.answer = std::clamp(std::atoi(answer.c_str()), 0, last);
  logInfo("test copy: answered \"" + p.title + "\" with " + p.buttons[static_cast<size_t>(p.answer)]);
  since = -1;
}

void runInterfacePhase(Frame& f, bool modal) {
  FrameContext& c = f.c;
  const auto run = [&f](host::Phase phase) { runPhase(f, phase); };
  c.engine.uploadPreviewSlot();
  f.s.pictures.refresh(c.engine, inputSource(c.app, c.app.previewIndex));
  f.s.pictures.tellMonitorSizes(c.engine);
  registerSourcePictures(c.app, f.s.pictures, c.host.service<ui::LayerPictures>(), f.s.registeredSources);
  // Must stay ahead of newImguiFrame, since the rebuild replaces the font atlas. A result of 0 or
  // less means the scale has not changed.
  if (const float scale = c.window.takeDpiChange(); scale > 0) rebuildForScale(scale);
  newImguiFrame(c.window, modal);
  run(host::Phase::InterfacePictures);
  f.s.timing.markA = c.clock.now();
  // A language chosen on the last frame's pages shows already in this frame's main view.
  keepLanguage(f);
  keepTheme(f);
  keepShortcutBindings(c.app, c.settings);
  if (c.host.mainView) {
    host::FrameView view = frameView(f);
    c.host.mainView(view);
  }
  run(host::Phase::Toasts);
  c.app.capturingShortcut = false;  // the settings page raises it again while it still captures
  run(host::Phase::Tour);
  drawMainWindowTour(f);
  f.s.timing.markB = c.clock.now();
  run(host::Phase::BeforePages);
  drawPages(f, modal);
  run(host::Phase::Pages);
  platform::drawPickerWindow(true);
  // Whoever reads the log later learns what the program asked, and when.
  const bool asking = !c.app.prompts.buttons.empty() && c.app.prompts.answer < 0;
  if (asking && !f.s.questionLogged) logInfo("question: " + c.app.prompts.title);
  // Remembering the pending state logs a question once rather than on every frame it stays up, and
  // lets the next one be logged after this is answered.
  f.s.questionLogged = asking;
  // Runs before the dialog is drawn, so a prompt answered here no longer appears in this frame's
  // plain dialog.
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
