/*
 * Keeps the Bible panel's open state and width, and draws the panel from the show's current state.
 * bibleDockWidth loads the saved state once and moves animatedWidth towards its target;
 * drawBibleDock then lays the sections out in the size it is given and handles the resize drag and
 * the paging keys. Both share BibleDockState, where width is unscaled and animatedWidth is in
 * pixels. User changes to either setting end in saveBibleDockSettings.
 */
#include "app/bible/dock.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/bible/show.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/fields.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"

namespace tavonel {

namespace kit = ui::kit;
using kit::units::u;
using nlohmann::json;

// The dock keeps plain pointers, so the show and the settings must outlive it or be attached
// again. Clearing settingsLoaded makes the next bibleDockWidth read the settings afresh.
void attachBibleDock(BibleDockState& d, BibleShow* show, json* settings, std::function<void()> settingsChanged) {
  d.show = show;
  d.settings = settings;
  d.settingsChanged = std::move(settingsChanged);
  d.settingsLoaded = false;
}

// Replaces the whole "bibleDock" object. Without a settings object nothing is written and the
// callback is not called.
void saveBibleDockSettings(BibleDockState& d) {
  if (!d.settings || !d.settings->is_object()) return;
  (*d.settings)["bibleDock"] = {{"open", d.open}, {"width", static_cast<double>(std::round(d.width))}};
  if (d.settingsChanged) d.settingsChanged();
}

bool isBibleDockOpen(const BibleDockState& d) { return d.open; }

void toggleBibleDock(BibleDockState& d) {
  d.open = !d.open;
  if (d.open && d.show) d.show->rescanTranslations();
  saveBibleDockSettings(d);
}

void bibleDockShortcut(BibleDockState& d, const AppState& app) {
  if (!app.simpleViewOn) toggleBibleDock(d);
}

void setBibleDockOpen(BibleDockState& d, bool open) {
  // Setting the state it already has causes no rescan and no save.
  if (d.open == open) return;
  d.open = open;
  if (open && d.show) d.show->rescanTranslations();
  saveBibleDockSettings(d);
}

bool isBibleOnAir(const BibleDockState& d) {
  return d.show && d.show->isOnAir() && d.show->shown.has_value();
}

void setBibleDockVoiceStatus(BibleDockState& d, const VoiceStatus& status) { d.voice = status; }

void setBibleDockPreview(BibleDockState& d, ImTextureID texture, ImDrawCallback blend) {
  d.previewTexture = texture;
  d.previewBlend = blend;
}

bool bibleDockWantsPreview(const BibleDockState& d) {
  // A closing panel stops asking for the preview at once, though it is still sliding out.
  return d.open && d.previewVisible && d.animatedWidth > 0;
}

float bibleDockWidth(BibleDockState& d, float available) {
  // Until a settings object is attached this is tried again on each call, and the defaults apply
  // meanwhile.
  if (!d.settingsLoaded && d.settings && d.settings->is_object()) {
    d.settingsLoaded = true;
    const auto it = d.settings->find("bibleDock");
    if (it != d.settings->end() && it->is_object()) {
      const auto open = it->find("open");
      // An "open" that is no boolean reads as closed.
      d.open = open != it->end() && open->is_boolean() && open->get<bool>();
      const auto width = it->find("width");
      if (width != it->end() && width->is_number()) d.width = width->get<float>();
    }
    if (d.open && d.show) d.show->ensureStarted();
    // A negative width makes the code below jump to the target, so a restored panel appears
    // without sliding in.
    d.animatedWidth = -1;
  }
  const float minimum = u(360);
  // The upper bound is never below the minimum, as std::clamp requires. At scale 1, with 600
  // available, half is 300, so both bounds become 360 and the panel is 360 wide.
  const float target = d.open ? std::clamp(d.width * kit::scale, minimum, std::max(available / 2, minimum)) : 0.0f;
  const double now = ImGui::GetTime();
  const double dt = d.lastTime < 0 ? 1.0 : now - d.lastTime;
  d.lastTime = now;
  if (d.animatedWidth < 0) d.animatedWidth = target;
  // Opening takes 0.22 s whatever the width. Closing has target 0 and so goes by the minimum: at
  // scale 1 a 480 panel shrinks at 360 / 0.22, about 1636 pixels a second, in roughly 0.29 s.
  const float step = static_cast<float>(std::max(target, minimum) / 0.22 * dt);
  if (d.animatedWidth < target) d.animatedWidth = std::min(target, d.animatedWidth + step);
  else if (d.animatedWidth > target) d.animatedWidth = std::max(target, d.animatedWidth - step);
  return std::round(d.animatedWidth);
}

void drawBibleHeader(BibleDockState& d, AppState& app, ImVec2 p, float w) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddLine(ImVec2(p.x, p.y + u(43)), ImVec2(p.x + w, p.y + u(43)), kit::colour(kit::tokens.line), u(1));
  kit::drawIcon(45, ImVec2(p.x + u(22), p.y + u(22)), u(16), kit::tokens.warn);
  ImFont* f = kit::fonts().interSemiBold11;
  float x = p.x + u(38);
  x += drawSpacedCaps(f, ImVec2(x, p.y + (u(44) - (f ? f->FontSize : 11)) / 2), kit::tokens.text, "Bible", true) + u(8);
  if (d.voice.state == 4) x += statusPill(ImVec2(x, p.y + u(12)), "Listening", kit::tokens.live, true) + u(8);
  if (d.show && d.show->isOnAir() && d.show->shown) statusPill(ImVec2(x, p.y + u(12)), "On air", kit::tokens.pgm, false);
  const float hx = p.x + w - u(10) - u(32);
  // The button comes first in the condition because the call also draws it. A click while the
  // panel is already sliding shut changes nothing.
  if (dockIconButton("##bibleMin", ImVec2(hx, p.y + u(6)), 20, "Hide Bible Show (Ctrl+B)", kit::tokens.textDim, -1,
                     false) &&
      d.open) {
    d.open = false;
    saveBibleDockSettings(d);
  }
  if (dockIconButton("##bibleFolder", ImVec2(hx - u(8) - u(32), p.y + u(6)), 8,
                     "Open the bibles folder to add translations", kit::tokens.textDim, -1, false) &&
      d.show) {
    const std::filesystem::path folder = d.show->userFolder();
    std::error_code ec;
    // The error_code overload keeps a failed create from throwing out of the frame.
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    app.requests.open("url:" + folder.string());
  }
}

// Needs d.show to be set; drawBibleDock returns early without one.
void drawBiblePaging(BibleDockState& d, AppState&, ImVec2 p, float w) {
  BibleShow& show = *d.show;
  // The three buttons take 1 + 1.5 + 1 units plus two gaps of 6. At scale 1 a row of 456 gives 444
  // / 3.5, about 127 a unit.
  const float unit = (w - u(12)) / 3.5f;
  ImFont* f = kit::fonts().interSemiBold13;
  if (dockOutlineButton("##prev", p, ImVec2(unit, u(40)), "Prev", 76, true, "Previous page / verse (Page Up)", f))
    show.stepPage(-1);
  const bool onAir = show.isOnAir() && show.shown;
  const ImVec2 s(p.x + unit + u(6), p.y);
  ImGui::SetCursorScreenPos(s);
  const bool pressed = ImGui::InvisibleButton("##show", ImVec2(1.5f * unit, u(40)));
  const bool hovered = ImGui::IsItemHovered();
  ImGui::GetWindowDrawList()->AddRectFilled(
      s, ImVec2(s.x + 1.5f * unit, s.y + u(40)),
      kit::colour(onAir ? kit::tokens.pgm : hovered ? kit::tokens.primaryHover : kit::tokens.primary));
  if (hovered) ImGui::SetTooltip("%s", ui::tr("Show the verse on air / take it off").c_str());
  const std::string label = onAir ? "TAKE OFF" : "SHOW";
  // This first pass only measures the label, so that the second can centre it.
  const float lw = drawSpacedCaps(f, s, 0xffffff, label, false);
  drawSpacedCaps(f, ImVec2(s.x + (1.5f * unit - lw) / 2, s.y + (u(40) - (f ? f->FontSize : 13)) / 2), 0xffffff, label, true);
  if (pressed) show.toggleOnAir(d.pickedVerse);
  if (dockOutlineButton("##next", ImVec2(s.x + 1.5f * unit + u(6), p.y), ImVec2(unit, u(40)), "Next", 77, false,
                        "Continue reading \u2014 next page / verse (Page Down)", f))
    show.stepPage(1);
}

void drawBibleDock(BibleDockState& d, AppState& app, ImVec2 pos, ImVec2 size) {
  // With no visible width the paging keys below are not handled either.
  if (!d.show || size.x < 1) return;
  const float X = pos.x, Y = pos.y, W = size.x, H = size.y;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(pos, ImVec2(X + W, Y + H), kit::colour(kit::tokens.bg));
  // One clip push, through ImGui: it clips the draw list and the window's own clip rect alike, and its
  // pop gives the window back the clip it had, so the switcher's panels drawn after the dock are seen.
  ImGui::PushClipRect(pos, ImVec2(X + W, Y + H), true);
  // While the panel slides, its content keeps a workable width and is anchored to the right edge.
  // At scale 1 with W = 200 and a width of 480, Wc is 360, so x0 lies 160 left of the panel and
  // that part is clipped.
  const float Wc = std::min(std::max(u(360), W), std::max(W, d.width * kit::scale));
  const float x0 = X + W - Wc;
  drawBibleHeader(d, app, ImVec2(x0, Y), Wc);
  const float x = x0 + u(12), Wi = Wc - u(24);
  const float maxPicture = 0.19f * ImGui::GetMainViewport()->WorkSize.y;
  // These two calls only measure, since the list's height depends on both results.
  const float previewH = drawBiblePreview(d, app, ImVec2(x, 0), Wi, maxPicture, false);
  const float voiceH = drawBibleVoicePanel(d, app, ImVec2(x, 0), Wi, false);
  float y = Y + u(44) + u(12);
  drawBibleSearch(d, app, ImVec2(x, y), Wi);
  y += u(36) + u(8);
  drawBiblePassageRow(d, app, ImVec2(x, y), Wi);
  y += u(32) + u(8);
  // The 68 and 188 add up to 256: the 244 of fixed rows and gaps around the list, preview and
  // voice card, plus 12 at the bottom. Change a row's height and this sum must follow. In a short
  // window the list stays at 220 and the lower sections are clipped.
  const float L = std::max(H - u(68) - (u(188) + previewH + voiceH), u(220));
  drawBibleVerseList(d, app, ImVec2(x, y), ImVec2(Wi, L));
  y += L + u(8);
  drawBiblePreview(d, app, ImVec2(x, y), Wi, maxPicture, true);
  y += previewH + u(8);
  drawBibleLookRow(d, app, ImVec2(x, y), Wi);
  y += u(32) + u(8);
  drawBiblePaging(d, app, ImVec2(x, y), Wi);
  y += u(40) + u(8);
  drawBibleVoicePanel(d, app, ImVec2(x, y), Wi, true);
  ImGui::PopClipRect();
  dl->AddLine(ImVec2(X, Y), ImVec2(X, Y + H), kit::colour(kit::tokens.line), u(1));

  // The resize handle on the left edge.
  ImGui::SetCursorScreenPos(ImVec2(X - u(4), Y));
  // Comes after PopClipRect because half of the handle lies left of the panel, where the clip
  // would hide it from the mouse. ImGui does not accept a zero-sized button, hence the height of
  // at least 1.
  ImGui::InvisibleButton("##bibleResize", ImVec2(u(8), std::max(1.0f, H)));
  const bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
  if (hovered || held) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  if (hovered && !held) ImGui::SetTooltip("%s", ui::tr("Drag to resize the Bible panel \u00b7 double-click to reset").c_str());
  const float mouseX = ImGui::GetIO().MousePos.x;
  if (ImGui::IsItemActivated()) {
    d.dragging = true;
    d.dragStartWidth = d.animatedWidth;
    d.dragStartMouseX = mouseX;
  }
  if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    // The reset ends the drag its second press began, so holding the button does not undo it.
    d.dragging = false;
    d.width = 480;
    saveBibleDockSettings(d);
  } else if (held && d.dragging) {
    // The handle is on the left edge, so moving left widens: from 480, a move from x 1000 to 900
    // gives 580.
    float nw = d.dragStartWidth + (d.dragStartMouseX - mouseX);
    const float half = ImGui::GetMainViewport()->WorkSize.x / 2;
    nw = nw > half ? half : std::max(nw, u(360));
    // Setting both widths lets the panel follow the mouse without easing. The stored one is
    // unscaled: 600 pixels at scale 1.25 is 480.
    d.animatedWidth = nw;
    d.width = nw / kit::scale;
  }
  // The width is saved once on release, not on every frame of the drag.
  if (d.dragging && !held) {
    d.dragging = false;
    saveBibleDockSettings(d);
  }
  if (hovered || held)
    dl->AddRectFilled(ImVec2(X - u(1), Y), ImVec2(X + u(1), Y + H), kit::colour(kit::tokens.warn));

  // Keyboard stepping.
  const ImGuiIO& io = ImGui::GetIO();
  // Keys are left alone while a text field wants them, with Ctrl or Alt held, or while a prompt
  // shows buttons.
  if (!ui::kit::fieldWantsKeys() && !io.KeyCtrl && !io.KeyAlt && app.prompts.buttons.empty()) {
    auto key = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), true); };
    // Page keys work wherever the focus is, arrows only with the list focused. At most one step is
    // taken per frame, and forward wins.
    if (key(ImGuiKey_PageDown) || (d.listFocused && (key(ImGuiKey_RightArrow) || key(ImGuiKey_DownArrow))))
      d.show->stepPage(1);
    else if (key(ImGuiKey_PageUp) || (d.listFocused && (key(ImGuiKey_LeftArrow) || key(ImGuiKey_UpArrow))))
      d.show->stepPage(-1);
  }
}

}  // namespace tavonel
