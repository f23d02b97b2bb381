/*
 * Draws a phone-shaped preview page: a header strip with platform tiles and two chips, a footer
 * note, and between them a 9:16 screen. Each frame reads the stored choices once, advances the
 * sample overlay with them, then lays out the header and footer, since the phone gets the height
 * they leave. Clicks write to the "phonePreview" settings object, so the choices read from it
 * change on the next frame. The screen shows the "@portrait" picture with the sample overlay on
 * top, or, when there is no texture, a message with a button that requests the portrait settings.
 */
#include "app/phone/phone_page.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/input_controls/input_controls.h"
#include "app/pages/page_host.h"
#include "app/pages/tours.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

namespace tavonel::phone {

namespace {

using json = nlohmann::json;
namespace kit = ui::kit;

using kit::units::u;
using kit::units::font;

// The id is what the settings store and what the code compares, so renaming one makes earlier
// stored choices unknown; the label is the tile's text.
struct Platform {
  const char* id;
  const char* label;
  uint32_t dot;
};
// The order here is the order of the tiles. The first entry is also the fallback in dotOf, while
// readPhoneChoices falls back to the literal "tiktok", so the two agree as long as that entry
// stays first.
constexpr Platform kPlatforms[3] = {
    {"tiktok", "TikTok LIVE", 0xFE2C55}, {"shorts", "YouTube Shorts", 0xFF0000}, {"reels", "Facebook", 0x1877F2}};

uint32_t dotOf(const std::string& id) {
  for (const Platform& p : kPlatforms)
    if (id == p.id) return p.dot;
  return kPlatforms[0].dot;
}

// Paints one tile's picture inside a square of side m at o. With m = 100 the phone is 48 by 92 and
// starts 26 from the left and 4 from the top.
void drawMiniature(const std::pair<std::string, std::string>& option, ImVec2 o, float m, bool selected) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Draw-list calls do not apply the style's alpha by themselves, so it is multiplied into each
  // colour for the miniature to fade with the rest.
  const float a = ImGui::GetStyle().Alpha;
  const float bw = 0.48f * m, bh = 0.92f * m;
  const ImVec2 b0(o.x + (m - bw) / 2, o.y + (m - bh) / 2), b1(b0.x + bw, b0.y + bh);
  dl->AddRectFilled(b0, b1, kit::colour(0x1F2731, a), 0.06f * m);
  dl->AddRectFilled(ImVec2(b0.x + 0.06f * m, b0.y + 0.07f * m), ImVec2(b0.x + 0.26f * m, b0.y + 0.11f * m),
                    kit::colour(0xffffff, 0.7f * a));
  if (option.first == "shorts") {
    for (int i = 0; i < 3; ++i)
      dl->AddCircleFilled(ImVec2(b1.x - 0.07f * m, b0.y + (0.45f + 0.11f * i) * m), 0.025f * m,
                          kit::colour(0xffffff, 0.8f * a));
  } else {
    for (int i = 0; i < 3; ++i) {
      // The three bars start 0.30, 0.23 and 0.16 of m above the bottom edge and get shorter
      // downwards: 0.24, 0.19 and 0.14 of m.
      const float y = b1.y - (0.3f - 0.07f * i) * m;
      dl->AddRectFilled(ImVec2(b0.x + 0.06f * m, y), ImVec2(b0.x + (0.3f - 0.05f * i) * m, y + 0.03f * m),
                        kit::colour(0xffffff, 0.55f * a));
    }
  }
  dl->AddCircleFilled(ImVec2(b1.x - 0.08f * m, b1.y - 0.08f * m), 0.045f * m, kit::colour(dotOf(option.first), a));
  dl->AddRect(b0, b1, kit::colour(selected ? kit::tokens.primary : 0x6B7684, a), 0.06f * m, 0, u(1.2f));
}

// A chip of the header strip; true when clicked.
bool stripChip(const char* id, const char* text, ImVec2 at, float width, bool on, const char* tip) {
  ImGui::SetCursorScreenPos(at);
  // The invisible button takes the input and the look is painted over its rectangle. Callers read
  // the item rectangle right after this function for their tour target, so no other item may be
  // submitted after the button.
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(width, u(22)));
  const bool hovered = ImGui::IsItemHovered();
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, b, kit::colour(kit::tokens.bg2));
  if (on) dl->AddRect(a, b, kit::colour(kit::tokens.primary));
  const uint32_t tc = on ? kit::tokens.primary : hovered ? kit::tokens.text : kit::tokens.textDim;
  kit::textCentred(font(kit::fonts().interMedium12), a, b, tc, text);
  if (hovered) ImGui::SetTooltip("%s", ui::tr(tip).c_str());
  return clicked;
}

// Words added to a line while it stays within the width; a longer word stands alone.
std::vector<std::string> breakAtSpaces(ImFont* f, float size, const std::string& text, float width) {
  std::vector<std::string> lines, words;
  size_t start = 0;
  // The <= lets start equal the size after a trailing space; substr then gives an empty word,
  // which is dropped like those between double spaces. Empty text yields no lines.
  while (start <= text.size()) {
    const size_t sp = text.find(' ', start);
    const std::string w = text.substr(start, sp == std::string::npos ? std::string::npos : sp - start);
    if (!w.empty()) words.push_back(w);
    if (sp == std::string::npos) break;
    start = sp + 1;
  }
  std::string line;
  for (const std::string& w : words) {
    const std::string tried = line.empty() ? w : line + " " + w;
    // An empty line takes any word, even one wider than the width, so no empty line is ever
    // pushed.
    if (line.empty() || f->CalcTextSizeA(size, FLT_MAX, 0, tried.c_str()).x <= width) line = tried;
    else {
      lines.push_back(line);
      line = w;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Everything is measured in uu, a hundredth of the screen's width, so text and button grow with
// the phone and not with the interface scale.
void drawOffState(ImVec2 a, ImVec2 b, ui::PageContext& ctx) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const kit::Fonts& fs = kit::fonts();
  ImFont* semi = font(fs.interSemiBold13);
  ImFont* regular = font(fs.interRegular13);
  const float W = b.x - a.x, H = b.y - a.y, uu = W / 100.f;
  dl->AddRectFilled(a, b, kit::colour(0x0D1116));
  const std::string title = ui::tr("Portrait output is off");
  const std::vector<std::string> lines = breakAtSpaces(
      regular, 3.8f * uu,
      ui::tr("Turn on Portrait (9:16) in Portrait & captions to see what phone viewers will see."), W - 20 * uu);
  const std::string label = ui::tr("Open portrait settings");
  const float titleH = 4.6f * uu, lineGap = 3.8f * uu * 1.4f, buttonH = 7.6f * uu;
  // The whole block is measured first, so that it can be centred vertically for any number of
  // wrapped lines, which varies with the translation.
  const float blockH = titleH + 2.4f * uu + lineGap * static_cast<float>(lines.size()) + 4.4f * uu + buttonH;
  float y = a.y + (H - blockH) / 2;
  const float cx = a.x + W / 2;
  const float tw = semi->CalcTextSizeA(titleH, FLT_MAX, 0, title.c_str()).x;
  dl->AddText(semi, titleH, ImVec2(cx - tw / 2, y), kit::colour(0xffffff), title.c_str());
  y += titleH + 2.4f * uu;
  for (const std::string& line : lines) {
    const float lw = regular->CalcTextSizeA(3.8f * uu, FLT_MAX, 0, line.c_str()).x;
    dl->AddText(regular, 3.8f * uu, ImVec2(cx - lw / 2, y), kit::colour(0xCFD6DE), line.c_str());
    y += lineGap;
  }
  // The last line already moved y by 5.32 uu for 3.8 uu of text. Taking off that spare 1.52 leaves
  // the button 4.4 uu below the text itself.
  y += 4.4f * uu - (lineGap - 3.8f * uu);
  const float bw = semi->CalcTextSizeA(3.6f * uu, FLT_MAX, 0, label.c_str()).x + 10 * uu;
  ImGui::SetCursorScreenPos(ImVec2(cx - bw / 2, y));
  // ImGui asserts on an invisible button of zero size, hence the minimum of 1. It is submitted
  // before its fill is painted because the fill depends on the hover state.
  const bool clicked = ImGui::InvisibleButton("##openportrait", ImVec2(std::max(bw, 1.f), std::max(buttonH, 1.f)));
  const bool hovered = ImGui::IsItemHovered();
  ui::tourTarget("openportrait", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  dl->AddRectFilled(ImVec2(cx - bw / 2, y), ImVec2(cx + bw / 2, y + buttonH),
                    kit::colour(kit::tokens.primary, hovered ? 1.f : 0.92f));
  dl->AddText(semi, 3.6f * uu, ImVec2(cx - bw / 2 + 5 * uu, y + 2 * uu), kit::colour(0xffffff), label.c_str());
  if (clicked && ctx.request) ctx.request("settings:portrait");
}

}  // namespace

// Reads leniently: a missing key or a value of the wrong type leaves the default. An unknown
// platform such as "other" stays in platform while shown becomes "tiktok", so drawing code can
// rely on shown being a known id. Any theme string but exactly "light" counts as dark.
PhoneChoices readPhoneChoices(const json& o) {
  PhoneChoices c;
  if (!o.is_object()) return c;
  if (const auto p = o.find("platform"); p != o.end() && p->is_string()) c.platform = p->get<std::string>();
  c.shown = "tiktok";
  for (const Platform& p : kPlatforms)
    if (c.platform == p.id) c.shown = p.id;
  if (const auto v = o.find("overlay"); v != o.end() && v->is_boolean()) c.overlay = v->get<bool>();
  if (const auto t = o.find("theme"); t != o.end() && t->is_string()) c.light = t->get<std::string>() == "light";
  return c;
}

// Takes the largest 9:16 screen that leaves 46 scaled pixels free in both directions. At scale 1,
// a width of 320 and an area height of 560 give min(274 * 16 / 9, 514), about 487, so the screen
// is 274 wide. The floor of 100 wins even over a smaller area.
float phoneScreenHeight(float contentWidth, float areaHeight, float scale) {
  const float byWidth = (contentWidth - 46 * scale) * 16.f / 9.f, byHeight = areaHeight - 46 * scale;
  return std::max(100 * scale, std::min(byWidth, byHeight));
}

void drawPhonePreview(SampleOverlayState& overlay, json& unsaved, ui::PageContext& ctx) {
  ctx.title = "Phone preview \xe2\x80\x94 Tavonel";
  // Without a settings document the choices live in unsaved, so the controls still work.
  json& settings = ctx.settings ? *ctx.settings : unsaved;
  // Indexing an array or a string by key would throw, so anything but an object is replaced first.
  // The same goes for the entry below, which is null when it has just been created.
  if (!settings.is_object()) settings = json::object();
  json& pp = settings["phonePreview"];
  if (!pp.is_object()) pp = json::object();
  const PhoneChoices choices = readPhoneChoices(pp);
  const double now = ImGui::GetTime();
  // Runs on every frame, also while the off state hides the overlay.
  advanceSampleOverlay(overlay, choices.shown, choices.overlay, now);
  auto changed = [&ctx]() {
    if (ctx.settings && ctx.settingsChanged) ctx.settingsChanged("phonePreview");
  };

  const kit::Fonts& fs = kit::fonts();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 C = ImGui::GetCursorScreenPos();
  const float W = ctx.width, H = ctx.height;

  // Header strip.
  const float stripH = std::round(u(70) + 2.3f * kit::units::fontSize(font(fs.interRegular11)));
  dl->AddRectFilled(C, ImVec2(C.x + W, C.y + stripH), kit::colour(kit::tokens.panel));
  dl->AddLine(ImVec2(C.x, C.y + stripH - 0.5f), ImVec2(C.x + W, C.y + stripH - 0.5f), kit::colour(kit::tokens.line),
              std::max(1.f, u(1)));
  ImGui::SetCursorScreenPos(ImVec2(C.x + u(12), C.y + u(8)));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("##pftiles", ImVec2(u(3 * 66 + 18), std::max(stripH - u(8), u(20))), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  {
    input_controls::Options options;
    for (const Platform& p : kPlatforms) options.emplace_back(p.id, p.label);
    std::string picked = choices.shown;
    // The picker starts from shown, not from the stored platform. Clicking the tile already
    // selected writes nothing, so an unknown stored id remains until another tile is picked.
    if (input_controls::tilePicker("##pf", options, picked, drawMiniature) && picked != choices.shown) {
      pp["platform"] = picked;
      changed();
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  // After EndChild the last item is the child itself, so this rectangle covers the whole row of
  // tiles.
  ui::tourTarget("tiles", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  {
    // Both chips share this width, measured from "Overlay" alone, so switching between "Light" and
    // "Dark" does not move them.
    const float cw = std::max(kit::units::measureShown(font(fs.interMedium12), "Overlay").x + u(20), u(64));
    const float x = C.x + W - u(12) - cw;
    const float top = C.y + (stripH - u(22 + 6 + 22)) / 2;
    if (stripChip("##overlay", "Overlay", ImVec2(x, top), cw, choices.overlay, "Show or hide the sample app overlay")) {
      pp["overlay"] = !choices.overlay;
      changed();
    }
    ui::tourTarget("overlay", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (stripChip("##theme", choices.light ? "Light" : "Dark", ImVec2(x, top + u(28)), cw, false,
                  "Dark or light comment boxes")) {
      pp["theme"] = choices.light ? "dark" : "light";
      changed();
    }
    ui::tourTarget("theme", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  }

  // Footer strip.
  ImFont* small = font(fs.interRegular11);
  const std::string badge = ui::tr("Preview \xc2\xb7 sample comments");
  const float badgeW = kit::units::textWidth(small, badge) + u(18);
  const float noteX = C.x + u(12) + badgeW + u(10);
  // The minimum keeps the wrap width above zero; ImGui would otherwise not wrap the note at all.
  const float noteW = std::max(C.x + W - u(12) - noteX, u(40));
  const std::string note = ui::tr(
      "The comments, names and numbers are made up, to show where the app puts things. Tavonel does not read real "
      "comments.");
  // The wrapped height is needed before anything is painted, as it sets the footer's height and
  // through it the room left for the phone.
  const float noteH = small->CalcTextSizeA(small->FontSize, FLT_MAX, noteW, note.c_str()).y;
  const float footH = std::max(kit::units::fontSize(small) + u(6), noteH) + u(16);
  const float footTop = C.y + H - footH;
  dl->AddRectFilled(ImVec2(C.x, footTop), ImVec2(C.x + W, C.y + H), kit::colour(kit::tokens.panel));
  dl->AddLine(ImVec2(C.x, footTop + 0.5f), ImVec2(C.x + W, footTop + 0.5f), kit::colour(kit::tokens.line),
              std::max(1.f, u(1)));
  {
    const float bh = kit::units::fontSize(small) + u(6);
    const ImVec2 b0(C.x + u(12), footTop + (footH - bh) / 2);
    dl->AddRect(b0, ImVec2(b0.x + badgeW, b0.y + bh), kit::colour(kit::tokens.warn), 0, 0, std::max(1.f, u(1)));
    dl->AddText(small, small->FontSize, ImVec2(b0.x + u(9), b0.y + u(3)), kit::colour(kit::tokens.warn), badge.c_str());
    dl->AddText(small, small->FontSize, ImVec2(noteX, footTop + (footH - noteH) / 2), kit::colour(kit::tokens.textFaint),
                note.c_str(), nullptr, noteW);
  }

  // The phone.
  const float areaTop = C.y + stripH, areaH = std::max(footTop - areaTop, 0.f);
  dl->AddRectFilled(ImVec2(C.x, areaTop), ImVec2(C.x + W, footTop), kit::colour(kit::tokens.bg2));
  const float S = phoneScreenHeight(W, areaH, kit::scale), SW = S * 9.f / 16.f;
  const ImVec2 s0(C.x + (W - SW) / 2, areaTop + (areaH - S) / 2), s1(s0.x + SW, s0.y + S);
  const ImVec2 p0(s0.x - u(9), s0.y - u(9)), p1(s1.x + u(9), s1.y + u(9));
  dl->AddRectFilled(ImVec2(p0.x, p0.y + u(10)), ImVec2(p1.x, p1.y + u(18)), kit::colour(0x000000, 0.4f), u(18));
  dl->AddRectFilledMultiColor(p0, p1, kit::colour(0x1B2026), kit::colour(0x1B2026), kit::colour(0x0D1013),
                              kit::colour(0x0D1013));
  dl->AddRect(p0, p1, kit::colour(0x3A424C), 0, 0, std::max(1.f, u(1)));
  dl->AddRectFilled(s0, s1, kit::colour(0x000000));
  ui::tourTarget("screen", s0, s1);
  // Keeps the picture, overlay and off state inside the screen. This clips drawing only, not the
  // button's mouse input, and must be matched by the pop below.
  dl->PushClipRect(s0, s1, true);
  const ui::SourceView picture = ctx.sourceView ? ctx.sourceView("@portrait") : ui::SourceView{};
  if (picture.texture) {
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(picture.texture)), s0, s1,
                 ImVec2(picture.u0, picture.v0), ImVec2(picture.u1, picture.v1));
    if (choices.overlay) drawSampleOverlay(overlay, s0, s1, choices.shown, choices.light, now);
  } else {
    drawOffState(s0, s1, ctx);
  }
  // The dark pill near the top is sized from the screen: at 274 wide it is about 71 by 9. It is
  // drawn last so that it covers the picture and the overlay.
  const float nw = SW * 0.26f, nh = SW * 0.034f, ny = s0.y + S * 0.016f;
  dl->AddRectFilled(ImVec2(s0.x + (SW - nw) / 2, ny), ImVec2(s0.x + (SW + nw) / 2, ny + nh), kit::colour(0x000000),
                    nh / 2);
  dl->PopClipRect();

  // The controls left the cursor in various places. An empty item at the bottom makes the content
  // end at the page's full height.
  ImGui::SetCursorScreenPos(ImVec2(C.x, C.y + H));
  ImGui::Dummy(ImVec2(0, 0));
}

}  // namespace tavonel::phone
