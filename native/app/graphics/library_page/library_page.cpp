/*
 * Draws the graphics library page and prepares the request that tells the renderer what to show
 * for it. In a draw, drawGraphicsLibrary groups the entries, settles the selection, copies the
 * selected item's sample into the LibraryBridge, and lays out the sidebar, header, bottom row and
 * either the stage or the overview. libraryRenderRequest reads the bridge from the renderer's
 * side, and a picture that comes back replaces the item drawn here. Commands from keys, buttons
 * and the schedule share one string that the request takes and empties. What must outlast a frame
 * is in GraphicsLibraryState, while Frame holds pointers that are good for one draw.
 */
#include "app/graphics/library_page/library_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/models/graphics/catalogue.h"
#include "app/models/graphics/document.h"
#include "app/models/graphics/item_kinds.h"
#include "app/pages/page_host.h"
#include "app/pages/tours.h"
#include "app/services/gfxui/gfxui.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/dropdown.h"
#include "app/ui/kit/fields.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

using nlohmann::json;
using kit::colour;
using kit::tokens;
using kit::units::u;

namespace {

// ImGui has no named O key: the window fills the key states by scancode.
constexpr int kScancodeO = 18;

// The position is the value of libraryBackground: 0 leaves the choice to the automatic stage, and
// 1 to 6 are the numbers drawStageBackground switches on. Reordering the names here means
// reordering that switch and libraryStageNumber as well.
constexpr const char* kBackgrounds[] = {"Auto", "News studio", "Game scene", "Dark", "Transparent", "Light", "Chroma green"};

float width(ImFont* f, const std::string& s) { return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, s.c_str()).x; }
// The line height is rounded to whole pixels, so that rows stacked from it start on pixel edges.
float lineOf(ImFont* f, float factor) { return std::round(kit::fontPx(f) * factor * kit::scale); }
void text(ImDrawList* dl, ImFont* f, ImVec2 p, ImU32 c, const std::string& s) { dl->AddText(f, f->FontSize, p, c, s.c_str()); }

bool isError(const json& e) { return jsonBool(e, "error", false); }
bool hasDef(const json& e) { return e.is_object() && e.contains("def"); }
bool hasMotion(const json& e) {
  if (!e.is_object()) return false;
  auto d = e.find("def");
  return d != e.end() && jsonBool(*d, "motion", false);
}

// The ending is cut only when a name remains: "a.xml" has 5 characters and gives "a", while ".xml"
// alone stays as it is. The comparison is case-sensitive.
std::string fileLabel(const json& e) {
  std::string f = jsonStr(e, "file");
  if (f.size() >= 5 && f.compare(f.size() - 4, 4, ".xml") == 0) f.erase(f.size() - 4);
  return f;
}

// An item of the stage at the stage's own scale.
graphics::StageView viewOf(ImVec2 min, float w) { return {min.x, min.y, 0, 0, w / graphics::kStageWidth}; }

// Marks a button as switched on. It is painted over the finished button, so the fill is
// translucent to let the label show through.
void toggleOverlay(ImVec2 a, ImVec2 b) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, b, colour(tokens.primary, 0.16f));
  dl->AddRect(a, b, colour(tokens.primary, 0.55f));
}

// Measures the translated label, with 12 units of padding on both sides and, for an icon, 14 units
// plus a gap of 8. The header adds these widths up before it draws anything, so the same function
// must also give the width used for drawing.
float labelButtonWidth(ImFont* f, const std::string& label, bool withIcon) {
  return 2 * u(12) + width(f, kit::shown(label)) + (withIcon ? u(14 + 8) : 0);
}

struct Pick {
  const json* entry = nullptr;
};

}  // namespace

// ---- Decisions ------------------------------------------------------------------------------------

LibraryCounts libraryCounts(const AppState& app) {
  // Entries that failed to load count in neither figure, so withMotion can't exceed templates. A
  // library that isn't loaded yet is no array and leaves both at 0, while the built-in count comes
  // from its own list and doesn't depend on loading.
  LibraryCounts c;
  if (app.graphicsLibrary.is_array())
    for (const json& e : app.graphicsLibrary) {
      if (isError(e)) continue;
      ++c.templates;
      if (hasMotion(e)) ++c.withMotion;
    }
  c.builtIn = static_cast<int>(graphics::builtinLibrary().size());
  return c;
}

std::string libraryCountsLine(const LibraryCounts& c) {
  return std::to_string(c.templates) + " templates \xc2\xb7 " + std::to_string(c.withMotion) + " with motion \xc2\xb7 " +
         std::to_string(c.builtIn) + " built-in";
}

// Fits a 16:9 stage into the area, less 16 units of frame and the caption: width first, then
// height if that is too tall. At scale 1 an area of 1016 by 500 with a caption of 19 first gives
// 1000 by 562.5; only 465 of height is free, so the result is about 826.7 by 465. A tiny area can
// give a negative size, which drawStageArea rejects.
StageSize libraryStageSize(float areaWidth, float areaHeight, float caption) {
  StageSize s;
  s.w = areaWidth - u(16);
  s.h = s.w * 9 / 16;
  if (s.h > areaHeight - u(16) - caption) {
    s.h = areaHeight - u(16) - caption;
    s.w = s.h * 16 / 9;
  }
  return s;
}

OverviewGrid overviewColumns(float contentWidth) {
  OverviewGrid g;
  const float G = contentWidth - u(4);
  // A row of n tiles has n - 1 gaps, so one gap is added to the width before dividing by tile plus
  // gap. At scale 1 a content width of 1000 leaves 996; 1008 / 208 gives 4 columns, and the tiles
  // widen to (996 - 36) / 4 = 240. The floor of 1 keeps the division below from meeting zero in a
  // narrow window.
  g.columns = std::max(1, static_cast<int>((G + u(12)) / (u(196) + u(12))));
  g.tile = g.columns == 1 ? G : (G - u(12) * (g.columns - 1)) / g.columns;
  return g;
}

// Paints one of the numbered backgrounds over the rectangle. Number 1, and also 0 or an unknown
// number, ends in the default studio, so a caller that wants the automatic choice has to resolve 0
// first. The cell size matters to the checker alone.
void drawStageBackground(ImDrawList* dl, ImVec2 a, ImVec2 b, int background, float cell) {
  const float W = b.x - a.x, H = b.y - a.y;
  // Fills a horizontal band between two fractions of the height, with the colour running from top
  // to bottom.
  const auto vgrad = [&](float y0, float y1, uint32_t top, uint32_t bottom) {
    dl->AddRectFilledMultiColor(ImVec2(a.x, a.y + H * y0), ImVec2(b.x, a.y + H * y1), colour(top), colour(top), colour(bottom),
                                colour(bottom));
  };
  switch (background) {
    case 2:
      vgrad(0, 0.38f, 0x141d38, 0x2c3463);
      // This band starts in the colour the one above ends with, so the two join without an edge;
      // the next band starts in a different colour and makes the horizon.
      vgrad(0.38f, 0.66f, 0x2c3463, 0xd9826a);
      vgrad(0.66f, 1, 0x2a1d2b, 0x120e17);
      break;
    case 3: dl->AddRectFilled(a, b, colour(0x0b0c10)); break;
    case 4: drawChecker(dl, a, b, cell); break;
    case 5: dl->AddRectFilled(a, b, colour(0xe9e7e2)); break;
    case 6: dl->AddRectFilled(a, b, colour(0x00b140)); break;
    default:
      vgrad(0, 0.55f, 0x1b2433, 0x2b3546);
      vgrad(0.56f, 1, 0x151b26, 0x0c1018);
      dl->AddRectFilled(ImVec2(a.x + W * 0.38f, a.y + H * 0.22f), ImVec2(a.x + W * 0.62f, b.y), colour(0x2a2f3a), W * 0.1f,
                        ImDrawFlags_RoundCornersTop);
      break;
  }
}

// Describes the entry's animation, with "slide" and 500 standing in for missing values: an empty
// definition gives "slide 500ms". An entry without a definition gives an empty string, and the
// caption then leaves the text out. A very long animation name is cut to the buffer.
std::string libraryMotionText(const json& entry) {
  if (!hasDef(entry)) return "";
  const json& d = entry["def"];
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s %dms%s", jsonStringOr(d, "anim", "slide").c_str(),
                static_cast<int>(jsonNum(d, "animMs", 500)), jsonBool(d, "motion", false) ? " \xc2\xb7 motion" : "");
  return buf;
}

std::vector<std::pair<std::string, double>> libraryStageSchedule(const std::string& value) {
  std::vector<std::pair<std::string, double>> out;
  if (value.size() > 255) return out;
  for (const std::string& piece : graphics::splitStageCommands(value)) {
    const size_t at = piece.find('@');
    if (at == std::string::npos) continue;
    out.emplace_back(piece.substr(0, at), std::atof(piece.c_str() + at + 1));
  }
  return out;
}

// Handles the page's own switches here and passes other commands on to the renderer, replacing one
// that still waits. The word "bg" is matched as a prefix: "bg3" picks 3, "bg9" is clamped to 6,
// and "bg" without a number reads as 0, the automatic background.
void runLibraryStageCommand(GraphicsLibraryState& s, const std::string& c) {
  if (c == "loop") s.renderer.libraryLoop = !s.renderer.libraryLoop;
  else if (c == "overview") s.libraryOverview = !s.libraryOverview;
  else if (c == "fullscreen") s.renderer.libraryFullScreen = !s.renderer.libraryFullScreen;
  else if (c.rfind("bg", 0) == 0) s.libraryBackground = std::clamp(std::atoi(c.c_str() + 2), 0, 6);
  else s.renderer.libraryCommand = c;
}

// Builds the renderer's view of the page from the bridge. The call changes the state: it takes the
// waiting command and may end full screen, so a second call in the same frame would find no
// command.
LibraryViewRequest libraryRenderRequest(GraphicsLibraryState& s, int frameCount) {
  LibraryBridge& b = s.renderer;
  LibraryViewRequest r;
  // A page last drawn in the frame before still counts as shown, because this request can come
  // before the page draws in the current frame. Drawn in frame 100, it is shown for a request in
  // 101 and no longer in 102.
  r.shown = b.libraryLastDrawnFrame >= frameCount - 1;
  // Without this, a page that is closed while in full screen would come back in full screen when
  // next opened.
  if (!r.shown) b.libraryFullScreen = false;
  // The pointer leads into the bridge itself, so the document changes when the page copies in
  // another template. An empty id means there is nothing to show.
  r.document = b.libraryTemplateId.empty() ? nullptr : &b.libraryTemplate;
  r.key = b.libraryTemplateId;
  r.revision = b.libraryRevision;
  r.loop = b.libraryLoop;
  // The index follows the order of the speed buttons in libraryBottomRow; values other than 0 and
  // 1 mean normal speed.
  r.speed = b.librarySpeedIndex == 0 ? 0.25 : b.librarySpeedIndex == 1 ? 0.5 : 1.0;
  r.command = std::move(b.libraryCommand);
  // A string that was moved from may still hold something, so it is cleared explicitly; otherwise
  // the command could be sent again.
  b.libraryCommand.clear();
  r.editorMode = b.libraryEditorMode;
  return r;
}

// ---- Drawing --------------------------------------------------------------------------------------

namespace {

// What the drawing functions share during one draw. The selected pointer refers to an entry inside
// groups, and rows and tiles compare addresses with it, so groups must stay unchanged once the
// selection is set.
struct Frame {
  GraphicsLibraryState& s;
  PageContext& ctx;
  const json* selected = nullptr;
  std::vector<graphics::LibraryGroup> groups;
  float stageWidth = 0;  // the page's own stage
};

// Draws the stage for both the page and the full-screen window, so that they show the same content
// at different sizes.
void drawLibraryStage(Frame& f, ImDrawList* dl, ImVec2 a, ImVec2 b) {
  const float w = b.x - a.x;
  const int bg = f.s.libraryBackground ? f.s.libraryBackground : f.s.renderer.libraryStage;
  // Checker cells grow with the stage: if the page's stage is 800 wide and full screen is 1600, a
  // cell of 24 units becomes 48. While the overview is open no page stage has been measured, and
  // the plain size is used.
  drawStageBackground(dl, a, b, bg, f.stageWidth > 0 ? w * u(24) / f.stageWidth : u(24));
  const LibraryBridge& r = f.s.renderer;
  if (r.libraryPicture && r.pictureBlendState) {
    // The picture needs its own blend state, which applies from this point in the draw list. The
    // reset after the image gives the rest of the interface its normal blending back.
    dl->AddCallback(r.pictureBlendState, nullptr);
    dl->AddImage(r.libraryPicture, a, b, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
    dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    return;
  }
  // With no picture from the renderer, the item is drawn directly from its sample, so the stage
  // isn't left empty while the renderer has nothing to give.
  if (f.selected && !isError(*f.selected))
    drawItem(itemPainter(f.ctx, dl, &f.s.pictures, f.s.onAir), graphics::sampleItem(f.s.samples, *f.selected),
             viewOf(a, w), true, 1);
}

void select(GraphicsLibraryState& s, const json& e) { s.librarySelectedId = jsonStr(e, "id"); }

// One template's row: its tile, its badge, its name and where it comes from; a click selects it.
void drawRow(Frame& f, const graphics::LibraryGroup& g, const json& e, float R, float rowH) {
  GraphicsLibraryState& s = f.s;
  ImDrawList* ld = ImGui::GetWindowDrawList();
  ImFont* r11 = kit::fonts().interRegular11;
  ImFont* m13 = kit::fonts().interMedium13;
  ImFont* sb9 = kit::fonts().interSemiBold9;
  const std::string id = jsonStr(e, "id");
  // The rows' buttons share one label, so the entry's id is what tells them apart for ImGui.
  ImGui::PushID(id.c_str());
  const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + R, a.y + rowH);
  const bool err = isError(e);
  // An entry that failed to load ignores the click but keeps its button, because the tooltip with
  // the reason depends on the hover.
  if (ImGui::InvisibleButton("##gli", ImVec2(R, rowH)) && !err) select(s, e);
  const bool hov = ImGui::IsItemHovered();
  if (hov) {
    const std::string tip = err ? "Couldn't load: " + jsonStr(e, "description")
                                : (e.contains("description") ? jsonStr(e, "description") : jsonStr(e, "name"));
    ImGui::SetTooltip("%s", tip.c_str());
  }
  tourTarget("row:" + id, a, b);
  // Rows scrolled out of sight skip the costly part, the sample values and the text fitting. The
  // button above has already taken up their space, so scrolling isn't affected.
  if (ImGui::IsItemVisible()) {
    const float h = err ? 0.6f : 1.0f;
    const bool sel = f.selected == &e;
    if (sel) {
      ld->AddRectFilled(a, b, colour(tokens.panel2));
      ld->AddRectFilled(a, ImVec2(a.x + u(2), b.y), colour(tokens.primary));
    } else if (hov) {
      ld->AddRectFilled(a, b, IM_COL32(255, 255, 255, 11));
    }
    // The tile.
    const ImVec2 t0(a.x + u(8), a.y + (rowH - u(28)) / 2), t1(t0.x + u(28), t0.y + u(28));
    bool gradient = false;
    if (hasDef(e)) {
      // The colours come from the sample's field values. The list follows the order of the
      // definition's color fields and keeps an empty string where a field has no value, so
      // positions still match the fields.
      const auto values = graphics::templateFieldValues(graphics::sampleItem(f.s.samples, e));
      std::vector<std::string> colours;
      const json& fields = e["def"].contains("fields") ? e["def"]["fields"] : json();
      if (fields.is_array())
        for (const json& fd : fields)
          if (jsonStr(fd, "type") == "color") {
            auto it = values.find(jsonStr(fd, "id"));
            colours.push_back(it == values.end() ? "" : it->second);
          }
      const auto val = [&](const char* k) {
        auto it = values.find(k);
        return it == values.end() ? std::string() : it->second;
      };
      // The first colour is "accent", or else the first color field. The second tries "accent2",
      // "ink" and the second color field before it repeats the first. With a single color field
      // and none of those names, both ends are equal and the tile looks plain.
      std::string c1 = val("accent");
      if (c1.empty() && !colours.empty()) c1 = colours[0];
      std::string c2 = val("accent2");
      if (c2.empty()) c2 = val("ink");
      if (c2.empty()) c2 = colours.size() >= 2 ? colours[1] : c1;
      float k1[4], k2[4];
      if (!c1.empty() && parseColour(c1, k1)) {
        // An unreadable second colour falls back to the first; an unreadable first one leaves
        // gradient false, and the icon tile is drawn instead.
        if (!parseColour(c2, k2)) std::copy(k1, k1 + 4, k2);
        const auto pack = [h](const float* k) {
          return ImGui::ColorConvertFloat4ToU32(ImVec4(k[0], k[1], k[2], k[3] * h));
        };
        float mid[4];
        // The average goes to the top right and bottom left corners, which makes the gradient run
        // diagonally from the first colour at the top left to the second at the bottom right.
        for (int i = 0; i < 4; ++i) mid[i] = (k1[i] + k2[i]) / 2;
        ld->AddRectFilledMultiColor(t0, t1, pack(k1), pack(mid), pack(k2), pack(mid));
        gradient = true;
      }
    }
    if (!gradient) {
      ld->AddRectFilled(t0, t1, colour(tokens.raise, h));
      ImGui::SetCursorScreenPos(a);
      kit::drawIcon(err ? 34 : graphics::categoryIcon(g.category), ImVec2(t0.x + u(14), t0.y + u(14)), u(14), tokens.textDim, h);
    }
    // The badge.
    std::string badge;
    // A user's own template shows MINE even if it has motion, as there is room for one badge.
    if (jsonStr(e, "source") == "user") badge = "MINE";
    else if (hasMotion(e)) badge = "MOTION";
    float textRight = b.x - u(8);
    if (!badge.empty()) {
      // The letter spacing of 0.06 of the font size is added for each character. It must match the
      // spacing given to drawCapsLabel below, or the text won't fit its box.
      const float bwid = width(sb9, badge) + badge.size() * 0.06f * sb9->FontSize + 2 * u(6);
      const float bh = sb9->FontSize + 2 * u(3);
      const ImVec2 g0(b.x - u(8) - bwid, a.y + (rowH - bh) / 2);
      const bool mine = badge == "MINE";
      ld->AddRectFilled(g0, ImVec2(g0.x + bwid, g0.y + bh), mine ? colour(tokens.primary, 0.14f) : colour(tokens.panel2));
      drawCapsLabel(sb9, ImVec2(g0.x + u(6), g0.y + u(3)), mine ? tokens.primary : tokens.textDim, badge, 0.06f);
      tourTarget("badge:" + id, g0, ImVec2(g0.x + bwid, g0.y + bh));
      // The name and file line now end 10 units before the badge and are shortened to fit.
      textRight = g0.x - u(10);
    }
    const float tx = t1.x + u(10);
    const float l1 = lineOf(m13, 1.4f), l2 = lineOf(r11, 1.4f);
    const float ty = a.y + (rowH - l1 - l2) / 2;
    text(ld, m13, ImVec2(tx, ty + (l1 - m13->FontSize) / 2), colour(tokens.text, h),
         ellipsize(m13, jsonStr(e, "name"), textRight - tx));
    text(ld, r11, ImVec2(tx, ty + l1 + (l2 - r11->FontSize) / 2), colour(tokens.textDim, h),
         ellipsize(r11, e.contains("builtin") ? kit::shown("Built-in") : fileLabel(e), textRight - tx));
  }
  // Drawing the tile and badge may have moved the cursor, so it is set to the row's lower edge,
  // where the next row starts.
  ImGui::SetCursorScreenPos(ImVec2(a.x, b.y));
  ImGui::PopID();
}

// The filter box along the sidebar's top, between f0 and f1.
void drawFilter(GraphicsLibraryState& s, ImVec2 f0, ImVec2 f1) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* r13 = kit::fonts().interRegular13;
  dl->AddRectFilled(f0, f1, colour(tokens.bg2));
  dl->AddRect(f0, f1, colour(tokens.line));
  kit::drawIcon(39, ImVec2(f0.x + u(10) + u(7), f0.y + u(16)), u(14), tokens.textFaint);
  const float ix = f0.x + u(10) + u(14) + u(8);
  ImGui::SetCursorScreenPos(ImVec2(ix, f0.y + (u(32) - r13->FontSize) / 2));
  ImGui::PushFont(r13);
  // The input has no padding and no background of its own, because the box drawn above serves as
  // its frame.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  ImGui::SetNextItemWidth(f1.x - u(10) - ix);
  kit::inputString("##glfilter", &s.libraryFilter);
  tourTarget("filter", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  ImGui::PopFont();
  // Checked after the input has run, so the hint disappears in the same frame in which the first
  // character is typed.
  if (s.libraryFilter.empty())
    text(dl, r13, ImVec2(ix, f0.y + (u(32) - r13->FontSize) / 2), colour(tokens.textFaint), kit::shown("Filter graphics"));
}

// The counts line and the Reload / Import buttons along the sidebar's bottom; returns the line above them.
float drawFooter(Frame& f, ImVec2 f0, float S, float bottom) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* r11 = kit::fonts().interRegular11;
  // Positions are worked out from the bottom up. With bottom at 800, scale 1 and a font size of
  // 11, the buttons start at 768, the counts at 743 and the separator at 733, which is returned as
  // the list's lower limit.
  const float buttonsY = bottom - u(32);
  const float countsH = std::round(1.5f * r11->FontSize);
  const float countsY = buttonsY - u(8) - countsH;
  const float sepY = countsY - u(10);
  dl->AddLine(ImVec2(f0.x, sepY), ImVec2(f0.x + S, sepY), colour(tokens.line));
  const std::string counts = libraryCountsLine(libraryCounts(f.ctx.app));
  text(dl, r11, ImVec2(f0.x, sepY + u(10)), colour(tokens.textFaint), counts);
  tourTarget("counts", ImVec2(f0.x, sepY + u(10)), ImVec2(f0.x + S, sepY + u(10) + countsH));
  const float bw = (S - u(8)) / 2;
  ImGui::SetCursorScreenPos(ImVec2(f0.x, buttonsY));
  // The button comes first in the condition, so it is drawn even when there is no request callback
  // to call.
  if (iconTextButton("##glreload", 37, "Reload", 0, false, bw, true, true) && f.ctx.request) f.ctx.request("action:gfxlib:reload");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kit::shown("Reload templates from disk").c_str());
  ImGui::SetCursorScreenPos(ImVec2(f0.x + bw + u(8), buttonsY));
  if (iconTextButton("##glimport", 38, "Import", 0, false, bw, true, true) && f.ctx.request) f.ctx.request("action:gfxlib:import");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kit::shown("Add Tavonel template files (.tavo)").c_str());
  return sepY;
}

// The templates by category, scrolled between the filter and the footer.
void drawList(Frame& f, float x, float listTop, float S, float sepY) {
  GraphicsLibraryState& s = f.s;
  ImFont* r13 = kit::fonts().interRegular13;
  ImFont* r11 = kit::fonts().interRegular11;
  ImGui::SetCursorScreenPos(ImVec2(x, listTop));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, u(8));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  // ImGui reads a child height of zero or less as a share of the remaining space, so the height is
  // kept at 10 units or more; otherwise the list in a very low window would run over the footer.
  ImGui::BeginChild("##gllist", ImVec2(S + u(6), std::max(u(10), sepY - u(10) - listTop)), false);
  ImDrawList* ld = ImGui::GetWindowDrawList();
  const float R = ImGui::GetContentRegionAvail().x - u(6);
  ImFont* m13 = kit::fonts().interMedium13;
  ImFont* sb11 = kit::fonts().interSemiBold11;
  if (f.groups.empty()) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    text(ld, r13, ImVec2(p.x + u(8), p.y + u(8)), colour(tokens.textFaint),
         kit::shown(s.libraryFilter.empty() ? "No graphics found." : "No graphics match your filter."));
  }
  bool firstGroup = true;
  for (const graphics::LibraryGroup& g : f.groups) {
    ImGui::Dummy(ImVec2(R, u(firstGroup ? 2 : 16)));
    firstGroup = false;
    const ImVec2 hp = ImGui::GetCursorScreenPos();
    drawCapsLabel(sb11, ImVec2(hp.x + u(8), hp.y), tokens.textFaint, kit::shown(g.category), 0.06f);
    const std::string n = std::to_string(g.entries.size());
    text(ld, sb11, ImVec2(hp.x + R - u(8) - width(sb11, n), hp.y), colour(tokens.textFaint), n);
    ImGui::Dummy(ImVec2(R, sb11->FontSize + u(6)));
    // A row is as high as the larger of the tile and the two text lines, plus 6 units above and
    // below. drawRow centres its parts on this height.
    const float rowH = std::max(u(28), lineOf(m13, 1.4f) + lineOf(r11, 1.4f)) + 2 * u(6);
    for (const json& e : g.entries) drawRow(f, g, e, R, rowH);
  }
  ImGui::Dummy(ImVec2(R, u(4)));
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
}

void drawSidebar(Frame& f, float P, float S, float pageH, ImVec2 o) {
  const ImVec2 f0(o.x + P, o.y + P), f1(f0.x + S, f0.y + u(32));
  drawFilter(f.s, f0, f1);
  // The footer is drawn before the list because its separator decides how high the list may be.
  const float sepY = drawFooter(f, f0, S, o.y + pageH - P);
  drawList(f, f0.x, f1.y + u(10), S, sepY);
}

void drawStageArea(Frame& f, ImVec2 A0, float AW, float AH) {
  GraphicsLibraryState& s = f.s;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* mono = kit::fonts().monoRegular11;
  const float C = mono->FontSize + u(8);
  const StageSize st = libraryStageSize(AW, AH, C);
  // Written as a negated test so that a NaN size is rejected as well as one that is too small or
  // negative.
  if (!(st.w > 1 && st.h > 1)) return;
  const ImVec2 p0(A0.x + (AW - (st.w + u(16))) / 2, A0.y);
  dl->AddRectFilled(p0, ImVec2(p0.x + st.w + u(16), p0.y + st.h + C + u(16)), colour(tokens.bg2));
  const ImVec2 a(p0.x + u(8), p0.y + u(8)), b(a.x + st.w, a.y + st.h);
  // Recorded before the stage is drawn, since drawLibraryStage scales the checker by it, and full
  // screen uses it later in the same draw.
  f.stageWidth = st.w;
  tourTarget("stage", a, b);
  dl->PushClipRect(a, b, true);
  drawLibraryStage(f, dl, a, b);
  if (s.librarySafeAreas) {
    // The white box leaves 5% free at each edge and the yellow one 10%: on a stage 800 wide that
    // is 40 and 80 pixels from the left.
    drawDashedRect(dl, ImVec2(a.x + st.w * 0.05f, a.y + st.h * 0.05f), ImVec2(b.x - st.w * 0.05f, b.y - st.h * 0.05f),
                   colour(0xffffff, 0.35f), 3, 3);
    drawDashedRect(dl, ImVec2(a.x + st.w * 0.1f, a.y + st.h * 0.1f), ImVec2(b.x - st.w * 0.1f, b.y - st.h * 0.1f),
                   IM_COL32(0xff, 0xc8, 0x00, 115), 3, 3);
  }
  dl->PopClipRect();
  const float cy = b.y + u(8);
  text(dl, mono, ImVec2(a.x, cy), colour(tokens.pgm), "\xe2\x97\x8f");
  // The literal is split because a hex escape takes in as many hex digits as follow; joined, the
  // digits of 1080 would become part of the escape.
  text(dl, mono, ImVec2(a.x + width(mono, "\xe2\x97\x8f "), cy), colour(tokens.textFaint), "PGM 1920\xc3\x97" "1080");
  if (f.selected) {
    const std::string motion = libraryMotionText(*f.selected);
    if (!motion.empty()) text(dl, mono, ImVec2(b.x - width(mono, motion), cy), colour(tokens.textFaint), motion);
  }
}

void drawFullScreen(Frame& f) {
  GraphicsLibraryState& s = f.s;
  if (!s.renderer.libraryFullScreen) return;
  // The same stage on the full-screen stage's own window; it turns the flag off when the operator leaves.
  drawFullscreenStage(s.stageWindow, "gfxlib-fullscreen", s.renderer.libraryFullScreen,
                      [&f](ImDrawList* dl, ImVec2 a, ImVec2 b) { drawLibraryStage(f, dl, a, b); }, s.librarySafeAreas);
}

// Shows the filtered entries as a grid of small stages under their category headings. Rows and
// columns are placed by hand with the cursor, as tiles of a group share one origin.
void drawOverview(Frame& f, ImVec2 A0, float AW, float AH) {
  GraphicsLibraryState& s = f.s;
  ImGui::SetCursorScreenPos(A0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  ImGui::BeginChild("##glov", ImVec2(AW, AH), false);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const OverviewGrid grid = overviewColumns(ImGui::GetContentRegionAvail().x);
  const float t = grid.tile, p = t * 9 / 16;
  ImFont* r12 = kit::fonts().interRegular12;
  ImFont* m13 = kit::fonts().interMedium13;
  ImFont* sb11 = kit::fonts().interSemiBold11;
  const float tileH = p + u(6) + lineOf(r12, 1.4f);
  const ItemPainter painter = itemPainter(f.ctx, dl, &f.s.pictures, f.s.onAir);
  bool firstGroup = true;
  for (const graphics::LibraryGroup& g : f.groups) {
    ImGui::Dummy(ImVec2(t, u(firstGroup ? 2 : 16)));
    firstGroup = false;
    const ImVec2 hp = ImGui::GetCursorScreenPos();
    kit::drawIcon(graphics::categoryIcon(g.category), ImVec2(hp.x + u(2) + u(7), hp.y + sb11->FontSize / 2), u(14), tokens.textFaint);
    drawCapsLabel(sb11, ImVec2(hp.x + u(2) + u(14) + u(8), hp.y), tokens.textFaint, kit::shown(g.category), 0.06f);
    ImGui::Dummy(ImVec2(t, sb11->FontSize + u(8)));
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    int col = 0;
    float y = origin.y;
    for (const json& e : g.entries) {
      const std::string id = jsonStr(e, "id");
      const ImVec2 a(origin.x + col * (t + u(12)), y);
      ImGui::SetCursorScreenPos(a);
      ImGui::PushID(id.c_str());
      const bool err = isError(e);
      // A click both selects the graphic and leaves the overview, so the stage shows it next.
      // Entries that failed to load can't be opened this way.
      if (ImGui::InvisibleButton("##ovt", ImVec2(t, tileH)) && !err) {
        select(s, e);
        s.libraryOverview = false;
      }
      const bool hov = ImGui::IsItemHovered();
      tourTarget("tile:" + id, a, ImVec2(a.x + t, a.y + tileH));
      if (ImGui::IsItemVisible()) {
        const ImVec2 b(a.x + t, a.y + p);
        // The same key asks for the automatic background and draws the thumbnail, which ties the
        // two to one picture.
        const std::string key = "tile:" + id;
        int bg = s.libraryBackground;
        if (bg == 0) {
          const std::string ans = s.thumbnailAnswer ? s.thumbnailAnswer(key) : "";
          // The names map to the same numbers as libraryStageNumber in the page's feature code.
          // "studio", an empty answer and an unknown name give 1.
          bg = ans == "scene" ? 2 : ans == "dark" ? 3 : ans == "checker" ? 4 : ans == "light" ? 5 : ans == "green" ? 6 : 1;
        }
        dl->PushClipRect(a, b, true);
        drawStageBackground(dl, a, b, bg, u(10));
        if (!err) {
          const json& sample = graphics::sampleItem(f.s.samples, e);
          const bool drew = s.drawThumbnail && s.drawThumbnail(dl, key, sample, a, b, !hasDef(e));
          // Until the thumbnail can be drawn, or when no callback is set, the item is painted
          // directly into the tile.
          if (!drew) drawItem(painter, sample, viewOf(a, t), true, 1);
        }
        dl->PopClipRect();
        // The outline lies outside the picture, so it is drawn after the clip rectangle is
        // removed, which would otherwise cut it off.
        if (f.selected == &e) dl->AddRect(ImVec2(a.x - u(2), a.y - u(2)), ImVec2(b.x + u(2), b.y + u(2)), colour(tokens.primary), 0, 0, u(2));
        else if (hov) dl->AddRect(ImVec2(a.x - 1, a.y - 1), ImVec2(b.x + 1, b.y + 1), colour(tokens.line2));
        std::string right = jsonStr(e, "source") == "user" ? kit::shown("Mine") : e.contains("builtin") ? kit::shown("Built-in") : fileLabel(e);
        // The origin label gets at most 45% of the tile, and the name is shortened to what is left
        // less a gap of 8 units.
        const float fw = std::min(width(r12, right), 0.45f * t);
        const float ly = b.y + u(6);
        text(dl, m13, ImVec2(a.x, ly), colour(tokens.text), ellipsize(m13, jsonStr(e, "name"), t - fw - u(8)));
        right = ellipsize(r12, right, fw);
        text(dl, r12, ImVec2(b.x - width(r12, right), ly), colour(tokens.textFaint), right);
      }
      ImGui::PopID();
      if (++col >= grid.columns) {
        col = 0;
        y += tileH + u(16);
      }
    }
    // A full row has already moved y down, so only a partly filled last row needs it here. With 4
    // columns, 5 entries leave col at 1 and take this step, while 4 entries leave it at 0 and
    // don't.
    if (col != 0) y += tileH + u(16);
    ImGui::SetCursorScreenPos(ImVec2(origin.x, y));
    // An empty item at the new cursor position makes ImGui count the grid's height, which the
    // scroll range depends on.
    ImGui::Dummy(ImVec2(t, 0));
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
}

}  // namespace

namespace {

// 3-4. The selected graphic (the first that is no error when none is), moved with the arrow keys; O, Esc,
// Enter and Space work the overview and the replay while no field types. Gives its place in `flat`.
int librarySelection(GraphicsLibraryState& s, const std::vector<const json*>& flat) {
  LibraryBridge& r = s.renderer;
  int at = -1;
  // The search runs to the end, so among entries with the same id the last one is taken.
  for (size_t i = 0; i < flat.size(); ++i)
    if (jsonStr(*flat[i], "id") == s.librarySelectedId) at = static_cast<int>(i);
  // Reached when nothing is selected and also when the filter hides the selection. The replacement
  // is written to the state, so clearing the filter doesn't bring the earlier selection back. If
  // no entry loaded, the place stays -1 and the id is left alone.
  if (at < 0)
    for (size_t i = 0; i < flat.size(); ++i)
      if (!isError(*flat[i])) {
        at = static_cast<int>(i);
        s.librarySelectedId = jsonStr(*flat[i], "id");
        break;
      }
  // Keys count only while the page has the focus and no text field wants them; otherwise a space
  // or an O typed into the filter would work the page.
  if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && !ImGui::GetIO().WantTextInput) {
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow), true) && !flat.empty()) {
      // Arrow keys move through the flat list across categories and stop at both ends. Unlike
      // clicks, they can also land on an entry that failed to load, for which the page then asks
      // the renderer for nothing.
      if (at < 0) at = 0;
      else if (at + 1 < static_cast<int>(flat.size())) ++at;
      s.librarySelectedId = jsonStr(*flat[static_cast<size_t>(at)], "id");
    }
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow), true) && at > 0) {
      --at;
      s.librarySelectedId = jsonStr(*flat[static_cast<size_t>(at)], "id");
    }
    if (ImGui::IsKeyPressed(kScancodeO, true) && !ImGui::GetIO().KeyCtrl)
      s.libraryOverview = !s.libraryOverview;
    // In full screen Escape belongs to the full-screen stage, so the overview is left as it is.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) && !r.libraryFullScreen) s.libraryOverview = false;
    if ((ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false)) && at >= 0)
      s.libraryOverview = false;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Space), false)) {
      s.libraryOverview = false;
      r.libraryCommand = "replay";
    }
  }
  return at;
}

// 5. The stage commands a test schedule (TAVONEL_GFXLIB_STAGE) asks for, each when it is due.
void runStageSchedule(GraphicsLibraryState& s) {
  // A negative start time marks the first draw. The variable is read at that moment only, and the
  // times in the schedule count from there.
  if (s.libraryStartTime < 0) {
    s.libraryStartTime = ImGui::GetTime();
    if (const char* v = std::getenv("TAVONEL_GFXLIB_STAGE")) s.libraryStageCommands = libraryStageSchedule(v);
  }
  const double since = ImGui::GetTime() - s.libraryStartTime;
  // The schedule needn't be sorted: every draw goes through the whole list and runs what is due in
  // list order. If two renderer commands fall due in one draw, the later in the list replaces the
  // earlier.
  for (size_t i = 0; i < s.libraryStageCommands.size();) {
    if (s.libraryStageCommands[i].second <= since) {
      // Copied first, because the erase destroys the entry the command is stored in. The index
      // stays put, as the next entry moves into this place.
      const std::string c = s.libraryStageCommands[i].first;
      s.libraryStageCommands.erase(s.libraryStageCommands.begin() + static_cast<long>(i));
      runLibraryStageCommand(s, c);
    } else {
      ++i;
    }
  }
}

// The header's buttons, right-aligned to Rr: overview, replay, play out, loop and add; gives the room
// left for the title from L.
float libraryButtons(Frame& f, float L, float Rr, float T) {
  GraphicsLibraryState& s = f.s;
  PageContext& ctx = f.ctx;
  AppState& app = ctx.app;
  LibraryBridge& r = s.renderer;
  ImFont* m13 = kit::fonts().interMedium13;
  struct Btn {
    const char* id;
    const char* label;
    int icon;
    int style;
    bool withIcon;
  } btns[] = {{"##glov", "Overview", 65, 0, true}, {"##glreplay", "\xe2\x96\xb6 Replay", 0, 1, false}, {"##glout", "Play out", 0, 0, false},
              {"##glloop", "Loop", 0, 0, false},    {"##gladd", "Add", 1, 0, true}};
  // The widths have to be known before the first button is drawn, since the row ends at the right
  // edge. Five buttons have four gaps between them.
  float total = 0;
  for (const Btn& b : btns) total += labelButtonWidth(m13, b.label, b.withIcon);
  total += u(8) * 4;
  float x = Rr - total;
  const float titleRoom = x - u(8) - L;
  // Guards the Add button, which needs a selected entry that loaded. The press tests it again
  // before the pointer is used.
  const bool canAdd = f.selected && !isError(*f.selected);
  for (const Btn& b : btns) {
    const float bw = labelButtonWidth(m13, b.label, b.withIcon);
    ImGui::SetCursorScreenPos(ImVec2(x, T));
    const std::string id = b.id;
    const bool enabled = id != "##gladd" || canAdd;
    const bool pressed = iconTextButton(b.id, b.icon, b.label, b.style, false, bw, enabled, b.withIcon);
    // The tour name is the button's id without its two leading hash signs.
    tourTarget(id.substr(2), ImVec2(x, T), ImVec2(x + bw, T + u(32)));
    // ImGui reports no hover on disabled items by default; the flag lets a disabled Add button
    // still show its tip.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    const bool on = (id == "##glov" && s.libraryOverview) || (id == "##glloop" && r.libraryLoop);
    if (on) toggleOverlay(ImVec2(x, T), ImVec2(x + bw, T + u(32)));
    const char* tip = "";
    if (id == "##glov") {
      tip = "All graphics at a glance (O)";
      if (pressed) s.libraryOverview = !s.libraryOverview;
    } else if (id == "##glreplay") {
      tip = "Replay (Space)";
      if (pressed) s.libraryOverview = false, r.libraryCommand = "replay";
    } else if (id == "##glout") {
      tip = "Play the graphic out";
      if (pressed) s.libraryOverview = false, r.libraryCommand = "playout";
    } else if (id == "##glloop") {
      tip = "Replay by itself after it plays out";
      if (pressed) {
        r.libraryLoop = !r.libraryLoop;
        // Switching the loop in either direction restarts the graphic, except in the overview,
        // where no template is given to the renderer.
        if (!s.libraryOverview) r.libraryCommand = "replay";
      }
    } else {
      tip = "Add to the open workspace in the Graphics editor (with your field values)";
      if (pressed && canAdd) {
        // The entry is handed over before the page change is requested, so it is on its way when
        // the editor opens.
        if (s.addToWorkspace) s.addToWorkspace(app, *f.selected);
        if (ctx.request) ctx.request("graphics");
      }
    }
    if (hovered) ImGui::SetTooltip("%s", kit::shown(tip).c_str());
    x += bw + u(8);
  }
  return titleRoom;
}

// The title block: the graphic's name, and its category, file and description.
void libraryTitle(const Frame& f, ImDrawList* dl, float L, float T, float titleRoom) {
  ImFont* t16 = kit::fonts().interSemiBold16;
  ImFont* r12 = kit::fonts().interRegular12;
  // The title is drawn at 1.25 times the font's size, so it is measured at that size too; the
  // plain width helper would report too little.
  const float size = t16->FontSize * 1.25f;
  std::string title = f.selected ? jsonStr(*f.selected, "name") : kit::shown("Graphics library");
  while (!title.empty() && t16->CalcTextSizeA(size, FLT_MAX, 0, title.c_str()).x > titleRoom) title.pop_back();
  std::string sub;
  if (!f.selected) {
    sub = kit::shown("Pick a graphic to play it");
  } else {
    // Empty parts are left out together with their separator, so a graphic without a description
    // doesn't end in a dot.
    for (const std::string& part : {jsonStr(*f.selected, "category"),
                                    f.selected->contains("builtin") ? kit::shown("Built-in") : jsonStr(*f.selected, "file"),
                                    jsonStr(*f.selected, "description")})
      if (!part.empty()) sub += (sub.empty() ? "" : " \xc2\xb7 ") + part;
  }
  const float l1 = std::round(1.4f * size), l2 = lineOf(r12, 1.4f);
  const float ty = T + (u(32) - (l1 + u(2) + l2)) / 2;
  dl->AddText(t16, size, ImVec2(L, ty + (l1 - size) / 2), colour(tokens.text), title.c_str());
  text(dl, r12, ImVec2(L, ty + l1 + u(2) + (l2 - r12->FontSize) / 2), colour(tokens.textDim), ellipsize(r12, sub, titleRoom));
  tourTarget("title", ImVec2(L, ty), ImVec2(L + titleRoom, ty + l1));
}

// The bottom row: preview speed, background, safe areas, full screen and the keys.
void libraryBottomRow(Frame& f, ImDrawList* dl, float L, float Rr, float BY) {
  GraphicsLibraryState& s = f.s;
  LibraryBridge& r = s.renderer;
  ImFont* m13 = kit::fonts().interMedium13;
  ImFont* sb11 = kit::fonts().interSemiBold11;
  ImFont* ms12 = kit::fonts().monoSemiBold12;
  float bx = L;
  const std::string ps = kit::shown("Preview speed");
  text(dl, sb11, ImVec2(bx, BY + (u(32) - sb11->FontSize) / 2), colour(tokens.textFaint), ps);
  bx += width(sb11, ps) + u(6);
  const char* speeds[] = {"0.25\xc3\x97", "0.5\xc3\x97", "1\xc3\x97"};
  // The strip starts with 2 units and adds 2 after each segment. The loop below steps by the same
  // widths, so the two must change together.
  float sw = u(2);
  for (const char* sp : speeds) sw += width(ms12, sp) + 2 * u(10) + u(2);
  dl->AddRectFilled(ImVec2(bx, BY), ImVec2(bx + sw, BY + u(32)), colour(tokens.bg2));
  float sx = bx + u(2);
  for (int i = 0; i < 3; ++i) {
    const float w = width(ms12, speeds[i]) + 2 * u(10);
    ImGui::SetCursorScreenPos(ImVec2(sx, BY + u(2)));
    // The three segments share one label, so a number is pushed to give them separate ids.
    ImGui::PushID(40 + i);
    if (ImGui::InvisibleButton("##glsp", ImVec2(w, u(28)))) {
      r.librarySpeedIndex = i;
      // A new speed restarts the graphic, so that the change is seen at once.
      r.libraryCommand = "replay";
    }
    const bool hov = ImGui::IsItemHovered();
    ImGui::PopID();
    const bool cur = r.librarySpeedIndex == i;
    if (cur) dl->AddRectFilled(ImVec2(sx, BY + u(2)), ImVec2(sx + w, BY + u(30)), colour(tokens.raise));
    text(dl, ms12, ImVec2(sx + u(10), BY + u(2) + (u(28) - ms12->FontSize) / 2), colour(cur || hov ? tokens.text : tokens.textDim), speeds[i]);
    sx += w + u(2);
  }
  bx += sw + u(8);
  std::vector<std::string> names(std::begin(kBackgrounds), std::end(kBackgrounds));
  // Used as an index into the names, so it is kept within 1 to 6 even if the bridge holds
  // something else.
  const int chosenStage = std::clamp(r.libraryStage, 1, 6);
  // The first choice also tells what the automatic background came to, such as "Auto · Dark" for
  // 3. In the overview the tiles each have their own answer, so the plain name stays.
  if (!s.libraryOverview) names[0] = std::string("Auto \xc2\xb7 ") + kBackgrounds[chosenStage];
  ImGui::SetCursorScreenPos(ImVec2(bx, BY));
  kit::combo("##glbg", names, &s.libraryBackground, u(130));
  if (ImGui::IsItemHovered()) {
    if (s.libraryBackground == 0 && !s.libraryOverview && !r.libraryStageReason.empty())
      ImGui::SetTooltip("Auto background: %s, because %s. Pick another to override.", kBackgrounds[chosenStage],
                        r.libraryStageReason.c_str());
    else
      ImGui::SetTooltip("%s", kit::shown("Background behind the graphic").c_str());
  }
  bx += u(130) + u(8);
  const struct {
    const char* id;
    const char* label;
    bool* flag;
    const char* tip;
  } toggles[] = {{"##glsafe", "Safe areas", &s.librarySafeAreas, "Action-safe (5%%) and title-safe (10%%) boxes"},
                 {"##glfs", "Fullscreen", &r.libraryFullScreen, "Watch the monitor full screen (Esc to leave)"}};
  for (const auto& t : toggles) {
    const float bw = labelButtonWidth(m13, t.label, false);
    ImGui::SetCursorScreenPos(ImVec2(bx, BY));
    if (iconTextButton(t.id, 0, t.label, 0, false, bw, true, false)) {
      *t.flag = !*t.flag;
      // The flag's address tells which toggle was pressed. Full screen shows the single graphic,
      // and the overview keeps the template from the renderer, so the overview is closed here.
      if (t.flag == &r.libraryFullScreen) s.libraryOverview = false;
    }
    // The tip is itself the format string, which is why the percent signs in the table above are
    // doubled: "5%%" is shown as 5%.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip(t.tip);
    if (*t.flag) toggleOverlay(ImVec2(bx, BY), ImVec2(bx + bw, BY + u(32)));
    bx += bw + u(8);
  }
  ImFont* mono = kit::fonts().monoRegular11;
  const std::string keys = "Space replay \xc2\xb7 \xe2\x86\x91\xe2\x86\x93 browse \xc2\xb7 O overview";
  text(dl, mono, ImVec2(Rr - width(mono, keys), BY + (u(32) - mono->FontSize) / 2), colour(tokens.textFaint), keys);
}

}  // namespace

// Draws the page from the state. The order matters: the groups come first because the selection
// points into them, the selection settles what the bridge holds, and the stage is measured before
// full screen uses its width.
void drawGraphicsLibrary(GraphicsLibraryState& s, PageContext& ctx) {
  AppState& app = ctx.app;
  LibraryBridge& r = s.renderer;
  // 1. The library.
  if (!app.graphicsLibrary.is_array() && ctx.request) ctx.request("action:gfxlib:load");
  // 2. The catalogue and its flat list.
  Frame f{s, ctx};
  // Built afresh in each draw, so a changed filter or library takes effect at once. Pointers to
  // its entries are gathered only after it is complete.
  f.groups = graphics::libraryCatalogue(app.graphicsLibrary, s.libraryFilter);
  std::vector<const json*> flat;
  for (const graphics::LibraryGroup& g : f.groups)
    for (const json& e : g.entries) flat.push_back(&e);
  int at = librarySelection(s, flat);
  f.selected = at >= 0 ? flat[static_cast<size_t>(at)] : nullptr;
  // Runs before the bridge is filled, so a scheduled overview change already counts in this draw.
  runStageSchedule(s);
  // 6-7. What the renderer's view shows.
  r.libraryLastDrawnFrame = ImGui::GetFrameCount();
  if (s.libraryOverview || !f.selected || isError(*f.selected)) {
    // Clearing the id leaves the renderer without a document. It also makes the id differ when the
    // overview is closed, so the sample is copied anew with a new revision.
    r.libraryTemplateId.clear();
  } else if (s.librarySelectedId != r.libraryTemplateId) {
    // The sample is copied when the selected id changes, not in every draw. The revision goes up
    // with it and travels in the request, so two contents under the same id can be told apart.
    r.libraryTemplate = graphics::sampleItem(f.s.samples, *f.selected);
    r.libraryTemplateId = s.librarySelectedId;
    r.libraryEditorMode = !hasDef(*f.selected);
    ++r.libraryRevision;
  }

  // 8. The page.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  const ImVec2 o = ImGui::GetCursorScreenPos();
  // A context without a size falls back to the room ImGui has left.
  const float W = ctx.width > 0 ? ctx.width : ImGui::GetContentRegionAvail().x;
  const float H = ctx.height > 0 ? ctx.height : ImGui::GetContentRegionAvail().y;
  const bool narrow = W < u(1240);
  const float P = u(narrow ? 12 : 16), S = u(narrow ? 230 : 260);
  drawSidebar(f, P, S, H, o);

  // The content starts after the sidebar and its margins on both sides. At scale 1 a page 1300
  // wide has margins of 16 and a sidebar of 260, so it runs from 292 to 1284.
  const float L = o.x + 2 * P + S, Rr = o.x + W - P, T = o.y + P;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float titleRoom = libraryButtons(f, L, Rr, T);
  libraryTitle(f, dl, L, T, titleRoom);
  const float BY = o.y + H - P - u(32);
  libraryBottomRow(f, dl, L, Rr, BY);
  // Stage or overview between them.
  const ImVec2 A0(L, T + u(32) + u(12));
  // What is left between header and bottom row, with 12 units free above and below. In a very
  // small window this can turn negative, and then neither the stage nor the overview is drawn.
  const float AW = Rr - L, AH = BY - u(12) - A0.y;
  if (AH > 0 && AW > 0) {
    if (s.libraryOverview) drawOverview(f, A0, AW, AH);
    else drawStageArea(f, A0, AW, AH);
  }
  drawFullScreen(f);

  // The parts above placed the cursor freely; the empty item at the lower edge makes the page take
  // up its full height in the window.
  ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + H));
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopStyleVar();
}

}  // namespace tavonel::ui
