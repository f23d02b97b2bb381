/*
 * Draws the section from top to bottom out of `AppState::aboutUpdate`, which it only reads. A
 * press changes nothing here beyond leaving a request: the two buttons post `UpdateCheck` or
 * `UpdateDownload`, and the status line sets `updateClicked`. Layout mixes items that move the
 * cursor with painting that does not, so the cursor is set by hand between the parts.
 */
#include "app/updates/about_section.h"

#include <algorithm>
#include <string>

#include <imgui.h>

#include "app/pages/tours.h"
#include "app/session/app_state.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

namespace tavonel::updates {

namespace kit = ui::kit;

namespace {

// Takes the label without its "##" part. At scale 1 a 60-pixel text gives 92 and is raised to 120,
// while a 100-pixel text gives 132.
float buttonWidth(const std::string& label) {
  return std::max(ui::kit::units::textWidth(kit::fonts().interMedium13, ui::tr(label)) + 32 * kit::scale,
                  120 * kit::scale);
}

// A paragraph at the cursor, wrapped to `width`, and the cursor below it.
void paragraph(ImFont* font, uint32_t rgb, const std::string& text, float width) {
  // Leaves the cursor where it was, so an empty text takes up no line.
  if (text.empty()) return;
  kit::wrappedText(font, rgb, text.c_str(), width);
}

}  // namespace

void drawAboutUpdate(ui::PageContext& ctx, float width) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const kit::Tokens& T = kit::tokens;
  AppState& app = ctx.app;
  const AppState::AboutUpdate& a = app.aboutUpdate;
  const float W = std::max(width, 120 * s);
  const ImVec2 O = ImGui::GetCursorScreenPos();

  kit::textAt(F.interSemiBold13, O, T.text, "Tavonel " + a.version);
  // `textAt` only paints, so the cursor has to be moved below the version line here.
  ImGui::SetCursorScreenPos(ImVec2(O.x, O.y + kit::fontPx(F.interSemiBold13) + 6 * s));
  if (a.checking) {
    paragraph(F.interRegular13, T.textDim, kCheckingText, W);
  } else {
    paragraph(F.interMedium13, T.text, a.title, W);
    paragraph(F.interRegular12, T.textDim, a.detail, W);
  }

  // The buttons: the check, and the update's own button beside it.
  ImGui::Dummy(ImVec2(0, 8 * s));
  // Kept because the first button moves the cursor to the next line; the second is placed from
  // this point.
  const ImVec2 row = ImGui::GetCursorScreenPos();
  const std::string checkLabel = a.checking ? kCheckingText : kCheckButton;
  const float checkW = buttonWidth(checkLabel);
  // Either flag blocks the press, but only `a.checking` changes the label.
  ImGui::BeginDisabled(a.checking || app.updateChecking);
  if (kit::button((checkLabel + "##aboutcheck").c_str(), kit::Secondary, kit::Small, false, checkW))
    app.requests.post(UpdateCheck{});
  ImGui::EndDisabled();
  // The rectangle is that of the last item, so it must be read before the next one is submitted.
  ui::tourTarget("aboutcheck", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  float bottom = ImGui::GetItemRectMax().y;
  if (!a.button.empty()) {
    const float w = buttonWidth(a.button);
    ImGui::SetCursorScreenPos(ImVec2(row.x + checkW + 8 * s, row.y));
    if (kit::button((a.button + "##aboutupdate").c_str(), kit::Primary, kit::Small, false, w))
      app.requests.post(UpdateDownload{});
    ui::tourTarget("aboutupdate", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    bottom = std::max(bottom, ImGui::GetItemRectMax().y);
  }
  ImGui::SetCursorScreenPos(ImVec2(row.x, bottom + 8 * s));

  // The status line, whole; clicking it acts as the header's update button does when it can act.
  if (!a.line.empty()) {
    const ImVec2 top = ImGui::GetCursorScreenPos();
    paragraph(F.interMedium12, a.lineActs ? T.primary : T.text, a.line, W);
    paragraph(F.interRegular12, T.textFaint, a.lineDetail, W);
    const ImVec2 end = ImGui::GetCursorScreenPos();
    ui::tourTarget("aboutline", top, ImVec2(top.x + W, end.y));
    if (a.lineActs) {
      // The text is drawn first to learn its height, then an invisible button is laid over it. The
      // height is at least 1 because ImGui does not accept a zero-sized button.
      ImGui::SetCursorScreenPos(top);
      if (ImGui::InvisibleButton("##aboutline", ImVec2(W, std::max(end.y - top.y, 1.0f)))) app.updateClicked = true;
      if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      // Back to the end of the text, so the overlay does not shift what follows.
      ImGui::SetCursorScreenPos(end);
    }
  }
  // Submitting an item after the cursor was moved lets the window count the section in its content
  // size.
  ImGui::Dummy(ImVec2(W, 4 * s));
}

}  // namespace tavonel::updates
