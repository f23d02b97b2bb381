// Described pages: sections, blocks and their kinds, and paragraphs of runs.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/pages/bible_form.h"
#include "app/pages/described.h"
#include "app/pages/page_text.h"
#include "app/session/app_state.h"
#include "app/shell/notice.h"
#include "app/ui/kit/draw.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/translation.h"
#include "app/window/pickers.h"
#include "app/shell/json_read.h"

namespace tavonel::ui {

using nlohmann::json;

namespace {

// Plain lines of text in a font, optionally wrapped (translated once, as a whole).
void textLines(ImFont* f, const std::string& text, uint32_t rgb, float factor, float wrap = 0) {
  drawTextLines(f, text, rgb, factor, wrap);
}

// Texts drawn with kit::textAt are drawn at the font's own size, so they are measured at it too.
float drawnWidth(ImFont* f, const char* begin, const char* end = nullptr) {
  return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, begin, end).x;
}

// A label drawn letter by letter, each letter `gap` further on than its own width (letter spacing).
float spacedWidth(ImFont* f, const std::string& text, float gap) {
  // The gap follows every letter, the last one too: three letters give their three widths plus
  // three gaps. The preset badge is sized with this sum, so its right side is one gap wider than
  // its left.
  float w = 0;
  for (const char* c = text.c_str(); *c;) {
    // At least one byte per step, so the loop moves on and ends whatever the UTF-8 helper answers.
    const char* next = c + std::max(1, ImTextCountUtf8BytesFromChar(c, nullptr));
    w += drawnWidth(f, c, next) + gap;
    c = next;
  }
  return w;
}

// Walks the text in the same steps as spacedWidth. The badge's box comes from that function and
// its letters from this one, so a change to the advance has to be made in both.
void drawSpaced(ImFont* f, ImVec2 at, uint32_t rgb, const std::string& text, float gap) {
  float x = at.x;
  for (const char* c = text.c_str(); *c;) {
    const char* next = c + std::max(1, ImTextCountUtf8BytesFromChar(c, nullptr));
    kit::textAt(f, ImVec2(x, at.y), rgb, std::string_view(c, static_cast<size_t>(next - c)));
    x += drawnWidth(f, c, next) + gap;
    c = next;
  }
}

// The text, or as much of it as fits in `width` followed by "…".
std::string fitText(ImFont* f, const std::string& text, float width) {
  // A text that fits comes back unchanged, so a caller can tell a shortened one by comparing it
  // with what it passed in.
  if (drawnWidth(f, text.c_str()) <= width) return text;
  const std::string dots = "\u2026";
  std::string cut = text;
  // Drops one character per round until the rest and the dots fit together. When not even one
  // character fits, the loop ends on an empty string and the answer is "…" alone.
  while (!cut.empty()) {
    // Back off one whole UTF-8 character.
    size_t k = cut.size() - 1;
    while (k > 0 && (static_cast<unsigned char>(cut[k]) & 0xC0) == 0x80) --k;
    // k is the first byte of the last character. With "né" (bytes 6E C3 A9) it starts at 2, steps
    // back over the continuation byte to 1, and "n" is left, so no half character reaches the
    // font.
    cut.erase(k);
    if (drawnWidth(f, (cut + dots).c_str()) <= width) break;
  }
  return cut + dots;
}

// The program's picture format as the presets compare it: width, height, bitrate in kbps and frame
// rate. The defaults hold for whatever the settings do not give.
struct VideoNow {
  long w = 1920, h = 1080, k = 6000;
  double f = 30;
};

// Each member falls back by itself: settings with a width and no frame rate give that width and
// 30. The is_number tests keep get() from throwing on a value of another type, so a mistyped
// setting counts as a missing one.
VideoNow videoNow(const json* settings) {
  VideoNow v;
  if (!settings || !settings->is_object()) return v;
  auto it = settings->find("video");
  if (it == settings->end() || !it->is_object()) return v;
  const json& vid = *it;
  if (vid.contains("width") && vid["width"].is_number()) v.w = vid["width"].get<long>();
  if (vid.contains("height") && vid["height"].is_number()) v.h = vid["height"].get<long>();
  if (vid.contains("bitrate") && vid["bitrate"].is_number()) v.k = vid["bitrate"].get<long>();
  if (vid.contains("fps") && vid["fps"].is_number()) v.f = vid["fps"].get<double>();
  return v;
}

// One preset's numbers, read as doubles so that a fractional frame rate fits. What the text does
// not give stays 0.
struct Preset {
  double w = 0, h = 0, f = 0, k = 0;
};
// The order in the text is width, height, frame rate, kbps: "1920x1080x30x6000" gives w 1920, h
// 1080, f 30, k 6000. Reading stops at the first part that does not fit, so "1280x720" leaves f
// and k at 0 and matches no running format with a real frame rate.
Preset parsePreset(const std::string& value) {
  Preset p;
  std::sscanf(value.c_str(), "%lfx%lfx%lfx%lf", &p.w, &p.h, &p.f, &p.k);
  return p;
}
// Same size and nearly the same frame rate; the bitrate is left to the callers. The tolerance
// takes 29.97 and 30000/1001 as equal but keeps 29.97 and 30 apart, as they differ by 0.03.
bool candidate(const Preset& p, const VideoNow& v) {
  return static_cast<long>(p.w) == v.w && static_cast<long>(p.h) == v.h && std::fabs(p.f - v.f) < 0.02;
}

// The index of the tile to mark, or -1 when no preset has the current size and rate. Pass 0 wants
// the bitrate too, pass 1 takes the first match not flagged "low", pass 2 takes any match. At
// 1920x1080x30 and 5000 kbps, with a 6000 preset and a low 3000 one, pass 0 finds nothing and pass
// 1 gives the 6000 one.
int selectedPreset(const json& items, const VideoNow& v) {
  std::vector<const json*> list = listOf(items);
  for (int pass = 0; pass < 3; ++pass) {
    for (size_t j = 0; j < list.size(); ++j) {
      const Preset p = parsePreset(jsonStr(*list[j], "value"));
      if (!candidate(p, v)) continue;
      if (pass == 0 && static_cast<long>(p.k) != v.k) continue;
      if (pass == 1 && list[j]->value("low", false)) continue;
      return static_cast<int>(j);
    }
  }
  return -1;
}

// Tiles in rows of three. A click writes the tile's four numbers into settings "video"; the mark
// is worked out from the settings again in each frame, so no selection is stored and a format
// changed elsewhere moves the mark too.
void drawPresets(HtmlPage&, PageContext& ctx, const json& block, float W) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const float gap = 8 * s;
  // Three tiles and two gaps fill the width: at scale 1 and W 880 a tile is (880 - 16) / 3 = 288
  // wide.
  const float TW = (W - 2 * gap) / 3;
  const float l13 = lineHeight(F.interSemiBold13, 1.4f), l11 = lineHeight(F.interRegular11, 1.4f);
  const float TH = l13 + l11 + 24 * s;
  // Read once before the tiles, so a click is compared with the format from before it. The mark
  // moves to the clicked tile in the next frame.
  const VideoNow v = videoNow(ctx.settings);
  // A copy of the array, and the pointers in `list` lead into it: it has to live as long as the
  // loop below.
  const json items = member(block, "items");
  const int S = selectedPreset(items, v);
  std::vector<const json*> list = listOf(items);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (size_t j = 0; j < list.size(); ++j) {
    const json& item = *list[j];
    // Tiles 1 and 2 of a row stay on the line of the tile before; 0, 3, 6 and so on start a new
    // row.
    if (j % 3 != 0) ImGui::SameLine(0, gap);
    ImGui::PushID(static_cast<int>(j));
    const ImVec2 P = ImGui::GetCursorScreenPos();
    const bool pressed = ImGui::InvisibleButton("##preset", ImVec2(TW, TH));
    const bool hovered = ImGui::IsItemHovered();
    if (pressed && ctx.settings && ctx.settings->is_object()) {
      const Preset p = parsePreset(jsonStr(item, "value"));
      // Indexing creates a missing "video" as null, and the next line turns null or any wrong type
      // into an object, so the four writes below cannot throw.
      json& vid = (*ctx.settings)["video"];
      if (!vid.is_object()) vid = json::object();
      // The opposite of candidate(): a tile that differs from the running format in bitrate alone
      // posts no notice about the next start.
      const bool sizeChanged = static_cast<long>(p.w) != v.w || static_cast<long>(p.h) != v.h ||
                               std::fabs(p.f - v.f) >= 0.02;
      vid["width"] = static_cast<long>(p.w);
      vid["height"] = static_cast<long>(p.h);
      vid["fps"] = p.f;
      vid["bitrate"] = static_cast<long>(p.k);
      // Told once, after all four values are in, so whoever listens finds a complete format.
      if (ctx.settingsChanged) ctx.settingsChanged("settings");
      if (sizeChanged) {
        postNotice(ctx.app.notices, "video-size", 0, "Program size and frame rate change the next time Tavonel starts",
                   "The bitrate is used from the next stream or recording.", 6);
      }
    }
    const bool sel = static_cast<int>(j) == S;
    dl->AddRectFilled(P, ImVec2(P.x + TW, P.y + TH),
                      kit::colour(sel ? 0x1C3D3B : hovered ? kit::tokens.raise : kit::tokens.panel2));
    if (sel || hovered) {
      dl->AddRect(P, ImVec2(P.x + TW, P.y + TH), kit::colour(sel ? kit::tokens.primary : kit::tokens.line2));
    }
    const float p13 = kit::fontPx(F.interSemiBold13), p11 = kit::fontPx(F.interRegular11);
    // Translated here and held to the end of this tile, because it is measured, perhaps shortened,
    // and then drawn: the shortened text must not go through translation again.
    const std::string title = trHold(jsonStr(item, "title"));
    struct Release {
      // A destructor, so the hold also ends when value() below throws on a mistyped "low".
      ~Release() { trDone(); }
    } release;
    const ImVec2 tp(P.x + 12 * s, P.y + 10 * s + (l13 - p13) / 2);
    const bool low = item.value("low", false);
    const std::string badge = low ? trText("LOW BANDWIDTH") : std::string();
    // 5 units of padding on each side of the spaced letters.
    const float badgeW = low ? 10 * s + spacedWidth(F.interSemiBold9, badge, 0.54f * s) : 0;
    // The title and the badge share the line up to the tile's right padding (or the check mark of the
    // selected tile): a title too long for both is shortened, so the badge never covers it.
    const float right = P.x + TW - (sel ? 30 : 12) * s;
    // At scale 1 a tile 288 wide leaves 288 - 12 - 12 = 264 for the title, or 288 - 30 - 12 = 246
    // when selected; a badge takes its own width and 6 more.
    const float room = right - tp.x - (low ? 6 * s + badgeW : 0);
    const std::string shownTitle = fitText(F.interSemiBold13, title, std::max(room, 0.0f));
    kit::textAt(F.interSemiBold13, tp, kit::tokens.text, shownTitle);
    // The whole title is offered where it had to be shortened. It goes through "%s" so that a
    // percent sign in it is not read as a format.
    if (shownTitle != title && hovered) ImGui::SetTooltip("%s", title.c_str());
    if (low) {
      // Measured from the title as drawn, not the full one, so the badge sits right behind the
      // dots of a shortened title.
      const float x1 = tp.x + drawnWidth(F.interSemiBold13, shownTitle.c_str()) + 6 * s;
      const float y1 = P.y + 12 * s;
      dl->AddRectFilled(ImVec2(x1, y1), ImVec2(x1 + badgeW, y1 + F.interSemiBold9->FontSize + 2 * s),
                        kit::colour(0x45311A));
      drawSpaced(F.interSemiBold9, ImVec2(x1 + 5 * s, y1 + s), kit::tokens.warn, badge, 0.54f * s);
    }
    kit::textAt(F.interRegular11, ImVec2(P.x + 12 * s, P.y + 10 * s + l13 + 2 * s + (l11 - p11) / 2),
                sel ? kit::tokens.textDim : kit::tokens.textFaint, jsonStr(item, "sub"));
    if (sel) {
      const ImVec2 c(P.x + TW - 18 * s, P.y + 18 * s);
      dl->AddCircleFilled(c, 8 * s, kit::colour(kit::tokens.primary));
      kit::drawIcon(28, c, 9 * s, 0xffffff);
    }
    ImGui::PopID();
  }
  // ImGui has already added one item spacing below the last row; taking it off the spacer makes
  // the distance 16 units in all.
  ImGui::Dummy(ImVec2(0, 16 * s - ImGui::GetStyle().ItemSpacing.y));
}

// The text of a card's preset chip. It ranks matches over all "presets" blocks of the card in the
// same order as selectedPreset's passes, so chip and marked tile agree. The card must have
// "children": a const JSON object may not be indexed with a missing key, and drawCard tests for it
// first.
std::string presetSummary(PageContext& ctx, const json& card) {
  const VideoNow v = videoNow(ctx.settings);
  const json* best = nullptr;
  int bestRank = 99;
  long bestK = 0;
  for (const json* child : listOf(card["children"])) {
    if (jsonStr(*child, "kind") != "presets" || !child->contains("items")) continue;
    for (const json* item : listOf((*child)["items"])) {
      const Preset p = parsePreset(jsonStr(*item, "value"));
      if (!candidate(p, v)) continue;
      // 0 for the same bitrate, 1 for an ordinary preset of the same size, 2 for a low one.
      const int rank = static_cast<long>(p.k) == v.k ? 0 : item->value("low", false) ? 2 : 1;
      // Strictly better, so the first of equals stays, as in selectedPreset.
      if (rank < bestRank) {
        bestRank = rank;
        best = item;
        bestK = static_cast<long>(p.k);
      }
    }
  }
  if (best && !jsonStr(*best, "title").empty()) {
    std::string t = "Selected: " + jsonStr(*best, "title");
    // A preset matched by size alone is named with the bitrate really in use: 4500 kbps adds " at
    // your 4.5 Mbps", 800 kbps adds " at your 800 kbps".
    if (bestK != v.k) {
      char buf[64];
      if (v.k >= 1000) {
        std::snprintf(buf, sizeof buf, "%.1f Mbps", v.k / 1000.0);
      } else {
        std::snprintf(buf, sizeof buf, "%ld kbps", v.k);
      }
      t += " at your " + std::string(buf);
    }
    return t;
  }
  // No preset has this size and rate, or the best match has no title to show.
  return "Custom";
}

// What a card's head button does to the settings, chosen by the button's id. Each known id changes
// the document and falls through to the one settingsChanged call at the end.
void headAction(HtmlPage& page, PageContext& ctx, const std::string& id) {
  if (!ctx.settings || !ctx.settings->is_object()) return;
  json& set = *ctx.settings;
  char stamp[32];
  // Interface time in milliseconds, in hex: 12.5 seconds give 12500, "30d4". Entries added at
  // different milliseconds of a run so get different ids.
  std::snprintf(stamp, sizeof stamp, "%llx",
                static_cast<unsigned long long>(ImGui::GetTime() * 1000.0));
  if (id == "tslAdd") {
    // Missing or mistyped levels are replaced from the outside in before the push; a list that is
    // already there keeps its entries.
    if (!set["tsl"].is_object()) set["tsl"] = json::object();
    if (!set["tsl"]["destinations"].is_array()) set["tsl"]["destinations"] = json::array();
    set["tsl"]["destinations"].push_back({{"id", std::string("tsl") + stamp}, {"enabled", true}, {"host", ""},
                                          {"port", 40001}, {"protocol", "v31"}, {"transport", "udp"},
                                          {"offset", 0}});
  } else if (id == "midiAdd") {
    // Built up like the TSL list above. The new mapping's id is made from the same stamp as the
    // learn target below, and the two strings have to stay equal for the learned control to reach
    // this mapping.
    if (!set["midi"].is_object()) set["midi"] = json::object();
    if (!set["midi"]["mappings"].is_array()) set["midi"]["mappings"] = json::array();
    set["midi"]["mappings"].push_back({{"id", std::string("m") + stamp}, {"device", ""}, {"kind", ""},
                                       {"channel", 1}, {"number", 0}, {"action", "cut"}, {"value", ""}});
    // The next control pressed on a controller is learned into the new mapping.
    ctx.app.midiLearnTarget = std::string("m") + stamp;
  } else if (id == "scReset") {
    set["shortcuts"] = json::object();
    // Stops a shortcut that is waiting for keys, so that no capture from before the reset stays
    // open.
    page.capturingShortcut.clear();
  } else {
    // An unknown id changed nothing, so nobody is told of a change.
    return;
  }
  if (ctx.settingsChanged) ctx.settingsChanged("settings");
}

// A panel as high as its content: an optional head (title, button, chip, help), an optional
// summary line that folds the card, then the children through drawBlocks. A JSON error in a child
// is caught by that child's own drawBlocks call and costs that child alone; one in the head
// reaches the call that drew this card, which closes the child window and the colour opened here.
void drawCard(HtmlPage& page, PageContext& ctx, const json& block, float W) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const std::string title = jsonStr(block, "title");
  // A copy that the pointers in `kids` lead into; it must outlive them.
  const json children = member(block, "children");
  std::vector<const json*> kids = listOf(children);
  // An untitled card whose children are all hidden would be an empty panel, so it is left out. A
  // child that is not an object counts as visible, which keeps value() from throwing here and lets
  // drawBlocks put its error marker in the card.
  if (!kids.empty() && title.empty() &&
      std::all_of(kids.begin(), kids.end(), [](const json* c) { return c->is_object() && c->value("hidden", false); })) {
    return;
  }
  // ImGui adds this spacing after each item; the spacers below take it off to end up at the
  // distance they name.
  const float sy = ImGui::GetStyle().ItemSpacing.y;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, kit::colourVec(kit::tokens.panel));
  kit::detail::beginFitChild("##card", W, ImVec2(16 * s, 4 * s));
  const float CW = ImGui::GetContentRegionAvail().x;
  bool first = true;
  const bool hasHelp = block.contains("help") && !block["help"].is_null() && !block["help"].empty();
  if (!title.empty() || block.contains("help")) {
    ImGui::Dummy(ImVec2(0, 16 * s - sy));
    const ImVec2 O = ImGui::GetCursorScreenPos();
    if (block.contains("headButton") && block["headButton"].is_object()) {
      const json& hb = block["headButton"];
      const float LH = lineHeight(F.interSemiBold13, 1.4f);
      // The head line is 32 units high, like the button; the title is centred on it.
      ImGui::SetCursorScreenPos(ImVec2(O.x, O.y + (32 * s - LH) / 2));
      textLines(F.interSemiBold13, title, kit::tokens.text, 1.4f);
      // The rectangle of the item submitted last, so this has to come right after the title and
      // before the button.
      const float titleRight = ImGui::GetItemRectMax().x;
      const std::string label = tr(jsonStr(hb, "text"));
      const float lw = drawnWidth(F.interMedium13, label.c_str());
      // Right-aligned: with CW 600 and a label 100 wide the button starts at 600 - 124 = 476. A
      // long title pushes it right instead, to stay 8 units clear of the text.
      ImGui::SetCursorScreenPos(ImVec2(std::max(O.x + CW - (lw + 24 * s), titleRight + 8 * s), O.y));
      if (kit::button((jsonStr(hb, "text") + "##head").c_str(), jsonStr(hb, "style") == "primary" ? kit::Primary : kit::Secondary)) {
        headAction(page, ctx, jsonStr(hb, "id"));
      }
      // Whatever the title and button left as cursor, the layout goes on below the 32-unit line.
      // The empty item makes ImGui take the moved cursor into account.
      ImGui::SetCursorScreenPos(ImVec2(O.x, O.y + 32 * s));
      ImGui::Dummy(ImVec2(0, 0));
    } else {
      textLines(F.interSemiBold13, title, kit::tokens.text, 1.4f);
    }
    if (block.contains("chip") && block["chip"].is_object()) {
      const json& chip = block["chip"];
      std::string text = jsonStr(chip, "text");
      const std::string cid = jsonStr(chip, "id");
      if (cid == "presetChip") {
        // The test for "children" is what presetSummary relies on.
        text = ctx.settings && block.contains("children") ? presetSummary(ctx, block) : "Selected";
      } else if (cid == "destSummary") {
        int total = 0, on = 0;
        // Without settings this asks a temporary for a member, but what comes back is the null
        // value that lives for the whole run, so the reference stays valid after the temporary is
        // gone.
        const json& list = ctx.settings ? member(*ctx.settings, "destinations") : member(json(), "");
        if (list.is_array()) {
          for (const json& d : list) {
            ++total;
            const json& e = member(d, "enabled");
            // An entry counts as enabled unless it says false: of three destinations, one with
            // "enabled" false and one without the member, the chip reads "2 of 3 enabled". An
            // entry that is not an object adds to the total alone.
            on += d.is_object() && !(e.is_boolean() && !e.get<bool>()) ? 1 : 0;
          }
        }
        // An empty text leaves the chip out while there are no destinations.
        text = total == 0 ? std::string() : std::to_string(on) + " of " + std::to_string(total) + " enabled";
      }
      if (!text.empty()) {
        text = trHold(text);
        struct Release {
          ~Release() { trDone(); }
        } release;
        const ImVec2 ts = F.interRegular11->CalcTextSizeA(F.interRegular11->FontSize, FLT_MAX, 0, text.c_str());
        // Placed back from the right edge of the content: the text's width and 8 units on each
        // side.
        const ImVec2 b0(O.x + CW - ts.x - 16 * s, O.y), b1(O.x + CW, O.y + ts.y + 4 * s);
        const bool preset = cid == "presetChip";
        ImGui::GetWindowDrawList()->AddRectFilled(b0, b1, kit::colour(preset ? 0x16302D : kit::tokens.panel2));
        kit::textAt(F.interRegular11, ImVec2(b0.x + 8 * s, b0.y + 2 * s),
                    preset ? kit::tokens.text : kit::tokens.textDim, text);
      }
    }
    if (hasHelp) {
      ImGui::Dummy(ImVec2(0, 4 * s - sy));
      drawRuns(block["help"], F.interRegular12, F.interSemiBold12, kit::tokens.textFaint, CW, true, 1.45f);
    }
    ImGui::Dummy(ImVec2(0, 12 * s - sy));
    // The head stands above the children now, so their first row is no longer the first thing in
    // the card.
    first = false;
  }
  // A card without "details" has nothing to fold it and keeps this value.
  bool open = true;
  if (block.contains("details") && block["details"].is_object()) {
    const json& det = block["details"];
    // The fold state lives in the page's form under the title and sub-title run together, so it
    // outlasts the frame without going into the settings. Two summaries with the same two texts
    // share one state.
    const std::string key = "details:" + jsonStr(det, "title") + jsonStr(det, "sub");
    // Once clicked, the stored state wins; until then the description's "open" decides, closed
    // when it says nothing.
    open = page.form.is_object() && page.form.contains(key) && page.form[key].is_boolean()
               ? page.form[key].get<bool>()
               : det.value("open", false);
    const ImVec2 O = ImGui::GetCursorScreenPos();
    const float LH = lineHeight(F.interSemiBold13, 1.4f);
    const float RH = LH + 28 * s;
    // Taken before the arrow and the children are drawn, so both follow the click in the same
    // frame.
    if (ImGui::InvisibleButton("##summary", ImVec2(CW, RH))) {
      open = !open;
      page.form[key] = open;
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 C(O.x + 3 * s, O.y + RH / 2);
    const ImU32 cc = kit::colour(kit::tokens.textDim);
    if (open) {
      // Open: the arrow points down. Closed, below: it points right.
      const ImVec2 pts[3] = {{C.x - 3 * s, C.y - 1.5f * s}, {C.x, C.y + 1.5f * s}, {C.x + 3 * s, C.y - 1.5f * s}};
      dl->AddPolyline(pts, 3, cc, 0, 1.5f * s);
    } else {
      const ImVec2 pts[3] = {{C.x - 1.5f * s, C.y - 3 * s}, {C.x + 1.5f * s, C.y}, {C.x - 1.5f * s, C.y + 3 * s}};
      dl->AddPolyline(pts, 3, cc, 0, 1.5f * s);
    }
    const float p13 = kit::fontPx(F.interSemiBold13), p12 = kit::fontPx(F.interRegular12);
    const std::string t = tr(jsonStr(det, "title"));
    const ImVec2 tp(O.x + 16 * s, O.y + 14 * s + (LH - p13) / 2);
    kit::textAt(F.interSemiBold13, tp, kit::tokens.text, t);
    const float tw = drawnWidth(F.interSemiBold13, t.c_str());
    // Lowered by the difference of the two font sizes, so the smaller sub-title ends at the same
    // height as the title.
    kit::textAt(F.interRegular12, ImVec2(tp.x + tw + 10 * s, tp.y + (p13 - p12)), kit::tokens.textFaint,
                jsonStr(det, "sub"));
    first = false;
  }
  if (block.value("action", false)) ImGui::Dummy(ImVec2(0, 12 * s));
  bool audioList = false;
  if (open) {
    for (size_t i = 0; i < kids.size(); ++i) {
      // The index keeps widgets with equal labels in different children apart, as ImGui builds an
      // id from the label and the id stack.
      ImGui::PushID(static_cast<int>(i));
      drawBlocks(page, ctx, *kids[i], true, &first);
      ImGui::PopID();
    }
  }
  for (const json* k : kids) audioList = audioList || jsonStr(*k, "cls") == "audio-list";
  ImGui::Dummy(ImVec2(0, (audioList ? 14 : 4) * s));
  // Closed in the reverse order of opening: first the child window, then the colour pushed before
  // it.
  kit::detail::endFitChild();
  ImGui::PopStyleColor();
}

// The items of the "items" arrays of a group's children, in order.
std::vector<const json*> gatheredItems(const json& group) {
  // The pointers lead into `group`, so the caller has to keep the description unchanged while it
  // uses them.
  std::vector<const json*> out;
  for (const json* child : listOf(member(group, "children"))) {
    for (const json* item : listOf(member(*child, "items"))) out.push_back(item);
  }
  return out;
}

// A form value as text: a string as it is, a whole number in decimal; otherwise empty.
std::string formText(const HtmlPage& page, const char* key) {
  // A fraction is cut off: 9000.7 becomes "9000". A boolean, a list or a missing value gives an
  // empty text.
  const json& v = member(page.form, key);
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return std::to_string(static_cast<long long>(v.get<double>()));
  return {};
}

float labelWidth(ImFont* f, const std::string& text) { return drawnWidth(f, text.c_str()); }

// The squeezeback form's footer: a rule, then its buttons right-aligned; the primary one adds the
// picked design and waits for a pick.
void drawActionFoot(HtmlPage& page, PageContext& ctx, const json& block, float W) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  // Two rounds over the buttons: the first measures them all, because the row can be placed from
  // the right only when its total width is known; the second draws and handles them.
  const std::vector<const json*> items = gatheredItems(block);
  std::vector<std::string> labels;
  std::vector<float> widths;
  float total = 0;
  for (const json* item : items) {
    labels.push_back(tr(jsonStr(*item, "text")));
    // Padding of 16 on both sides, a 15-unit icon and 6 between icon and label: a label 100 wide
    // makes a button of 153 at scale 1.
    widths.push_back(labelWidth(F.interMedium13, labels.back()) + 2 * 16 * s + 15 * s + 6 * s);
    total += widths.back();
  }
  // The test for empty also guards the subtraction: size() - 1 of an empty list would wrap round
  // to a huge number.
  if (!items.empty()) total += 8 * s * static_cast<float>(items.size() - 1);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float lineY = start.y + 14 * s;
  dl->AddLine(ImVec2(start.x, lineY), ImVec2(start.x + W, lineY), kit::colour(kit::tokens.line));
  const float top = lineY + 14 * s;
  float x = start.x + W - total;
  const bool picked = page.form.is_object() && page.form.contains("squeezePick");
  for (size_t i = 0; i < items.size(); ++i) {
    const json& item = *items[i];
    const bool primary = jsonStr(item, "style") == "primary";
    // Only the primary button waits for a picked design; the others work at any time.
    const bool enabled = !primary || picked;
    const float bw = widths[i];
    ImGui::PushID(static_cast<int>(i));
    ImGui::SetCursorScreenPos(ImVec2(x, top));
    // A disabled button is still submitted and keeps its place; its click and hover are dropped
    // here, so it shows no tooltip either.
    const bool pressed = ImGui::InvisibleButton("##act", ImVec2(bw, 34 * s)) && enabled;
    const bool hovered = ImGui::IsItemHovered() && enabled;
    ImGui::PopID();
    if (pressed) {
      if (primary) {
        // The first extension with a footPrimary handler gets the click, and the search ends
        // there; those without one are passed over.
        askExtensions(page, [&](const PageExtension& e) {
          if (!e.footPrimary) return false;
          e.footPrimary(page, ctx);
          return true;
        });
      } else if (ctx.request) {
        ctx.request("playlists:squeezes");
      }
    }
    if (hovered) {
      ImGui::SetTooltip("%s", tr(primary ? "Put it in GFX: switch it on to squeeze Program, off to bring Program back"
                                         : "Playlists & Breaks \u2192 Squeezebacks: make or change their designs")
                                  .c_str());
    }
    const ImVec2 a(x, top), b(x + bw, top + 34 * s);
    uint32_t content = kit::tokens.text;
    if (primary) {
      dl->AddRectFilled(a, b, kit::colour(kit::tokens.primary, !enabled ? 0.45f : hovered ? 1.0f : 0.92f));
      content = enabled ? 0xffffff : 0xB9D9D1;
    } else {
      dl->AddRectFilled(a, b, kit::colour(hovered ? kit::tokens.raise : kit::tokens.panel2));
      dl->AddRect(a, b, kit::colour(kit::tokens.line));
    }
    const float alpha = enabled ? 1.0f : 0.6f;
    kit::drawIcon(kit::iconFromName(jsonStr(item, "icon")), ImVec2(x + 16 * s + 7.5f * s, top + 17 * s), 15 * s, content,
                  alpha);
    kit::textAt(F.interMedium13, ImVec2(x + 16 * s + 15 * s + 6 * s, top + (34 * s - F.interMedium13->FontSize) / 2),
                content, labels[i], alpha);
    x += bw + 8 * s;
  }
  // The buttons moved the cursor to their own places. It goes back to the left edge below them,
  // and the item of full width closes the footer's height.
  ImGui::SetCursorScreenPos(ImVec2(start.x, lineY + 14 * s + 34 * s + 14 * s));
  ImGui::Dummy(ImVec2(W, 0));
}

// Mode 0 listens and any other number calls. A form without a number for the mode counts as
// listening.
bool srtListens(const HtmlPage& page) {
  const json& mode = member(page.form, "srtMode");
  return !mode.is_number() || mode.get<double>() == 0;
}

// 9000 applies while the form holds neither a text nor a number for the port; a text is taken as
// it was typed.
std::string srtPort(const HtmlPage& page) {
  const json& p = member(page.form, "srtPort");
  return p.is_string() || p.is_number() ? formText(page, "srtPort") : std::string("9000");
}

}  // namespace

std::string srtAddress(const HtmlPage& page) {
  const bool listener = srtListens(page);
  const std::string port = srtPort(page);
  const std::string host = formText(page, "srtHost"), streamId = formText(page, "srtStreamId");
  if (listener) return "srt://<this PC's IP>:" + port + (streamId.empty() ? "" : "?streamid=" + streamId);
  return "srt://" + (host.empty() ? std::string("<host>") : host) + ":" + port + "?latency=200000" +
         (streamId.empty() ? "" : "&streamid=" + streamId);
}

namespace {

// The SRT input's address as the sender has to enter it, with a copy button while this PC listens.

void drawUrlLine(HtmlPage& page, const float W) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const bool listener = srtListens(page);
  const std::string address = srtAddress(page);
  // One text line of 18 and 9 above and below: 36 pixels at scale 1.
  const float FH = std::round(12 * s * 1.5f) + 2 * 9 * s;
  const std::string copy = tr("Copy");
  const float CB = 2 * 12 * s + labelWidth(F.interMedium13, copy) + 14 * s + 6 * s;
  // While this PC calls there is no copy button, and the field takes the whole line.
  const float fieldW = listener ? W - (CB + 8 * s) : W;
  const ImVec2 O = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(O, ImVec2(O.x + fieldW, O.y + FH), kit::colour(kit::tokens.bg));
  dl->AddRect(O, ImVec2(O.x + fieldW, O.y + FH), kit::colour(kit::tokens.line));
  // An address longer than the field is cut at its edge. Each push needs the pop below, or
  // everything drawn later in this list would stay clipped.
  dl->PushClipRect(O, ImVec2(O.x + fieldW, O.y + FH), true);
  kit::textAt(F.monoRegular13, ImVec2(O.x + 12 * s, O.y + (FH - F.monoRegular13->FontSize) / 2), kit::tokens.textDim,
              address);
  dl->PopClipRect();
  if (listener) {
    const ImVec2 B(O.x + fieldW + 8 * s, O.y + (FH - 32 * s) / 2);
    ImGui::SetCursorScreenPos(B);
    // Copies the whole address, including what the field had no room to show.
    if (ImGui::InvisibleButton("##copy", ImVec2(CB, 32 * s))) ImGui::SetClipboardText(address.c_str());
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
      dl->AddRectFilled(B, ImVec2(B.x + CB, B.y + 32 * s), kit::colour(0xffffff, 0.045f));
      ImGui::SetTooltip("%s", tr("Copy the address to send to").c_str());
    }
    const ImU32 c = kit::colour(hovered ? kit::tokens.text : kit::tokens.textDim);
    const ImVec2 Q(B.x + 12 * s + 7 * s, B.y + 16 * s);
    dl->AddRect(ImVec2(Q.x - 5 * s, Q.y - 3 * s), ImVec2(Q.x + 3 * s, Q.y + 6 * s), c, 0, 0, 1.4f * s);
    dl->AddRect(ImVec2(Q.x - 2 * s, Q.y - 6 * s), ImVec2(Q.x + 6 * s, Q.y + 3 * s), c, 0, 0, 1.4f * s);
    kit::textAt(F.interMedium13, ImVec2(B.x + 12 * s + 14 * s + 6 * s, B.y + (32 * s - F.interMedium13->FontSize) / 2),
                hovered ? kit::tokens.text : kit::tokens.textDim, copy);
  }
  // Back to the start, then one item over the whole line: the layout goes on below the field in
  // the same way with and without the button.
  ImGui::SetCursorScreenPos(O);
  ImGui::Dummy(ImVec2(W, FH));
  const std::string port = srtPort(page);
  const std::string note =
      listener ? "Enter this address in OBS, Larix or your encoder, using this PC's local or public IP" +
                     std::string(formText(page, "srtPass").empty() ? "" : " and the same passphrase") +
                     ". When this PC runs a firewall, allow UDP " + port + " through it."
               : std::string("Tavonel dials this address and keeps retrying until it answers.");
  ImGui::Dummy(ImVec2(0, 4 * s));
  // An array of one run object with the note as its "t", the form drawRuns reads.
  drawRuns(json::array({{{"t", note}}}), F.interRegular12, F.interSemiBold12, kit::tokens.textFaint, W, true, 1.5f);
}

// A row of choice tiles that open a file or folder dialog; a dialog already asked for holds them.
void drawGenChoices(HtmlPage& page, const json& block, float W) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const std::vector<const json*> items = gatheredItems(block);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const size_t n = items.size();
  // The tiles share what the gaps of 12 leave: three in 660 are (660 - 24) / 3 = 212 wide at scale
  // 1. An empty list skips the division by zero.
  const float TW = n ? (W - 12 * s * static_cast<float>(n - 1)) / static_cast<float>(n) : W;
  const float TH = 144 * s;
  // Read once before the loop: the tile that opens a dialog is drawn as free for the rest of this
  // frame, and all of them are held from the next one.
  const bool busy = !page.pendingDialog.empty();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  static const std::string dots = "\u2026";
  for (size_t i = 0; i < n; ++i) {
    const json& item = *items[i];
    const std::string id = jsonStr(item, "id");
    const std::string text = trText(jsonStr(item, "text"));
    // The first "…" parts the title from the description: "Slides… from a file" gives "Slides…"
    // and "from a file". The search runs on the translated text, so a translation has to keep the
    // "…"; without it the whole text becomes the title.
    const size_t cut = text.find(dots);
    const std::string title = cut == std::string::npos ? text : text.substr(0, cut + dots.size());
    std::string desc = cut == std::string::npos ? std::string() : text.substr(cut + dots.size());
    while (!desc.empty() && desc.front() == ' ') desc.erase(0, 1);
    const ImVec2 a(start.x + static_cast<float>(i) * (TW + 12 * s), start.y), b(a.x + TW, a.y + TH);
    ImGui::PushID(id.c_str());
    ImGui::SetCursorScreenPos(a);
    const bool pressed = ImGui::InvisibleButton("##tile", ImVec2(TW, TH)) && !busy;
    const bool hovered = ImGui::IsItemHovered() && !busy;
    ImGui::PopID();
    if (hovered) dl->AddRectFilled(a, b, kit::colour(0xffffff, 0.03f));
    // Dashes of 4 with gaps of 3 on lines half a pixel inside the edges, each edge from its top or left end.
    const ImU32 edge = kit::colour(hovered ? kit::tokens.primary : kit::tokens.line2);
    // Half a pixel inside, so that the thin lines stay within the tile.
    const float x0 = a.x + 0.5f, y0 = a.y + 0.5f, x1 = b.x - 0.5f, y1 = b.y - 0.5f;
    // A step of 7 is a dash of 4 and a gap of 3; the last dash is cut at the edge by the min.
    for (float x = x0; x < x1; x += 7 * s) {
      const float e = std::min(x + 4 * s, x1);
      dl->AddLine(ImVec2(x, y0), ImVec2(e, y0), edge);
      dl->AddLine(ImVec2(x, y1), ImVec2(e, y1), edge);
    }
    for (float y = y0; y < y1; y += 7 * s) {
      const float e = std::min(y + 4 * s, y1);
      dl->AddLine(ImVec2(x0, y), ImVec2(x0, e), edge);
      dl->AddLine(ImVec2(x1, y), ImVec2(x1, e), edge);
    }
    kit::drawIcon(kit::iconFromName(jsonStr(item, "icon")), ImVec2(a.x + TW / 2, a.y + 40 * s), 22 * s,
                  kit::tokens.primary, busy ? 0.5f : 1.0f);
    const float tw = labelWidth(F.interSemiBold12, title);
    kit::textAt(F.interSemiBold12, ImVec2(a.x + (TW - tw) / 2, a.y + 70 * s), kit::tokens.text, title,
                busy ? 0.6f : 1.0f);
    if (!desc.empty()) {
      // Words on a line while the line, a space and the word fit; each line centred.
      std::vector<std::string> lines;
      std::string line;
      const float wrap = TW - 32 * s;
      size_t p = 0;
      while (p < desc.size()) {
        size_t q = desc.find(' ', p);
        if (q == std::string::npos) q = desc.size();
        const std::string word = desc.substr(p, q - p);
        p = q + 1;
        if (word.empty()) continue;
        const std::string joined = line.empty() ? word : line + " " + word;
        // A word that is too wide even alone still gets its own line, as an empty line takes
        // whatever comes; otherwise an empty line would be stored in front of it.
        if (line.empty() || labelWidth(F.interRegular12, joined) <= wrap) {
          line = joined;
        } else {
          lines.push_back(line);
          line = word;
        }
      }
      // The loop stores a line when the next word overflows it, so the last one is still open
      // here.
      if (!line.empty()) lines.push_back(line);
      const float p12 = F.interRegular12->FontSize;
      for (size_t k = 0; k < lines.size(); ++k) {
        const float lw = labelWidth(F.interRegular12, lines[k]);
        kit::textAt(F.interRegular12, ImVec2(a.x + (TW - lw) / 2, a.y + 94 * s + static_cast<float>(k) * 1.45f * p12),
                    kit::tokens.textDim, lines[k]);
      }
    }
    if (hovered) ImGui::SetTooltip("%s", (desc.empty() ? title : title + " " + desc).c_str());
    // The tile is fully drawn by now. What follows is the click; an id not listed opens nothing
    // and leaves pendingDialog empty.
    if (!pressed) continue;
    if (id == "slidesDeck") {
      page.pendingDialog = "slides";
      platform::requestOpenFiles("addinput:slides", "Choose a PowerPoint presentation",
                                 {{"PowerPoint", "*.pptx;*.ppt;*.pptm;*.ppsx;*.pps"}});
    } else if (id == "slidesFolder") {
      page.pendingDialog = "slides";
      platform::requestFolder("addinput:slides", "Choose a folder of slide images");
    } else if (id == "photosFolder") {
      // Photos and slides are asked for under the same dialog key, so pendingDialog is what tells
      // them apart.
      page.pendingDialog = "photos";
      platform::requestFolder("addinput:slides", "Choose a folder of photos");
    }
  }
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + TH + 10 * s));
  ImGui::Dummy(ImVec2(W, 0));
}

// The plain text of a block: the "t" of each of its runs, one after another.
std::string plainText(const json& block) {
  std::string out;
  for (const json* run : listOf(member(block, "runs"))) out += jsonStr(*run, "t");
  return out;
}

// A numbered list of steps, each with an optional tag at its right end.
void drawSteps(const json& block, float W) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  int drawn = 0;
  for (const json* child : listOf(member(block, "children"))) {
    // A step is either a group, with the step's text in its first child and the tag in its second,
    // or a single text block without a tag.
    std::string step, tag;
    const json& kids = member(*child, "children");
    if (jsonStr(*child, "kind") == "group" && kids.is_array()) {
      if (!kids.empty()) step = plainText(kids[0]);
      if (kids.size() > 1) tag = plainText(kids[1]);
    } else {
      step = plainText(*child);
    }
    // Left out before it is counted, so an empty step adds neither a row nor a rule.
    if (step.empty()) continue;
    const ImVec2 O = ImGui::GetCursorScreenPos();
    // A rule between two steps, none above the first.
    if (drawn > 0) dl->AddLine(O, ImVec2(O.x + W, O.y), kit::colour(kit::tokens.line));
    ++drawn;
    const std::string text = trText(step);
    kit::textAt(F.interRegular12, ImVec2(O.x, O.y + (34 * s - F.interRegular12->FontSize) / 2), kit::tokens.text, text);
    if (!tag.empty()) {
      // Compared before translation, so the automatic tag is recognised in every language.
      const bool automatic = tag == "AUTO";
      const std::string label = trText(automatic ? "Automatic" : tag);
      const float bw = labelWidth(F.interSemiBold12, label) + 16 * s;
      const ImVec2 a(O.x + W - bw, O.y + (34 * s - 22 * s) / 2), b(O.x + W, a.y + 22 * s);
      if (automatic) {
        dl->AddRectFilled(a, b, kit::colour(0x143524), 3 * s);
      } else {
        dl->AddRectFilled(a, b, kit::colour(kit::tokens.panel2), 3 * s);
        dl->AddRect(a, b, kit::colour(kit::tokens.line2), 3 * s);
      }
      kit::textAt(F.interSemiBold12, ImVec2(a.x + 8 * s, a.y + (22 * s - F.interSemiBold12->FontSize) / 2),
                  automatic ? kit::tokens.live : kit::tokens.textDim, label);
      ImGui::SetCursorScreenPos(a);
      // There to be hovered: its click is not used. The running number makes the id, since the
      // steps push none of their own.
      ImGui::InvisibleButton(("##tag" + std::to_string(drawn)).c_str(), ImVec2(bw, 22 * s));
      if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", tr(automatic ? "Its sound comes in with the input: it gets a mixer strip by itself"
                                             : "Add it with + Audio in the mixer (or Add Input \u2192 Audio)")
                                    .c_str());
      }
    }
    // The tag's item moved the cursor; each step takes exactly 34 units, with or without a tag.
    ImGui::SetCursorScreenPos(ImVec2(O.x, O.y + 34 * s));
    ImGui::Dummy(ImVec2(W, 0));
  }
}

// Draws one block by its "kind", and for groups by its "cls" too. Errors in the JSON are thrown
// from here to drawBlocks. An early return leaves firstRow as it was, so the row after a hidden
// one still counts as the first.
void drawKind(HtmlPage& page, PageContext& ctx, const json& block, bool nested, bool* firstRow, float W) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const std::string kind = jsonStr(block, "kind");
  const std::string cls = jsonStr(block, "cls");
  // These blocks are offered to the extensions before anything else; the first that answers true
  // has drawn the block, and the built-in drawing is skipped. When none does, a card or group goes
  // on as usual and "dynamic" gets a second chance by section id at the end.
  if ((kind == "dynamic" || kind == "summary" || (kind == "group" && cls == "dest-layout") ||
       (kind == "card" && block.contains("id"))) &&
      askExtensions(page, [&](const PageExtension& e) { return e.block && e.block(page, ctx, block, W); })) {
    return;
  }
  if (kind == "card") {
    drawCard(page, ctx, block, W);
  } else if (kind == "row") {
    if (page.id == "settings" && block.contains("controls") && block["controls"].is_array()) {
      for (const json& c : block["controls"]) {
        // One of these ids among its controls leaves the whole row out of the settings page.
        const std::string id = jsonStr(c, "id");
        if (id == "nativeEngine" || id == "gpuEncode" || id == "programWorker") return;
      }
    }
    if (isRowHidden(page, ctx, jsonStr(block, "id"))) return;
    drawFieldRow(page, ctx, block, firstRow);
  } else if (kind == "presets") {
    drawPresets(page, ctx, block, W);
  } else if (kind == "syscheck") {
    const float sy = ImGui::GetStyle().ItemSpacing.y;
    // Two spacings come off because ImGui adds one before this spacer and one after it: 16 units
    // in all.
    ImGui::Dummy(ImVec2(0, 16 * s - 2 * sy));
    const ImVec2 O = ImGui::GetCursorScreenPos();
    // Grouped so that the rectangle read afterwards covers title and help together, which gives
    // the height to centre the button on.
    ImGui::BeginGroup();
    textLines(F.interSemiBold13, jsonStr(block, "title"), kit::tokens.text, 1.4f);
    ImGui::Dummy(ImVec2(0, 2 * s));
    if (block.contains("help")) {
      // Leaves 158 units on the right: the button's 140 and 18 of distance.
      drawRuns(block["help"], F.interRegular12, F.interSemiBold12, kit::tokens.textFaint, W - 158 * s, true, 1.45f);
    }
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y;
    ImGui::SetCursorScreenPos(ImVec2(O.x + W - 140 * s, (O.y + bottom) / 2 - 16 * s));
    if (block.contains("button") && block["button"].is_object()) {
      if (kit::button(jsonStr(block["button"], "text").c_str(), kit::Primary, kit::DefaultSize, false, 140 * s) &&
          ctx.request) {
        ctx.request("syscheck");
      }
    }
    // Whichever ends lower, the text or the button, decides where the next block starts.
    ImGui::SetCursorScreenPos(ImVec2(O.x, std::max(ImGui::GetCursorScreenPos().y, bottom)));
    ImGui::Dummy(ImVec2(0, 16 * s - sy));
  } else if (kind == "heading") {
    ImGui::PushFont(F.interSemiBold13);
    ImGui::TextUnformatted(tr(jsonStr(block, "text")).c_str());
    ImGui::PopFont();
  } else if (kind == "text" || kind == "hint") {
    const json runs = member(block, "runs");
    if (cls == "set-note") {
      drawRuns(runs, F.interRegular13, F.interSemiBold13, kit::tokens.text, W, true, 1.4f);
      ImGui::Dummy(ImVec2(0, 12 * s));
    } else if (cls == "wr-hint") {
      // drawRuns takes its opacity from the style, so this dims the whole paragraph.
      ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.65f);
      // This hint shows the remote's live state instead of the description's runs.
      if (jsonStr(block, "id") == "wrStatus") {
        drawRuns(json::array({{{"t", webRemoteStatusLine(ctx.app)}}}), F.interRegular13, F.interSemiBold13,
                 kit::tokens.text, W, true, 1.45f);
      } else {
        drawRuns(runs, F.interRegular13, F.interSemiBold13, kit::tokens.text, W, true, 1.45f);
      }
      ImGui::PopStyleVar();
    } else {
      drawRuns(runs, F.interRegular12, F.interSemiBold12, kit::tokens.textFaint, W, true, 1.45f);
    }
  } else if (kind == "callout") {
    const json runs = member(block, "runs");
    const ImVec2 O = ImGui::GetCursorScreenPos();
    // Measured before drawing, because the panel has to go into the draw list first to lie under
    // the text. Two lines of 19 pixels give 38 + 24 = 62 at scale 1.
    const float h = measureRuns(runs, F.interRegular13, F.interSemiBold13, W - 32 * s) + 24 * s;
    ImGui::GetWindowDrawList()->AddRectFilled(O, ImVec2(O.x + W, O.y + h), kit::colour(kit::tokens.panel2));
    ImGui::SetCursorScreenPos(ImVec2(O.x + 16 * s, O.y + 12 * s));
    // Width and line factor have to equal those of the measuring (measureRuns uses 1.45), or the
    // text would not fit its panel.
    drawRuns(runs, F.interRegular13, F.interSemiBold13, kit::tokens.textDim, W - 32 * s, true, 1.45f);
    ImGui::SetCursorScreenPos(ImVec2(O.x, O.y + h));
    ImGui::Dummy(ImVec2(W, 0));
  } else if (kind == "controls") {
    drawField(page, ctx, member(block, "items"), W, false);
  } else if (kind == "group" && cls == "action-foot" && page.id == "add-input") {
    // On any other page a group of this class is drawn by the plain group branch further down, as
    // are the next two classes.
    drawActionFoot(page, ctx, block, W);
  } else if (kind == "group" && cls == "url-line" && page.id == "add-input") {
    drawUrlLine(page, W);
  } else if (kind == "group" && cls == "gen-choices" && page.id == "add-input") {
    drawGenChoices(page, block, W);
  } else if (kind == "group" && cls == "bible-stage") {
    // A description may hold the preview smaller than its column ("maxWidth", in units).
    const float most = block.contains("maxWidth") && block["maxWidth"].is_number() ? block["maxWidth"].get<float>() * s : W;
    drawBibleStage(page, std::min(W, most));
  } else if (kind == "group" && cls == "steps") {
    drawSteps(block, W);
  } else if (kind == "group") {
    // A plain group has no look of its own: it passes nested and firstRow on, so its rows carry on
    // the sequence they stand in.
    std::vector<const json*> kids = listOf(member(block, "children"));
    for (size_t i = 0; i < kids.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      drawBlocks(page, ctx, *kids[i], nested, firstRow);
      ImGui::PopID();
    }
  } else if (kind == "dynamic") {
    const std::string sectionId = jsonStr(block, "id");
    askExtensions(page, [&](const PageExtension& e) { return e.section && e.section(page, ctx, sectionId, W); });
  }
  // Sections no code takes and unknown kinds draw nothing and take no space.
}

}  // namespace

// The first that applies wins: a start error, the remote being off, no network address, then the
// invitation to open the address. One follower gives "1 device connected. Open this...", three
// give "3 devices connected. Open this...", none gives the invitation alone.
std::string webRemoteStatusLine(const AppState& app) {
  if (!app.webRemoteStatus.empty()) return "The remote could not start: " + app.webRemoteStatus + ".";
  if (!app.webRemoteRunning) return "Turn on the remote to see the address.";
  if (app.webRemoteAddresses.empty()) {
    return "Running on port " + std::to_string(app.webRemotePort) +
           ", but this PC has no network address. Connect it to the network.";
  }
  const std::string open = "Open this address on a phone or tablet on the same network (click it to copy):";
  const int32_t n = app.webRemoteListeners;
  if (n <= 0) return open;
  return std::to_string(n) + (n == 1 ? " device connected. " : " devices connected. ") + open;
}

// The guard around every block. Since cards and groups draw their children through it again, a
// JSON error stops at the innermost block that holds it, and the blocks around it finish as usual.
void drawBlocks(HtmlPage& page, PageContext& ctx, const json& block, bool nested, bool* firstRow) {
  // At the top of a pane a block is at most 880 units wide; inside a card or group it takes the
  // room it is given.
  const float W = nested ? ImGui::GetContentRegionAvail().x
                         : std::min(880 * kit::scale, ImGui::GetContentRegionAvail().x);
  ImGuiContext& g = *ImGui::GetCurrentContext();
  // How deep each ImGui stack stands before the block. The handler below unwinds to exactly these
  // sizes, so what the caller pushed stays.
  const int windows = g.CurrentWindowStack.Size, groups = g.GroupStack.Size, colours = g.ColorStack.Size,
            vars = g.StyleVarStack.Size, fontsOpen = g.FontStack.Size;
  // The id stack belongs to a window, so this size holds for the current one. It can be compared
  // again only after the windows opened by the block are closed.
  const int ids = g.CurrentWindow->IDStack.Size;
  // JSON errors alone are caught below; any other exception passes through.
  try {
    // Thrown by hand to take the same way as a wrong type found deeper inside.
    if (!block.is_object()) throw json::type_error::create(302, "a block must be an object", &block);
    if (block.value("hidden", false)) return;
    drawKind(page, ctx, block, nested, firstRow, W);
  } catch (const json::exception& e) {
    // A mistyped description shows where it is wrong instead of ending the program: the ImGui stacks the
    // block had opened are closed back to where they stood.
    // Cards are the only windows a block opens.
    while (g.CurrentWindow->IDStack.Size > 0 && g.CurrentWindowStack.Size > windows) {
      while (g.CurrentWindow->IDStack.Size > 1) ImGui::PopID();
      // From the inside out: a window's ids are popped down to its own base entry, then it is
      // closed, until the window the block started in is current again.
      kit::detail::endFitChild();
    }
    while (g.GroupStack.Size > groups) ImGui::EndGroup();
    while (g.ColorStack.Size > colours) ImGui::PopStyleColor();
    while (g.StyleVarStack.Size > vars) ImGui::PopStyleVar();
    while (g.FontStack.Size > fontsOpen) ImGui::PopFont();
    while (g.CurrentWindow->IDStack.Size > ids) ImGui::PopID();
    // Counted per body call, as drawPageBody sets it to zero before drawing; the last text stays
    // for whoever reads it.
    ++page.blockErrors;
    page.lastBlockError = e.what();
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const float h = 28 * kit::scale;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(o, ImVec2(o.x + W, o.y + h), kit::colour(kit::tokens.pgmTint));
    dl->AddRect(o, ImVec2(o.x + W, o.y + h), kit::colour(kit::tokens.pgm));
    kit::textAt(kit::fonts().interRegular12, ImVec2(o.x + 10 * kit::scale, o.y + 7 * kit::scale), kit::tokens.text,
                std::string("This block could not be drawn: ") + e.what());
    // Takes the marker's place in the layout, so the next block starts below it.
    ImGui::Dummy(ImVec2(W, h));
  }
}

// One pane: title with an optional button at its right, lead paragraph, then the blocks one below
// the other.
void drawSection(HtmlPage& page, PageContext& ctx, const json& section) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const float W = std::min(880 * s, ImGui::GetContentRegionAvail().x);
  const ImVec2 O = ImGui::GetCursorScreenPos();
  const float LH20 = lineHeight(F.interSemiBold20, 1.4f);
  textLines(F.interSemiBold20, jsonStr(section, "title"), kit::tokens.text, 1.4f);
  if (section.contains("headButton") && section["headButton"].is_object()) {
    const json& hb = section["headButton"];
    const std::string label = tr(jsonStr(hb, "text"));
    const float p13 = kit::fontPx(F.interMedium13);
    const float lw = drawnWidth(F.interMedium13, label.c_str());
    // The label starts at 32, behind the icon centred at 19, and has 12 behind it: 44 units and
    // the label, so 134 for one that is 90 wide.
    const float BW = 24 * s + lw + 20 * s;
    const ImVec2 B(O.x + W - BW, O.y + (LH20 - 32 * s) / 2);
    ImGui::SetCursorScreenPos(B);
    const bool pressed = ImGui::InvisibleButton("##headbtn", ImVec2(BW, 32 * s));
    const bool hovered = ImGui::IsItemHovered();
    if (pressed)
      askExtensions(page, [&](const PageExtension& e) {
        if (!e.headButton) return false;
        e.headButton(page, ctx, jsonStr(hb, "id"));
        return true;
      });
    if (hovered) ImGui::GetWindowDrawList()->AddRectFilled(B, ImVec2(B.x + BW, B.y + 32 * s), kit::colour(0xffffff, 0.045f));
    const uint32_t c = hovered ? kit::tokens.text : kit::tokens.textDim;
    kit::drawIcon(kit::iconFromName(jsonStr(hb, "icon")), ImVec2(B.x + 19 * s, B.y + 16 * s), 14 * s, c);
    kit::textAt(F.interMedium13, ImVec2(B.x + 32 * s, B.y + (32 * s - p13) / 2), c, label);
    // Back under the title line; the button had moved the cursor to the right.
    ImGui::SetCursorScreenPos(ImVec2(O.x, O.y + LH20));
    ImGui::Dummy(ImVec2(0, 0));
  }
  ImGui::Dummy(ImVec2(0, 4 * s));
  if (section.contains("lead") && !section["lead"].is_null() && !section["lead"].empty()) {
    drawRuns(section["lead"], F.interRegular13, F.interSemiBold13, kit::tokens.textDim, std::min(660 * s, W), true,
             1.5f);
  }
  ImGui::BeginGroup();
  ImGui::PushItemWidth(W);
  const float sy = ImGui::GetStyle().ItemSpacing.y;
  int k = 0;
  for (const json* block : listOf(member(section, "blocks"))) {
    // Counted before the hidden test, so showing or hiding one block does not change the ids of
    // those after it.
    const int id = k++;
    // Skipped before the spacer, so a hidden block leaves no gap. Comparing with true does not
    // throw on a "hidden" of another type; such a block goes on to drawBlocks, which reports it in
    // its place.
    if (member(*block, "hidden") == true) continue;
    ImGui::Dummy(ImVec2(0, 16 * s - 2 * sy));
    // Starts anew for each block of the pane, and is shared by the rows inside it.
    bool firstRow = true;
    ImGui::PushID(id);
    drawBlocks(page, ctx, *block, false, &firstRow);
    ImGui::PopID();
  }
  ImGui::PopItemWidth();
  ImGui::EndGroup();
}

// Lays the words out from left to right. x and y carry over from run to run, so a bold or code run
// continues the line of the text before it. Measuring takes the same path without drawing, which
// keeps both heights equal.
float drawRuns(const json& runs, ImFont* regular, ImFont* bold, uint32_t rgb, float width, bool draw,
               float lineFactor) {
  const float s = kit::scale;
  const ImVec2 O = ImGui::GetCursorScreenPos();
  // Whole pixels: 12 at a factor of 1.45 is 17.4 and becomes 17.
  const float LH = std::round(kit::fontPx(regular) * lineFactor);
  float x = 0, y = 0;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Colours given to a draw list do not follow the style's alpha by themselves, so it is passed on
  // with each text.
  const float alpha = ImGui::GetStyle().Alpha;
  for (const json* run : listOf(runs)) {
    if (!run->is_object()) continue;
    const std::string text = trHold(jsonStr(*run, "t"));
    struct Release {
      // Ends the hold after each run, also when value() below throws on a mistyped flag.
      ~Release() { trDone(); }
    } release;
    const bool code = run->value("code", false);
    ImFont* font = code ? kit::fonts().monoRegular11 : run->value("b", false) ? bold : regular;
    const uint32_t c = run->value("a", false) ? kit::tokens.primary : rgb;
    const float px = kit::fontPx(font);
    size_t i = 0;
    while (i < text.size()) {
      // One step takes a word and the spaces behind it: in "go  on" i is 0, j is 2 and k is 4.
      size_t j = text.find(' ', i);
      if (j == std::string::npos) j = text.size();
      size_t k = j;
      while (k < text.size() && text[k] == ' ') ++k;
      const char* b = text.data() + i;
      // adv, with the spaces, moves the pen; vis, without them, decides on the wrap. Spaces at a
      // line's end so do not push a fitting word down.
      const float adv = font->CalcTextSizeA(px, FLT_MAX, 0, b, text.data() + k).x;
      const float vis = font->CalcTextSizeA(px, FLT_MAX, 0, b, text.data() + j).x;
      // With width 100 and x at 80, a word of 30 would end at 110 and goes to the next line. At
      // the start of a line nothing wraps, so a word wider than the line stands there whole and
      // sticks out.
      if (x > 0 && x + vis > width) {
        x = 0;
        y += LH;
      }
      // A run that begins with a space gives an empty word first: it draws nothing, but its space
      // still moves the pen.
      if (draw && j > i) {
        if (code) {
          // Each code word gets its own box, with 5 units beside the text and 1 above and below
          // it.
          const ImVec2 L(O.x + x, O.y + y + (LH - px) / 2 - s);
          dl->AddRectFilled(L, ImVec2(L.x + vis + 10 * s, L.y + px + 2 * s), kit::colour(kit::tokens.bg));
          dl->AddRect(L, ImVec2(L.x + vis + 10 * s, L.y + px + 2 * s), kit::colour(kit::tokens.line));
          dl->AddText(font, px, ImVec2(L.x + 5 * s, L.y + s), kit::colour(kit::tokens.textDim, alpha), b,
                      text.data() + j);
        } else {
          dl->AddText(font, px, ImVec2(O.x + x, O.y + y + (LH - px) / 2), kit::colour(c, alpha), b, text.data() + j);
        }
      }
      // 14 more behind code: 10 for the padding of its box and 4 to the next word.
      x += adv + (code ? 14 * s : 0);
      i = k;
    }
  }
  // y is the top of the last line, so an empty paragraph still counts as one line.
  const float height = y + LH;
  // Text in a draw list does not move the cursor, so the drawn paragraph claims its place here.
  // Measuring adds no item and leaves the layout untouched.
  if (draw) ImGui::Dummy(ImVec2(std::max(width, 1.0f), height));
  return height;
}

float measureRuns(const json& runs, ImFont* regular, ImFont* bold, float width) {
  ImGui::PushID("measure");
  // The colour is not used without drawing. The line factor is fixed at 1.45, so the result holds
  // for paragraphs drawn with that same factor.
  const float h = drawRuns(runs, regular, bold, 0, width, false, 1.45f);
  ImGui::PopID();
  return h;
}

}  // namespace tavonel::ui
