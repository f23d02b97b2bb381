/*
 * Draws eight rows on one panel, each editing its slot in place, so a change holds at once and
 * Done merely closes the page. Picking a file takes two steps: the button posts a request under
 * the slot's key, and the row asks for the answer under that key each time it is drawn. The rows
 * are placed by absolute positions from one origin, not by ImGui's layout, so the code after them
 * sets the cursor itself.
 */
#include "app/mainwindow/stingers_page.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/mainwindow/view_draw.h"
#include "app/pages/page_host.h"
#include "app/pages/registry.h"
#include "app/session/app_state.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"
#include "app/window/pickers.h"

namespace tavonel::ui {

namespace {

using kit::tokens;

namespace units = kit::units;
using kit::units::u;
using view_draw::text;

constexpr float kRow = 52;  // units

const std::vector<platform::FileType>& stingerTypes() {
  static const std::vector<platform::FileType> types = {
      {"Stinger videos (*.mov;*.webm;*.mkv;*.mp4;*.avi)", "*.mov;*.webm;*.mkv;*.mp4;*.avi"}, {"All files", "*.*"}};
  return types;
}

void drawRow(AppState& app, int i, ImVec2 origin, float W) {
  // The page draws rows 0 to 7, so the application state must hold at least eight slots.
  StingerSlot& slot = app.stingers[static_cast<size_t>(i)];
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float R = u(kRow), g = u(8), x0 = origin.x;
  const float y = origin.y + static_cast<float>(i) * R;
  // Read once for the whole row: a file picked or cleared further down changes the badge, the
  // texts and the disabled controls from the next draw on.
  const bool hasFile = !slot.file.empty();
  // The rows use the same labels ("Clear", "##cut"); without the row number in the ID stack their
  // controls would share ids.
  ImGui::PushID(i);
  if (i > 0) dl->AddLine(ImVec2(x0 + 1, y), ImVec2(x0 + W - 1, y), kit::colour(tokens.line), 1);
  if (ImGui::IsMouseHoveringRect(ImVec2(x0, y), ImVec2(x0 + W, y + R)))
    dl->AddRectFilled(ImVec2(x0 + 1, y + 1), ImVec2(x0 + W - 1, y + R), kit::colour(0xffffff, 0.025f));

  // Number badge.
  const ImVec2 b0(x0 + u(12), y + (R - u(28)) / 2), b1(b0.x + u(28), b0.y + u(28));
  dl->AddRectFilled(b0, b1, kit::colour(hasFile ? tokens.warn : tokens.bg2), u(3));
  dl->AddRect(b0, b1, kit::colour(hasFile ? tokens.warn : tokens.line2), u(3), 0, 1);
  ImFont* f13 = units::font(kit::fonts().interSemiBold13);
  ImFont* f12 = units::font(kit::fonts().interRegular12);
  const std::string number = std::to_string(i + 1);
  const float nw = units::textWidth(f13, number);
  text(f13, ImVec2(b0.x + (u(28) - nw) / 2, b0.y + (u(28) - f13->FontSize) / 2),
       kit::colour(hasFile ? 0x111111 : tokens.textDim), number);

  // Title and file line.
  const float M = x0 + u(52), A = W - u(354);
  // Centres both lines with their 4 unit gap as one block: row 52 with fonts of 13 and 12 leaves
  // 23, so 11.5 above.
  const float Q = y + (R - f13->FontSize - f12->FontSize - u(4)) / 2;
  text(f13, ImVec2(M, Q), kit::colour(tokens.text), tr("Stinger ") + number);
  const float fy = Q + f13->FontSize + u(4);
  if (hasFile) {
    kit::drawIcon(29, ImVec2(M + u(6), fy + f12->FontSize / 2), u(11), tokens.textDim);
    text(f12, ImVec2(M + u(16), fy), kit::colour(tokens.textDim), elideEnd(f12, fileNameOf(slot.file), A - u(16)));
    if (ImGui::IsMouseHoveringRect(ImVec2(M, Q), ImVec2(M + A, y + R))) ImGui::SetTooltip("%s", slot.file.c_str());
  } else {
    text(f12, ImVec2(M, fy), kit::colour(tokens.textFaint), elideEnd(f12, tr("Built-in wipe"), A));
  }

  // Controls.
  const float Z = x0 + W - u(294);
  // One key for each slot, so an answer reaches the row that asked for it.
  const std::string key = "stinger:" + std::to_string(i);
  ImGui::SetCursorScreenPos(ImVec2(Z, y + (R - u(28)) / 2));
  if (kit::button(hasFile ? "Change..." : "Choose...", kit::Secondary, kit::Small, false, u(92)))
    platform::requestOpenFiles(key, "Stinger video", stingerTypes());
  std::vector<std::string> picked;
  // The answer goes to this slot whatever happened to it meanwhile; its cut point stays.
  if (platform::takePickedFiles(key, &picked) && !picked.empty()) slot.file = picked.front();

  ImGui::SetCursorScreenPos(ImVec2(Z + u(92) + g, y + (R - u(28)) / 2));
  ImGui::BeginDisabled(!hasFile);
  if (kit::button("Clear", kit::Ghost, kit::Small, false, u(70))) slot.file.clear();
  ImGui::EndDisabled();

  // The field starts 186 units into the controls (92 + 8 + 70 + 16) and is 96 wide, which leaves
  // 12 of the 294 as the right margin.
  ImGui::SetCursorScreenPos(ImVec2(Z + u(92) + g + u(70) + 2 * g, y + (R - u(32)) / 2));
  ImGui::BeginDisabled(!hasFile);
  int cut = slot.cutMs;
  if (kit::numberField("##cut", &cut, 0, 60000, "ms", u(96))) slot.cutMs = std::clamp(cut, 0, 60000);
  ImGui::EndDisabled();
  // A disabled item normally reports no hover, so without this flag "Choose a video first" would
  // never appear.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", tr(hasFile ? "Cut point: when the picture switches, in ms from the start of the video"
                                       : "Choose a video first")
                                .c_str());
  ImGui::PopID();
}

}  // namespace

std::string fileNameOf(const std::string& path) {
  // Both separators count, whichever comes last: "clips/a\\b.mov" gives "b.mov". A path that ends
  // in a separator gives an empty name.
  const size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string elideEnd(ImFont* font, const std::string& text, float width) {
  if (units::textWidth(font, text) <= width) return text;
  std::string rest = text;
  // Drops one character and measures again until the rest fits together with the dots. If nothing
  // fits, the result is "..." alone, even when that is wider than the width.
  while (!rest.empty()) {
    // Whole characters only: cutting inside a UTF-8 sequence would leave a broken glyph.
    size_t cut = rest.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;
    // The cut stands on the lead byte, so the whole character goes: three bytes holding "a" and a
    // two-byte letter shrink to one.
    rest.resize(cut);
    if (units::textWidth(font, rest + "...") <= width) break;
  }
  return rest + "...";
}

void drawStingers(PageContext& ctx) {
  AppState& app = ctx.app;
  const float W = ImGui::GetContentRegionAvail().x;
  kit::lead(
      "Give a stinger a video with transparency (MOV ProRes 4444, WebM VP9 alpha, ...). Quick Play with that "
      "stinger plays it over Program and switches the picture at the cut point. A stinger without a video keeps "
      "its built-in wipe.",
      W);
  ImGui::Dummy(ImVec2(0, u(12)));
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float R = u(kRow);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The panel goes first because a draw list paints in order; added later, it would cover the
  // rows.
  dl->AddRectFilled(origin, ImVec2(origin.x + W, origin.y + 8 * R), kit::colour(tokens.panel));
  dl->AddRect(origin, ImVec2(origin.x + W, origin.y + 8 * R), kit::colour(tokens.line), 0, 0, 1);
  for (int i = 0; i < 8; ++i) drawRow(app, i, origin, W);

  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + 8 * R + u(8)));
  kit::hint("The cut point is when the picture switches under the stinger, in ms from the start of its video.", W);
  const float afterHint = ImGui::GetCursorScreenPos().y + u(12);
  const ImVec2 wp = ImGui::GetWindowPos(), ws = ImGui::GetWindowSize();
  // Done sits 20 units above the window's bottom edge, but in a short window it moves down to stay
  // below the hint.
  ImGui::SetCursorScreenPos(ImVec2(origin.x + W - u(96), std::max(wp.y + ws.y - u(20) - u(32), afterHint)));
  if (kit::button("Done", kit::Primary, kit::DefaultSize, false, u(96))) ctx.close = true;
}

void registerStingersPage(PageHost& host) { host.body("stingers", drawStingers); }

}  // namespace tavonel::ui
