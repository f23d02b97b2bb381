// Described pages: loading a description, its tabs, the page body and the sidebar.
#include "app/pages/described.h"
#include "app/pages/page_text.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <imgui.h>

#include "app/pages/registry.h"
#include "app/pages/tours.h"
#include "app/session/app_state.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/translation.h"
#include "app/window/pickers.h"
#include "app/shell/json_read.h"
#include "sys/process.h"

namespace tavonel::ui {

using nlohmann::json;

namespace {

int enabledDestinations(const json* settings) {
  if (!settings || !settings->is_object()) return 0;
  auto it = settings->find("destinations");
  if (it == settings->end() || !it->is_array()) return 0;
  int n = 0;
  for (const json& d : *it) {
    if (!d.is_object()) continue;
    auto e = d.find("enabled");
    if (e == d.end() || (e->is_boolean() && e->get<bool>())) ++n;
  }
  return n;
}

// Letters drawn one by one, each followed by its width and a little tracking; returns the advance.
float spacedText(ImDrawList* dl, ImFont* f, ImVec2 at, uint32_t rgb, const std::string& text, bool draw) {
  return kit::spacedText(draw ? dl : nullptr, f, kit::fontPx(f), at, kit::colour(rgb, ImGui::GetStyle().Alpha), text,
                         0.66f * kit::scale) -
         at.x;
}

}  // namespace

std::vector<const json*> listOf(const json& value) {
  std::vector<const json*> out;
  if (value.is_null()) return out;
  if (value.is_array() || value.is_object()) {
    for (const json& v : value) out.push_back(&v);
  } else {
    out.push_back(&value);
  }
  return out;
}

const json& member(const json& object, const char* key) { return jsonMember(object, key); }

bool loadPageSpec(HtmlPage& page, const std::string& pageId, const std::string& folder) {
  std::ifstream in(std::filesystem::path(folder) / (pageId + ".json"), std::ios::binary);
  if (!in) return false;
  json doc = json::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), nullptr, false);
  if (doc.is_discarded()) {
    page.description = nullptr;
    return false;
  }
  page.description = std::move(doc);
  page.id = pageId;
  return true;
}

std::vector<std::string> pageTabs(const HtmlPage& page) {
  std::vector<std::string> tabs;
  if (!page.description.is_object()) return tabs;
  auto sb = page.description.find("sidebar");
  if (sb == page.description.end()) return tabs;
  for (const json* group : listOf(*sb)) {
    if (!group->is_object() || !group->contains("items")) continue;
    for (const json* item : listOf((*group)["items"])) tabs.push_back(jsonStr(*item, "tab"));
  }
  return tabs;
}

namespace {

// A sidebar item's sub-title, wrapped to the room into at most two lines, the second shortened with
// "..." when it still does not fit.
std::vector<std::string> wrapSubtitle(const std::string& t, float room) {
  std::vector<std::string> subLines;
  // Measured at the size the text is drawn at (the font's own), so nothing runs past the row.
  ImFont* f = kit::fonts().interRegular11;
  const float drawn = f->FontSize;
  const auto width = [&](const std::string& text) { return f->CalcTextSizeA(drawn, FLT_MAX, 0, text.c_str()).x; };
  std::string rest = t;
  while (!rest.empty() && subLines.size() < 2) {
    if (subLines.size() == 1 || width(rest) <= room) {
      subLines.push_back(rest);
      break;
    }
    const char* cut = f->CalcWordWrapPositionA(1.0f, rest.c_str(), rest.c_str() + rest.size(), room);
    size_t n = static_cast<size_t>(cut - rest.c_str());
    if (n == 0) n = rest.size();
    std::string line = rest.substr(0, n);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    subLines.push_back(line);
    rest = rest.substr(n);
    while (!rest.empty() && rest.front() == ' ') rest.erase(rest.begin());
  }
  std::string& last = subLines.back();
  bool cut = false;
  while (width(last) > room && last.size() >= 4 && width(last + "...") > room) {
    last.pop_back();
    cut = true;
  }
  if (cut) {
    while (!last.empty() && (static_cast<unsigned char>(last.back()) & 0xC0) == 0x80) last.pop_back();
    if (!last.empty() && static_cast<unsigned char>(last.back()) >= 0xC0) last.pop_back();
    last += "...";
  }
  return subLines;
}

// The live number of a sidebar item's "count" (what the page's features found), 0 when none says.
int sidebarCount(HtmlPage& page, PageContext& ctx, const std::string& key) {
  std::optional<int> n;
  askExtensions(page, [&](const PageExtension& e) {
    if (e.count) n = e.count(page, ctx, key);
    return n.has_value();
  });
  return n.value_or(0);
}

// The pill of a live count: as wide as its number and 10 units, at least 18.
float countPillWidth(int n) {
  const kit::Fonts& F = kit::fonts();
  const std::string t = std::to_string(n);
  const float w = F.monoRegular11->CalcTextSizeA(F.monoRegular11->FontSize, FLT_MAX, 0, t.c_str()).x;
  return std::max(w + 10 * kit::scale, 18 * kit::scale);
}

// What a sidebar item shows at its right: its live count (`count`, -1 for an item without one), a
// "soon" label or the destinations count.
void drawItemMark(PageContext& ctx, const json& item, int count, ImDrawList* dl, ImVec2 r1, float mid) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  if (item.contains("count")) {
    if (count > 0) {
      const float w = countPillWidth(count);
      const ImVec2 p0(r1.x - 12 * s - w, mid - 9 * s), p1(r1.x - 12 * s, mid + 9 * s);
      dl->AddRectFilled(p0, p1, kit::colour(kit::tokens.raise));
      kit::textCentred(F.monoRegular11, p0, p1, kit::tokens.text, std::to_string(count));
    }
  } else if (item.contains("soon")) {
    const std::string label = toUpperUtf8(jsonStr(item, "soon"));
    const float adv = spacedText(dl, F.interSemiBold11, ImVec2(), 0, label, false);
    const float w = 14 * s + adv;
    const ImVec2 p0(r1.x - 12 * s - w, mid - 9 * s), p1(r1.x - 12 * s, mid + 9 * s);
    dl->AddRectFilled(p0, p1, kit::colour(kit::tokens.panel2));
    dl->AddRect(p0, p1, kit::colour(kit::tokens.line));
    spacedText(dl, F.interSemiBold11, ImVec2(p0.x + 7 * s, mid - kit::fontPx(F.interSemiBold11) / 2),
               kit::tokens.textDim, label, true);
  } else if (item.value("badge", false)) {
    const json* set = ctx.settings;
    bool show = !set;
    if (set && set->is_object()) {
      auto it = set->find("destinations");
      show = it != set->end() && !it->is_null() && !it->empty();
    }
    if (show) {
      const ImVec2 p0(r1.x - 12 * s - 18 * s, mid - 9 * s), p1(r1.x - 12 * s, mid + 9 * s);
      dl->AddRectFilled(p0, p1, kit::colour(kit::tokens.raise));
      kit::textCentred(F.monoRegular11, p0, p1, kit::tokens.text, std::to_string(enabledDestinations(set)));
    }
  }
}

// One sidebar item: its row, icon, title and sub-title; a click opens its tab. Returns the row's height.
float sidebarItem(HtmlPage& page, PageContext& ctx, const json& item, int J, ImVec2 O, float RW, float y) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const std::string title = jsonStr(item, "title"), sub = jsonStr(item, "sub");
  const float titleLH = kit::fontPx(F.interMedium13) * 1.4f;
  const float subLH = kit::fontPx(F.interRegular11) * 1.4f;
  // The sub-title beside the icon, wrapped to the room left of a badge into at most two lines (the
  // second shortened when it still does not fit), so a phrase is never cut in the middle.
  std::vector<std::string> subLines;
  // The translated sub-title is held until it is drawn, so its lines are not translated again.
  struct Held {
    bool on = false;
    ~Held() {
      if (on) trDone();
    }
  } held;
  const int count = item.contains("count") ? sidebarCount(page, ctx, jsonStr(item, "count")) : -1;
  if (!sub.empty()) {
    // Room for the badge only while it shows (the destinations count, once there are destinations).
    bool badgeShown = item.value("badge", false);
    if (badgeShown && ctx.settings && ctx.settings->is_object()) {
      const auto it = ctx.settings->find("destinations");
      badgeShown = it != ctx.settings->end() && !it->is_null() && !it->empty();
    }
    // The same for a live count while it shows.
    const float reserve = count > 0          ? countPillWidth(count) + 6 * s
                          : item.contains("soon") ? 52 * s
                          : badgeShown            ? 24 * s
                                                  : 0;
    const float room = std::max(RW - 50 * s - reserve, 1.0f);
    const std::string t = trHold(sub);
    held.on = true;
    subLines = wrapSubtitle(t, room);
  }
  const float subCount = static_cast<float>(subLines.size());
  const float RH = std::max(titleLH + 13 * s + subCount * subLH, 44 * s);
  const ImVec2 r0(O.x + 8 * s, y), r1(O.x + 8 * s + RW, y + RH);
  ImGui::PushID(J);
  ImGui::SetCursorScreenPos(r0);
  if (ImGui::InvisibleButton("##nav", ImVec2(std::max(RW, 1.0f), RH)) && ctx.tab) *ctx.tab = J;
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  const bool selected = ctx.tab && *ctx.tab == J;
  kit::rowBack(dl, r0, r1, selected, hovered);
  const float mid = (r0.y + r1.y) / 2;
  kit::drawIcon(kit::iconFromName(jsonStr(item, "icon")), ImVec2(r0.x + 20 * s, mid), 16 * s,
                selected ? kit::tokens.primary : hovered ? kit::tokens.text : kit::tokens.textDim,
                selected || hovered ? 1.0f : 0.7f);
  const float P = lineHeight(F.interMedium13, 1.4f);
  const float l2 = lineHeight(F.interRegular11, 1.4f);
  const float block = P + (subLines.empty() ? 0 : s + subCount * l2);
  const float ty = mid - block / 2;
  const float tx = r0.x + 38 * s;
  kit::textAt(F.interMedium13, ImVec2(tx, ty + (P - kit::fontPx(F.interMedium13)) / 2),
              selected || hovered ? kit::tokens.text : kit::tokens.textDim, title);
  const float px = kit::fontPx(F.interRegular11);
  for (size_t k = 0; k < subLines.size(); ++k)
    kit::textAt(F.interRegular11, ImVec2(tx, ty + P + s + static_cast<float>(k) * l2 + (l2 - px) / 2),
                kit::tokens.textFaint, subLines[k]);
  drawItemMark(ctx, item, count, dl, r1, mid);
  return RH;
}

// The note at the sidebar's foot, growing upwards from it.
void drawSideFoot(const json& foot, ImVec2 O, float RW, float height) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float fs = kit::fontPx(F.interRegular11);
  // The note wraps inside the sidebar, growing upwards from its foot, so no word is cut at the edge.
  const std::string text = kit::shown(jsonStr(foot, "text"));
  const float wrap = std::max(O.x + 8 * s + RW - (O.x + 38 * s), 1.0f);
  ImFont* font = F.interRegular11 ? F.interRegular11 : ImGui::GetFont();
  const float extraLines = std::max(font->CalcTextSizeA(font->FontSize, FLT_MAX, wrap, text.c_str()).y - font->FontSize, 0.0f);
  const float L = O.y + height - 20 * s - fs - extraLines;
  dl->AddLine(ImVec2(O.x + 8 * s, L), ImVec2(O.x + 8 * s + RW, L), kit::colour(kit::tokens.line));
  kit::drawIcon(kit::iconFromName(jsonStr(foot, "icon")), ImVec2(O.x + 24.5f * s, L + 10 * s + fs / 2), 13 * s,
                kit::tokens.textFaint);
  dl->AddText(font, font->FontSize, ImVec2(std::floor(O.x + 38 * s), std::floor(L + 10 * s)), kit::colour(kit::tokens.textFaint),
              text.c_str(), nullptr, wrap);
}

}  // namespace

void drawPageSidebar(HtmlPage& page, PageContext& ctx, float height) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const ImVec2 O = ImGui::GetCursorScreenPos();
  const float RW = ImGui::GetContentRegionAvail().x - 16 * s;
  float y = O.y + 12 * s;
  const json& d = page.description;
  int J = 0;
  bool firstGroup = true;
  if (d.contains("sidebar")) {
    for (const json* group : listOf(d["sidebar"])) {
      if (!group->is_object()) continue;
      const std::string gt = jsonStr(*group, "title");
      if (!gt.empty()) {
        y += (firstGroup ? 4 : 16) * s;
        // 0.66 units of tracking after each capital: 0.06 of the 11-unit font.
        letterSpacedCaps(ImVec2(O.x + 20 * s, y), gt, kit::tokens.textFaint, F.interSemiBold11, 0.06f);
        y += 6 * s + lineHeight(F.interSemiBold11, 1.4f);
      }
      firstGroup = false;
      if (!group->contains("items")) continue;
      for (const json* itp : listOf((*group)["items"])) {
        y += sidebarItem(page, ctx, *itp, J, O, RW, y) + 2 * s;
        ++J;
      }
    }
  }
  ImGui::SetCursorScreenPos(ImVec2(O.x, y + 8 * s));
  ImGui::Dummy(ImVec2(1, 0));
  if (d.contains("sideFoot") && d["sideFoot"].is_object()) drawSideFoot(d["sideFoot"], O, RW, height);
}

void drawPageBody(HtmlPage& page, PageContext& ctx) {
  if (!page.description.is_object()) {
    kit::lead("This page's description (assets/pages) is missing.", 0);
    return;
  }
  page.settings = ctx.settings;
  if (page.id == "settings") {
    std::vector<std::string> picked;
    if (platform::takePickedFiles("settings:recfolder", &picked) && !picked.empty() && ctx.settings &&
        ctx.settings->is_object()) {
      json& rec = (*ctx.settings)["record"];
      if (!rec.is_object()) rec = json::object();
      rec["folder"] = picked.front();
      if (ctx.settingsChanged) ctx.settingsChanged("settings");
    }
  }
  // The line an "updateStatus" help shows: the check while it runs, else what the updater last said.
  page.updateStatus = ctx.app.updateChecking ? std::string("Checking Tavonel releases\u2026") : ctx.app.aboutUpdate.title;
  if (page.extensions)
    for (const PageExtension& e : *page.extensions)
      if (e.beforeBody) e.beforeBody(page, ctx);
  page.blockErrors = 0;
  const float s = kit::scale;
  const ImVec2 O = ImGui::GetCursorScreenPos();
  const float W = ctx.width > 0 ? ctx.width : ImGui::GetContentRegionAvail().x;
  const float H = ctx.height > 0 ? ctx.height : ImGui::GetContentRegionAvail().y;
  const float side = 228 * s;

  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8 * s, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 9 * s);
  ImGui::BeginChild("##sidebar", ImVec2(side, H), false, 0);
  drawPageSidebar(page, ctx, H);
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(O.x + side - 1, O.y), ImVec2(O.x + side - 1, O.y + H),
                                      kit::colour(kit::tokens.line));
  ImGui::SetCursorScreenPos(ImVec2(O.x + side, O.y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24 * s, 24 * s));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 9 * s);
  const float F = page.description.contains("foot") ? 53 * s : 0;
  page.lastDrawnFrame = ImGui::GetFrameCount();
  ImGui::BeginChild("##content", ImVec2(std::max(W - side, 1.0f), std::max(H - F, 1.0f)), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding);
  std::vector<std::string> tabs = pageTabs(page);
  if (ctx.tab) {
    *ctx.tab = std::clamp(*ctx.tab, 0, std::max(static_cast<int>(tabs.size()) - 1, 0));
  }
  if (!tabs.empty() && page.description.contains("panes")) {
    const std::string& name = tabs[ctx.tab ? static_cast<size_t>(*ctx.tab) : 0];
    int k = 0;
    for (const json* pane : listOf(page.description["panes"])) {
      ImGui::PushID(k++);
      if (pane->is_object() && jsonStr(*pane, "id") == name) drawSection(page, ctx, *pane);
      ImGui::PopID();
    }
  }
  ImGui::Dummy(ImVec2(0, 8 * s));
  ImGui::EndChild();
  ImGui::PopStyleVar(3);
  // What the page's tour points at: the navigation column and the pane beside it.
  tourTarget("tabs", O, ImVec2(O.x + side, O.y + H));
  tourTarget("pane", ImVec2(O.x + side, O.y), ImVec2(O.x + W, O.y + H - F));
  if (F > 0) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 f0(O.x + side, O.y + H - F);
    dl->AddLine(f0, ImVec2(O.x + W, f0.y), kit::colour(kit::tokens.line));
    askExtensions(page, [&](const PageExtension& e) {
      if (!e.foot) return false;
      e.foot(page, ctx, f0.x, f0.y, W - side, F);
      return true;
    });
  }
}

std::string describedPagesFolder() {
  return (std::filesystem::path(sys::exeFolder()) / "assets" / "pages").string();
}

std::vector<std::string> registerDescribedPages(PageHost& host, const std::string& folder) {
  std::vector<std::string> done;
  std::error_code ec;
  std::vector<std::string> ids;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    if (e.path().extension() == ".json") ids.push_back(e.path().stem().string());
  }
  std::sort(ids.begin(), ids.end());
  for (const std::string& id : ids) {
    if (!host.lookup(id)) continue;
    auto page = std::make_shared<HtmlPage>();
    // A missing or broken description keeps the generic page.
    if (!loadPageSpec(*page, id, folder)) continue;
    // The extensions are looked up at each draw: features extend the page after it is registered.
    host.body(id, [page, &host](PageContext& ctx) {
      page->extensions = &host.extensions(page->id);
      drawPageBody(*page, ctx);
    });
    PageRecord r = *host.lookup(id);
    r.tabs = pageTabs(*page);
    host.add(std::move(r));
    done.push_back(id);
  }
  return done;
}

}  // namespace tavonel::ui
