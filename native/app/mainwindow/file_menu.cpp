/*
 * Builds the file popup afresh each frame and turns clicks into wishes noted in the application
 * state: project requests, a path to open, a path to forget, a page to show or the quit flag.
 * drawFileMenu lays out the rows through fileMenuItem and, while the caller's recentOpen flag
 * holds, draws the recent projects list as a second popup nested in the first. Nothing here opens,
 * saves or removes a project, so the state the rows are drawn from stays the same until the frame
 * is over. The path helpers keep going on names that are not valid UTF-8, because a throw in the
 * middle of a popup would skip the ImGui calls that close it.
 */
#include "app/mainwindow/file_menu.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <system_error>

#include "app/mainwindow/bars_common.h"
#include "app/mainwindow/outputs_panel.h"
#include "app/mainwindow/switcher_view.h"
#include "app/session/app_state.h"
#include "app/session/files.h"
#include "app/session/project.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

namespace {

using namespace bars;

constexpr const char* kEllipsis = "\xe2\x80\xa6";

// A path that cannot even be named (not UTF-8) counts as missing, like one whose status cannot be read.
bool present(const std::string& path) {
  // The error_code overload reports a failed status without throwing, so the catch is there for
  // the conversion of the path. The file is asked for again on each frame the list is drawn, so a
  // row loses its mark as soon as the file is back.
  try {
    std::error_code ec;
    const std::filesystem::file_status s = std::filesystem::status(pathFromUtf8(path), ec);
    return !ec && std::filesystem::exists(s);
  } catch (const std::exception&) {
    return false;
  }
}

// The list may hold any bytes (settings edited by hand, older versions): a name that is not UTF-8 is
// shown as its last step, byte for byte, and the font draws what it cannot read as a mark.
std::string displayName(const std::string& path) {
  try {
    return projectDisplayName(path);
  } catch (const std::exception&) {
    // Works on bytes alone: "/shows/finale.v2.json" is cut to "finale.v2.json" and then to
    // "finale.v2". A name whose last dot is its first character, such as ".json", stays whole
    // instead of becoming empty.
    const size_t cut = path.find_last_of("/\\");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
  }
}

// True for the second and later bytes of a UTF-8 character, which have the form 10xxxxxx. In "é"
// (c3 a9) the byte a9 gives 0x80 and counts, while c3 gives 0xc0 and does not.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// The recent list beside the menu; `lastTop` is the Last row's top.
void drawRecentList(AppState& st, bool& recentOpen, float lastTop) {
  // Position and size are those of the file menu, so this has to run inside its BeginPopup block,
  // before the list's own popup begins.
  const ImVec2 menuPos = ImGui::GetWindowPos(), menuSize = ImGui::GetWindowSize();
  const float L = u(360);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  float x = menuPos.x + menuSize.x + u(4);
  // Goes to the menu's left when the right side has no room. At one pixel per unit, a menu at 1500
  // that is 240 wide puts the list at 1744; its end at 2104 is past a 1920 viewport, so it moves
  // to 1136.
  if (x + L > vp->Pos.x + vp->Size.x) x = menuPos.x - u(4) - L;
  ImGui::SetNextWindowPos(ImVec2(x, lastTop - u(4)), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(L, 0));
  if (!ImGui::BeginPopup("##recentpop", ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_AlwaysAutoResize)) {
    // Closed by a click outside it (the recent button and the menu count as outside).
    recentOpen = false;
    // EndPopup belongs to a BeginPopup that returned true, so this path leaves without it.
    return;
  }
  // It opens without taking the focus from the menu, but while the menu has it the list's rows would
  // not answer the mouse: the first click would only move the focus. Pointing at the list takes it.
  if (!ImGui::IsWindowFocused() && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup))
    ImGui::SetWindowFocus();
  drawPopupShadow();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 top = ImGui::GetWindowPos();
  ImFont* hf = kit::fonts().interSemiBold11;
  drawSpacedCaps(hf, ImVec2(top.x + u(8), top.y + u(4)), tokens.textFaint, "Recent projects", 0.06f);
  const float F = L - 2 * u(4);
  ImGui::Dummy(ImVec2(F, u(4) + fontSize(hf) + u(6)));
  ImFont* nf = kit::fonts().interSemiBold13;
  ImFont* sf = kit::fonts().interRegular11;
  const float RH = u(6) + u(6) + fontSize(nf) + u(1) + fontSize(sf) + u(4);
  const float textW = F - u(46);
  for (const std::string& p : st.recentProjects) {
    const ImVec2 q = ImGui::GetCursorScreenPos();
    const bool here = present(p);
    // The whole path is the ID, so the two button names can repeat in each row and a press stays
    // with its path when other entries come or go.
    ImGui::PushID(p.data(), p.data() + p.size());
    // Ends 30 units before the row's end, which keeps the forget button clear of it: one click
    // cannot both open and remove an entry.
    const bool open = ImGui::InvisibleButton("##o", ImVec2(F - u(30), RH));
    const bool openHovered = ImGui::IsItemHovered();
    if (openHovered) {
      if (here) ImGui::SetTooltip("%s%s", tr("Open ").c_str(), p.c_str());
      else ImGui::SetTooltip("%s\n%s", tr("Not found \xe2\x80\x94 click to locate it or remove it").c_str(), p.c_str());
    }
    const ImVec2 fp(q.x + F - u(30), q.y + (RH - u(26)) / 2);
    ImGui::SetCursorScreenPos(fp);
    const bool forget = ImGui::InvisibleButton("##f", ImVec2(u(26), u(26)));
    const bool forgetHovered = ImGui::IsItemHovered();
    if (forgetHovered) ImGui::SetTooltip("%s", tr("Remove from this list").c_str());
    ImGui::PopID();
    // The fill waits until both buttons have been asked for hover, and comes before the texts
    // because the draw list paints in order.
    if (openHovered || forgetHovered)
      dl->AddRectFilled(q, ImVec2(q.x + F, q.y + RH), kit::colour(tokens.panel2));
    const std::string name = displayName(p);
    bars::rawText(dl, nf, ImVec2(q.x + u(8), q.y + u(6)), here ? tokens.text : tokens.textFaint,
                  elideMiddle(nf, name, textW));
    const ImVec2 second(q.x + u(8), q.y + u(6) + fontSize(nf) + u(1));
    if (here) {
      bars::rawText(dl, sf, second, tokens.textFaint, elidePathLeft(sf, p, textW));
    } else {
      // Strikes the name through at 55 percent of its font height, as far as the name reaches and
      // no farther than the text column.
      const float sy = q.y + u(6) + 0.55f * fontSize(nf);
      dl->AddLine(ImVec2(q.x + u(8), sy), ImVec2(q.x + u(8) + std::min(textW, textWidth(nf, name)), sy),
                  kit::colour(tokens.textFaint));
      kit::textAt(sf, second, tokens.warn, "File not found \xe2\x80\x94 click to locate");
    }
    if (openHovered || forgetHovered) {
      if (forgetHovered) dl->AddRectFilled(fp, ImVec2(fp.x + u(26), fp.y + u(26)), kit::colour(tokens.raise));
      kit::drawIcon(20, ImVec2(fp.x + u(13), fp.y + u(13)), u(12), forgetHovered ? tokens.text : tokens.textFaint);
    }
    // A file that is gone is passed on in the same way as one that is there. The loop holds a
    // reference into recentProjects, so both clicks just note the path and leave the list alone.
    if (open) {
      st.openProjectPath = p;
      recentOpen = false;
      ImGui::CloseCurrentPopup();
    }
    if (forget) st.removeRecentPath = p;
    // The forget button left the cursor at the row's right end; the next row starts from the left
    // edge again.
    ImGui::SetCursorScreenPos(ImVec2(q.x, q.y + RH));
  }
  // Keeps the window's size at its last row.
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::EndPopup();
}

}  // namespace

std::string lastProject(const AppState& st) {
  // With A and B in the list and A open the result is B. With A alone it is empty, which greys out
  // the Last row.
  for (const std::string& p : st.recentProjects)
    if (p != st.projectPath) return p;
  return {};
}

std::string elidePathLeft(ImFont* font, const std::string& path, float maxWidth) {
  if (textWidth(font, path) <= maxWidth) return path;
  std::string rest = path;
  // At least 4 bytes of the path stay, so the result can still be wider than maxWidth when the
  // space is very small.
  while (rest.size() >= 5 && textWidth(font, kEllipsis + rest) > maxWidth) {
    // Drops one whole character, so a name in any script never shows half a letter.
    size_t n = 1;
    while (n < rest.size() && isContinuation(rest[n])) ++n;
    // With 5 bytes left that begin with a two-byte character, dropping it would leave 3, so the
    // loop ends with all 5.
    if (rest.size() - n < 4) break;
    rest.erase(0, n);
  }
  return kEllipsis + rest;
}

bool fileMenuItem(const char* id, int icon, const std::string& label, const std::string& shortcut, float width,
                  bool enabled, float trailing) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  if (!enabled) ImGui::BeginDisabled();
  // This button has to stay the last item submitted here: drawFileMenu asks IsItemHovered after
  // the call to show the Last row's tooltip.
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(width - trailing, u(32)));
  const bool hovered = enabled && ImGui::IsItemHovered();
  if (!enabled) ImGui::EndDisabled();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float a = enabled ? 1.0f : 0.45f;
  if (hovered) dl->AddRectFilled(p, ImVec2(p.x + width, p.y + u(32)), kit::colour(tokens.panel2));
  kit::drawIcon(icon, ImVec2(p.x + u(18), p.y + u(16)), u(16), hovered ? tokens.text : tokens.textDim, a);
  ImFont* lf = kit::fonts().interRegular13;
  kit::textAt(lf, ImVec2(p.x + u(36), p.y + (u(32) - fontSize(lf)) / 2), tokens.text, label, a);
  if (!shortcut.empty()) {
    ImFont* sf = kit::fonts().monoSemiBold12;
    const float sw = textWidth(sf, shortcut);
    kit::textAt(sf, ImVec2(p.x + width - trailing - u(10) - sw, p.y + (u(32) - fontSize(sf)) / 2), tokens.textFaint,
                shortcut, a);
  }
  // Sets the cursor 33 units down, the row's 32 and a gap of one, whatever was drawn in between.
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + u(33)));
  return clicked && enabled;
}

void menuSeparator(float width) {
  const ImVec2 c = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(c.x, c.y + u(4)), ImVec2(c.x + width, c.y + u(4)),
                                      kit::colour(tokens.line));
  ImGui::SetCursorScreenPos(ImVec2(c.x, c.y + u(8) + 1));
}

void drawFileMenu(AppState& st, bool& recentOpen) {
  pushMenuStyle();
  ImGui::SetNextWindowSizeConstraints(ImVec2(u(240), 0), ImVec2(u(320), FLT_MAX));
  if (ImGui::BeginPopup("filemenu", ImGuiWindowFlags_AlwaysAutoResize)) {
    drawPopupShadow();
    const float G = u(240) - 2 * u(4);
    // An empty item of the full row width, so the automatic size does not shrink below the rows.
    ImGui::Dummy(ImVec2(G, 0));
    struct Row {
      const char* id;
      int icon;
      const char* label;
      const char* shortcut;
    };
    auto chosen = [&](const Row& r, bool enabled) {
      if (!fileMenuItem(r.id, r.icon, tr(r.label), r.shortcut, G, enabled, 0)) return false;
      ImGui::CloseCurrentPopup();
      return true;
    };
    using Ask = ProjectRequest::Ask;
    auto row = [&](const Row& r, bool enabled, Ask ask) {
      if (chosen(r, enabled)) st.requests.post(ProjectRequest{ask});
    };
    row({"##new", 0, "New", "Ctrl+N"}, true, Ask::New);
    row({"##open", 8, "Open", "Ctrl+O"}, true, Ask::Open);
    row({"##save", 35, "Save", "Ctrl+S"}, true, Ask::Save);
    row({"##saveas", 66, "Save As", "Ctrl+Shift+S"}, true, Ask::SaveAs);
    menuSeparator(G);
    if (fileMenuItem("##hl", 49, tr("Highlights"), "Ctrl+Shift+M", G, true, 0)) {
      st.requests.open("highlights");
      ImGui::CloseCurrentPopup();
    }
    menuSeparator(G);
    row({"##undo", 81, "Undo", "Ctrl+Z"}, st.undoAvailable, Ask::Undo);
    row({"##redo", 82, "Redo", "Ctrl+Y"}, st.redoAvailable, Ask::Redo);
    menuSeparator(G);

    const std::string last = lastProject(st);
    // Kept because fileMenuItem moves the cursor on, and the arrow button must go back into the
    // same row, in the 28 units left free as `trailing`.
    const ImVec2 rowTop = ImGui::GetCursorScreenPos();
    if (fileMenuItem("##last", 47, tr("Last"), "", G, !last.empty(), u(28))) {
      st.openProjectPath = last;
      ImGui::CloseCurrentPopup();
    }
    // Has to come before the arrow button, since IsItemHovered speaks of the item submitted last.
    if (!last.empty() && ImGui::IsItemHovered())
      ImGui::SetTooltip("%s%s", tr("Reopen ").c_str(), displayName(last).c_str());
    const bool empty = st.recentProjects.empty();
    const ImVec2 bp(rowTop.x + G - u(28), rowTop.y);
    ImGui::SetCursorScreenPos(bp);
    if (empty) ImGui::BeginDisabled();
    if (ImGui::InvisibleButton("##recent", ImVec2(u(28), u(32)))) {
      recentOpen = !recentOpen;
      // Opened from within the menu's window, so the ID matches the one drawRecentList begins.
      if (recentOpen) ImGui::OpenPopup("##recentpop");
    }
    const bool hovered = ImGui::IsItemHovered();
    if (empty) ImGui::EndDisabled();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (recentOpen || hovered)
      dl->AddRectFilled(bp, ImVec2(bp.x + u(28), bp.y + u(32)), kit::colour(recentOpen ? tokens.raise : tokens.panel2));
    const ImVec2 c(bp.x + u(14), bp.y + u(16));
    const ImU32 chevron = kit::colour(empty ? tokens.textFaint : tokens.textDim);
    dl->AddLine(ImVec2(c.x - u(1.5f), c.y - u(3.5f)), ImVec2(c.x + u(2), c.y), chevron, u(1.6f));
    dl->AddLine(ImVec2(c.x + u(2), c.y), ImVec2(c.x - u(1.5f), c.y + u(3.5f)), chevron, u(1.6f));
    ImGui::SetCursorScreenPos(ImVec2(rowTop.x, rowTop.y + u(33)));
    menuSeparator(G);
    if (chosen({"##quit", 20, "Quit", "Ctrl+Q"}, true)) st.quitRequested = true;

    // An emptied list also clears the flag, for instance after its last entry was removed.
    if (recentOpen && !empty) drawRecentList(st, recentOpen, rowTop.y);
    else recentOpen = false;
    ImGui::EndPopup();
  } else {
    // A closed menu forgets the list, so it opens without it next time.
    recentOpen = false;
  }
  // Outside the popup's branch because pushMenuStyle ran before it: the styles must come off on
  // frames with the menu closed too. The counts have to match what pushMenuStyle pushes.
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(4);
}

}  // namespace tavonel::ui
