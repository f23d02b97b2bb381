// The two rows under the editor's stage: the preview's playback (Replay, Play out, Loop, the speed)
// with the selected item's status line, and the air row (Revert, Save, Send to Preview, the air button).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/graphics/page/saving.h"
#include "app/graphics/page/stage.h"
#include "app/pages/tours.h"
#include "app/services/gfxui/gfxui.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/shell/notice.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

using kit::tokens;
using nlohmann::json;

namespace {

using kit::units::u;

// Asks about the last ImGui item, so call it straight after the button. Disabled buttons still
// show their tip, and the text goes through "%s" so a percent sign in a translation is not read as
// a format.
void tooltipWhenHovered(const char* text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tr(text).c_str());
}

// Measures the translated label, since its length differs by language; extra is the room for icon
// and padding, in unscaled units.
float buttonWidth(const std::string& label, float extra) {
  return textWidth(kit::units::font(kit::fonts().interMedium13), tr(label)) + u(extra);
}

void noSlotNotice(AppState& app, const char* title) { postNotice(app.notices, Notice{"", 0, title, "", 5.0f, -1, ""}); }

}  // namespace

// A snapshot that the rows and actions decide from. hasItems and onAir are only true with a
// workspace open, but unsaved does not check that, so callers pair it with open or hasItems.
AirConditions airConditions(GraphicsPage& page, const AppState& app) {
  const graphics::GraphicsEditorState& ed = page.editor;
  AirConditions c;
  c.open = ed.workingCopy.is_object();
  // contains comes first because operator[] on a const json must not be given a missing key.
  c.hasItems = c.open && ed.workingCopy.contains("layers") && ed.workingCopy["layers"].is_array() &&
               !ed.workingCopy["layers"].empty();
  c.onAir = c.open && graphicOnAir(app, ed.editedWorkspaceId);
  c.unsaved = ed.dirty || ed.isNew;
  return c;
}

// Missing fields get defaults. An item with dx 12, dy -8, scale 0.5 and duration 5 reads "X 12 · Y
// -8 · 50%", then "fade 450ms · auto-hide 5s". A duration of 0 or less reads "persistent".
std::string itemStatusLine(const json& item) {
  const double duration = graphics::gfxNum(item, "duration", 0);
  const std::string hide = duration > 0 ? "auto-hide " + std::to_string(static_cast<long long>(duration)) + "s" : "persistent";
  const auto it = item.find("anim");
  const std::string anim = it != item.end() && it->is_string() ? it->get<std::string>() : std::string("fade");
  // snprintf cuts the line to fit, so a very long animation name shortens the text instead of
  // overrunning it.
  char text[160];
  std::snprintf(text, sizeof text, "X %d \xc2\xb7 Y %d \xc2\xb7 %d%%      %s %dms \xc2\xb7 %s",
                static_cast<int>(graphics::gfxNum(item, "dx", 0)), static_cast<int>(graphics::gfxNum(item, "dy", 0)),
                static_cast<int>(std::lround(graphics::gfxNum(item, "scale", 1) * 100)), anim.c_str(),
                static_cast<int>(graphics::gfxNum(item, "animMs", 450)), hide.c_str());
  return text;
}

// A toggle: it takes the workspace off air if it was on, and on air otherwise. The conditions are
// read once, before the save, so saving cannot flip the direction.
void takeOnAir(GraphicsPage& page, PageContext& ctx) {
  const AirConditions c = airConditions(page, ctx.app);
  if (!c.hasItems) return;
  // Only going on air saves first. Taking a graphic off leaves unsaved edits as they are.
  if (!c.onAir && c.unsaved) saveWorkspaceToSwitcher(page, ctx);
  // Looked up after the save so that it sees the slots as the save left them. A negative index
  // means no slot holds this workspace, and the user is told instead.
  const int i = graphicIndex(ctx.app, page.editor.editedWorkspaceId);
  if (i < 0)
    noSlotNotice(ctx.app, "Give the workspace a shortcut slot (Workspace settings) to take it on air.");
  else
    ctx.app.setGraphicOn(i, !c.onAir);
}

// Unlike takeOnAir this saves unsaved edits even when the workspace is already on air. It sets
// only the Preview graphic and does not switch the on-air state itself.
void sendToPreview(GraphicsPage& page, PageContext& ctx) {
  const AirConditions c = airConditions(page, ctx.app);
  if (!c.hasItems) return;
  if (c.unsaved) saveWorkspaceToSwitcher(page, ctx);
  const int i = graphicIndex(ctx.app, page.editor.editedWorkspaceId);
  if (i < 0)
    noSlotNotice(ctx.app, "Give the workspace a shortcut slot (Workspace settings) to send it to Preview.");
  else
    ctx.app.previewGfx = ctx.app.gfxSlots[static_cast<size_t>(i)].graphicId;
}

void revertWorkspace(GraphicsPage& page, PageContext& ctx) {
  graphics::GraphicsEditorState& ed = page.editor;
  // A new workspace has no saved version to return to, and a clean one has nothing to throw away.
  if (!ed.workingCopy.is_object() || !ed.dirty || ed.isNew) return;
  // Loads the saved workspace with the same id back into the editor. The string check guards
  // get_ref, which throws on another type. If no id matches, the working copy stays untouched.
  for (json* w : graphics::listWorkspaces(ctx.app.setup))
    if (w->contains("id") && (*w)["id"].is_string() && (*w)["id"].get_ref<const std::string&>() == ed.editedWorkspaceId)
      graphics::selectWorkspace(ed, *w, false);
}

// Lays its controls out from left to right, each starting at the right edge of the item before it,
// so the order of the calls is the layout. Clicks only write the command, loop and speed fields of
// the page.
void drawPlaybackRow(GraphicsPage& page, PageContext& ctx, ImVec2 min, float right) {
  const AirConditions c = airConditions(page, ctx.app);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImGui::SetCursorScreenPos(min);
  if (iconTextButton("##replay", 37, tr("Replay"), 0, false, 0, c.hasItems, true)) page.editorCommand = "replay";
  tooltipWhenHovered("Play the in-animation again");
  float x = ImGui::GetItemRectMax().x + u(10);
  ImGui::SetCursorScreenPos(ImVec2(x, min.y));
  if (iconTextButton("##pvout", 0, tr("Play out"), 0, false, 0, c.hasItems, false)) page.editorCommand = "playout";
  tooltipWhenHovered("Play the workspace out (Replay brings it back)");
  x = ImGui::GetItemRectMax().x + u(10);
  ImGui::SetCursorScreenPos(ImVec2(x, min.y));
  if (iconTextButton("##loop", 0, tr("Loop"), 0, false, 0, c.hasItems, false)) {
    // Switching Loop on also starts a replay, so the effect shows at once; switching it off sends
    // no command.
    page.editorLoop = !page.editorLoop;
    if (page.editorLoop) page.editorCommand = "replay";
  }
  tooltipWhenHovered("Play out and replay by itself, like on air");
  if (page.editorLoop) dl->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), kit::colour(tokens.primary), 0, 0, 1.0f);
  x = ImGui::GetItemRectMax().x + u(12);

  static const char* const kSpeeds[] = {"0.25\xc3\x97", "0.5\xc3\x97", "1\xc3\x97"};
  ImFont* mono = kit::units::font(kit::fonts().monoSemiBold12);
  // The box is measured before the buttons because its fill must lie under them. Each speed takes
  // its text plus 20 and a gap of 2, after a first gap of 2, so three speeds add 68 units to their
  // texts.
  float boxW = u(2);
  for (const char* s : kSpeeds) boxW += textWidth(mono, s) + u(20) + u(2);
  dl->AddRectFilled(ImVec2(x, min.y), ImVec2(x + boxW, min.y + u(32)), kit::colour(tokens.bg2));
  float sx = x + u(2);
  for (int i = 0; i < 3; ++i) {
    const float w = textWidth(mono, kSpeeds[i]) + u(20);
    const ImVec2 a(sx, min.y + u(2)), b(sx + w, min.y + u(30));
    // The three buttons share the label "##sp"; the pushed number gives each its own ImGui id.
    ImGui::PushID(20 + i);
    ImGui::SetCursorScreenPos(a);
    if (ImGui::InvisibleButton("##sp", ImVec2(w, u(28)))) {
      page.editorSpeedIndex = i;
      // Picking a speed replays the animation, even when that speed was already chosen.
      page.editorCommand = "replay";
    }
    // Read while the button is still the last item; it drives both the tooltip and the text
    // colour.
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    if (hovered)
      ImGui::SetTooltip("%s", tr("Preview speed: slows this preview only (animations, loops and timers). On-air output "
                                 "always plays at normal speed.").c_str());
    // The draw list paints in call order, so the highlight has to come before the text.
    if (page.editorSpeedIndex == i) dl->AddRectFilled(a, b, kit::colour(tokens.raise));
    dl->AddText(mono, mono->FontSize, ImVec2(a.x + u(10), a.y + (u(28) - mono->FontSize) / 2),
                kit::colour(page.editorSpeedIndex == i || hovered ? tokens.text : tokens.textDim), kSpeeds[i]);
    sx = b.x + u(2);
  }

  if (c.open && !page.editor.selectedItemId.empty())
    if (const json* item = graphics::findItem(page.editor, page.editor.selectedItemId)) {
      // Reached only when the selected id is found in the editor; otherwise this side of the row
      // stays empty. The line is right-aligned by subtracting its measured width from the right
      // edge.
      ImFont* f = kit::units::font(kit::fonts().monoRegular11);
      const std::string text = itemStatusLine(*item);
      const float w = textWidth(f, text);
      dl->AddText(f, f->FontSize, ImVec2(right - w, min.y + (u(32) - f->FontSize) / 2), kit::colour(tokens.textFaint),
                  text.c_str());
    }
}

// Built from the right edge inwards, so all four widths must be known before the first button is
// placed. The conditions are read once, which keeps labels and enabled states consistent within
// the frame even if a click changes them.
void drawAirRow(GraphicsPage& page, PageContext& ctx, ImVec2 min, float right) {
  graphics::GraphicsEditorState& ed = page.editor;
  const AirConditions c = airConditions(page, ctx.app);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* f13 = kit::units::font(kit::fonts().interMedium13);

  // Being on air wins over unsaved edits: the button then offers to take the graphic off and says
  // nothing of saving.
  const std::string airLabel = c.onAir ? "Take off air" : c.unsaved ? "Save & take on air" : "Take on air";
  // 24 of padding, 9 for the dot and 8 between dot and text. The minimum of 132 keeps the button
  // from shrinking with a short label.
  const float airW = std::max(textWidth(f13, tr(airLabel)) + u(24 + 9 + 8), u(132));
  const std::string saveLabel = ed.isNew ? "Save to switcher" : ed.dirty ? "Save changes" : "Saved";
  const float saveW = buttonWidth(saveLabel, 46), previewW = buttonWidth("Send to Preview", 46),
              revertW = buttonWidth("Revert", 46);
  const float gap = u(8);
  const float airX = right - airW, previewX = airX - gap - previewW, saveX = previewX - gap - saveW,
              revertX = saveX - gap - revertW;
  // The tour highlights the whole group, from Revert to the end of the air button.
  tourTarget("saveGroup", ImVec2(revertX, min.y), ImVec2(right, min.y + u(32)));

  ImGui::SetCursorScreenPos(ImVec2(revertX, min.y));
  if (iconTextButton("##revert", 37, tr("Revert"), 0, false, revertW, c.open && ed.dirty && !ed.isNew, true))
    revertWorkspace(page, ctx);
  tooltipWhenHovered("Throw away the changes since the last save");

  ImGui::SetCursorScreenPos(ImVec2(saveX, min.y));
  // With something to save this is a live button with a ring 2 units outside it. Otherwise a
  // dimmed copy is painted by hand.
  if (c.open && c.unsaved) {
    if (iconTextButton("##save", 35, tr(saveLabel), 1, false, saveW, true, true)) saveWorkspaceToSwitcher(page, ctx);
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    dl->AddRect(ImVec2(a.x - u(2), a.y - u(2)), ImVec2(b.x + u(2), b.y + u(2)), kit::colour(tokens.primary, 0.35f), 0, 0, u(2));
  } else {
    // The Dummy takes the place of the button as the last item, so the rectangle below and the
    // tooltip after the branch work in both cases.
    ImGui::Dummy(ImVec2(saveW, u(32)));
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    dl->AddRect(a, b, kit::colour(tokens.line, 0.45f), 0, 0, 1.0f);
    const std::string label = tr(saveLabel);
    // Icon 14, gap 8, then the label, centred as one block. That puts the icon's centre at x0 + 7
    // and the text at x0 + 22.
    const float lw = textWidth(f13, label), total = u(14) + u(8) + lw;
    const float x0 = a.x + (saveW - total) / 2, cy = a.y + u(16);
    kit::drawIcon(35, ImVec2(x0 + u(7), cy), u(14), tokens.textFaint, 0.45f);
    dl->AddText(f13, f13->FontSize, ImVec2(x0 + u(22), cy - f13->FontSize / 2), kit::colour(tokens.textFaint, 0.45f),
                label.c_str());
  }
  tooltipWhenHovered("Save this workspace \xe2\x80\x94 saved workspaces appear in the switcher (Ctrl+S)");

  ImGui::SetCursorScreenPos(ImVec2(previewX, min.y));
  if (iconTextButton("##topv", 13, tr("Send to Preview"), 0, false, previewW, c.hasItems, true)) sendToPreview(page, ctx);
  tooltipWhenHovered("Save and show this workspace on the switcher's Preview monitor");

  const ImVec2 a(airX, min.y), b(right, min.y + u(32));
  ImGui::SetCursorScreenPos(a);
  // Begin and End have to pair up; both test the same const value, so they cannot disagree.
  if (!c.hasItems) ImGui::BeginDisabled();
  const bool pressed = ImGui::InvisibleButton("##air", ImVec2(airW, u(32)));
  const bool hovered = c.hasItems && ImGui::IsItemHovered();
  if (!c.hasItems) ImGui::EndDisabled();
  const float alpha = c.hasItems ? 1.0f : 0.45f;
  // On air comes before hover, so a live button keeps its programme colour under the mouse.
  const uint32_t fill = c.onAir ? tokens.pgm : hovered ? tokens.raise : tokens.panel2;
  const uint32_t edge = c.onAir ? tokens.pgm : hovered ? tokens.line2 : tokens.line;
  dl->AddRectFilled(a, b, kit::colour(fill, alpha));
  dl->AddRect(a, b, kit::colour(edge, alpha), 0, 0, 1.0f);
  const std::string label = tr(airLabel);
  // The dot is 9 wide (radius 4.5) with a gap of 8, so the text starts at x0 + 17.
  const float lw = textWidth(f13, label), total = u(9) + u(8) + lw;
  const float x0 = a.x + (airW - total) / 2, cy = a.y + u(16);
  dl->AddCircleFilled(ImVec2(x0 + u(4.5f), cy), u(4.5f), c.onAir ? kit::colour(0xffffff, alpha) : kit::colour(tokens.textFaint, alpha));
  dl->AddText(f13, f13->FontSize, ImVec2(x0 + u(17), cy - f13->FontSize / 2),
              c.onAir ? kit::colour(0xffffff, alpha) : kit::colour(tokens.text, alpha), label.c_str());
  // Acts after everything is drawn; the new label and colour appear with the next frame.
  if (pressed && c.hasItems) takeOnAir(page, ctx);
}

}  // namespace tavonel::ui
