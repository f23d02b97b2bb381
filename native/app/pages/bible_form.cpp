/*
 * Works out what the Bible form shows from the values in page.form, and draws its stage preview
 * and its row of theme swatches. The form's choices are read afresh on every call: a click on a
 * swatch writes "bibleTheme", and the stage, the theme's name and the ring round the chosen swatch
 * read it back through bibleThemeOf. Layout 2, the template, swaps the theme row for the template
 * row. Both drawing functions paint from the ImGui cursor and then reserve the space they used
 * with a Dummy.
 */
#include "app/pages/bible_form.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/pages/described.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/text.h"

namespace tavonel::ui {

using nlohmann::json;

namespace {

// A missing field, a form that is no object or a value that is no number gives the fallback, so a
// form not yet filled in reads as the default choice. Reading as a double takes whole and
// fractional numbers alike and the cast drops the fraction: 1.9 gives 1.
int formInteger(const HtmlPage& page, const char* id, int fallback) {
  if (!page.form.is_object()) return fallback;
  const auto it = page.form.find(id);
  if (it == page.form.end() || !it->is_number()) return fallback;
  return static_cast<int>(it->get<double>());
}

// The stage's colours are those of a picture, not of the interface: the light theme leaves them alone.
ImU32 rgba(uint32_t rgb, float alpha) {
  // The clamp keeps alpha within one byte; 0.55 becomes 140.
  return IM_COL32((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff, static_cast<int>(std::clamp(alpha, 0.0f, 1.0f) * 255));
}

// ImGui takes the corners clockwise from the upper left, so left, right, right, left makes a
// purely horizontal gradient. Equal ends, as in "glass", give a flat fill.
void gradientAcross(ImDrawList* dl, ImVec2 a, ImVec2 b, const BibleTheme& t, float alpha) {
  dl->AddRectFilledMultiColor(a, b, rgba(t.left, alpha), rgba(t.right, alpha), rgba(t.right, alpha), rgba(t.left, alpha));
}

constexpr const char* kSampleVerse =
    "\u00b9 The LORD is my shepherd; I shall not want. \u00b2 He maketh me to lie down in green pastures: he "
    "leadeth me beside the still waters.";
constexpr const char* kSampleReference = "PSALM 23:1-2 \u00b7 KJV";

}  // namespace

// The form stores a position in this table, not the id, so inserting or reordering rows changes
// which look a stored number means.
const std::vector<BibleTheme>& bibleThemeTable() {
  static const std::vector<BibleTheme> table = {
      {"midnight", "Midnight & gold", 0x081327, 0x16336a, 0xe2b55c, 0xffffff, 0x1b1406, 1.0f},
      {"royal", "Royal purple", 0x170a2b, 0x40206a, 0xf2c76d, 0xffffff, 0x1b1406, 1.0f},
      {"emerald", "Emerald", 0x02201c, 0x0a4d44, 0x3ddbb9, 0xffffff, 0x032019, 1.0f},
      {"crimson", "Crimson", 0x22060b, 0x5a1322, 0xf6c770, 0xffffff, 0x1b1406, 1.0f},
      {"light", "Parchment light", 0xfffdf8, 0xf1ece1, 0x9a3412, 0x1c1917, 0xffffff, 1.0f},
      {"glass", "Glass (translucent)", 0x080a0e, 0x080a0e, 0xffffff, 0xffffff, 0x0b0d10, 0.75f},
  };
  return table;
}

// Not clamped: the help text and the stage treat a value other than 1 or 2 as the lower third.
int bibleLayoutOf(const HtmlPage& page) { return formInteger(page, "bibleLayoutSeg", 0); }

int bibleThemeOf(const HtmlPage& page) {
  // The clamp lets callers index the table without a check: 9 becomes 5 and -3 becomes 0. It needs
  // at least one row in the table.
  return std::clamp(formInteger(page, "bibleTheme", 0), 0, static_cast<int>(bibleThemeTable().size()) - 1);
}

std::string fieldHelpText(const HtmlPage& page, const std::string& helpId) {
  if (helpId == "midiStatus") return page.midiStatusText;
  if (helpId == "updateStatus") return page.updateStatus;
  if (helpId == "bibleLayoutHelp") {
    const int layout = bibleLayoutOf(page);
    if (layout == 2) return "One of your Scripture template designs.";
    if (layout == 1) return "Covers the video \u2014 best for reading a passage together.";
    return "Sits over the speaker \u2014 the picture stays visible.";
  }
  // An SRT mode that is not set counts as 0, the listener.
  const bool listener = formInteger(page, "srtMode", 0) == 0;
  if (helpId == "srtModeHelp") {
    return listener ? "Listener: the sender pushes to this PC. Best when you control the sender."
                    : "Caller: this PC dials a remote SRT server or encoder.";
  }
  if (helpId == "srtHostHelp") {
    return listener ? "Leave the address blank to listen on every network adapter." : "The server or encoder to pull from.";
  }
  if (helpId == "bibleThemeName") return bibleThemeTable()[static_cast<size_t>(bibleThemeOf(page))].name;
  return {};
}

bool isRowHidden(const HtmlPage& page, const PageContext& ctx, const std::string& rowId) {
  // These two tests are opposites, so exactly one of the two Bible rows shows.
  if (rowId == "bibleTplRow") return bibleLayoutOf(page) != 2;
  if (rowId == "bibleThemeRow") return bibleLayoutOf(page) == 2;
  if (rowId == "x264Field" && ctx.settings && ctx.settings->is_object()) {
    const auto video = ctx.settings->find("video");
    if (video == ctx.settings->end() || !video->is_object()) return false;
    std::string encoder = jsonStr(*video, "encoder");
    // An empty encoder name counts as libx264, so the preset row stays visible until another
    // encoder is named.
    if (encoder.empty()) encoder = "libx264";
    return encoder != "libx264";
  }
  return false;
}

void drawBibleStage(const HtmlPage& page, float width) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const ImVec2 o = ImGui::GetCursorScreenPos();
  // The picture is laid out on a 1280 by 720 design and k scales it to the width at hand: at 640
  // pixels k is 0.5, so the strip from 560 to 670 lands at 280 to 335.
  const float W = std::max(width, 16.0f), H = W * 9 / 16, k = W / 1280;
  const ImVec2 e(o.x + W, o.y + H);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The spotlight's radius is 0.45 of the width, more than the room above its centre, and would
  // spill out without this clip.
  dl->PushClipRect(o, e, true);
  // A stage: backdrop, a warm spotlight, the speaker at the lectern.
  dl->AddRectFilledMultiColor(o, e, rgba(0x2a2f3a, 1), rgba(0x2a2f3a, 1), rgba(0x11141a, 1), rgba(0x11141a, 1));
  const ImVec2 spot(o.x + 0.5f * W, o.y + 0.35f * H);
  // The centre lies under all 24 faint discs and the rim under one, which gives a soft fall-off.
  for (int n = 24; n >= 1; --n) dl->AddCircleFilled(spot, 0.45f * W * n / 24, rgba(0xffd696, 0.016f), 48);
  const ImU32 figure = rgba(0x000000, 0.55f);
  dl->AddCircleFilled(ImVec2(o.x + 0.5f * W, o.y + 0.36f * H), 0.075f * H, figure, 32);
  const ImVec2 shoulders(o.x + 0.5f * W, o.y + 0.66f * H);
  const float rx = 0.20f * H, ry = 0.24f * H;
  // Angles from pi to two pi trace the upper half of an ellipse, since screen y grows downwards;
  // the fill closes it along the flat base.
  for (int i = 0; i <= 24; ++i) {
    const float a = 3.14159265f * (1 + static_cast<float>(i) / 24);
    dl->PathLineTo(ImVec2(shoulders.x + std::cos(a) * rx, shoulders.y + std::sin(a) * ry));
  }
  dl->PathFillConvex(figure);
  dl->AddRectFilled(ImVec2(o.x + 0.40f * W, o.y + 0.56f * H), ImVec2(o.x + 0.60f * W, e.y), rgba(0x3b2a1c, 1));
  dl->AddRectFilled(ImVec2(o.x + 0.40f * W, o.y + 0.56f * H), ImVec2(o.x + 0.60f * W, o.y + 0.58f * H),
                    rgba(0xffffff, 0.06f));

  const BibleTheme& t = bibleThemeTable()[static_cast<size_t>(bibleThemeOf(page))];
  ImFont* verseFont = F.interRegular13;
  ImFont* refFont = F.interSemiBold13;
  if (bibleLayoutOf(page) == 1) {
    // Full screen: the passage covers the video.
    gradientAcross(dl, o, e, t, t.opacity);
    const float size = 46 * k, wrap = 0.78f * W;
    const ImVec2 block = verseFont->CalcTextSizeA(size, FLT_MAX, wrap, kSampleVerse);
    // Centred by the size measured with the same wrap width, then raised by 20 units to leave room
    // for the reference below.
    const ImVec2 at(o.x + (W - block.x) / 2, o.y + (H - block.y) / 2 - 20 * k);
    dl->AddText(verseFont, size, at, rgba(t.text, 1), kSampleVerse, nullptr, wrap);
    const float refSize = 26 * k;
    const ImVec2 ref = refFont->CalcTextSizeA(refSize, FLT_MAX, 0, kSampleReference);
    dl->AddText(refFont, refSize, ImVec2(o.x + (W - ref.x) / 2, at.y + block.y + 30 * k), rgba(t.accent, 1),
                kSampleReference);
  } else {
    // A lower third over the speaker (the template layout is drawn so too).
    const ImVec2 p0(o.x + 72 * k, o.y + 560 * k), p1(o.x + 1180 * k, o.y + 670 * k);
    gradientAcross(dl, p0, p1, t, 0.95f * t.opacity);
    dl->AddRectFilled(p0, ImVec2(p0.x + 8 * k, p1.y), rgba(t.accent, 1));
    const float tagSize = 22 * k;
    const ImVec2 ref = refFont->CalcTextSizeA(tagSize, FLT_MAX, 0, kSampleReference);
    // Half of the tag's height sits above the strip's top edge, so it must be drawn after the
    // strip.
    const ImVec2 t0(p0.x + 22 * k, p0.y - (ref.y + 12 * k) / 2);
    dl->AddRectFilled(t0, ImVec2(t0.x + ref.x + 24 * k, t0.y + ref.y + 12 * k), rgba(t.accent, 1), 6 * k);
    dl->AddText(refFont, tagSize, ImVec2(t0.x + 12 * k, t0.y + 6 * k), rgba(t.tag, 1), kSampleReference);
    dl->AddText(verseFont, 36 * k, ImVec2(p0.x + 34 * k, p0.y + 30 * k), rgba(t.text, 1), kSampleVerse, nullptr,
                (p1.x - p0.x) - 70 * k);
  }
  // Marked as a preview, letter by letter.
  {
    ImFont* f = F.interSemiBold11;
    const float px = kit::fontPx(f), gap = 0.66f * s;
    // Without a draw list this call serves only to measure; text, size and gap must match the
    // drawing call below, or the box will not fit.
    const float tw = kit::spacedText(nullptr, f, px, ImVec2(0, 0), 0, "PREVIEW", gap);
    const ImVec2 a(o.x + 10 * s, o.y + 10 * s);
    dl->AddRectFilled(a, ImVec2(a.x + tw + 12 * s, a.y + px + 8 * s), rgba(0x000000, 0.55f));
    kit::spacedText(dl, f, px, ImVec2(a.x + 6 * s, a.y + 4 * s), rgba(0xffffff, 0.8f), "PREVIEW", gap);
  }
  dl->PopClipRect();
  // Drawn after the clip is popped, because the frame lies one pixel outside the picture and would
  // be cut away.
  dl->AddRect(ImVec2(o.x - 1, o.y - 1), ImVec2(e.x + 1, e.y + 1), kit::colour(kit::tokens.line));
  ImGui::Dummy(ImVec2(W, H + 14 * s));
}

void drawBibleThemeSwatches(HtmlPage& page, float width) {
  const float s = kit::scale;
  const std::vector<BibleTheme>& themes = bibleThemeTable();
  const float sw = 38 * s, sh = 28 * s, gap = 7 * s;
  const float total = static_cast<float>(themes.size()) * sw + static_cast<float>(themes.size() - 1) * gap;
  const ImVec2 o = ImGui::GetCursorScreenPos();
  // Right-aligned in the row; when the swatches need more than the width, they start at the left
  // edge and run over.
  const float x0 = o.x + std::max(width - total, 0.0f), y0 = o.y + (32 * s - sh) / 2;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Read before the buttons are handled, so a click moves the ring on the next frame.
  const int chosen = bibleThemeOf(page);
  for (size_t i = 0; i < themes.size(); ++i) {
    const BibleTheme& t = themes[i];
    const ImVec2 a(x0 + static_cast<float>(i) * (sw + gap), y0), b(a.x + sw, a.y + sh);
    ImGui::SetCursorScreenPos(a);
    // The buttons share one label, so the index is what keeps their ImGui ids apart.
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::InvisibleButton("##theme", ImVec2(sw, sh))) page.form["bibleTheme"] = static_cast<int>(i);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr(t.name).c_str());
    ImGui::PopID();
    gradientAcross(dl, a, b, t, t.opacity);
    dl->AddRectFilled(ImVec2(b.x - 12 * s, b.y - 8 * s), ImVec2(b.x - 4 * s, b.y - 4 * s), rgba(t.accent, 1));
    dl->AddRect(a, b, rgba(0xffffff, 0.14f));
    if (static_cast<int>(i) == chosen) {
      dl->AddRect(ImVec2(a.x - 2 * s, a.y - 2 * s), ImVec2(b.x + 2 * s, b.y + 2 * s), kit::colour(kit::tokens.bg2), 0, 0,
                  2 * s);
      dl->AddRect(ImVec2(a.x - 4 * s, a.y - 4 * s), ImVec2(b.x + 4 * s, b.y + 4 * s), kit::colour(kit::tokens.warn), 0, 0,
                  2 * s);
    }
  }
  // The loop moved the cursor to each swatch; going back to the start lets one Dummy reserve the
  // whole row.
  ImGui::SetCursorScreenPos(o);
  ImGui::Dummy(ImVec2(std::max(width, total), 32 * s));
}

}  // namespace tavonel::ui
