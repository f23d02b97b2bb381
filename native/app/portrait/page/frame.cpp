/*
 * Draws the frame of the portrait page and hands the rest of the window to the selected tab. One
 * pass settles the settings and the tab index, then draws the header, the footer, the preview
 * column and the tab body, in that order. A click in the header changes the index at once, so the
 * footer hint and the body already follow it in the same frame. The footer is measured before the
 * body, which gets the height left over. The lamps and the preview text read the settings through
 * one strict lookup that treats anything malformed as off.
 */
#include <algorithm>
#include <cmath>

#include "app/services/scopes/scopes.h"
#include "app/pages/page_host.h"
#include "app/pages/tours.h"
#include "app/portrait/page/page.h"
#include "app/session/app_state.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

namespace {

// Ties a tab's label to its stored index, since the order on screen differs from the stored one.
struct TabRow {
  const char* label;
  int stored;
};
// Shown order; the stored index is the page host's order of tab names.
constexpr TabRow kTabs[4] = {{"Portrait (9:16)", 1}, {"Live captions", 0}, {"Punch-in", 2}, {"9:16 templates", 3}};
// Indexed by TabRow::stored, not by position in kTabs: the first tab drawn has stored index 1 and
// reports itself as "tab:portrait".
constexpr const char* kTabNames[4] = {"captions", "portrait", "punch", "gfx"};

// True only for a real boolean true at settings[member][key]. The type is checked before get,
// which throws on a mismatch, so a missing member or the number 1 reads as false.
bool boolIn(const json& settings, const char* member, const char* key) {
  if (!settings.is_object()) return false;
  const auto m = settings.find(member);
  if (m == settings.end() || !m->is_object()) return false;
  const auto k = m->find(key);
  return k != m->end() && k->is_boolean() && k->get<bool>();
}

// Measured as the kit draws it: at the font's own size.
using ::tavonel::ui::kit::units::textWidth;

// Draws the phone frame, its status text, the preview button and the output's own line from top to
// bottom, each placed from the bottom of the one before.
void drawPreviewColumn(const PortraitPageLive& live, PageContext& ctx, const json& settings, const json& caption,
                       ImVec2 origin, float columnW) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float fw = u(212), fh = u(212) * 16 / 9;
  const ImVec2 f0(std::floor(origin.x + (columnW - fw) / 2), origin.y + u(16));
  const ImVec2 f1(f0.x + fw, f0.y + fh);
  dl->AddRectFilled(ImVec2(f0.x, f0.y + u(4)), ImVec2(f1.x, f1.y + u(10)), kit::colour(0x000000, 0.25f));
  dl->AddRectFilled(f0, f1, kit::colour(0x050607));
  dl->AddRect(f0, f1, kit::colour(kit::tokens.line));
  const ImVec2 p0(f0.x + u(7), f0.y + u(7)), p1(f1.x - u(7), f1.y - u(7));
  tourTarget("picture", p0, p1);
  // Keeps the picture or sample inside the screen area; the pop below must match it, or later
  // drawing would be clipped too.
  dl->PushClipRect(p0, p1, true);
  if (live.picture) dl->AddImage(live.picture, p0, p1, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
  else drawCaptionSample(p0, p1, caption);
  dl->PopClipRect();
  if (live.picture) scopes::drawMonitorOverlays(ctx.app, "portrait", p0, ImVec2(p1.x - p0.x, p1.y - p0.y), true);

  // The picture is tested first, so the "Starting" text appears when the output is enabled but no
  // picture has come yet.
  const char* status = live.picture ? "The portrait output, live."
                       : boolIn(settings, "portrait", "enabled") ? "Starting the portrait picture\xE2\x80\xA6"
                                                                 : "Portrait output is off, so this is a sample picture.";
  ImFont* f11 = kit::units::font(kit::fonts().interRegular11);
  const float lineH = std::round(kit::fontPx(f11) * 1.4f);
  const float statusTop = f1.y + u(10);
  const std::vector<std::string> lines = kit::wordLines(f11, tr(status), u(222));
  for (size_t i = 0; i < lines.size(); ++i) {
    const float w = textWidth(f11, lines[i]);
    kit::textAt(f11, ImVec2(origin.x + (columnW - w) / 2, statusTop + lineH * static_cast<float>(i)),
                kit::tokens.textFaint, lines[i]);
  }
  const std::string phone = tr("Phone preview");
  const float bw = textWidth(kit::units::font(kit::fonts().interMedium13), phone) + u(24);
  // Room for at least two text lines is kept whatever the line count, so the button does not jump
  // when the status changes from one line to two.
  ImGui::SetCursorScreenPos(ImVec2(std::floor(origin.x + (columnW - bw) / 2), statusTop + std::max(2 * lineH, u(30)) + u(10)));
  if (kit::button("Phone preview##pp", kit::Secondary, kit::Small, false, bw) && ctx.request) ctx.request("phone");
  tourTarget("phone", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());

  // The portrait output's own line: where the picture goes and whether it is on air or recording.
  if (live.windowStatus.empty()) return;
  // The last item is still the button here, so this line starts 12 units below it.
  const float top = ImGui::GetItemRectMax().y + u(12);
  const std::vector<std::string> outLines = kit::wordLines(f11, live.windowStatus, u(222));
  for (size_t i = 0; i < outLines.size(); ++i) {
    const float w = textWidth(f11, outLines[i]);
    kit::textAt(f11, ImVec2(origin.x + (columnW - w) / 2, top + lineH * static_cast<float>(i)), kit::tokens.textDim,
                outLines[i]);
  }
  tourTarget("windowstatus", ImVec2(origin.x, top), ImVec2(origin.x + columnW, top + lineH * static_cast<float>(outLines.size())));
}

}  // namespace

// Reads the lamps by stored index, so a caller must look them up with TabRow::stored.
std::array<bool, 4> tabLamps(const json& settings) {
  std::array<bool, 4> lamps{};
  lamps[0] = boolIn(settings, "captions", "enabled");
  lamps[1] = boolIn(settings, "portrait", "enabled");
  lamps[2] = boolIn(settings, "punch", "enabled");
  if (settings.is_object()) {
    const auto g = settings.find("portraitGfx");
    // The cards sit one level deeper, so the portraitGfx object itself is passed as the root. One
    // card that is on lights the lamp.
    if (g != settings.end() && g->is_object())
      for (const char* card : {"follow", "goal", "countdown"}) lamps[3] = lamps[3] || boolIn(*g, card, "on");
  }
  return lamps;
}

std::string footerHint(int stored) {
  // An index out of range takes the nearest tab's hint: 7 gives the templates text and -1 the
  // captions text.
  switch (std::clamp(stored, 0, 3)) {
    case 1: return "Size and bitrate are locked while streaming or recording in portrait.";
    case 2: return "Off by default. \"Try it\" shows a punch-in now, with the switch on or off.";
    case 3: return "The cards keep clear of the app's header and comments. Live captions show on top of them.";
    default:
      return "Speech is turned into text on this PC, offline. Nothing is sent to the internet. Words appear about half a "
             "second (built-in engine) to a second and a half (Whisper) after they are spoken. Change the engine in "
             "Settings \xE2\x86\x92 Speech recognition.";
  }
}

void drawPortrait(const PortraitPageLive& live, PageContext& ctx) {
  // Spacing is zero because the layout places things by explicit offsets. The matching pop is at
  // the end, so an early return in between would leave the style stack unbalanced.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ctx.title = "Portrait & captions \xE2\x80\x94 Tavonel";
  // Stands in when there is no settings object, so the tabs still have something to write to;
  // those writes vanish with the frame.
  json frameEmpty = json::object();
  // A reference, not a copy: what a tab writes lands in the document itself.
  json& settings = ctx.settings && ctx.settings->is_object() ? *ctx.settings : frameEmpty;
  // Asking contains first matters, because operator[] on a non-const object would insert a null
  // "captions" member just by drawing the page.
  json caption = readCaptionSettings(settings.contains("captions") ? settings["captions"] : json::object());

  // Without a stored index from the host the page falls back to tab 0, and a click lasts for this
  // frame.
  int tabStore = 0;
  int* tab = ctx.tab ? ctx.tab : &tabStore;
  *tab = std::clamp(*tab, 0, 3);

  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float W = ctx.width, H = ctx.height;
  // Header strip with the tabs.
  const float headerH = u(40);
  dl->AddRectFilled(o, ImVec2(o.x + W, o.y + headerH), kit::colour(kit::tokens.panel));
  dl->AddLine(ImVec2(o.x, o.y + headerH - 1), ImVec2(o.x + W, o.y + headerH - 1), kit::colour(kit::tokens.line));
  const std::array<bool, 4> lamps = tabLamps(settings);
  ImFont* f13 = kit::units::font(kit::fonts().interSemiBold13);
  float tx = o.x + u(14);
  for (const TabRow& t : kTabs) {
    const std::string label = tr(t.label);
    // The label starts 31 units in, after the lamp, and the remaining 16 units are the right
    // margin.
    const float tw = textWidth(f13, label) + u(47);
    ImGui::SetCursorScreenPos(ImVec2(tx, o.y));
    // The four buttons share the id "##tab", so the stored index on the id stack is what tells
    // them apart.
    ImGui::PushID(t.stored);
    if (ImGui::InvisibleButton("##tab", ImVec2(tw, headerH))) *tab = t.stored;
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    tourTarget(std::string("tab:") + kTabNames[t.stored], ImVec2(tx, o.y), ImVec2(tx + tw, o.y + headerH));
    const float mid = o.y + headerH / 2;
    dl->AddCircleFilled(ImVec2(tx + u(19.5f), mid), u(3.5f),
                        kit::colour(lamps[static_cast<size_t>(t.stored)] ? kit::tokens.primary : kit::tokens.line2));
    const bool selected = *tab == t.stored;
    kit::textAt(f13, ImVec2(tx + u(31), mid - f13->FontSize / 2),
                selected ? kit::tokens.primary : hovered ? kit::tokens.text : kit::tokens.textDim, label);
    if (selected)
      dl->AddRectFilled(ImVec2(tx, o.y + headerH - u(2)), ImVec2(tx + tw, o.y + headerH), kit::colour(kit::tokens.primary));
    tx += tw + u(2);
  }

  // Footer with the hint and Done.
  ImFont* f12 = kit::units::font(kit::fonts().interRegular12);
  const std::string done = tr("Done");
  const float doneW = textWidth(kit::units::font(kit::fonts().interMedium13), done) + u(24);
  const std::string hint = tr(footerHint(*tab));
  // The 48 units are two side margins of 18 and a gap of 12 before the button. The floor of 40
  // keeps the wrap width positive in a very narrow window.
  const float hintW = std::max(W - u(48) - doneW, u(40));
  const float hintH = f12->CalcTextSizeA(f12->FontSize, FLT_MAX, hintW, hint.c_str()).y;
  // The footer grows with the wrapped hint: at scale 1 a 17 pixel hint gives 52, a 51 pixel hint
  // gives 71.
  const float footerH = std::max(hintH, u(32)) + u(20);
  const float footerTop = o.y + H - footerH;
  dl->AddRectFilled(ImVec2(o.x, footerTop), ImVec2(o.x + W, o.y + H), kit::colour(kit::tokens.panel));
  dl->AddLine(ImVec2(o.x, footerTop), ImVec2(o.x + W, footerTop), kit::colour(kit::tokens.line));
  ImGui::SetCursorScreenPos(ImVec2(o.x + u(18), footerTop + u(10)));
  kit::wrappedText(f12, kit::tokens.textFaint, hint.c_str(), hintW);
  const float doneH = kit::controlHeight(kit::DefaultSize);
  ImGui::SetCursorScreenPos(ImVec2(o.x + W - u(18) - doneW, footerTop + (footerH - doneH) / 2));
  // Only raises the flag; the rest of the page is still drawn in this frame.
  if (kit::button("Done##portraitdone", kit::Primary, kit::DefaultSize, false, doneW)) ctx.close = true;
  tourTarget("done", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());

  // Preview column and the selected tab's body.
  const float contentTop = o.y + headerH, columnW = u(250);
  dl->AddLine(ImVec2(o.x + columnW, contentTop), ImVec2(o.x + columnW, footerTop), kit::colour(kit::tokens.line));
  // Drawn before the tab body, so a caption setting changed there shows in the sample from the
  // next frame on.
  drawPreviewColumn(live, ctx, settings, caption, ImVec2(o.x, contentTop), columnW);

  // The extra pixel steps over the divider line. At scale 1 a width of 600 leaves 349 for the
  // body.
  const float bx = o.x + columnW + 1, bw = std::max(W - columnW - 1, u(40)), bh = std::max(footerTop - contentTop, u(40));
  ImGui::SetCursorScreenPos(ImVec2(bx, contentTop));
  // The index was clamped and the header stores 0 to 3, so the default case is the templates tab.
  switch (*tab) {
    case 0: captionsTab(ctx, settings, caption, bx, contentTop, bw, bh); break;
    case 1: portraitTab(live, ctx, settings, bx, contentTop, bw, bh); break;
    case 2: punchTab(live, ctx, settings, bx, contentTop, bw, bh); break;
    default: templatesTab(ctx, settings, bx, contentTop, bw, bh); break;
  }

  // Moving the cursor alone does not enlarge an ImGui window's content, so an empty item is placed
  // at the bottom edge to claim the full height.
  ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + H));
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopStyleVar();
}

}  // namespace tavonel::ui
