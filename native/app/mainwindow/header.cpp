#include "app/mainwindow/header.h"

#include <imgui.h>

#include <cmath>
#include <string_view>

#include "app/mainwindow/bars_common.h"
#include "app/mainwindow/file_menu.h"
#include "app/mainwindow/switcher_view.h"
#include "app/pages/tours.h"
#include "app/services/docks/docks.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

namespace {

using namespace bars;

struct PageTab {
  const char* label;
  int icon;
  const char* request;  // null: File, which opens the file menu
  const char* target;  // the tour's name for it; null: the tour never points at it
};
constexpr PageTab kTabs[] = {{"File", 0, nullptr, nullptr},
                             {"Add Input", 1, "add-input", "menuAddInput"},
                             {"Layers", 2, "layers", nullptr},
                             {"Graphics", 3, "graphics", "menuGraphics"},
                             {"Playlists", 4, "playlists", "menuPlaylists"},
                             {"Scheduler", 5, "scheduler", "menuScheduler"},
                             {"Outputs", 6, "outputs", "menuOutputs"},
                             {"Settings", 7, "settings", "menuSettings"}};

float fullTabWidth(const PageTab& t) {
  return measureShown(kit::fonts().interRegular13, t.label).x + u(26) + (t.request ? u(10) : u(16));
}

// The pills share the right edge that moves left as each one is drawn.
struct PillRow {
  float right = 0, top = 0, height = 0, pulse = 1;
};

void drawStatusPill(PillRow& row, const char* label, double since) {
  const std::string clock = pillClock(since, ImGui::GetTime());
  ImFont* lf = kit::fonts().interSemiBold11;
  ImFont* cf = kit::fonts().monoRegular11;
  const float lw = measureShown(lf, label).x, cw = textWidth(cf, clock);
  const float width = lw + cw + u(39);
  const float left = row.right - width;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(left, row.top), ImVec2(row.right, row.top + row.height), kit::colour(tokens.pgm), u(3));
  dl->AddCircleFilled(ImVec2(left + u(13.5f), row.top + u(12)), u(3.5f), kit::colour(0xffffff, row.pulse), 12);
  kit::textAt(lf, ImVec2(left + u(23), row.top + (row.height - fontSize(lf)) / 2), 0xffffff, label);
  kit::textAt(cf, ImVec2(left + u(29) + lw, row.top + (row.height - fontSize(cf)) / 2), 0xffffff, clock);
  row.right -= width + u(6);
}

}  // namespace

std::string pillClock(double since, double now) { return formatClock(since < 0 ? 0 : now - since, true); }

bool headerTabsCompact(float width, float tabsLeft, float right) {
  if (width / kit::scale <= 1320) return true;
  float x = tabsLeft;
  for (const PageTab& t : kTabs) x += fullTabWidth(t) + u(4);
  return x > right - u(10);
}

bool helpMenuItem(const char* id, const std::string& title, const std::string& subtitle) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(u(240), u(46)));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (ImGui::IsItemHovered()) dl->AddRectFilled(p, ImVec2(p.x + u(240), p.y + u(46)), kit::colour(0xffffff, 0.08f));
  ImFont* tf = kit::fonts().interRegular13;
  kit::textAt(tf, ImVec2(p.x + u(10), p.y + u(8)), tokens.text, title);
  kit::textAt(kit::fonts().interRegular12, ImVec2(p.x + u(10), p.y + u(8) + fontSize(tf) + u(4)), tokens.text, subtitle,
              0.65f);
  return clicked;
}

namespace {

// The logo (or the wordmark when it could not be loaded) and the line after it; gives the x past them.
float drawBrand(ImDrawList* dl, const HeaderLogo& logo, float x0, float y0, float H) {
  float x = x0 + u(12);
  if (logo.texture && logo.width > 0 && logo.height > 0) {
    const float ih = u(22), iw = static_cast<float>(logo.width) * ih / static_cast<float>(logo.height);
    dl->AddImage(logo.texture, ImVec2(x, y0 + (H - ih) / 2), ImVec2(x + iw, y0 + (H + ih) / 2));
    x += iw + u(14);
  } else {
    // The wordmark: the name's last three letters take the Program red.
    ImFont* f = kit::fonts().interSemiBold16;
    const float ty = y0 + (H - fontSize(f)) / 2;
    bars::rawText(dl, f, ImVec2(x, ty), tokens.text, "Tavo");
    const float w1 = textWidth(f, "Tavo");
    bars::rawText(dl, f, ImVec2(x + w1, ty), tokens.pgm, "nel");
    x += w1 + textWidth(f, "nel") + u(14);
  }
  dl->AddLine(ImVec2(x, y0 + u(9)), ImVec2(x, y0 + H - u(9)), kit::colour(tokens.line));
  return x;
}

// The help button and its menu (the tour, the owner's manual) at the right edge R; gives the next R.
float drawHelpMenu(AppState& st, ImDrawList* dl, float R, float y0, float H) {
  const ImVec2 hp(R - u(22), y0 + u(6));
  ImGui::SetCursorScreenPos(hp);
  if (ImGui::InvisibleButton("##help", ImVec2(u(22), u(24)))) ImGui::OpenPopup("##helpmenu");
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) {
    dl->AddRectFilled(hp, ImVec2(hp.x + u(22), hp.y + u(24)), kit::colour(0xffffff, 0.05f));
    ImGui::SetTooltip("%s", tr("Help: tour of this window, owner's manual").c_str());
  }
  kit::drawIcon(24, ImVec2(hp.x + u(11), y0 + H / 2), u(18), hovered ? tokens.text : tokens.textDim);
  ImGui::SetNextWindowPos(ImVec2(R, y0 + H - u(2)), ImGuiCond_Always, ImVec2(1, 0));
  pushMenuStyle();
  if (ImGui::BeginPopup("##helpmenu")) {
    if (helpMenuItem("##tour", tr("Show the tour"), tr("A quick walk through this window"))) {
      st.requests.open("tour:index");
      ImGui::CloseCurrentPopup();
    }
    if (helpMenuItem("##manual", tr("Owner's manual"), tr("The full guide, at this window"))) {
      st.requests.open("manual:index");
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(4);
  R -= u(22) + u(16);
  return R;
}

// The panels beside the switcher (the simple view shows none): each button opens and hides its panel,
// and is outlined in Program red while what the panel shows is on air. A panel with a label (the Bible
// Show) has it written beside its icon on a wider button. Gives the next R.
float drawPanelButtons(AppState& st, ImDrawList* dl, const std::vector<docks::SideDock>* panels, float R, float y0, float H) {
  for (size_t i = 0; panels && !st.simpleViewOn && i < panels->size(); ++i) {
    const docks::SideDock& dock = (*panels)[i];
    const bool labelled = !dock.label.empty();
    const float bw = labelled ? u(118) : u(28);
    const ImVec2 bp(R - bw - (labelled ? 0 : u(8)), y0 + u(6));
    ImGui::SetCursorScreenPos(bp);
    if (ImGui::InvisibleButton(("##" + dock.id).c_str(), ImVec2(bw, u(24))) && dock.toggle) dock.toggle();
    const bool hovered = ImGui::IsItemHovered();
    const bool open = dock.open && dock.open();
    const ImVec2 be(bp.x + bw, bp.y + u(24));
    if (hovered) ImGui::SetTooltip("%s", tr(dock.tooltip).c_str());
    if (!labelled) {
      if (hovered || open) dl->AddRectFilled(bp, be, kit::colour(0xffffff, hovered ? 0.08f : 0.05f));
      if (dock.onAir && dock.onAir()) dl->AddRect(bp, be, kit::colour(tokens.pgm), 0, 0, u(1));
      kit::drawIcon(dock.icon, ImVec2(bp.x + u(14), bp.y + u(12)), u(13), open ? tokens.warn : tokens.textDim);
      R = bp.x;
      continue;
    }
    if (hovered) dl->AddRectFilled(bp, be, kit::colour(0xffffff, 0.05f));
    if (open) dl->AddRectFilled(bp, be, hovered ? kit::colour(kit::mixColour(tokens.panel, tokens.warn, 0.22f))
                                                : kit::colour(tokens.warn, 0.16f));
    else if (hovered) dl->AddRectFilled(bp, be, kit::colour(tokens.panel2));
    if (dock.onAir && dock.onAir()) dl->AddRect(bp, be, kit::colour(tokens.pgm));
    const uint32_t fg = open ? tokens.warn : hovered ? tokens.text : tokens.textDim;
    kit::drawIcon(dock.icon, ImVec2(bp.x + u(16), y0 + H / 2), u(12), fg);
    ImFont* lf = kit::fonts().interSemiBold11;
    kit::textAt(lf, ImVec2(bp.x + u(28), y0 + (H - fontSize(lf)) / 2), fg, dock.label);
    R = bp.x - u(6);
  }
  return R;
}

// The update button, while the updater has something to say; gives the next R.
float drawUpdateButton(AppState& st, ImDrawList* dl, float R, float top) {
  ImFont* uf = st.updateReady ? kit::fonts().interSemiBold12 : kit::fonts().interRegular12;
  const float w = textWidth(uf, st.updateLabel) + u(34);
  const float left = R - w - u(6);
  const ImVec2 p(left, top);
  ImGui::SetCursorScreenPos(p);
  if (ImGui::InvisibleButton("##upd", ImVec2(w, u(24)))) st.updateClicked = true;
  const bool hovered = ImGui::IsItemHovered();
  const ImVec2 q(left + w, p.y + u(24));
  if (st.updateReady) dl->AddRectFilled(p, q, kit::colour(tokens.live, hovered ? 1.0f : 0.92f), u(3));
  else dl->AddRectFilled(p, q, kit::colour(tokens.live, 0.16f), u(3));
  if (hovered) {
    dl->AddRectFilled(p, q, kit::colour(0xffffff, 0.05f), u(3));
    if (!st.updateTooltip.empty()) ImGui::SetTooltip("%s", st.updateTooltip.c_str());
  }
  const uint32_t fg = st.updateReady ? 0xffffff : tokens.live;
  dl->AddCircleFilled(ImVec2(left + u(13.5f), p.y + u(12)), u(3.5f), kit::colour(fg), 12);
  bars::rawText(dl, uf, ImVec2(left + u(24), p.y + (u(24) - fontSize(uf)) / 2), fg, st.updateLabel);
  R = left;
  return R;
}

// The page tabs from tabsLeft, compact when the row is short; gives where the File tab is.
float drawPageTabs(AppState& st, ImDrawList* dl, float W, float tabsLeft, float R, float y0, float H, float textRow) {
  ImFont* f13 = kit::fonts().interRegular13;
  const bool compact = headerTabsCompact(W, tabsLeft, R);
  float tx = tabsLeft, fileTabX = tabsLeft;
  const float th = H - u(10);
  // The Playlists tab comes before the Scheduler tab in the row.
  ImVec2 playlistsTabCorner;
  for (const PageTab& t : kTabs) {
    const bool file = t.request == nullptr;
    const float tw = compact ? (file ? u(38) : u(26)) : fullTabWidth(t);
    const ImVec2 p(tx, y0 + u(5));
    ImGui::PushID(t.label);
    ImGui::SetCursorScreenPos(p);
    const bool clicked = ImGui::InvisibleButton("##m", ImVec2(tw, th));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    const ImVec2 tabEnd(p.x + tw, p.y + th);
    if (t.target) tourTarget(t.target, p, tabEnd);
    // One target spans the Playlists and Scheduler tabs: the tour's step on automation.
    if (std::string_view(t.label) == "Playlists") playlistsTabCorner = p;
    if (std::string_view(t.label) == "Scheduler") tourTarget("automate", playlistsTabCorner, tabEnd);
    if (hovered) {
      dl->AddRectFilled(p, ImVec2(p.x + tw, p.y + th), kit::colour(0xffffff, 0.05f));
      if (compact) ImGui::SetTooltip("%s", tr(t.label).c_str());
    }
    kit::drawIcon(t.icon, ImVec2(tx + u(13), y0 + u(18)), u(13), compact ? tokens.text : tokens.textDim);
    const float lw = measureShown(f13, t.label).x;
    if (!compact) kit::textAt(f13, ImVec2(tx + u(24), textRow), tokens.text, t.label);
    if (file) {
      const float cx = compact ? tx + u(29) : tx + u(24) + lw + u(9);
      kit::drawIcon(16, ImVec2(cx, y0 + u(18)), u(10), tokens.textDim);
      fileTabX = tx;
      if (clicked) ImGui::OpenPopup("filemenu");
    } else if (clicked) {
      st.requests.open(t.request);
    }
    tx += tw + u(4);
  }
  return fileTabX;
}

}  // namespace

void drawHeader(AppState& st, bool& recentOpen, ImVec2 origin, float W, const HeaderLogo& logo,
                const std::vector<docks::SideDock>* panels) {
  const float H = u(36);
  const float x0 = origin.x, y0 = origin.y;
  ImDrawList* dl = ImGui::GetWindowDrawList();

  // Background and brand.
  dl->AddRectFilled(origin, ImVec2(x0 + W, y0 + H), kit::colour(tokens.bg2));
  dl->AddLine(ImVec2(x0, y0 + H - 1), ImVec2(x0 + W, y0 + H - 1), kit::colour(tokens.line));
  float x = drawBrand(dl, logo, x0, y0, H);

  // Project name, its tooltip and the unsaved-changes dot.
  ImFont* f13 = kit::fonts().interRegular13;
  const float textRow = y0 + (H - fontSize(f13)) / 2;
  x += u(14);
  const float nameW = textWidth(f13, st.projectName);
  bars::rawText(dl, f13, ImVec2(x, textRow), tokens.textDim, st.projectName);
  if (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(ImVec2(x, y0), ImVec2(x + nameW, y0 + H)))
    ImGui::SetTooltip("%s", st.projectPath.empty() ? tr("Not saved yet").c_str() : st.projectPath.c_str());
  x += nameW + u(4);
  if (st.projectDirty) bars::rawText(dl, f13, ImVec2(x, textRow), tokens.warn, "\xe2\x80\xa2");
  const float tabsLeft = x + u(16);

  // The right-hand group, from the right edge leftwards.
  float R = x0 + W - u(12);
  R = drawHelpMenu(st, dl, R, y0, H);

  R = drawPanelButtons(st, dl, panels, R, y0, H);

  PillRow pills;
  pills.right = R;
  pills.height = u(24);
  pills.top = y0 + (H - u(24)) / 2;
  pills.pulse = static_cast<float>(std::fabs(std::cos(ImGui::GetTime() * 3.14159 / 1.4)) * 0.45 + 0.55);
  // The recorder counts its own time (pauses left out), so the clock starts that long ago.
  if (st.recording) drawStatusPill(pills, "REC", ImGui::GetTime() - st.recordingElapsed);
  if (st.onAir) drawStatusPill(pills, "ON AIR", st.onAirSince);
  R = pills.right;

  if (!st.updateLabel.empty()) R = drawUpdateButton(st, dl, R, pills.top);

  // Page tabs.
  const float fileTabX = drawPageTabs(st, dl, W, tabsLeft, R, y0, H, textRow);
  // Placed after the tabs: a tab's tooltip would otherwise take the placement meant for the menu.
  ImGui::SetNextWindowPos(ImVec2(fileTabX, y0 + H), ImGuiCond_Always, ImVec2(0, 0));
  drawFileMenu(st, recentOpen);
}

}  // namespace tavonel::ui
