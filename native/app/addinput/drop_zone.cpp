// The file tab's media chooser drawn as a drop zone: a dashed outline inviting a choice until a file is
// picked, then the file's name and path inside a solid one. Clicking it asks the frame for the file
// dialog; the path picked shows from the next frame.
#include <cmath>
#include <string>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/addinput/add_input.h"
#include "app/pages/described.h"
#include "app/pages/page_host.h"
#include "app/pages/page_text.h"
#include "app/session/app_state.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::addinput {

namespace kit = ui::kit;

// For /media/a/clip.mp4 the title is clip.mp4 and the subtitle the whole path; a path without a
// slash serves as both.
DropZoneTexts dropZoneTexts(const std::string& picked) {
  if (picked.empty())
    return {"Choose a file\u2026", "Video (MP4, MOV, MKV, WebM, TS\u2026), audio, or an image (PNG, JPG, WebP)", false};
  const size_t slash = picked.find_last_of('/');
  return {slash == std::string::npos ? picked : picked.substr(slash + 1), picked, true};
}

// The return value is true whether or not the zone was clicked; a click shows only in the request
// made at the end.
bool fileDropZone(PageContext& ctx, float W) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const DropZoneTexts t = dropZoneTexts(ctx.app.pages.pickedMediaPath);
  ImGui::Dummy(ImVec2(W, 16 * s));
  const ImVec2 o = ImGui::GetCursorScreenPos();
  ImFont* titleFont = F.interSemiBold13;
  ImFont* subFont = F.interRegular12;
  const float titleLine = std::round(1.4f * kit::fontPx(titleFont));
  const nlohmann::json runs = nlohmann::json::array({{{"t", t.subtitle}}});
  const float inner = W - 32 * s;
  const float subH = ui::measureRuns(runs, subFont, subFont, inner);
  // The button needs its height before anything is drawn, so it is added up here: margin, icon,
  // gap, title, gap, subtitle, margin. At scale 1 with an 18 px title line that is 108 plus subH.
  // ty and sy below repeat the same steps, so a change has to be made in both places.
  const float H = 26 * s + 26 * s + 6 * s + titleLine + 6 * s + subH + 26 * s;
  // The button takes the clicks and the space. The shapes are then painted over its rectangle
  // through the draw list, which does not move the layout cursor.
  const bool clicked = ImGui::InvisibleButton("##filedrop", ImVec2(W, H));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 end(o.x + W, o.y + H);
  dl->AddRectFilled(o, end, hovered ? kit::colour(kit::tokens.primary, 0.06f) : kit::colour(kit::tokens.bg));
  if (t.picked) dl->AddRect(o, end, kit::colour(kit::tokens.primary, 0.55f), 0, 0, 1.5f * s);
  else ui::dashedRect(o, end, hovered ? kit::tokens.primary : kit::tokens.line2, 1.5f * s);
  kit::drawIcon(38, ImVec2(o.x + W / 2, o.y + 26 * s + 13 * s), 26 * s, kit::tokens.primary);
  const auto measureTitle = [&](const std::string& x) {
    return kit::units::textWidth(titleFont, x);
  };
  // Shortened first, then measured again for centring, so the ellipsis counts in the width.
  const std::string title = elideText(t.title, inner, measureTitle);
  const float ty = o.y + 26 * s + 26 * s + 6 * s;
  kit::textAt(titleFont, ImVec2(o.x + (W - measureTitle(title)) / 2, ty + (titleLine - kit::fontPx(titleFont)) / 2),
              kit::tokens.text, title);
  const float sy = ty + titleLine + 6 * s;
  const float subW = kit::units::textWidth(subFont, t.subtitle);
  if (subW <= inner) {
    kit::textAt(subFont, ImVec2(o.x + (W - subW) / 2, sy), kit::tokens.textFaint, t.subtitle);
  } else {
    ImGui::SetCursorScreenPos(ImVec2(o.x + 16 * s, sy));
    ImGui::PushStyleColor(ImGuiCol_Text, kit::colour(kit::tokens.textFaint));
    ImGui::PushFont(subFont);
    ImGui::PushTextWrapPos(o.x + 16 * s + inner);
    ImGui::TextUnformatted(t.subtitle.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
    ImGui::PopStyleColor();
  }
  // The branch for a long subtitle moves the cursor, so it is set to the zone's bottom edge before
  // the spacer in either case.
  ImGui::SetCursorScreenPos(ImVec2(o.x, end.y));
  ImGui::Dummy(ImVec2(W, 14 * s));
  if (clicked && ctx.request) ctx.request("action:pickMedia");
  return true;
}

}  // namespace tavonel::addinput
