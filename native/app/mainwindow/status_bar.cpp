/*
 * Fills the bar from both ends toward the middle, in one pass with nothing kept between frames.
 * The buttons and the encoder summary move Cursor::right leftward first; the output format and the
 * figures then fill from Cursor::left and are left out where they would cross that edge.
 * statusFigures decides the wording and the warnings without drawing, and drawStatusBar places and
 * paints what it returns.
 */
#include "app/mainwindow/status_bar.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>

#include "app/mainwindow/bars_common.h"
#include "app/services/recording/recording_control.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/shell/fonts.h"
#include "app/shell/usage.h"
#include "app/shell/video_format.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

namespace {

using namespace bars;

constexpr const char* kDash = "\xe2\x80\x94";

// The shared cursor of the figures (from the left) and the icon buttons (from the right).
struct Cursor {
  ImVec2 pos, size;
  // The free space lies between left and right. The baseline is a screen y shared by the texts, so
  // fonts of different ascent still stand on one line.
  float left = 0, right = 0, baseline = 0;
};

// Text is placed by its top, so the ascent comes off the baseline: baseline 100 and ascent 10 give
// a top of 90.
float topFor(const Cursor& c, ImFont* f) { return c.baseline - kit::units::font(f)->Ascent; }

bool statusIconButton(Cursor& c, const char* id, int icon, const char* tooltip) {
  // The edge moves before the button is placed, so the first button asked for sits furthest right.
  // Each takes 28 units, 24 for itself and 4 for the gap.
  c.right -= u(24);
  const ImVec2 p(c.right, std::floor(c.pos.y + (c.size.y - u(20)) / 2));
  ImGui::SetCursorScreenPos(p);
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(u(24), u(20)));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + u(24), p.y + u(20));
  if (hovered) {
    dl->AddRectFilled(p, q, kit::colour(0xffffff, 0.05f));
    dl->AddRectFilled(p, q, kit::colour(0xffffff, 0.06f));
    ImGui::SetTooltip("%s", tr(tooltip).c_str());
  }
  kit::drawIcon(icon, ImVec2(p.x + u(12), p.y + u(10)), u(14), hovered ? tokens.text : tokens.textDim);
  c.right -= u(4);
  return clicked;
}

void statusFigure(Cursor& c, const std::string& label, const std::string& value, bool warning,
                  const std::string& tooltip) {
  ImFont* lf = kit::fonts().interMedium11;
  ImFont* vf = kit::fonts().monoMedium11;
  const float lw = label.empty() ? 0 : kit::units::measureShown(lf, label).x + 5;
  const float vw = textWidth(vf, value);
  // A figure that does not fit whole is skipped and left stays put, so a later, narrower one can
  // still take the space.
  if (c.left + lw + vw > c.right) return;
  const float start = c.left;
  if (!label.empty()) kit::textAt(lf, ImVec2(c.left, topFor(c, lf)), tokens.textFaint, label);
  c.left += lw;
  bars::rawText(ImGui::GetWindowDrawList(), vf, ImVec2(std::floor(c.left), topFor(c, vf)),
                warning ? tokens.pgm : tokens.textDim, value);
  c.left += vw;
  // The texts are painted and are no ImGui items, so hovering is tested by hand over the full bar
  // height, from the label to the end of the value and without the gap after it.
  if (!tooltip.empty() && ImGui::IsWindowHovered() &&
      ImGui::IsMouseHoveringRect(ImVec2(start, c.pos.y), ImVec2(c.left, c.pos.y + c.size.y)))
    ImGui::SetTooltip("%s", tooltip.c_str());
  c.left += u(16);
}

}  // namespace

StatusLimits statusLimits(int fpsNum, int fpsDen) {
  // At a rate of 50 the limits are 48.5 frames and 20 ms: 49 frames in a second pass, 48 are a
  // warning.
  VideoFormat f;
  f.fpsNum = fpsNum;
  f.fpsDen = fpsDen;
  const double rate = f.rate();
  return {rate - 1.5, 1000.0 / rate};
}

bool statsFresh(const EngineClient* engine, double nowMs) {
  // A null engine counts as stale. statusFigures relies on this: once this has returned true it
  // uses the engine pointer without testing it again.
  if (!engine || !engine->isReady()) return false;
  const EngineSwitcherStats& s = engine->switcherStats();
  return s.received && nowMs - s.arrivalMs <= 3000.0;
}

std::vector<StatusFigure> statusFigures(const AppState& st, const StatusSources& src) {
  std::vector<StatusFigure> out;
  auto add = [&](std::string label, std::string value, bool warning, std::string tooltip) {
    out.push_back({std::move(label), std::move(value), warning, std::move(tooltip)});
  };
  const StatusLimits limits = statusLimits(st.programFpsNum, st.programFpsDen);
  const bool fresh = statsFresh(src.engine, src.nowMs);
  if (fresh) {
    const EngineSwitcherStats& s = src.engine->switcherStats();
    const FrameIntervalMeter& pacing = src.engine->programMeter();
    char tip[512];
    // Judder is named only when repeats and skips fall in the same second; 3 repeats with 0 skips
    // do not bring it up.
    std::snprintf(tip, sizeof tip,
                  "Frames actually drawn each second.\nLate ticks: %d   Slowest tick: %.1f ms\nProgram monitor: %.1f "
                  "fps, worst gap %.0f ms\nInput on Program: %d repeats / %d skips this second%s",
                  static_cast<int>(s.late), s.worstMs, pacing.rate, pacing.worst, static_cast<int>(s.repeats),
                  static_cast<int>(s.skips), s.repeats >= 1 && s.skips >= 1 ? " (judder)" : "");
    add("EX FPS:", std::to_string(s.frames), static_cast<double>(s.frames) < limits.minFrames, tip);
    char ms[32];
    // The text is rounded but the warning compares the raw time: with a limit of 20 ms, 20.3 reads
    // "20 ms" and still warns.
    std::snprintf(ms, sizeof ms, "%d ms", static_cast<int>(std::lround(s.renderMs)));
    add("Render Time:", ms, s.renderMs > limits.maxRenderMs, tr("Time to draw one Program frame"));
  } else {
    add("EX FPS:", kDash, false, tr("Frames actually drawn each second"));
    add("Render Time:", kDash, false, tr("Time to draw one Program frame"));
  }

  const platform::GpuMemoryUsage* gpu = src.gpu;
  if (gpu && gpu->initTried && gpu->adapterMemory == 0) {
    // No graphics card whose memory this system reports: a figure will never come, so it is said once.
    add("GPU Mem:", "unavailable", false, tr("This computer reports no graphics card memory"));
  } else if (!gpu || gpu->usedPercent < 0) {
    // A missing source and a negative percentage both mean no reading so far, so the dash stands
    // in until one comes.
    add("GPU Mem:", kDash, false, tr("Graphics memory held by Tavonel"));
  } else {
    char tip[512];
    std::snprintf(tip, sizeof tip,
                  "Graphics card memory in use, all apps: %lld MB of %lld MB (%d %%).\nTavonel's share: about %lld MB.",
                  static_cast<long long>(gpu->usedMiB), static_cast<long long>(gpu->totalMiB), gpu->usedPercent,
                  static_cast<long long>(gpu->programMiB));
    std::string text = tip;
    // The engine's own memory line needs fresh statistics and a budget above zero; the adapter
    // name below it needs only an engine that has named one.
    if (fresh && src.engine->switcherStats().vramBudgetMb > 0) {
      std::snprintf(tip, sizeof tip, "\nEngine: %d MB (Windows budget %d MB).",
                    static_cast<int>(src.engine->switcherStats().vramMb),
                    static_cast<int>(src.engine->switcherStats().vramBudgetMb));
      text += tip;
    }
    if (src.engine && !src.engine->adapter().empty()) text += "\n" + src.engine->adapter();
    // The warning starts at 90 %, as it does for both processor figures.
    add("GPU Mem:", std::to_string(gpu->usedPercent) + " %", gpu->usedPercent > 89, text);
  }

  // -1 stands for no reading, whether the source is missing or gives a negative value. It is shown
  // as a dash and, being below 90, never warns.
  const int own = src.cpu ? src.cpu->programPercent : -1, all = src.cpu ? src.cpu->systemPercent : -1;
  add("CPU Tavonel:", own < 0 ? kDash : std::to_string(own) + " %", own > 89,
               tr("Tavonel's share of the processor (the app and its engine)"));
  add("Total:", all < 0 ? kDash : std::to_string(all) + " %", all > 89, tr("The whole computer"));

  // A running engine is said only when something is wrong with it (it does not tick).
  if (src.engine && src.engine->isReady() && src.engineStatus.empty()) return out;
  // The first that applies wins: no engine, then the status handed in, then the engine's own. A
  // ready engine gets this far only when a status was handed in.
  const std::string status = !src.engine ? "not found" : src.engineStatus.empty() ? src.engine->status() : src.engineStatus;
  add("Engine:", status, true, "");
  return out;
}

void drawStatusBar(AppState& st, const StatusSources& src, ImVec2 P, float W, float H) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(P, ImVec2(P.x + W, P.y + H), kit::colour(tokens.bg2));
  dl->AddLine(P, ImVec2(P.x + W, P.y), kit::colour(tokens.line));
  Cursor c;
  c.pos = P;
  c.size = ImVec2(W, H);
  c.left = P.x + u(12);
  c.right = P.x + W - u(6);
  ImFont* lf = kit::fonts().interMedium11;
  // Centres the font's height. Descent is negative in ImGui, so it is added: H 28, ascent 10 and
  // descent -3 give 17.5 below the top, floored to a whole pixel.
  c.baseline = std::floor(P.y + (H + kit::units::font(lf)->Ascent + kit::units::font(lf)->Descent) / 2);

  // The right side must come first, because the format and the figures test their width against
  // the edge it leaves.
  if (statusIconButton(c, "##statSettings", 7, "Settings")) st.requests.open("settings");
  if (statusIconButton(c, "##shotBtn", 25, "Screenshot Program (Ctrl+Shift+P)")) st.requests.post(ProgramScreenshot{});
  c.right -= u(12);

  if (!st.encoderSummary.empty()) {
    ImFont* ef = kit::fonts().interRegular11;
    const float w = textWidth(ef, st.encoderSummary);
    bars::rawText(dl, ef, ImVec2(c.right - w, topFor(c, ef)), tokens.textFaint, st.encoderSummary);
    c.right -= w + u(16);
  }

  VideoFormat format;
  format.width = st.programWidth;
  format.height = st.programHeight;
  format.fpsNum = st.programFpsNum;
  format.fpsDen = st.programFpsDen;
  {
    ImFont* vf = kit::fonts().monoMedium11;
    const std::string label = format.label();
    const float w = textWidth(vf, label);
    if (c.left + w <= c.right) {
      bars::rawText(dl, vf, ImVec2(c.left, topFor(c, vf)), tokens.textDim, label);
      c.left += w + u(16);
    }
  }

  for (const StatusFigure& f : statusFigures(st, src)) statusFigure(c, f.label, f.value, f.warning, f.tooltip);
}

}  // namespace tavonel::ui
