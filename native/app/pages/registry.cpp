/*
 * Fills the page host with window records and draws the generic page that catalogued windows start
 * with. Each record carries a draw callback; for a catalogued window it finds the entry by id and
 * lays out its tabs, items and footer, with both kinds of button row going through one function.
 * Pages act on the outside only through the context: a close flag, a request callback and the tab
 * index. Chosen list rows are kept here between frames.
 */
#include "app/pages/registry.h"

#include <imgui.h>

#include <algorithm>
#include <map>

#include "app/shell/fonts.h"
#include "app/ui/kit/design_system.h"
#include "app/ui/kit/kit.h"

namespace tavonel::ui {

namespace {

// Measures the text from kit::shown rather than the raw label. The button widths and the footer's
// alignment both rely on it, so they agree.
float medium13Width(const std::string& label) {
  ImFont* f = kit::fonts().interMedium13;
  const std::string text = kit::shown(label);
  if (!f) return ImGui::CalcTextSize(text.c_str()).x;
  return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, text.c_str()).x;
}

// What a page outside the catalogue shows until its body is registered.
void drawNotYetPage(PageContext& ctx, const std::string& id) {
  const float s = kit::scale;
  kit::lead(notYetText(id).c_str(), std::min(720 * s, ctx.width));
  ImGui::Dummy(ImVec2(0, 16 * s));
  if (kit::button("Close##page", kit::Secondary, kit::DefaultSize, false, 88 * s)) ctx.close = true;
}

PageRecord extra(const char* id, const char* title, float w, float h, bool resizable, bool maximizable, float minW,
                 float minH) {
  // The callback owns a copy of the id, so it does not depend on the caller's pointer staying
  // valid.
  return {.id = id, .title = title, .width = w, .height = h, .resizable = resizable, .maximizable = maximizable,
          .minWidth = minW, .minHeight = minH,
          .draw = [pid = std::string(id)](PageContext& ctx) { drawNotYetPage(ctx, pid); }};
}

}  // namespace

std::string notYetText(std::string_view pageId) {
  // Only the windows that nothing in this build draws say so by name; the others name nothing.
  static const std::map<std::string, std::string, std::less<>> texts = {
      {"output", "This output is not in this build yet."},
      {"simple-view", "The simple view is not in this build yet."},
      {"webpage", "A web input's page opens from its card's button \"Show the page to click, scroll or sign in\"."}};
  // The map's transparent comparison lets a string_view be looked up without building a string.
  const auto it = texts.find(pageId);
  return it == texts.end() ? "This is not in this build yet." : it->second;
}

// Only a body of its own is drawn without the body padding (PageHost::body).
bool hasOwnBody(const PageHost& host, std::string_view id) {
  const PageRecord* found = host.lookup(id);
  return found && found->noPadding;
}

// The catalogue loop must come first, because pageWindow starts from the record already
// registered. Adding "simple-view" again replaces its record in place: 23 entries less the splash
// give 22, and the two windows added after it make 24.
void registerPages(PageHost& host) {
  // 1. Every catalogued window, drawn by the generic page until a body of its own arrives.
  for (const CatalogueEntry& e : windowCatalogue()) {
    // These entries get no record at all, so looking one up in the host finds nothing.
    if (e.kind == 2) continue;
    PageRecord r;
    r.id = e.id;
    r.title = e.title;
    r.width = static_cast<float>(e.width);
    r.height = static_cast<float>(e.height);
    r.fixed = e.kind == 1;
    for (const CatalogueSection& s : e.sections) r.tabs.push_back(s.id);
    // Captures the id and looks the entry up on each draw, so no reference to the loop's entry is
    // kept.
    r.draw = [id = e.id](PageContext& ctx) {
      if (const CatalogueEntry* entry = findCatalogueEntry(id)) drawCataloguePage(ctx, *entry);
    };
    host.add(std::move(r));
  }
  // 2. The windows the frame itself owns; every other page's window is its feature's, added in the
  // feature's install (pageWindow).
  host.add(pageWindow(host, "simple-view", {.minWidth = 920, .minHeight = 600}));
  host.add(extra("webpage", "Web page — Tavonel", 1100, 720, true, true, 640, 420));
  PageRecord design = extra(kDesignSystemId, kDesignSystemTitle, kDesignSystemWidth, kDesignSystemHeight, true, true,
                            420, 300);
  // Replaces the note that extra() put in as the drawing.
  design.draw = [](PageContext& ctx) { drawDesignSystem(ctx.width); };
  host.add(std::move(design));
}

void drawButtonRow(const std::vector<CatalogueButton>& buttons, const std::string& notYet, PageContext& ctx,
                   bool footer) {
  const float s = kit::scale;
  const float left = ImGui::GetCursorScreenPos().x;
  const float avail = ImGui::GetContentRegionAvail().x;
  float x = 0;
  for (size_t i = 0; i < buttons.size(); ++i) {
    const CatalogueButton& b = buttons[i];
    const float w = medium13Width(b.label) + 24 * s;
    if (i > 0) {
      // With a scale of 1, 300 px available and widths 140, 120 and 100, the second button ends at
      // 268 and stays; the third would end at 376 and wraps. The first is never wrapped, however
      // wide.
      if (x + 8 * s + w > avail) {
        x = 0;  // a new line, 8 units (the item spacing) below
      } else {
        ImGui::SameLine(0, 8 * s);
        x += 8 * s;
      }
    }
    // ImGui starts a new line at the window's or group's indent, which need not be where this row
    // began.
    if (x == 0) ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
    ImGui::PushID(static_cast<int>(i));
    const std::string label = b.label + "##btn";
    if (b.action.empty()) {
      kit::NotYet later(notYet.c_str());
      kit::button(label.c_str(), kit::Secondary, kit::DefaultSize, false, w);
      kit::notYetTooltip();
    } else {
      // Only a footer's first button is primary, and only if it has an action.
      const kit::ButtonStyle style = footer && i == 0 ? kit::Primary : kit::Secondary;
      // The button call must stay first in the condition: it also draws, and testing the callback
      // first would hide the button when there is none.
      if (kit::button(label.c_str(), style, kit::DefaultSize, false, w) && ctx.request) ctx.request(b.action);
    }
    ImGui::PopID();
    x += w;
  }
}

void drawCataloguePage(PageContext& ctx, const CatalogueEntry& entry) {
  static std::map<std::string, int> selections;  // list rows chosen, for the life of the program
  const float s = kit::scale;
  const std::string notYet = notYetText(entry.id);
  // The footer takes 49 units plus the item spacing after the content, so the body never scrolls.
  const float contentH = std::max(ctx.height - 49 * s - ImGui::GetStyle().ItemSpacing.y, 60 * s);
  std::vector<std::string> labels;
  for (const CatalogueSection& sec : entry.sections) labels.push_back(sec.label);
  int tabStore = 0;
  // Without a tab from the caller, every frame starts at the first section. A stored index out of
  // range is pulled back and written to the caller, 12 of 10 sections becoming 9; with no sections
  // the clamp's bounds would be reversed, so 0 is set instead.
  int* tab = ctx.tab ? ctx.tab : &tabStore;
  *tab = entry.sections.empty() ? 0 : std::clamp(*tab, 0, static_cast<int>(entry.sections.size()) - 1);

  if (!entry.sections.empty()) {
    if (entry.sections.size() <= 5) {
      ImGui::BeginChild("##content", ImVec2(0, contentH));
      if (entry.sections.size() > 1) {
        kit::segmented("##tabs", labels, tab);
        ImGui::Dummy(ImVec2(0, 8 * s));
      }
    } else {
      ImGui::BeginChild("##nav", ImVec2(220 * s, contentH));
      kit::sideTabs("##side", labels, tab, 212 * s);
      ImGui::EndChild();
      ImGui::SameLine(0, 24 * s);
      ImGui::BeginChild("##content", ImVec2(0, contentH));
      const std::string& label = entry.sections[static_cast<size_t>(*tab)].label;
      if (!label.empty()) {
        kit::title(label.c_str());
        ImGui::Dummy(ImVec2(0, 8 * s));
      }
    }
    // Read after the tab controls have run, so a newly picked section shows in the same frame.
    const CatalogueSection& sec = entry.sections[static_cast<size_t>(*tab)];
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    for (size_t i = 0; i < sec.items.size(); ++i) {
      const CatalogueItem& it = sec.items[i];
      ImGui::PushID(static_cast<int>(i));
      if (!it.label.empty()) kit::sectionLabel(it.label.c_str());
      if (!it.text.empty()) kit::lead(it.text.c_str(), std::min(720 * s, ImGui::GetContentRegionAvail().x));
      if (!it.list.empty()) {
        ImGui::Dummy(ImVec2(0, 4 * s));
        kit::beginCard("##list", std::min(360 * s, ImGui::GetContentRegionAvail().x));
        // A missing key is inserted as 0, so the first row starts out chosen.
        int& chosen = selections[entry.id + "/" + std::to_string(i)];
        for (size_t r = 0; r < it.list.size(); ++r) {
          ImGui::PushID(static_cast<int>(r));
          const bool selected = static_cast<int>(r) == chosen;
          if (kit::listRow("##row", it.list[r].c_str(), nullptr, selected ? kit::Accent : kit::Neutral, selected,
                           ImGui::GetContentRegionAvail().x))
            chosen = static_cast<int>(r);
          ImGui::PopID();
        }
        kit::endCard();
      }
      if (!it.buttons.empty()) {
        ImGui::Dummy(ImVec2(0, 4 * s));
        drawButtonRow(it.buttons, notYet, ctx, false);
      }
      ImGui::Dummy(ImVec2(0, std::max(24 * s - spacing, 0.f)));
      ImGui::PopID();
    }
    // Closes "##content", which both branches above open; "##nav" was closed in its own branch.
    ImGui::EndChild();
  }
  // Footer: a rule across the body, the footer buttons and Close at the right edge.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x - 20 * s, at.y), ImVec2(at.x + ctx.width + 20 * s, at.y),
                                      kit::colour(kit::tokens.line), 1);
  ImGui::Dummy(ImVec2(0, std::max(16 * s - ImGui::GetStyle().ItemSpacing.y, 0.f)));
  float footerW = 88 * s;
  // The 32 units are the 24 that drawButtonRow adds to a label plus the 8 unit gap after it, so
  // the two must change together. At scale 1, labels of 50 and 60 px give 88 + 82 + 92 = 262, and
  // a 1000 px page shifts the footer by 738.
  for (const CatalogueButton& b : entry.buttons) footerW += medium13Width(b.label) + 32 * s;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(ctx.width - footerW, 0.f));
  if (!entry.buttons.empty()) {
    // The group turns the row into one item, so SameLine puts Close beside the whole row.
    ImGui::BeginGroup();
    drawButtonRow(entry.buttons, notYet, ctx, true);
    ImGui::EndGroup();
    ImGui::SameLine(0, 8 * s);
  }
  if (kit::button("Close##page", kit::Secondary, kit::DefaultSize, false, 88 * s)) ctx.close = true;
}

}  // namespace tavonel::ui
