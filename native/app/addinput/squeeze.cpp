// The Squeezeback tab: the session's squeezebacks as tiles. A click marks one, a double-click (or the
// tab's add button) puts it into the graphics as a GFX slot the operator switches on to squeeze
// Program and off to bring it back.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>

#include "app/addinput/add_input.h"
#include "app/services/squeeze/squeeze.h"
#include "app/session/app_state.h"
#include "app/session/session_doc.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/translation.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/units.h"

namespace tavonel::addinput {

using nlohmann::json;
namespace kit = ui::kit;

namespace {

// The pick is a position in the list from listSqueezebacks, or -1 for none. It can be older than
// the list, so whoever uses it as an index has to check it against the current size.
int squeezePick(const HtmlPage& page) {
  if (!page.form.is_object() || !page.form.contains("squeezePick")) return -1;
  const json& v = page.form["squeezePick"];
  return v.is_number() ? v.get<int>() : -1;
}

}  // namespace

// Returns pointers into the session's setup, good only until that array changes, so the list is
// fetched again for each use. Entries without an id are left out and positions count only those
// kept: in A, one without id, B, the last has position 1.
std::vector<const json*> listSqueezebacks(const AppState& app) {
  std::vector<const json*> out;
  if (!app.setup.is_object()) return out;
  auto b = app.setup.find("breaks");
  if (b == app.setup.end() || !b->is_object()) return out;
  auto s = b->find("squeezes");
  if (s == b->end() || !s->is_array()) return out;
  for (const json& sq : *s) {
    if (sq.is_object() && !jsonStr(sq, "id").empty()) out.push_back(&sq);
  }
  return out;
}

// Serves the double-click in the grid as well as the tab's add button, and takes its squeezeback
// from the form's pick rather than from an argument. Without a valid pick it does nothing.
void addPickedSqueezeback(AddInputPage& state, HtmlPage& page, PageContext& ctx) {
  (void)state;
  const std::vector<const json*> list = listSqueezebacks(ctx.app);
  const int index = squeezePick(page);
  if (index < 0 || index >= static_cast<int>(list.size())) return;
  // Id and name are copied out first, so the steps below do not lean on pointers into a setup that
  // may change under them.
  const std::string sqId = jsonStr(*list[static_cast<size_t>(index)], "id");
  const std::string sqName = jsonStr(*list[static_cast<size_t>(index)], "name");
  bool already = false;
  const std::string graphicId = ctx.app.squeezebackGraphic(sqId, sqName, &already);
  if (graphicId.empty()) return;
  // Only a slot above 0 is named in the messages; anything else counts as having no GFX slot.
  const int32_t slot = ctx.app.gfxSlotOf(graphicId);
  std::string graphicName;
  for (const json& g : ctx.app.setup["graphics"]) {
    if (g.is_object() && jsonStr(g, "id") == graphicId) graphicName = jsonStr(g, "name");
  }
  // Adding the same squeezeback twice ends here: nothing is reported as changed and the page stays
  // open.
  if (already) {
    postNotice(ctx.app.notices, "", 2, "Already added",
               "\"" + graphicName + "\" is already in your graphics" +
                   (slot > 0 ? " (GFX " + std::to_string(slot) + ")." : std::string(".")),
               5);
    return;
  }
  // The callback is optional. It is told about the setup only on this path, where a graphic was
  // really added.
  if (ctx.settingsChanged) ctx.settingsChanged("setup");
  postNotice(ctx.app.notices, "", 1,
             "\"" + graphicName + "\" added to your graphics" + (slot > 0 ? " on GFX " + std::to_string(slot) : "") +
                 ". Switch it on to squeeze Program; switch it off to bring Program back.",
             "", 6);
  logInfo("Add Input: squeezeback \"" + sqName + "\" added as a graphic" +
          (slot > 0 ? " on GFX " + std::to_string(slot) : std::string(" (no free GFX slot)")));
  if (!keepOpen(ctx)) ctx.close = true;
}

void squeezeGrid(AddInputPage& state, HtmlPage& page, PageContext& ctx, float width) {
  const std::vector<const json*> list = listSqueezebacks(ctx.app);
  // Ids of the squeezebacks already among the graphics, gathered once so that each tile needs just
  // a lookup for its badge.
  std::set<std::string> inGfx;
  if (ctx.app.setup.is_object() && ctx.app.setup.contains("graphics") && ctx.app.setup["graphics"].is_array()) {
    for (const json& g : ctx.app.setup["graphics"]) {
      const std::string id = squeezeIdOf(g);
      if (!id.empty()) inGfx.insert(id);
    }
  }
  if (list.empty()) {
    emptyState("No squeezebacks yet. Make one with \"Make or edit squeezebacks…\".", 2, width);
    return;
  }
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  // A tile is at least 210 units wide and takes 14 more for its gap; the extra 14 in the sum
  // stands for the gap the last column lacks. At scale 1 a width of 900 gives 914 / 224, so 4
  // columns of (900 - 42) / 4 = 214.5. A pane too narrow for one tile still gets one column.
  const int n = std::max(1, static_cast<int>(std::floor((width + 14 * s) / (224 * s))));
  const float gap = 14 * s, w = (width - (n - 1) * gap) / n;
  // The thumbnail is inset by 8 units on each side and kept at 16:9.
  const float thumbW = w - 16 * s, thumbH = thumbW * 9 / 16;
  const float nameLine = std::round(kit::fontPx(F.interMedium13) * 1.4f);
  const float h = thumbH + 8 * s + 9 * s + nameLine + 10 * s;
  // Read before the tiles are handled, so a fresh click shows its outline on the next frame.
  const int picked = squeezePick(page);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (size_t i = 0; i < list.size(); ++i) {
    const json& sq = *list[i];
    // Fills row by row: with 4 columns, tile 5 lands in column 1 of row 1, both counted from 0.
    const ImVec2 a(o.x + (i % n) * (w + gap), o.y + (i / n) * (h + gap)), b(a.x + w, a.y + h);
    ImGui::SetCursorScreenPos(a);
    ImGui::PushID(static_cast<int>(i));
    const bool clicked = ImGui::InvisibleButton("##sq", ImVec2(w, h));
    const bool hovered = ImGui::IsItemHovered();
    // ImGui reports the double-click on the second press, while the button reports its click on
    // release. The pick is therefore stored for either, before addPickedSqueezeback reads it back
    // from the form.
    const bool twice = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    ImGui::PopID();
    if (clicked || twice) page.form["squeezePick"] = static_cast<int>(i);
    dl->AddRectFilled(a, b, kit::colour(hovered ? kit::tokens.panel2 : kit::tokens.panel));
    if (static_cast<int>(i) == picked) {
      dl->AddRect(ImVec2(a.x - s, a.y - s), ImVec2(b.x + s, b.y + s), kit::colour(kit::tokens.primary), 0, 0, 2 * s);
    } else if (hovered) {
      dl->AddRect(a, b, kit::colour(kit::tokens.line2), 0, 0, 1);
    }
    const ImVec2 t0(a.x + 8 * s, a.y + 8 * s), t1(t0.x + thumbW, t0.y + thumbH);
    dl->AddRectFilled(t0, t1, kit::colour(0x0d1726));
    squeeze::drawSqueezeThumbnail(&ctx, sq, t0, t1, {.placeholders = false, .label = false, .programWindow = true});
    const std::string name = jsonStr(sq, "name").empty() ? "Squeezeback" : jsonStr(sq, "name");
    const float ny = t1.y + 9 * s;
    // Stays 0 without a badge; otherwise the name is shortened by this much so that it does not
    // run under the tag.
    float badge = 0;
    if (inGfx.count(jsonStr(sq, "id"))) {
      const std::string tag = ui::tr("In GFX");
      ImFont* bf = F.interSemiBold11;
      badge = kit::units::textWidth(bf, tag) + 10 * s;
      const ImVec2 g0(b.x - 11 * s - badge, ny + (nameLine - kit::fontPx(bf)) / 2 - 2 * s);
      dl->AddRectFilled(g0, ImVec2(g0.x + badge, g0.y + kit::fontPx(bf) + 4 * s), kit::colour(kit::tokens.primary, 0.18f),
                        3 * s);
      kit::textAt(bf, ImVec2(g0.x + 5 * s, g0.y + 2 * s), kit::tokens.primary, tag);
    }
    const auto measure = [&](const std::string& t) { return kit::units::textWidth(F.interMedium13, t); };
    kit::textAt(F.interMedium13, ImVec2(a.x + 11 * s, ny + (nameLine - kit::fontPx(F.interMedium13)) / 2), kit::tokens.text,
                elideText(name, w - 22 * s - badge, measure));
    if (twice) addPickedSqueezeback(state, page, ctx);
  }
  // Rounds up: 9 tiles in 4 columns make (9 + 3) / 4 = 3 rows, with two gaps between them in the
  // height reserved below.
  const int rows = (static_cast<int>(list.size()) + n - 1) / n;
  ImGui::SetCursorScreenPos(o);
  ImGui::Dummy(ImVec2(width, rows * h + (rows - 1) * gap + 16 * s));
}

}  // namespace tavonel::addinput
