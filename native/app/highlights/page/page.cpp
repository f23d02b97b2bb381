/*
 * Draws the highlights page once per frame: a header band, a scrolling list of session cards with
 * their mark rows, and a footer. drawHighlights refreshes the page's copy of the file first and
 * draws from it; the wheels and the shape choice change that copy while the list is being drawn.
 * Removals are only noted in the Frame and carried out after the list, followed by the write to
 * disk. Thumbnails, clip saves and cancels leave as text requests through the context, and their
 * results are picked up from the app state in later frames. Textures and the armed remove button
 * live in the page, since they must outlast a frame.
 */
#include "app/highlights/page/page.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/highlights/highlights.h"
#include "app/pages/jog_wheel.h"
#include "app/pages/page_host.h"
#include "app/pages/page_text.h"
#include "app/pages/tours.h"
#include "app/session/app_state.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"
#include "app/window/image.h"

namespace tavonel::highlights {

namespace {

using json = nlohmann::json;
namespace kit = ui::kit;

constexpr uint32_t kStrongBorder = 0x3a475a;
constexpr uint32_t kOnAccent = 0x0a0d11;

using kit::units::u;
using kit::units::font;
float textW(ImFont* f, const std::string& text) { return kit::units::measureShown(font(f), text).x; }
float px(ImFont* f) { return kit::units::fontSize(font(f)); }
float lh(ImFont* f, float factor) { return ui::lineHeight(font(f), factor); }
// The draw list ignores the style's alpha, so it is multiplied in here; this is what dims shapes
// inside BeginDisabled.
ImU32 col(uint32_t rgb, float a = 1.0f) { return kit::colour(rgb, a * ImGui::GetStyle().Alpha); }

// Centres the text by its font size in a band of the given height, so fonts of different sizes
// share a line.
void textIn(ImFont* f, float x, float top, float height, uint32_t rgb, const std::string& text) {
  kit::textAt(font(f), ImVec2(x, top + (height - px(f)) / 2), rgb, text);
}

void tooltip(const char* text) {
  // Works on the item submitted last, so it must directly follow its widget. The flag lets a
  // disabled Save button still explain why it is disabled.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", ui::tr(text).c_str());
}

// The translated text cut into lines at word boundaries, spaces at a line's start skipped.
std::vector<std::string> wrapLines(ImFont* f, const std::string& text, float width) {
  f = font(f);
  const std::string shown = ui::tr(text);
  std::vector<std::string> lines;
  const char* s = shown.c_str();
  const char* end = s + shown.size();
  while (s < end) {
    while (s < end && *s == ' ') ++s;
    if (s >= end) break;
    const char* cut = f->CalcWordWrapPositionA(1.0f, s, end, std::max(width, 1.0f));
    // When not even one character fits, the cut can stay at the start; stepping one byte on keeps
    // the loop from running forever.
    if (cut == s) cut = s + 1;
    std::string line(s, cut);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.pop_back();
    lines.push_back(line);
    s = cut;
    // The line break that ended this line is consumed here, or it would begin the next one.
    if (s < end && *s == '\n') ++s;
  }
  return lines;
}

// Widgets that take the available width are given a right edge.
struct RightEdge {
  // Moves the right edge of the window that is current at construction, and the destructor puts
  // both rectangles back. Keep it in a narrow scope around the widget, because whatever is
  // submitted while it lives sees the shortened width.
  ImGuiWindow* w;
  float content, work;
  explicit RightEdge(float right) : w(ImGui::GetCurrentWindow()) {
    content = w->ContentRegionRect.Max.x;
    work = w->WorkRect.Max.x;
    w->ContentRegionRect.Max.x = right;
    w->WorkRect.Max.x = right;
  }
  ~RightEdge() {
    w->ContentRegionRect.Max.x = content;
    w->WorkRect.Max.x = work;
  }
};

// Draws at the cursor, which the caller places first. The button stays the last item, so callers
// can read its rectangle and attach a tooltip right after the call.
bool highlightButton(const char* id, const std::string& label, bool primary, float heightUnits, bool danger) {
  ImFont* f = kit::fonts().interMedium12;
  // The width follows the label, with 12 units of padding on each side for a primary button and 10
  // for the others. Callers that align to the right repeat the sum with 20.
  const ImVec2 size(textW(f, label) + u(primary ? 24 : 20), u(heightUnits));
  const bool pressed = ImGui::InvisibleButton(id, size);
  // A disabled button keeps its resting colours under the mouse.
  const bool hovered = ImGui::IsItemHovered() && !(GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled);
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  uint32_t text = kit::tokens.text;
  if (primary) {
    dl->AddRectFilled(a, b, col(hovered ? 0x1fb898 : kit::tokens.primary));
    text = 0xffffff;
  } else {
    dl->AddRectFilled(a, b, col(hovered ? kit::tokens.raise : kit::tokens.panel2));
    if (hovered) dl->AddRect(a, b, col(danger ? kit::tokens.pgm : kStrongBorder));
    if (hovered && danger) text = kit::tokens.pgm;
  }
  kit::textCentred(font(f), a, b, text, label);
  return pressed;
}

// Leftwards from `right`; its width.
float drawHighlightBadge(float right, float top, const std::string& text, int kind) {
  ImFont* f = kit::fonts().interSemiBold11;
  const float w = textW(f, text) + u(12), h = px(f) + u(4);
  const ImVec2 a(right - w, top), b(right, top + h);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  uint32_t fg = kit::tokens.textDim;
  // Kind 1 is the good state, 2 the problem state, and any other value a neutral note.
  if (kind == 1) {
    dl->AddRectFilled(a, b, col(kit::tokens.live, 0.15f));
    fg = kit::tokens.live;
  } else if (kind == 2) {
    dl->AddRectFilled(a, b, col(kit::tokens.pgm, 0.15f));
    fg = kit::tokens.pgm;
  } else {
    dl->AddRectFilled(a, b, col(kit::tokens.panel2));
  }
  kit::textAt(font(f), ImVec2(a.x + u(6), a.y + u(2)), fg, text);
  return w;
}

// True also guarantees that the value is a string, which the "Saved" tooltip relies on when it
// reads the clip's path.
bool fileExists(const json& v) {
  if (!v.is_string()) return false;
  const std::string p = v.get<std::string>();
  return !p.empty() && pathExists(p);
}

// The two-click confirmation of one remove button; true when the removal is due.
bool confirmButton(HighlightsPage& page, const char* id, const std::string& key, const char* label, float height,
                   bool danger, double now) {
  // One key and one deadline serve the whole page, so arming a second button disarms the first. A
  // click at 10.0 arms until 13.0: a second click at 12.9 confirms, while one at 13.0 only arms
  // again.
  const bool armed = page.armedKey == key && now < page.armedUntil;
  if (!highlightButton(id, armed ? "Click again" : label, false, height, danger)) return false;
  if (armed) {
    page.armedKey.clear();
    return true;
  }
  page.armedKey = key;
  page.armedUntil = now + 3.0;
  return false;
}

// The removal confirmed in this frame, carried out after the list is drawn. Removing at once would
// erase json that the drawing code still holds references to. An empty mark stands for the whole
// session.
struct Pending {
  std::string session, mark;
  bool any = false;
};

// Lives for one call of drawHighlights and is passed down by reference. Anything that must last
// longer belongs in the page.
struct Frame {
  HighlightsPage& page;
  ui::PageContext& ctx;
  double now;
  std::string defaultShape;
  Pending pending;
};

// Without a request handler the request is dropped silently.
void ask(Frame& f, const std::string& request) {
  if (f.ctx.request) f.ctx.request(request);
}

// The two shapes have separate pictures, so switching back and forth asks for each of them once.
// Mark "m1" uses "m1" for portrait and "m1|landscape" for landscape.
std::string thumbKey(const std::string& markId, bool portrait) { return portrait ? markId : markId + "|landscape"; }

// Turns image bytes that have arrived for this key into a texture. The bytes are erased whether or
// not that works, so a bad image is not decoded again on each frame, and the entry keeps the
// picture it had.
void takeThumbnail(Frame& f, const std::string& key, HighlightThumb& entry) {
  auto& arrived = f.ctx.app.highlightThumbnails;
  const auto it = arrived.find(key);
  if (it == arrived.end()) return;
  if (!it->second.empty() && f.ctx.makeTexture) {
    const std::vector<uint8_t> bytes(it->second.begin(), it->second.end());
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (decodeImage(bytes, rgba, w, h, 256) && w > 0 && h > 0) {
      if (const uint64_t t = f.ctx.makeTexture(rgba.data(), w, h)) {
        // The old texture is released only once its replacement exists; otherwise a failed
        // creation would leave the entry with a dead handle.
        if (entry.texture && f.ctx.releaseTexture) f.ctx.releaseTexture(entry.texture);
        entry.texture = t;
        entry.width = w;
        entry.height = h;
      }
    }
  }
  arrived.erase(it);
}

void drawPicture(const HighlightThumb& t, ImVec2 a, ImVec2 b) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, b, col(0x000000));
  if (!t.texture || t.width <= 0 || t.height <= 0) return;
  const float bw = b.x - a.x, bh = b.y - a.y;
  // The larger factor makes the picture cover the slot, and the clip rectangle cuts what sticks
  // out. A 256x144 picture in a 72x128 slot gets max(0.28, 0.89) = 0.89, is drawn about 228x128
  // and loses about 78 on each side.
  const float k = std::max(bw / static_cast<float>(t.width), bh / static_cast<float>(t.height));
  const float dw = t.width * k, dh = t.height * k;
  const ImVec2 p0(a.x + (bw - dw) / 2, a.y + (bh - dh) / 2);
  dl->PushClipRect(a, b, true);
  dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(t.texture)), p0, ImVec2(p0.x + dw, p0.y + dh),
               ImVec2(0, 0), ImVec2(1, 1), col(0xffffff));
  dl->PopClipRect();
}

// The mark's Before and After wheels from y: how much of the video on each side goes into the clip;
// gives the y below them.
float drawMarkWheels(Frame& f, const json& mark, const std::string& sessionId, const std::string& markId, float X,
                     float Xr, float y, bool buffer) {
  struct Wheel {
    const char* member;
    const char* label;
    float fallback, maximum;
    const char* tip;
  };
  // Marks from the live buffer get shorter limits than marks in a recording: 120 and 30 seconds
  // instead of 180 and 120.
  const Wheel wheels[2] = {
      {"before", "Before", 30, buffer ? 120.f : 180.f, "How much of the video before the mark goes into the clip"},
      {"after", "After", 10, buffer ? 30.f : 120.f, "How much of the video after the mark goes into the clip"}};
  for (int i = 0; i < 2; ++i) {
    const Wheel& w = wheels[i];
    double v = jsonNum(mark, w.member, w.fallback);
    // Has to come before the clamp, which lets NaN through, and NaN has no meaningful rounding for
    // the text below.
    if (!std::isfinite(v)) v = w.fallback;
    float value = std::clamp(static_cast<float>(v), 0.f, w.maximum);
    // Taken after the clamp, so merely showing an out-of-range length is not an edit. A stored 200
    // with a limit of 180 shows 180 and stays 200 in the file until the wheel is moved.
    const float shownBefore = value;
    const std::string text = std::to_string(static_cast<long long>(std::lround(value))) + " s";
    ImGui::PushID(i);
    ImGui::SetCursorScreenPos(ImVec2(X, y));
    {
      // The wheel takes the available width, so its edge is set to the row's right end or 460
      // units from X, whichever is nearer. The braces end the override before the tooltip and the
      // next wheel.
      RightEdge edge(X + std::min(Xr - X, u(460)));
      kit::jogWheel("##jog", w.label, value, 0, w.maximum, 1, w.fallback, text, 70, 62, 22);
    }
    tooltip(w.tip);
    ui::tourTarget(std::string(w.member) + ":" + markId, ImVec2(X, y), ImVec2(X + std::min(Xr - X, u(460)), y + u(26)));
    ImGui::PopID();
    // Stored as whole seconds. The call changes a member inside the mark and leaves the marks
    // array as it is, so the references held by the row stay valid.
    if (value != shownBefore) setMarkMember(f.page.doc, sessionId, markId, w.member, std::llround(value));
    y += u(26 + 4);
  }
  return y;
}

// One mark row from `top`; the row's bottom.
float drawMarkRow(Frame& f, json& session, json& mark, size_t index, float left, float right, float top,
                  bool canSave, bool buffer) {
  const std::string sessionId = jsonStr(session, "id");
  const std::string markId = jsonStr(mark, "id");
  ImGui::PushID(markId.c_str());
  // The index is pushed as well, so marks with the same or an empty id still get separate widget
  // ids.
  ImGui::PushID(static_cast<int>(index));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const kit::Fonts& fs = kit::fonts();
  if (index > 0) dl->AddLine(ImVec2(left, top + 0.5f), ImVec2(right, top + 0.5f), col(kit::tokens.line));

  const std::string shapeMember = jsonStr(mark, "shape");
  // A mark without a shape of its own follows the page's default and changes with it.
  const std::string shape = shapeMember.empty() ? f.defaultShape : shapeMember;
  const bool portrait = shape == "portrait";

  // Thumbnail.
  const std::string key = thumbKey(markId, portrait);
  // Creates an empty entry the first time a mark is drawn in this shape.
  HighlightThumb& thumb = f.page.thumbs[key];
  // Asks for a picture only when there is something to take it from: a recording that exists, or
  // for a buffer mark a "file" member, and not while the mark is still capturing. Until then the
  // test is repeated each frame.
  if (!thumb.requested && canSave && !jsonBool(mark, "capturing", false) &&
      (!buffer || (mark.contains("file") && mark["file"].is_string()))) {
    // Set before the answer is known, so the request goes out once per key and not once per frame.
    thumb.requested = true;
    ask(f, "thumb:" + sessionId + ":" + markId + (portrait ? "" : ":landscape"));
  }
  takeThumbnail(f, key, thumb);
  const ImVec2 slot(left + u(14), top + u(12));
  // Both shapes sit in the same 128-unit square. The landscape picture is 72 high and starts 28
  // lower, which centres it: 28 + 72 + 28 = 128. The text column can then start at the same place
  // for either shape.
  const ImVec2 pa = portrait ? slot : ImVec2(slot.x, slot.y + u(28));
  const ImVec2 pb = portrait ? ImVec2(pa.x + u(72), pa.y + u(128)) : ImVec2(pa.x + u(128), pa.y + u(72));
  drawPicture(thumb, pa, pb);
  {
    ImFont* nf = fs.interSemiBold11;
    const std::string n = std::to_string(index + 1);
    // At least as wide as it is high, so single digits get a square and longer numbers stretch it.
    const float w = std::max(kit::units::textWidth(font(nf), n) + u(8), u(16));
    const ImVec2 a(pa.x + u(4), pa.y + u(4)), b(a.x + w, a.y + u(16));
    dl->AddRectFilled(a, b, col(kit::tokens.primary));
    kit::textCentred(font(nf), a, b, kOnAccent, n);
  }

  // First line.
  const float X = left + u(14 + 128 + 14), Xr = right - u(14);
  const float L1 = lh(fs.interSemiBold13, 1.4f);
  float y = top + u(12);
  const std::string time = markTimeText(jsonNum(mark, "atMs", 0));
  textIn(fs.interSemiBold13, X, y, L1, kit::tokens.text, time);
  const std::string input = jsonStr(mark, "input");
  if (!input.empty())
    textIn(fs.interRegular12, X + kit::units::textWidth(font(fs.interSemiBold13), time) + u(10), y + u(1), L1,
           kit::tokens.textDim, input);
  double before = jsonNum(mark, "before", 30), after = jsonNum(mark, "after", 10);
  // A hand-edited length far out of range reads as its nearest sound value.
  before = std::isfinite(before) ? std::clamp(before, -1e6, 1e6) : 30;
  after = std::isfinite(after) ? std::clamp(after, -1e6, 1e6) : 10;
  // Adds the stored lengths, not the ones limited by the wheels: 200 before and 10 after reads
  // "210 s clip". This line is drawn before the wheels, so a turn of a wheel shows here one frame
  // later.
  const std::string length = std::to_string(static_cast<long long>(std::llround(before + after))) + " s clip";
  textIn(fs.interRegular11, Xr - textW(fs.interRegular11, length), y + u(1), L1, kit::tokens.textFaint, length);
  y += L1 + u(7);

  const std::string caption = jsonStr(mark, "caption");
  if (!caption.empty()) {
    ImFont* cf = fs.interRegular12;
    const float lineH = lh(cf, 1.4f);
    std::vector<std::string> lines = wrapLines(cf, "\xe2\x80\x9c" + caption + "\xe2\x80\x9d", Xr - X);
    // At most two lines are kept, so a long caption cannot stretch the row.
    if (lines.size() > 2) lines.resize(2);
    for (size_t i = 0; i < lines.size(); ++i)
      textIn(cf, X, y + lineH * static_cast<float>(i), lineH, kit::tokens.textDim, lines[i]);
    y += lineH * static_cast<float>(lines.size()) + u(7);
  }

  y = drawMarkWheels(f, mark, sessionId, markId, X, Xr, y, buffer);
  y += u(3);

  // Shape, save area and Remove on one row.
  const float rowTop = y;
  textIn(fs.interRegular12, X, rowTop, u(28), kit::tokens.textDim, "Shape");
  ImGui::SetCursorScreenPos(ImVec2(X + textW(fs.interRegular12, "Shape") + u(6), rowTop - u(2)));
  {
    const std::vector<std::string> choices = {"Landscape 16:9", "Portrait 9:16"};
    // The numbers are positions in `choices`; keep the two in step.
    int chosen = portrait ? 1 : 0;
    if (kit::combo("##shape", choices, &chosen, u(124))) {
      const std::string picked = chosen == 1 ? "portrait" : "landscape";
      // Compared with the stored member and not with the shape shown. Picking the shape that is
      // already shown by default therefore writes it into the mark, which then stops following the
      // default.
      if (picked != shapeMember) setMarkMember(f.page.doc, sessionId, markId, "shape", picked);
    }
    tooltip("Landscape: like Program (16:9). Portrait: 9:16 for TikTok, Shorts and Reels.");
  }
  const float saveX = X + textW(fs.interRegular12, "Shape") + u(6 + 124 + 8);
  // An entry for the mark means that a save is running. Its presence alone swaps the Save button
  // for the percentage and Cancel.
  const auto progress = f.ctx.app.highlightSaveProgress.find(markId);
  if (progress == f.ctx.app.highlightSaveProgress.end()) {
    // Looks at the disk and not only at the member, so the button says "Save clip" again once the
    // clip file has been deleted.
    const bool saved = fileExists(mark.contains("clip") ? mark["clip"] : json());
    ImGui::SetCursorScreenPos(ImVec2(saveX, rowTop));
    ImGui::BeginDisabled(!canSave);
    const bool clicked = highlightButton("##save", saved ? "Save again" : "Save clip", true, 28, false);
    ImGui::EndDisabled();
    ui::tourTarget("save:" + markId, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (!canSave) {
      tooltip("The recording file is missing");
    } else if (saved) {
      // Built by hand, because the path must not go through the translation as tooltip() would
      // send it.
      if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", (ui::tr("Saved: ") + mark["clip"].get<std::string>() + "\n" +
                                 ui::tr("Save it again (a new file)"))
                                    .c_str());
    } else {
      tooltip("Cut this moment into a clip in the Clips folder");
    }
    // The shape is the one the dropdown shows now, after this frame's change.
    const std::string nowShape = jsonStr(mark, "shape").empty() ? f.defaultShape : jsonStr(mark, "shape");
    if (clicked && canSave)
      ask(f, "save:" + sessionId + ":" + markId + ":" + (nowShape == "portrait" ? "portrait" : "landscape"));
  } else {
    const std::string text = ui::tr("Saving ") + std::to_string(progress->second) + " %";
    textIn(fs.interRegular12, saveX, rowTop, u(28), kit::tokens.primary, text);
    ImGui::SetCursorScreenPos(
        ImVec2(saveX + kit::units::textWidth(font(fs.interRegular12), text) + u(8), rowTop + u(1)));
    // Names only the mark, the same key that the progress is stored under.
    if (highlightButton("##cancel", "Cancel", false, 26, false)) ask(f, "cancel:" + markId);
    ui::tourTarget("cancel:" + markId, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  }
  {
    // Repeats the test in confirmButton, because the width must be known before the button is
    // placed. If the two differed, the button would miss the right edge.
    const std::string label = f.page.armedKey == markId && f.now < f.page.armedUntil ? "Click again" : "Remove";
    const float w = textW(fs.interMedium12, label) + u(20);
    ImGui::SetCursorScreenPos(ImVec2(Xr - w, rowTop + u(1)));
    // confirmButton stands first in the condition because it also draws the button; after the &&
    // it would vanish once a removal is pending. The first confirmation in a frame wins.
    if (confirmButton(f.page, "##remove", markId, "Remove", 26, true, f.now) && !f.pending.any)
      f.pending = {sessionId, markId, true};
    ui::tourTarget("remove:" + markId, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    tooltip("Remove this highlight (the recording is not touched)");
  }
  // The row ends below the picture or the controls, whichever reaches lower, so it is never less
  // than 12 + 128 + 12 = 152 units high.
  const float bottom = std::max(rowTop + u(28), top + u(12 + 128)) + u(12);
  ImGui::PopID();
  ImGui::PopID();
  return bottom;
}

void drawSessionCard(Frame& f, json& session, bool last) {
  const kit::Fonts& fs = kit::fonts();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const std::string id = jsonStr(session, "id");
  ImGui::PushID(id.c_str());
  const ImVec2 P = ImGui::GetCursorScreenPos();
  const float cw = std::max(ImGui::GetContentRegionAvail().x, u(200));
  const float left = P.x, right = P.x + cw;
  // The panel lies behind the content, but its height is known only after the rows are drawn. The
  // content goes to channel 1 first, the background to channel 0 later, and the merge puts them in
  // the right order.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);

  // Repairs the page's copy so that the loop below has an array to walk. No edit is queued, so
  // this alone does not reach the file.
  if (!session.contains("marks") || !session["marks"].is_array()) session["marks"] = json::array();
  json& marks = session["marks"];
  const bool buffer = jsonBool(session, "buffer", false);
  const std::string landscape = jsonStr(session, "landscape"), portraitFile = jsonStr(session, "portrait");
  const bool hasPortrait = !portraitFile.empty() && pathExists(portraitFile);
  const bool hasLandscape = !landscape.empty() && pathExists(landscape);
  // A buffer session does not depend on a recording file; the others need at least one of the two
  // to be on the disk.
  const bool canSave = buffer || hasPortrait || hasLandscape;

  const float L1 = lh(fs.interSemiBold13, 1.4f), L2 = lh(fs.interRegular11, 1.4f);
  const float Hs = u(10) + L1 + u(2) + L2 + u(10);
  textIn(fs.interSemiBold13, left + u(14), P.y + u(10), L1, kit::tokens.text,
         sessionDateText(jsonNum(session, "startedAt", 0)));
  const std::string count = highlightCountText(marks.size());
  textIn(fs.interRegular11, left + u(14), P.y + u(10) + L1 + u(2), L2, kit::tokens.textFaint,
         buffer ? count : pathFileName(landscape) + " \xc2\xb7 " + count);

  // Remove all.
  {
    // The suffix keeps this key apart from a mark with the same id, since both kinds share the
    // page's one armed key.
    const std::string key = id + "#all";
    const std::string label = f.page.armedKey == key && f.now < f.page.armedUntil ? "Click again" : "Remove all";
    const float w = textW(fs.interMedium12, label) + u(20);
    ImGui::SetCursorScreenPos(ImVec2(right - u(14) - w, P.y + (Hs - u(26)) / 2));
    if (confirmButton(f.page, "##removeall", key, "Remove all", 26, false, f.now) && !f.pending.any)
      f.pending = {id, "", true};
    ui::tourTarget("removeall:" + id, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    tooltip("Forget the highlights of this recording (the recording is not touched)");
    float x = right - u(14) - w - u(12);
    const float badgeTop = P.y + (Hs - (px(fs.interSemiBold11) + u(4))) / 2;
    // Badges are laid from right to left: this one moves x by its width and a gap, so the next
    // ends to its left.
    if (!jsonStr(session, "srt").empty() && pathExists(jsonStr(session, "srt")))
      x -= drawHighlightBadge(x, badgeTop, "Captions saved", 0) + u(6);
    if (buffer) drawHighlightBadge(x, badgeTop, "From the live stream (not recorded)", 1);
    else if (hasPortrait) drawHighlightBadge(x, badgeTop, "From the portrait recording", 1);
    else if (hasLandscape) drawHighlightBadge(x, badgeTop, "Re-framed from the landscape recording", 0);
    else drawHighlightBadge(x, badgeTop, "Recording file missing", 2);
  }
  dl->AddLine(ImVec2(left, P.y + Hs - 0.5f), ImVec2(right, P.y + Hs - 0.5f), col(kit::tokens.line));

  float y = P.y + Hs;
  for (size_t i = 0; i < marks.size(); ++i) {
    // Entries that are not objects are skipped but keep their position, so the numbers on the
    // thumbnails are positions in the array.
    if (!marks[i].is_object()) continue;
    y = drawMarkRow(f, session, marks[i], i, left, right, y, canSave, buffer);
  }
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(P, ImVec2(right, y), col(kit::tokens.panel));
  dl->ChannelsMerge();
  // The widgets were placed at absolute positions. Going back to the top and reserving the full
  // height tells the list how far to scroll and where the next card starts.
  ImGui::SetCursorScreenPos(P);
  ImGui::Dummy(ImVec2(cw, y - P.y));
  // ImGui adds the item spacing itself, so it is taken off to leave a gap of exactly 14 units.
  if (!last) ImGui::Dummy(ImVec2(0, u(14) - ImGui::GetStyle().ItemSpacing.y));
  ImGui::PopID();
}

void drawEmptyState() {
  const kit::Fonts& fs = kit::fonts();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 P = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float lineH = lh(fs.interRegular13, 1.5f);
  const std::vector<std::string> lines = wrapLines(
      fs.interRegular13,
      "While recording or live, click the flag on the Program monitor or press Ctrl+Shift+M to mark a moment. It "
      "shows up here, ready to save as a clip.",
      std::min(avail.x, u(380)));
  // Adds up the same heights and gaps that are drawn below: the 46-unit square, the title and the
  // wrapped lines. A change to one needs the other, or the block is no longer centred.
  const float blockH = u(46 + 8) + lineH + u(8) + lineH * static_cast<float>(lines.size());
  // In a list lower than the block, the block starts at the top and does not move above it.
  const float top = P.y + std::max(0.f, (avail.y - blockH) / 2);
  const float cx = P.x + avail.x / 2;
  const ImVec2 sq(cx - u(23), top);
  dl->AddRectFilled(sq, ImVec2(sq.x + u(46), sq.y + u(46)), col(kit::tokens.panel));
  // The flag, on a 16-unit grid drawn 22 units large.
  const float k = u(22) / 16.f;
  const ImVec2 o(cx - u(11), top + u(12));
  auto g = [&](float x, float y) { return ImVec2(o.x + x * k, o.y + y * k); };
  const ImU32 c = col(kit::tokens.primary);
  dl->AddLine(g(3.5f, 14.5f), g(3.5f, 2), c, u(1.6f));
  const ImVec2 flag[] = {g(3.5f, 2.5f), g(11.7f, 2.5f), g(9.9f, 5.5f), g(11.7f, 8.5f), g(3.5f, 8.5f)};
  dl->AddPolyline(flag, 5, c, 0, u(1.6f));
  float y = top + u(46 + 8);
  const std::string title = "No highlights yet";
  textIn(fs.interMedium13, cx - textW(fs.interMedium13, title) / 2, y, lineH, kit::tokens.text, title);
  y += lineH + u(8);
  for (const std::string& line : lines) {
    const float w = kit::units::textWidth(font(fs.interRegular13), line);
    kit::textAt(font(fs.interRegular13), ImVec2(cx - w / 2, y + (lineH - px(fs.interRegular13)) / 2),
                kit::tokens.textFaint, line);
    y += lineH;
  }
  ImGui::SetCursorScreenPos(P);
  ImGui::Dummy(ImVec2(avail.x, top - P.y + blockH));
}

void openClipsFolder(AppState& app, const json* settings) {
  // The folder is created before it is shown, since it may not exist until a first clip is saved.
  // The "." added below makes the folder itself the parent: "Clips/." has the parent "Clips".
  const std::string folder = resolveRecordingsFolder(settings);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The file manager is shown the parent of what it is given.
  app.requests.post(RevealFile{(std::filesystem::path(folder) / ".").string()});
}

}  // namespace

std::string highlightCountText(size_t marks) {
  return marks == 1 ? std::string("1 highlight") : std::to_string(marks) + " highlights";
}

void drawHighlights(HighlightsPage& page, ui::PageContext& ctx) {
  const kit::Fonts& fs = kit::fonts();
  // No vertical spacing, so the bands and rows meet at the positions computed here. It is popped
  // at the very end and also applies inside the list.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(u(8), 0));
  const ImVec2 C = ImGui::GetCursorScreenPos();
  const float W = ctx.width, H = ctx.height;
  const double now = ImGui::GetTime();
  Frame f{page, ctx, now, "landscape", {}};

  // Comes before any drawing, because it can replace the whole document and with it any reference
  // into it.
  refreshHighlightSessions(page.doc, now);
  if (!page.doc.document.is_object()) page.doc.document = json{{"sessions", json::array()}};
  json* settings = ctx.settings;
  if (settings && settings->is_object()) {
    // Makes sure there is an object to read and write "burn" in further down. Filling in the
    // default does not report a settings change.
    if (!settings->contains("highlights") || !(*settings)["highlights"].is_object())
      (*settings)["highlights"] = json{{"burn", true}};
    const auto portrait = settings->find("portrait");
    if (portrait != settings->end() && jsonBool(*portrait, "enabled", false)) f.defaultShape = "portrait";
  }

  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(C, ImVec2(C.x + W, C.y + H), col(kit::tokens.bg2));

  // Header band.
  ImFont* titleF = fs.interSemiBold13;
  ImFont* leadF = fs.interRegular12;
  const std::string folderLabel = "Open clips folder";
  const float bw = textW(fs.interMedium13, folderLabel) + u(26);
  const std::string burnLabel = "Burn in captions";
  const float burnW = u(38 + 6) + textW(fs.interRegular12, burnLabel);
  // What the toggle and the button leave over. The lead text wraps within it, and the band grows
  // with the number of lines.
  const float wrap = W - u(36) - bw - burnW - u(28);
  const std::vector<std::string> lead = wrapLines(
      leadF,
      "Moments you marked while recording or live. Save any of them as a landscape (16:9) or portrait (9:16) clip.",
      wrap);
  const float titleH = lh(titleF, 1.4f), leadH = lh(leadF, 1.4f);
  const float textH = titleH + u(3) + leadH * static_cast<float>(lead.size());
  const float bandH = std::max(u(32), textH) + u(28);
  dl->AddRectFilled(C, ImVec2(C.x + W, C.y + bandH), col(kit::tokens.panel));
  dl->AddLine(ImVec2(C.x, C.y + bandH - 0.5f), ImVec2(C.x + W, C.y + bandH - 0.5f), col(kit::tokens.line));
  {
    float y = C.y + (bandH - textH) / 2;
    textIn(titleF, C.x + u(18), y, titleH, kit::tokens.primary, "Highlights");
    y += titleH + u(3);
    for (const std::string& line : lead) {
      kit::textAt(font(leadF), ImVec2(C.x + u(18), y + (leadH - px(leadF)) / 2), kit::tokens.textFaint, line);
      y += leadH;
    }
  }
  const float bx = C.x + W - u(18) - bw;
  ImGui::SetCursorScreenPos(ImVec2(bx, C.y + (bandH - u(32)) / 2));
  if (kit::button("Open clips folder##openclips", kit::Secondary, kit::DefaultSize, false, bw))
    openClipsFolder(ctx.app, settings);
  ui::tourTarget("openclips", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  {
    const float x = bx - u(14) - burnW;
    bool burn = true;
    // Without settings the toggle shows on, and a click has no lasting effect because `burn` is
    // set again on the next frame.
    if (settings && settings->is_object()) burn = jsonBool((*settings)["highlights"], "burn", true);
    ImGui::SetCursorScreenPos(ImVec2(x, C.y + (bandH - u(20)) / 2));
    if (kit::toggle("##burn", &burn, true) && settings && settings->is_object()) {
      (*settings)["highlights"]["burn"] = burn;
      if (ctx.settingsChanged) ctx.settingsChanged("settings");
    }
    tooltip("Put the live captions saved with the recording (.srt) into the clip");
    ui::tourTarget("burn", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    textIn(fs.interRegular12, x + u(38 + 6), C.y, bandH, kit::tokens.textDim, burnLabel);
  }

  // Footer band.
  const float footTop = C.y + H - u(52);
  dl->AddRectFilled(ImVec2(C.x, footTop), ImVec2(C.x + W, C.y + H), col(kit::tokens.panel));
  dl->AddLine(ImVec2(C.x, footTop + 0.5f), ImVec2(C.x + W, footTop + 0.5f), col(kit::tokens.line));
  {
    // A change that could not be written is said where the status stands, until a write succeeds.
    const bool failed = !page.doc.error.empty();
    const std::string status =
        failed ? page.doc.error
        : ctx.app.recording
            ? "Recording: new marks appear here as you make them."
            : "Clips are MP4 files (landscape at Program size, or 1080\xc3\x97" "1920 portrait) in a Clips folder next "
              "to your recordings.";
    textIn(fs.interRegular12, C.x + u(18), footTop, u(52), failed ? kit::tokens.pgm : kit::tokens.textFaint, status);
    const float dw = textW(fs.interMedium13, "Done") + u(36);
    ImGui::SetCursorScreenPos(ImVec2(C.x + W - u(18) - dw, footTop + u(10)));
    // Only sets a flag; the rest of the frame still runs, including the write at the end.
    if (kit::button("Done##done", kit::Primary, kit::DefaultSize, false, dw)) ctx.close = true;
  }

  // List.
  ImGui::SetCursorScreenPos(ImVec2(C.x, C.y + bandH));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(u(18), u(14)));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, u(9));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, kit::colourVec(kit::tokens.bg2));
  // Gets the height left between the header and the 52-unit footer, but at least 40 units in a
  // very low window.
  ImGui::BeginChild("##hllist", ImVec2(W, std::max(H - bandH - u(52), u(40))), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding);
  // This reference must stay valid until the list is done, which is why nothing in the list may
  // replace the sessions array.
  json& sessions = page.doc.document["sessions"];
  // Only positions are sorted, so the order shown never changes the order in the document. Entries
  // that are not objects are left out.
  std::vector<size_t> order;
  for (size_t i = 0; i < sessions.size(); ++i)
    if (sessions[i].is_object()) order.push_back(i);
  sortSessionsNewestFirst(order, sessions);
  if (order.empty()) {
    drawEmptyState();
  } else {
    for (size_t k = 0; k < order.size(); ++k) drawSessionCard(f, sessions[order[k]], k + 1 == order.size());
  }
  ImGui::Dummy(ImVec2(0, u(4)));
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);

  // Removals are written at once; edits once the mouse button is let go (a jog drag is written once).
  if (f.pending.any) {
    if (f.pending.mark.empty()) removeHighlightSession(page.doc, f.pending.session);
    else removeHighlightMark(page.doc, f.pending.session, f.pending.mark);
    // Takes along edits that were still waiting. If it fails, the changes stay queued and the
    // branch below tries again in later frames.
    writeHighlightSessions(page.doc, now);
  } else if (page.doc.unsaved && !ImGui::IsMouseDown(ImGuiMouseButton_Left) &&
             (page.doc.error.empty() || now - page.doc.lastWrite >= kRefreshSeconds)) {
    // After a failure the next try waits 1.5 seconds: one that failed at 20.0 is repeated from
    // 21.5 on, not on every frame.
    writeHighlightSessions(page.doc, now);
  }

  // The cursor has been moved freely, so an empty item at the bottom edge gives the surrounding
  // window the page's true height.
  ImGui::SetCursorScreenPos(ImVec2(C.x, C.y + H));
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopStyleVar();
}

}  // namespace tavonel::highlights
