/*
 * Draws the system check page from the JSON view in app.sysCheckView: the steps, the result once
 * the check is done, and a footer with the buttons. The page measures nothing and changes no
 * settings; its buttons send "action:sc:" requests through the context. PageState holds what
 * belongs to the page alone, such as the chosen size and rate rows, where a negative row stands
 * for "not chosen yet". The result's sections are stacked by handing y down: each draw function
 * takes the top and returns where the next may start. The row helpers are shared by the
 * drop-downs, the capacity warning and the Apply request, so all of them read the same tables.
 */
#include "app/syscheck/page.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <imgui.h>

#include "app/pages/page_text.h"
#include "app/session/app_state.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"
#include "app/shell/json_read.h"

namespace tavonel::syscheck {

using nlohmann::json;

namespace {

constexpr float kPi = 3.14159265358979f;

// The view may lack a field while the check has not got that far, so a missing key, another type
// or a view that is no object all give the fallback.
double num(const json& o, const char* key, double fallback) {
  if (!o.is_object()) return fallback;
  const auto it = o.find(key);
  return it != o.end() && it->is_number() ? it->get<double>() : fallback;
}
bool flag(const json& o, const char* key) {
  if (!o.is_object()) return false;
  const auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}
using ::tavonel::ui::kit::units::shownWidth;

// Keeps a row inside its table whatever the caller passes: with last 3, row -1 becomes 0 and row 9
// becomes 3.
int clampRow(int row, int last) { return std::clamp(row, 0, last); }

// A state other than ok, warn or run gets the empty ring of a step that has no outcome yet.
void drawMark(ImDrawList* dl, ImVec2 c, const std::string& state, double t) {
  const float s = ui::kit::scale;
  const auto& k = ui::kit::tokens;
  if (state == "ok") {
    dl->AddCircleFilled(c, 8 * s, ui::kit::colour(k.primary));
    dl->AddPolyline(std::array<ImVec2, 3>{ImVec2(c.x - 3.5f * s, c.y), ImVec2(c.x - 1 * s, c.y + 2.5f * s),
                                          ImVec2(c.x + 3.5f * s, c.y - 2.5f * s)}
                        .data(),
                    3, IM_COL32_WHITE, 0, 1.6f * s);
  } else if (state == "warn") {
    dl->AddCircleFilled(c, 8 * s, ui::kit::colour(k.warn));
  } else if (state == "run") {
    // The angle follows the clock, so no state is kept between frames. 7.85 radians a second is
    // about one and a quarter turns, and the arc of 4.71 covers three quarters of the circle.
    const float a0 = static_cast<float>(7.85 * t);
    dl->PathArcTo(c, 7 * s, a0, a0 + 4.71f, 24);
    dl->PathStroke(ui::kit::colour(k.primary), 0, 2 * s);
  } else {
    dl->AddCircle(c, 7 * s, ui::kit::colour(k.line), 24, 2 * s);
  }
}

// A state that is not yes, maybe or no falls through to the neutral disc with a question mark,
// matching the "Not tested" of capTooltip.
void capGlyph(ImDrawList* dl, ImVec2 c, const std::string& state) {
  const float s = ui::kit::scale;
  const auto& k = ui::kit::tokens;
  const auto& F = ui::kit::fonts();
  uint32_t disc = k.line;
  if (state == "yes") disc = k.live;
  else if (state == "maybe") disc = k.warn;
  else if (state == "no") disc = k.pgm;
  dl->AddCircleFilled(c, 9 * s, ui::kit::colour(disc));
  if (state == "yes") {
    dl->AddPolyline(std::array<ImVec2, 3>{ImVec2(c.x - 4 * s, c.y), ImVec2(c.x - 1 * s, c.y + 3 * s),
                                          ImVec2(c.x + 4 * s, c.y - 3 * s)}
                        .data(),
                    3, IM_COL32_WHITE, 0, 1.8f * s);
  } else if (state == "no") {
    dl->AddLine(ImVec2(c.x - 3.5f * s, c.y - 3.5f * s), ImVec2(c.x + 3.5f * s, c.y + 3.5f * s), IM_COL32_WHITE, 1.8f * s);
    dl->AddLine(ImVec2(c.x + 3.5f * s, c.y - 3.5f * s), ImVec2(c.x - 3.5f * s, c.y + 3.5f * s), IM_COL32_WHITE, 1.8f * s);
  } else {
    const char* g = state == "maybe" ? "!" : "?";
    ui::kit::textCentred(F.interSemiBold12, ImVec2(c.x - 9 * s, c.y - 9 * s), ImVec2(c.x + 9 * s, c.y + 9 * s),
                         state == "maybe" ? 0x1B1406 : k.textDim, g);
  }
}

// Returns the English text; drawCapabilities translates it when it shows the tooltip.
const char* capTooltip(const std::string& state) {
  if (state == "yes") return "Yes";
  if (state == "maybe") return "Possible, close other programs";
  if (state == "no") return "Not on this PC";
  return "Not tested";
}

// Starts at the cursor and leaves it under the last line at the same x, so a second list can
// follow. Entries that are not strings are skipped.
void bulletLines(const json& items, uint32_t rgb, float width) {
  const float s = ui::kit::scale;
  const auto& F = ui::kit::fonts();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (const json& it : items) {
    if (!it.is_string()) continue;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float lh = ui::lineHeight(F.interRegular13, 1.55f);
    // Centred on the first text line, so the dot stays at the top of an entry that wraps.
    dl->AddCircleFilled(ImVec2(p.x + 7 * s, p.y + lh / 2), 2 * s, ui::kit::colour(rgb));
    ImGui::SetCursorScreenPos(ImVec2(p.x + 18 * s, p.y));
    ui::drawParagraph(F.interRegular13, it.get<std::string>(), rgb, std::max(width - 18 * s, 40.0f), 1.55f, true);
    ImGui::SetCursorScreenPos(ImVec2(p.x, ImGui::GetCursorScreenPos().y));
  }
}

void drawSteps(const json& doc, float width, double t, ui::PageContext& ctx) {
  const float s = ui::kit::scale;
  const auto& k = ui::kit::tokens;
  const auto& F = ui::kit::fonts();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // An upload test and a running check exclude each other from here: while either is under way the
  // upload button is faded and its clicks are dropped.
  const bool busy = flag(doc, "uploadBusy") || flag(doc, "running");
  int index = 0;
  for (const json& step : jsonArrayMember(doc, "steps")) {
    // Gives the widgets in a row their own id space, so the fixed "##upload" cannot clash between
    // rows.
    ImGui::PushID(index++);
    const std::string id = jsonStr(step, "id"), state = jsonStr(step, "state");
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const bool net = id == "net";
    // The text starts 58 units in, and the network row keeps 110 more free for its button. At
    // scale 1 a width of 800 leaves 742 units, or 632 on that row.
    const float textW = width - 58 * s - (net ? 110 * s : 0);
    // Measured without drawing first, because the row's height is needed for the background, which
    // has to go under the text. The real drawing below must use the same font, width and line
    // factor.
    const float detailH = ui::drawParagraph(F.interRegular12, jsonStr(step, "detail"), k.textDim, textW, 1.4f, false);
    float rowH = 12 * s + ui::kit::fontPx(F.interMedium13) + 4 * s + detailH + 12 * s;
    const bool rendering = id == "render" && state == "run";
    // Leaves room for the moving picture, which is 54 units high, with 8 above and below.
    if (rendering) rowH = std::max(rowH, 70 * s);
    if (state == "run") dl->AddRectFilled(top, ImVec2(top.x + width, top.y + rowH), ui::kit::colour(k.primary, 0.06f));
    drawMark(dl, ImVec2(top.x + 26 * s, top.y + 12 * s + ui::kit::fontPx(F.interMedium13) / 2), state, t);
    ui::kit::textAt(F.interMedium13, ImVec2(top.x + 58 * s, top.y + 12 * s), k.text, jsonStr(step, "label"));
    ImGui::SetCursorScreenPos(ImVec2(top.x + 58 * s, top.y + 16 * s + ui::kit::fontPx(F.interMedium13)));
    ui::drawParagraph(F.interRegular12, jsonStr(step, "detail"), k.textDim, textW, 1.4f, true);
    if (rendering) {
      const ImVec2 b0(top.x + width - 96 * s - 12 * s, top.y + (rowH - 54 * s) / 2), b1(b0.x + 96 * s, b0.y + 54 * s);
      dl->AddRectFilled(b0, b1, IM_COL32_BLACK);
      for (int d = 0; d < 30; ++d) {
        const uint32_t rgb = 0x2DD4BF + static_cast<uint32_t>(d) * 0x010203;
        // The dots run right at 60 units a second and wrap at the picture's width of 96, while y
        // depends on the dot alone. Dot 2 after one second is at x (60 + 74) % 96 = 38 and y 106 %
        // 54 = 52.
        const float x = static_cast<float>((static_cast<long long>(std::floor(60 * t)) + 37 * d) % 96);
        const float y = static_cast<float>((53 * d) % 54);
        dl->AddCircleFilled(ImVec2(b0.x + x * s, b0.y + y * s), static_cast<float>(d % 4 + 2) * s,
                            ui::kit::colour(rgb & 0xFFFFFF, 0.35f));
      }
    }
    if (net) {
      const std::string label = jsonStr(step, "button");
      const float bw = shownWidth(F.interMedium12, label) + 24 * s;
      const ImVec2 b0(top.x + width - bw - 12 * s, top.y + (rowH - 28 * s) / 2), b1(b0.x + bw, b0.y + 28 * s);
      ImGui::SetCursorScreenPos(b0);
      // ImGui handles just the click area; the look is painted by hand over the same rectangle.
      const bool clicked = ImGui::InvisibleButton("##upload", ImVec2(bw, 28 * s));
      const float a = busy ? 0.5f : 1.0f;
      if (!busy && ImGui::IsItemHovered()) dl->AddRectFilled(b0, b1, ui::kit::colour(k.primary, 0.1f));
      dl->AddRect(b0, b1, ui::kit::colour(k.primary, a));
      ui::kit::textCentred(F.interMedium12, b0, b1, k.primary, label, a);
      if (clicked && !busy && ctx.request) ctx.request("action:sc:upload");
    }
    // The cursor goes to a computed place, since the text and button moved it about. The empty
    // item after it makes the enclosing group and scroll area count the row's height.
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + rowH + 2 * s));
    ImGui::Dummy(ImVec2(width, 0));
    ImGui::PopID();
  }
}

// The score ring with the score's words and note beside it, from the cursor; gives the y below them.
float drawScore(ImDrawList* dl, const json& doc, float inner) {
  const float s = ui::kit::scale;
  const auto& k = ui::kit::tokens;
  const auto& F = ui::kit::fonts();
  const int score = static_cast<int>(num(doc, "score", 0));
  const ImVec2 ring = ImGui::GetCursorScreenPos();
  const ImVec2 c(ring.x + 38 * s, ring.y + 38 * s);
  dl->AddCircleFilled(c, 38 * s, ui::kit::colour(k.panel2), 48);
  // Scores outside 0 to 100 still give a fraction the ring can show.
  const float frac = std::clamp(score / 100.0f, 0.0f, 1.0f);
  if (frac > 0) {
    // In quarter turns at most, so every fan stays convex.
    const float a0 = -kPi / 2, a1 = a0 + frac * 2 * kPi;
    // A score of 70 is 252 degrees, drawn as wedges of 90, 90 and 72 from the top clockwise. The
    // small tolerance stops rounding from adding a sliver wedge at the end.
    for (float from = a0; from < a1 - 1e-4f; from += kPi / 2) {
      const float to = std::min(a1, from + kPi / 2);
      dl->PathLineTo(c);
      dl->PathArcTo(c, 38 * s, from, to, 16);
      dl->PathFillConvex(ui::kit::colour(scoreColour(score)));
    }
  }
  // Covers the middle of the wedges, which leaves a ring 8 units wide.
  dl->AddCircleFilled(c, 30 * s, ui::kit::colour(k.bg), 48);
  ui::kit::textCentred(F.interSemiBold20, ImVec2(c.x - 30 * s, c.y - 30 * s), ImVec2(c.x + 30 * s, c.y + 30 * s), k.text,
                       std::to_string(score));
  const float textX = ring.x + 76 * s + 16 * s;
  const float noteW = std::max(inner - 92 * s, 80.0f);
  const float noteH = ui::drawParagraph(F.interRegular13, jsonStr(doc, "scoreNote"), k.textDim, noteW, 1.45f, false);
  const float headH = ui::kit::fontPx(F.interSemiBold16) + 6 * s;
  // Centres the heading and note against the ring's 76 units. A note taller than the ring starts
  // level with its top and grows downwards, hence the larger of the two ends below.
  const float blockTop = ring.y + std::max(0.0f, (76 * s - headH - noteH) / 2);
  ui::kit::textAt(F.interSemiBold16, ImVec2(textX, blockTop), k.text, jsonStr(doc, "scoreText"));
  ImGui::SetCursorScreenPos(ImVec2(textX, blockTop + headH));
  ui::drawParagraph(F.interRegular13, jsonStr(doc, "scoreNote"), k.textDim, noteW, 1.45f, true);
  return std::max(ring.y + 76 * s, ImGui::GetCursorScreenPos().y) + 14 * s;
}

// What this PC can do, as cells in as many columns as fit, from (x, y); gives the y below them.
float drawCapabilities(ImDrawList* dl, const json& doc, float x, float y, float inner) {
  const float s = ui::kit::scale;
  const auto& k = ui::kit::tokens;
  const auto& F = ui::kit::fonts();
  ui::letterSpacedCaps(ImVec2(x, y), "What this PC can do", k.primary, F.interSemiBold11,
                       0.06f);
  y += ui::kit::fontPx(F.interSemiBold11) + 8 * s;
  // As many columns as fit cells of at least 190 units that hold the longest label whole.
  float cellMin = 190 * s;
  // 34 units for the glyph come before the label and 8 stay free after it. One long label widens
  // the cells of the whole grid and may cost a column.
  for (const json& cap : jsonArrayMember(doc, "caps"))
    cellMin = std::max(cellMin, 34 * s + shownWidth(F.interRegular13, jsonStr(cap, "label")) + 8 * s);
  // There is one gap fewer than columns, so a gap is added to the width before dividing. At scale
  // 1, 800 units with cells of 190 give floor(806 / 196) = 4 columns, and each cell then grows to
  // 195.5.
  const int cols = std::max(1, static_cast<int>(std::floor((inner + 6 * s) / (cellMin + 6 * s))));
  const float cellW = (inner - (cols - 1) * 6 * s) / cols;
  const float cellH = std::max(ui::kit::fontPx(F.interRegular13), 18 * s) + 14 * s;
  int i = 0;
  for (const json& cap : jsonArrayMember(doc, "caps")) {
    const int col = i % cols, row = i / cols;
    const ImVec2 c0(x + col * (cellW + 6 * s), y + row * (cellH + 6 * s)), c1(c0.x + cellW, c0.y + cellH);
    dl->AddRectFilled(c0, c1, ui::kit::colour(k.panel));
    const std::string state = jsonStr(cap, "state");
    capGlyph(dl, ImVec2(c0.x + 8 * s + 9 * s, (c0.y + c1.y) / 2), state);
    // A single column can be narrower than its label; the clip keeps the text inside its cell.
    dl->PushClipRect(c0, ImVec2(c1.x - 4 * s, c1.y), true);
    ui::kit::textAt(F.interRegular13, ImVec2(c0.x + 34 * s, (c0.y + c1.y) / 2 - ui::kit::fontPx(F.interRegular13) / 2),
                    k.text, jsonStr(cap, "label"));
    dl->PopClipRect();
    if (ImGui::IsMouseHoveringRect(c0, c1)) ImGui::SetTooltip("%s", ui::tr(capTooltip(state)).c_str());
    ++i;
  }
  // Rounds up, so a part-filled last row counts: 9 cells in 4 columns are 3 rows. With no cells
  // there are 0 rows and y does not move.
  const int rows = (i + cols - 1) / cols;
  y += rows * cellH + std::max(0, rows - 1) * 6 * s;
  return y;
}

// The fixes the setup's checks offer, each with its button; gives the y below them.
float drawFixes(ImDrawList* dl, const json& doc, float x, float y, float inner, ui::PageContext& ctx) {
  const float s = ui::kit::scale;
  const auto& k = ui::kit::tokens;
  const auto& F = ui::kit::fonts();
  const json& fixes = jsonArrayMember(doc, "fixes");
  if (!fixes.empty()) {
    y += 10 * s;
    int n = 0;
    for (const json& fix : fixes) {
      // Each row's "##fix" button needs an id of its own.
      ImGui::PushID(n++);
      const bool info = jsonStr(fix, "state") == "info";
      const uint32_t tint = info ? k.primary : k.warn;
      const std::string button = jsonStr(fix, "button");
      // A fix without a button label is a plain notice: no button is made and the text takes the
      // whole width.
      const float bw = button.empty() ? 0 : shownWidth(F.interMedium12, button) + 24 * s;
      const float textW = inner - 20 * s - (bw > 0 ? bw + 10 * s : 0);
      const float th = ui::drawParagraph(F.interRegular13, jsonStr(fix, "text"), k.text, textW, 1.45f, false);
      // At least 44 units, so the 28-unit button keeps 8 above and below it.
      const float h = std::max(th + 16 * s, 44 * s);
      const ImVec2 f0(x, y), f1(x + inner, y + h);
      dl->AddRectFilled(f0, f1, ui::kit::colour(tint, info ? 0.05f : 0.07f));
      dl->AddRect(f0, f1, ui::kit::colour(tint, info ? 0.3f : 0.35f));
      ImGui::SetCursorScreenPos(ImVec2(f0.x + 10 * s, f0.y + (h - th) / 2));
      ui::drawParagraph(F.interRegular13, jsonStr(fix, "text"), k.text, textW, 1.45f, true);
      if (bw > 0) {
        const ImVec2 b0(f1.x - 10 * s - bw, f0.y + (h - 28 * s) / 2), b1(b0.x + bw, b0.y + 28 * s);
        ImGui::SetCursorScreenPos(b0);
        const bool clicked = ImGui::InvisibleButton("##fix", ImVec2(bw, 28 * s));
        dl->AddRectFilled(b0, b1, ui::kit::colour(ImGui::IsItemHovered() ? k.primaryHover : k.primary));
        ui::kit::textCentred(F.interMedium12, b0, b1, 0xffffff, button);
        // The fix's own name ends the request: "power" gives "action:sc:fix:power", which the
        // handler takes up as "fix:power".
        if (clicked && ctx.request) ctx.request("action:sc:fix:" + jsonStr(fix, "fix"));
      }
      y += h + 6 * s;
      ImGui::PopID();
    }
    // Takes the gap after the last fix off again, as the next section adds its own distance.
    y -= 6 * s;
  }
  return y;
}

// The recommended profile: its words, its tier, its reasons and warnings; gives the y below them.
float drawRecommendation(ImDrawList* dl, const json& rec, float x, float y, float inner) {
  const float s = ui::kit::scale;
  const auto& k = ui::kit::tokens;
  const auto& F = ui::kit::fonts();
  y += 14 * s;
  ui::letterSpacedCaps(ImVec2(x, y), "Recommended for this PC", k.primary, F.interSemiBold11, 0.06f);
  y += ui::kit::fontPx(F.interSemiBold11) + 8 * s;
  const std::string recText = jsonStr(rec, "text");
  ui::kit::textAt(F.interSemiBold13, ImVec2(x, y), k.text, recText);
  {
    const float bx = x + shownWidth(F.interSemiBold13, recText) + 10 * s;
    std::string tier = ui::tr(jsonStr(rec, "tier"));
    float tw = 0;
    for (char ch : tier) tw += shownWidth(F.interSemiBold11, std::string(1, static_cast<char>(std::toupper(ch)))) +
                               ui::kit::fontPx(F.interSemiBold11) * 0.06f;
    dl->AddRectFilled(ImVec2(bx, y - 2 * s), ImVec2(bx + tw + 16 * s, y + ui::kit::fontPx(F.interSemiBold13) + 2 * s),
                      ui::kit::colour(k.panel2), 9 * s);
    ui::letterSpacedCaps(ImVec2(bx + 8 * s, y + 1 * s), jsonStr(rec, "tier"), k.textDim, F.interSemiBold11, 0.06f);
  }
  y += ui::kit::fontPx(F.interSemiBold13) + 10 * s;
  // bulletLines works from the cursor and not from y, so y is written to it here and read back
  // after the lists.
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  bulletLines(jsonArrayMember(rec, "reasons"), k.textDim, inner);
  if (!jsonArrayMember(rec, "warnings").empty()) {
    ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y + 6 * s));
    bulletLines(jsonArrayMember(rec, "warnings"), k.warn, inner);
  }
  y = ImGui::GetCursorScreenPos().y + 12 * s;
  return y;
}

// Program size and frame rate to apply, with a warning past what this PC measured; gives the y below.
float drawSizeAndRate(PageState& st, const json& rec, float x, float y, float inner) {
  const float s = ui::kit::scale;
  const auto& k = ui::kit::tokens;
  const auto& F = ui::kit::fonts();
  // Filled from the recommendation the first time a result is drawn. After that the user's choice
  // stands until "Run again" sets both rows to -1.
  if (st.sizeRow < 0) st.sizeRow = recommendedSizeRow(rec);
  if (st.rateRow < 0) st.rateRow = recommendedRateRow(rec);
  std::vector<std::string> sizes, rates;
  for (int r = 0; r < 4; ++r) sizes.push_back(sizeChoiceLabel(r, rec));
  for (int r = 0; r < 6; ++r) rates.push_back(rateChoiceLabel(r, rec));
  ui::letterSpacedCaps(ImVec2(x, y), "Program size", k.textFaint, F.interSemiBold11, 0.06f);
  ui::letterSpacedCaps(ImVec2(x + 212 * s, y), "Frame rate", k.textFaint, F.interSemiBold11, 0.06f);
  y += ui::kit::fontPx(F.interSemiBold11) + 6 * s;
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  ui::kit::combo("##scsize", sizes, &st.sizeRow, 200 * s);
  // Must be read right after the first drop-down, because ImGui reports the size of the last item.
  const float comboH = ImGui::GetItemRectSize().y;
  ImGui::SetCursorScreenPos(ImVec2(x + 212 * s, y));
  ui::kit::combo("##scfps", rates, &st.rateRow, 170 * s);
  float after = y + comboH;
  // The warning stands right of both drop-downs, past 200 + 170 units and two gaps of 12. It can
  // be taller than they are, so the section ends at the lower of the two.
  if (overCapacity(st.sizeRow, st.rateRow, rec)) {
    ImGui::SetCursorScreenPos(ImVec2(x + (200 + 170 + 24) * s, y));
    const float w = std::max(inner - (200 + 170 + 24) * s, 80.0f);
    ui::drawParagraph(F.interRegular12,
                      "More than this PC measured it can sustain: expect dropped frames and jerky video.", k.warn, w,
                      1.45f, true);
    after = std::max(after, ImGui::GetCursorScreenPos().y);
  }
  y = after;
  return y;
}

// Draws the result card. The caller must have checked that "rec" exists and is an object, since
// indexing a constant document with a missing key is not allowed.
void drawResult(PageState& st, const json& doc, float width, ui::PageContext& ctx) {
  const float s = ui::kit::scale;
  const auto& k = ui::kit::tokens;
  const auto& F = ui::kit::fonts();
  const json& rec = doc["rec"];
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const ImVec2 o(start.x + 18 * s, start.y + 16 * s);
  const float W = width - 36 * s;
  const float inner = W - 32 * s;
  // The card's frame goes behind content whose height is known only after it is laid out. The
  // content is therefore drawn in channel 1, the frame afterwards in channel 0, and the merge puts
  // channel 0 underneath.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(o.x + 16 * s, o.y + 16 * s));
  ImGui::BeginGroup();
  const ImVec2 ring = ImGui::GetCursorScreenPos();
  float y = drawScore(dl, doc, inner);
  y = drawCapabilities(dl, doc, ring.x, y, inner);
  y = drawFixes(dl, doc, ring.x, y, inner, ctx);
  y = drawRecommendation(dl, rec, ring.x, y, inner);
  y = drawSizeAndRate(st, rec, ring.x, y, inner);
  std::string extra = jsonStr(doc, "extra");
  if (!extra.empty()) {
    // The paragraph already starts on its own line, so one leading line break would show as an
    // empty line.
    if (extra[0] == '\n') extra.erase(0, 1);
    ImGui::SetCursorScreenPos(ImVec2(ring.x, y + 8 * s));
    ui::drawParagraph(F.interRegular13, extra, k.textDim, inner, 1.45f, true);
    y = ImGui::GetCursorScreenPos().y;
  }
  ImGui::SetCursorScreenPos(ImVec2(ring.x, y));
  // Stretches the group to the full inner width and down to y, because things drawn straight to
  // the draw list do not count towards its size. The card's bottom is read from the group just
  // below.
  ImGui::Dummy(ImVec2(inner, 1));
  ImGui::EndGroup();
  const float bottom = ImGui::GetItemRectMax().y + 16 * s;
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(o, ImVec2(o.x + W, bottom), ui::kit::colour(k.primary, 0.07f));
  dl->AddRect(o, ImVec2(o.x + W, bottom), ui::kit::colour(k.primary, 0.35f));
  dl->ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(start.x, bottom + 16 * s));
  ImGui::Dummy(ImVec2(width, 1));
}

}  // namespace

// Without a recommended height 1080 is looked for, and a height that is not in the table gives row
// 2.
int recommendedSizeRow(const json& rec) {
  const double h = num(rec, "height", 1080);
  for (int r = 0; r < 4; ++r)
    if (kSizeChoices[r].height == h) return r;
  return 2;
}

int recommendedRateRow(const json& rec) {
  const double f = num(rec, "fps", 30);
  for (int r = 0; r < 6; ++r)
    if (std::fabs(kRateChoices[r] - f) < 0.001) return r;
  return 0;
}

// The recommended mark wins over the other. Without a "maxHeight" the recommended height is the
// limit, so every larger choice is marked as above this PC.
std::string sizeChoiceLabel(int row, const json& rec) {
  const SizeChoice& c = kSizeChoices[clampRow(row, 3)];
  const double h = num(rec, "height", 1080);
  const double maxH = num(rec, "maxHeight", h);
  std::string label = c.label;
  if (c.height == h) label += " (recommended)";
  else if (c.height > maxH) label += " (above this PC)";
  return label;
}

std::string rateChoiceLabel(int row, const json& rec) {
  const double rate = kRateChoices[clampRow(row, 5)];
  char b[64];
  // %g drops needless zeros: 30 is shown as "30 fps" and 59.94 as "59.94 fps".
  std::snprintf(b, sizeof b, "%g fps%s", rate, std::fabs(rate - num(rec, "fps", 30)) < 0.001 ? " (recommended)" : "");
  return b;
}

// Compares pixels per second with the larger of two limits: the greatest height at 30 fps, and the
// recommended height at its own rate, both taken as 16:9, plus 5 percent. With 1080 for both
// heights and 30 fps the limit is 62208000 x 1.05 = 65318400. 1920 x 1080 at 30 stays within it,
// while at 60 it makes 124416000 and brings the warning.
bool overCapacity(int sizeRow, int rateRow, const json& rec) {
  const SizeChoice& c = kSizeChoices[clampRow(sizeRow, 3)];
  const double F = kRateChoices[clampRow(rateRow, 5)];
  const double h = num(rec, "height", 1080), f = num(rec, "fps", 30), m = num(rec, "maxHeight", h);
  const double chosen = static_cast<double>(c.width) * c.height * F;
  return chosen > 1.05 * std::max(m * 16 / 9 * m * 30, h * 16 / 9 * h * f);
}

// The JSON follows the request's name directly, as in
// action:sc:apply:{"fps":59.94,"height":1080,"width":1920}. The handler cuts off "apply:" and
// parses the rest, so these key names are part of the contract with the code that applies them.
std::string applyRequest(int sizeRow, int rateRow) {
  const SizeChoice& c = kSizeChoices[clampRow(sizeRow, 3)];
  const json payload = {{"fps", kRateChoices[clampRow(rateRow, 5)]}, {"height", c.height}, {"width", c.width}};
  return "action:sc:apply:" + payload.dump();
}

// The limits belong to the better colour: 54 gives the first, 55 to 79 the second, and 80 or more
// the third.
uint32_t scoreColour(int score) {
  const auto& k = ui::kit::tokens;
  if (score < 55) return k.pgm;
  if (score < 80) return k.warn;
  return k.live;
}

// On for a value of one to three characters that starts with 1: "1" and "100" count, "0" and
// "1000" do not, nor does an unset variable.
bool scrollSwitchOn(const char* value) { return value && std::strlen(value) <= 3 && value[0] == '1'; }

void drawSysCheck(PageState& st, ui::PageContext& ctx) {
  const float s = ui::kit::scale;
  const auto& k = ui::kit::tokens;
  const auto& F = ui::kit::fonts();
  // The environment is read once, on the first drawing; the answer then stays in the page's state.
  if (st.scroll < 0) st.scroll = scrollSwitchOn(std::getenv("TAVONEL_SC_SCROLL")) ? 1 : 0;
  // Stands in until there is a view. It must outlive the frame's reference to it, and being an
  // object it lets the reads below fall back without a check of their own.
  static const json kEmpty = json::object();
  const json& doc = ctx.app.sysCheckView.is_object() ? ctx.app.sysCheckView : kEmpty;
  const bool running = flag(doc, "running"), done = flag(doc, "done");
  const double t = ImGui::GetTime();
  const ImVec2 O = ImGui::GetCursorScreenPos();
  const float W = ctx.width > 0 ? ctx.width : ImGui::GetContentRegionAvail().x;
  const float H = ctx.height > 0 ? ctx.height : ImGui::GetContentRegionAvail().y;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(O, ImVec2(O.x + W, O.y + H), ui::kit::colour(k.bg));

  ui::kit::textAt(F.interSemiBold20, ImVec2(O.x + 34 * s, O.y + 20 * s), k.text, "Setting Tavonel up for this PC");
  ImGui::SetCursorScreenPos(ImVec2(O.x + 34 * s, O.y + 20 * s + ui::kit::fontPx(F.interSemiBold20) + 6 * s));
  ui::drawParagraph(F.interRegular13,
                    done ? "Done. Apply the recommended profile, or adjust it below. You can run this again any time "
                           "from Settings \u2192 Video."
                         : "Tavonel is measuring this computer so live video runs smoothly, and will choose the Program "
                           "size, encoder and bitrate it can sustain. This takes about half a minute.",
                    k.textDim, W - 68 * s, 1.5f, true);
  const float headerBottom = ImGui::GetCursorScreenPos().y + 10 * s;
  // The footer keeps 68 units at the bottom and the heading takes what it needs. The scroll area
  // gets the rest, but at least 40 pixels.
  const float footerTop = O.y + H - 68 * s;

  ImGui::SetCursorScreenPos(ImVec2(O.x, headerBottom));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("##scscroll", ImVec2(W, std::max(footerTop - headerBottom, 40.0f)), false);
  const float areaW = ImGui::GetContentRegionAvail().x - 34 * s;
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x + 16 * s, ImGui::GetCursorScreenPos().y));
  ImGui::BeginGroup();
  drawSteps(doc, areaW, t, ctx);
  // A finished check may come without a recommendation; drawResult relies on this test.
  if (done && doc.contains("rec") && doc["rec"].is_object()) drawResult(st, doc, areaW, ctx);
  ImGui::EndGroup();
  // Called after the content's group, so it brings the end of the result into view, and does so in
  // every frame while the switch is on.
  if (st.scroll == 1 && done) ImGui::SetScrollHereY(1.0f);
  ImGui::EndChild();
  ImGui::PopStyleColor();

  ImDrawList* fl = ImGui::GetWindowDrawList();
  fl->AddRectFilled(ImVec2(O.x, footerTop), ImVec2(O.x + W, O.y + H), ui::kit::colour(k.panel));
  fl->AddLine(ImVec2(O.x, footerTop), ImVec2(O.x + W, footerTop), ui::kit::colour(k.line));
  if (running)
    ui::kit::textAt(F.interRegular13, ImVec2(O.x + 34 * s, footerTop + 34 * s - ui::kit::fontPx(F.interRegular13) / 2),
                    k.textFaint, "Checking this PC\u2026");
  const auto buttonWidth = [&](const std::string& label) {
    return std::max(104 * s, shownWidth(F.interMedium13, label) + 32 * s);
  };
  // The label changes for 1.6 seconds after a press. The button's width is worked out from the
  // label, so it may change with it.
  const std::string copyLabel = t - st.copiedAt < 1.6 ? "Copied" : "Copy report";
  // The buttons are placed from the right edge leftwards: Apply, Run again, Copy. With a width of
  // 1000 at scale 1 and buttons of 104, they start at 862, 750 and 638.
  float x = O.x + W - 34 * s;
  const float by = footerTop + 16 * s;
  const float applyW = buttonWidth("Apply");
  x -= applyW;
  // The rows can still be negative if no result has been drawn with them. The request then carries
  // the recommended rows, found from an empty object if there is no recommendation.
  if (ui::wizardButton("##apply", "Apply", true, done && !running, ImVec2(x, by), applyW) && ctx.request)
    ctx.request(applyRequest(st.sizeRow < 0 ? recommendedSizeRow(doc.value("rec", json::object())) : st.sizeRow,
                             st.rateRow < 0 ? recommendedRateRow(doc.value("rec", json::object())) : st.rateRow));
  const float againW = buttonWidth("Run again");
  x -= 8 * s + againW;
  if (ui::wizardButton("##again", "Run again", false, !running, ImVec2(x, by), againW)) {
    // Forgets the chosen rows, so the next result starts from its own recommendation and not from
    // a choice made for the old one.
    st.sizeRow = st.rateRow = -1;
    if (ctx.request) ctx.request("action:sc:run");
  }
  const float copyW = buttonWidth(copyLabel);
  x -= 8 * s + copyW;
  if (ui::wizardButton("##copy", copyLabel, false, done && !running, ImVec2(x, by), copyW)) {
    st.copiedAt = t;
    if (ctx.request) ctx.request("action:sc:copy");
  }
}

}  // namespace tavonel::syscheck
