/*
 * Draws the feed editor, handles the requests that point it at an input, and answers face scans
 * when no finder can run. A request stores an input id and a tab in the app state; each frame
 * drawFeedEditor resolves that id, re-finds the selected shape, and draws the stage, the tab's
 * cards and the footer over the same fx document. Edits land in the document at once, so Revert
 * depends on the copy taken when the shown input changes. forgetFeedSnapshot has to run while the
 * page is closed, or reopening the same input would keep the older copy.
 */
#include "app/feed/page.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <imgui_internal.h>

#include "app/feed/panels.h"
#include "app/models/feed/document.h"
#include "app/feed/stage.h"
#include "app/feed/widgets.h"
#include "app/services/input_controls/controls.h"
#include "app/pages/page_host.h"
#include "app/pages/registry.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

// The cleared id is what makes drawFeedEditor take a fresh copy, since it compares this id with
// the input shown. Calling it repeatedly while the page is closed changes nothing more.
void forgetFeedSnapshot(FeedEditorState& st) {
  st.snapshotInputId.clear();
  st.snapshot = nullptr;
}

// Index and key are written together: the index serves the current frame, and the key finds the
// shape again after the array has shifted. Setting the index alone would let the next frame jump
// back to the old shape.
void selectRegion(FeedEditorState& st, const json& regions, int index) {
  st.selectedRegion = index;
  st.selectedKey = regionKeyAt(regions, index);
}

bool feedRequest(AppState& app, const std::string& rest) {
  std::string who = rest, tab;
  int32_t index = -1;
  if (who.rfind("id:", 0) == 0) {
    // Ids come from project files and may hold a ":": the input is the one whose whole id the text
    // begins with (then its end or ":" and the tab), never one named by a part of it.
    who = who.substr(3);
    // The longest matching id wins. With inputs "a" and "a:key", the text "a:key:shapes" fits
    // both, but the second is longer, so the tab becomes "shapes" and not "key:shapes".
    size_t best = 0;
    for (size_t i = 0; i < app.inputs.size(); ++i) {
      const std::string& id = app.inputs[i].id;
      if (id.empty() || id.size() < best || who.compare(0, id.size(), id) != 0) continue;
      if (who.size() != id.size() && who[id.size()] != ':') continue;
      best = id.size();
      index = static_cast<int32_t>(i);
      tab = who.size() > id.size() ? who.substr(id.size() + 1) : std::string();
    }
  } else {
    const size_t colon = who.find(':');
    if (colon != std::string::npos) {
      tab = who.substr(colon + 1);
      who = who.substr(0, colon);
    }
    // Leading digits only; none reads as 0, which names no input.
    size_t digits = 0;
    while (digits < who.size() && digits < 9 && who[digits] >= '0' && who[digits] <= '9') ++digits;
    // Nine digits at most keep the number within int32_t. Numbers count from 1: "3:key" gives
    // index 2 and tab "key", while "x" gives 0, so index -1, and is refused below.
    const long n = digits ? std::strtol(who.substr(0, digits).c_str(), nullptr, 10) : 0;
    index = static_cast<int32_t>(n) - 1;
  }
  if (index < 0 || static_cast<size_t>(index) >= app.inputs.size()) return false;
  // The id is stored, not the index, so the page stays on its input when the list is reordered. A
  // request without a tab leaves the last one showing.
  app.pages.feedInputId = app.inputs[static_cast<size_t>(index)].id;
  if (!tab.empty()) app.pages.feedTab = tab;
  return true;
}

void answerFaceScans(AppState& app) {
  // Taking the request and clearing it in one step means it is answered once, and is dropped when
  // its input no longer exists.
  const AppState::FaceScanRequest scan = std::exchange(app.faceScanRequest, {});
  if (!scan.inputId.empty() && app.findInput(scan.inputId) >= 0) app.faceScanStatus[scan.inputId] = kNoFaceFinder;
  for (const Input& in : app.inputs) {
    if (!in.settings.is_object()) continue;
    const auto fx = in.settings.find("fx");
    if (fx == in.settings.end() || !fx->is_object()) continue;
    const auto mode = fx->find("autoFaces");
    // Only a non-empty text counts as a mode; the empty one is the "Off" choice of autoFacesCard.
    // The type checks before it matter because get_ref throws on a value that is not a string.
    if (mode != fx->end() && mode->is_string() && !mode->get_ref<const std::string&>().empty())
      app.faceScanStatus[in.id] = kNoFaceFinder;
  }
}

namespace {

struct Tab {
  const char *id, *label;
};
// The ids are the values kept in pages.feedTab and compared in drawFeedEditor, so a renamed id has
// to change there too.
constexpr Tab kTabs[3] = {{"colour", "Colour"}, {"key", "Key"}, {"shapes", "Shapes"}};

void drawTabs(std::string& current, float P, ImVec2 at) {
  // The width left after a 4-unit margin at each side and two 4-unit gaps, split in three. With
  // u(x) equal to x and P = 316, T is 100 and the tabs start at 4, 108 and 212.
  const float T = (P - u(8) - 2 * u(4)) / 3;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* f = kit::fonts().interSemiBold12;
  for (int i = 0; i < 3; ++i) {
    ImGui::PushID(i);
    const ImVec2 a(at.x + u(4) + (u(4) + T) * i, at.y + u(4)), b(a.x + T, a.y + u(30));
    ImGui::SetCursorScreenPos(a);
    if (ImGui::InvisibleButton("##tab", ImVec2(T, u(30)))) current = kTabs[i].id;
    // Read after the button, so a clicked tab is lit in the same frame; the hover test refers to
    // the last item submitted.
    const bool on = current == kTabs[i].id, hovered = ImGui::IsItemHovered();
    if (on) dl->AddRectFilled(a, b, kit::colour(kit::tokens.raise));
    const float tw = kit::units::textWidth(f, kTabs[i].label);
    kit::textAt(f, ImVec2(a.x + (T - tw) / 2, a.y + (u(30) - kit::units::fontSize(f)) / 2),
                on || hovered ? kit::tokens.text : kit::tokens.textDim, kTabs[i].label);
    ImGui::PopID();
  }
}

}  // namespace

void drawFeedEditor(PageContext& ctx, FeedEditorState& st) {
  AppState& app = ctx.app;
  // Without vertical spacing, the rows and Dummy items below advance by exactly their own height.
  // Both ways out of the function have to pop this.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float W = ctx.width > 0 ? ctx.width : ImGui::GetContentRegionAvail().x;
  const float H = ctx.height > 0 ? ctx.height : ImGui::GetContentRegionAvail().y;
  const int32_t index = app.findInput(app.pages.feedInputId);
  if (index < 0) {
    // No stage is drawn on this path to end a drag, so the drag mark is cleared here.
    app.pages.feedDragInputId.clear();
    ImGui::SetCursorScreenPos(ImVec2(o.x + u(24), o.y + u(24)));
    ImGui::TextDisabled("%s", "The input is no longer in the project.");
    ImGui::PopStyleVar();
    return;
  }
  Input& in = app.inputs[static_cast<size_t>(index)];
  json& doc = feedDoc(in.settings);
  // True on the first frame after opening, and also when a request switches the open page to
  // another input. The old selection belongs to another document, so it is dropped as well.
  if (in.id != st.snapshotInputId) {
    st.snapshotInputId = in.id;
    selectRegion(st, doc["regions"], -1);
    st.snapshot = doc;
  }
  ctx.title = "Colour \xc2\xb7 Key \xc2\xb7 Shapes \xc2\xb7 " + in.name;
  // The frame loop may have added or dropped automatic shapes since the last frame: the selection
  // stays on the shape it was, or goes with it.
  json& regions = doc["regions"];
  // The key decides, not the old index: if a shape ahead of the selected one was dropped, its
  // index is now one lower. The next line turns any index outside the array into -1; the cast to
  // int keeps that comparison signed.
  if (st.selectedRegion >= 0) selectRegion(st, regions, regionIndexOf(regions, st.selectedKey));
  if (st.selectedRegion >= static_cast<int>(regions.size()) || st.selectedRegion < 0) selectRegion(st, regions, -1);

  const float S = u(340);
  drawFeedStage(st, in, doc, ctx, o, W - S, H);

  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float L = o.x + W - S;
  dl->AddRectFilled(ImVec2(L, o.y), ImVec2(o.x + W, o.y + H), kit::colour(kit::tokens.panel));
  dl->AddLine(ImVec2(L, o.y), ImVec2(L, o.y + H), kit::colour(kit::tokens.line));

  ImGui::SetCursorScreenPos(ImVec2(L + 1, o.y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(u(14), u(14)));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, u(9));
  // The child is 54 units shorter than the page, which leaves the footer in place while the cards
  // scroll. A borderless child ignores WindowPadding unless the flag asks for it.
  ImGui::BeginChild("##side", ImVec2(S - 1, H - u(54)), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  {
    const float P = ImGui::GetContentRegionAvail().x;
    const ImVec2 c0 = ImGui::GetCursorScreenPos();
    std::string& tab = app.pages.feedTab;
    // The default is written back to the app state, so the tab is remembered. A name other than
    // "colour" or "key" shows the Shapes cards.
    if (tab.empty()) tab = "colour";
    drawTabs(tab, P, c0);
    ImGui::SetCursorScreenPos(ImVec2(c0.x, c0.y + u(38)));
    ImGui::Dummy(ImVec2(P, 0));
    ImGui::Dummy(ImVec2(0, u(14)));
    const float CW = P - u(24);
    // Each body is given the members as they are now; one that a body replaced is looked up anew.
    if (tab == "colour") {
      feedGroup(P, "Lift \xc2\xb7 Gamma \xc2\xb7 Gain", [&] { gradeWheelsCard(CW, doc["grade"], ctx); });
      feedGroup(P, "", [&] { gradeSlidersCard(doc["grade"], CW, ctx, doc); });
    } else if (tab == "key") {
      feedGroup(P, "Chroma key", [&] { chromaKeyCard(st, doc["chroma"], CW, ctx); });
    } else {
      feedGroup(P, "Blur \xc2\xb7 pixelate \xc2\xb7 cover", [&] { regionsCard(st, CW, doc["regions"], ctx); });
      feedGroup(P, "Every face", [&] { autoFacesCard(doc, CW, ctx, in); });
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(2);

  // The footer.
  const float F = o.y + H - u(54);
  dl->AddRectFilled(ImVec2(L + 1, F), ImVec2(o.x + W, o.y + H), kit::colour(kit::tokens.bg2));
  dl->AddLine(ImVec2(L + 1, F), ImVec2(o.x + W, F), kit::colour(kit::tokens.line));
  ImGui::SetCursorScreenPos(ImVec2(L + 1 + u(14), F + u(13)));
  if (feedButton("##resetall", 81, "Reset all", true, 0, false)) {
    // Only these three members are replaced: "autoFaces" and "enabled" keep their values. The
    // selection is cleared with the array, as its index would point at nothing.
    const json d = defaultFeedDoc();
    doc["grade"] = d["grade"];
    doc["chroma"] = d["chroma"];
    doc["regions"] = json::array();
    selectRegion(st, doc["regions"], -1);
    notifySetupChanged(ctx);
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Clear the colour grade, key and shapes");
  ImGui::SameLine(0, u(8));
  if (feedButton("##revert", 81, "Revert", true, 0, false)) {
    // A snapshot that is not an object, such as the null left by forgetFeedSnapshot, falls back to
    // the default document. The whole fx value is replaced, "enabled" and "autoFaces" included.
    in.settings["fx"] = st.snapshot.is_object() ? st.snapshot : defaultFeedDoc();
    notifySetupChanged(ctx);
    ctx.close = true;
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Undo every change made since this window opened");

  ImFont* bf = kit::fonts().interSemiBold13;
  const float w = kit::units::textWidth(bf, "Save and close");
  const ImVec2 d0(o.x + W - u(14) - (w + u(40)), F + u(12));
  ImGui::SetCursorScreenPos(d0);
  // The click is kept and acted on after the drawing, because IsItemHovered below must still refer
  // to this button.
  const bool done = ImGui::InvisibleButton("##done", ImVec2(w + u(40), u(30)));
  dl->AddRectFilled(d0, ImVec2(d0.x + w + u(40), d0.y + u(30)),
                    ImGui::IsItemHovered() ? kit::colour(0x1fb898) : kit::colour(kit::tokens.primary));
  kit::textAt(bf, ImVec2(d0.x + u(20), d0.y + (u(30) - kit::units::fontSize(bf)) / 2), 0xffffff, "Save and close");
  if (done) {
    json& fx = in.settings["fx"];
    // Written either way, so a document that does nothing is switched off on saving.
    fx["enabled"] = feedDocActive(fx);
    notifySetupChanged(ctx);
    ctx.close = true;
  }

  // Everything above was placed by absolute position; an empty item at the bottom edge makes ImGui
  // count the page's full height.
  ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + H));
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopStyleVar();
}

void registerFeedPage(PageHost& host, FeedEditorState& state) {
  // The body holds `state` by reference, so the state has to outlive the host's use of the page.
  host.body("feed", [&state](PageContext& ctx) { drawFeedEditor(ctx, state); });
}

}  // namespace tavonel::ui
