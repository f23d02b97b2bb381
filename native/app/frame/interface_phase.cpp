#include "app/frame/interface_phase.h"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/settings.h"
#include "app/shell/fonts.h"
#include "app/shell/log.h"
#include "app/shell/usage.h"
#include "app/ui/kit/design_system.h"
#include "app/ui/kit/theme.h"
#include "app/window/file_drop.h"
#include "app/window/image.h"
#include "app/window/main_window.h"
#include "app/window/pickers.h"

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

std::string inputState(const Frame& f, const Input& in) {
  if (in.mediaMissing) return "media missing";
  if (!in.hasSource) return "no source";
  if (f.c.engine.isSourceOpen(in.sourceId)) return "open";
  // Why an open waits or failed, when the input knows it, says more than "opening".
  if (!in.statusText.empty()) return in.statusText;
  const std::string why = f.c.engine.endReason(in.sourceId);
  // A clip halted on its first picture is held, not gone.
  if (why == "closed" && in.kind == "file" && !in.playing) return "paused";
  return why.empty() ? "opening" : "ended";
}

}  // namespace

std::string engineStatusText(Frame& f) {
  if (!f.c.setup.enginePresent) return "not found in " + f.c.setup.engineFolder;
  EngineClient& e = f.c.engine;
  if (e.isReady()) return e.adapter().empty() ? "running" : "running on " + e.adapter();
  if (f.s.engine.restartPending) return "restarting (" + e.status() + ")";
  return e.status();
}

void drawStatusView(Frame& f) {
  FrameContext& c = f.c;
  AppState& app = c.app;
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  // No background of its own: the back buffer is cleared to the same colour, and a full-window fill
  // is a second pass over every pixel for nothing.
  ImGui::Begin("##tavonel-main", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoBackground);
  const ImageTexture& mark = ui::kit::lightTheme() && c.branding.wordmarkLight.texture ? c.branding.wordmarkLight
                                                                                       : c.branding.wordmark;
  if (mark.texture && mark.height > 0) {
    const float h = 28.f;
    ImGui::Image(mark.id(), ImVec2(h * static_cast<float>(mark.width) / static_cast<float>(mark.height), h));
  } else {
    ImGui::TextUnformatted("Tavonel");
  }
  ImGui::SameLine();
  ImGui::TextDisabled("%s", c.setup.version.c_str());
  ImGui::Separator();
  ImGui::Text("Video engine: %s", engineStatusText(f).c_str());
  {
    // Sampled once a second at most; the first figures come a second after the first call.
    const uint64_t ms = static_cast<uint64_t>(f.s.t * 1000.0) + 1;
    platform::sampleCpuUsage(platform::cpuUsage(), c.engine.processId(), ms);
    platform::sampleGpuMemory(platform::gpuMemoryUsage(), c.engine.processId(), ms);
    ImGui::TextDisabled("%s   %s", platform::cpuUsageText(platform::cpuUsage()).c_str(),
                        platform::gpuMemoryText(platform::gpuMemoryUsage()).c_str());
  }
  ImGui::Text("Program: %s (%dx%d, %s fps)", c.setup.format.label().c_str(), c.setup.format.width,
              c.setup.format.height, c.setup.format.rateLabel().c_str());
  ImGui::Text("Project: %s%s", app.projectName.c_str(), app.projectDirty ? " (unsaved changes)" : "");
  ImGui::Spacing();
  ImGui::TextDisabled("Inputs");
  if (app.inputs.empty()) ImGui::TextDisabled("No inputs yet.");
  for (size_t i = 0; i < app.inputs.size(); ++i) {
    const Input& in = app.inputs[i];
    const char* bus = static_cast<int32_t>(i) == app.programIndex   ? "PGM"
                      : static_cast<int32_t>(i) == app.previewIndex ? "PVW"
                                                                    : "   ";
    ImGui::Text("%s %2d  %s  (%s, %s)", bus, in.num, in.name.c_str(), in.kind.c_str(), inputState(f, in).c_str());
  }
  if (!app.notices.empty()) {
    ImGui::Spacing();
    ImGui::TextDisabled("Notices");
  }
  int closed = -1;
  for (size_t i = 0; i < app.notices.size(); ++i) {
    const Notice& n = app.notices[i];
    ImGui::PushID(static_cast<int>(i));
    static const char* const kLevels[] = {"info", "done", "warning", "error"};
    ImGui::TextWrapped("[%s] %s: %s", kLevels[std::clamp(n.level, 0, 3)], n.title.c_str(), n.body.c_str());
    if (!n.button.empty()) {
      if (ImGui::SmallButton(n.button.c_str())) f.s.noticeAction = n.id;
      ImGui::SameLine();
    }
    if (ImGui::SmallButton("Close")) closed = static_cast<int>(i);
    ImGui::PopID();
  }
  if (closed >= 0) {
    const std::string id = app.notices[static_cast<size_t>(closed)].id;
    if (id.empty()) app.notices.erase(app.notices.begin() + closed);
    else dismissNotice(app.notices, app.dismissedNotices, id);
  }
  if (c.drop.isDragOver()) ImGui::TextUnformatted("Drop files to add them");
  ImGui::End();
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
  FrameServices& sv = c.services;
  c.engine.uploadPreviewSlot();
  if (const float scale = c.window.takeDpiChange(); scale > 0) rebuildForScale(scale);
  newImguiFrame(c.window, modal);
  if (sv.interfacePictures) sv.interfacePictures(f);
  f.s.timing.markA = c.clock.now();
  keepTheme(f);
  if (sv.mainView) sv.mainView(f);
  else drawStatusView(f);
  if (sv.tour) sv.tour(f);
  f.s.timing.markB = c.clock.now();
  if (sv.pages) sv.pages(f);
  ui::drawDesignSystemOnRequest();
  platform::drawPickerWindow();
  if (c.setup.testCopy) answerPromptForTest(c.app.prompts, c.setup.testAnswer, f.s.t, f.s.testAnswerSince);
  if (sv.prompt) sv.prompt(f);
  else drawPromptDialog(f);
  if (c.setup.testCopy) drawBanner();
  ImGui::Render();
}

}  // namespace tavonel
