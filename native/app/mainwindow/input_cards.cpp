/*
 * Draws one input's card in the inputs panel and turns presses on it into changes of the
 * application state. The decision functions at the top work out text, levels and key states
 * without drawing. inputCard gathers the frame's values into a Card and hands it from step to
 * step: header, picture, meter, playback, footer, slot keys. The order counts, as later drawing
 * covers earlier drawing and ImGui gives an overlapped spot to the item submitted first. Presses
 * change Preview, mute or folding at once, while cuts, playback, settings, folder and removal are
 * left as flags or requests in the state.
 */
#include "app/mainwindow/input_cards.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/services/layer_pictures/layer_pictures.h"
#include "app/mainwindow/input_tabs.h"
#include "app/mainwindow/switcher_view.h"
#include "app/mainwindow/view_draw.h"
#include "app/session/app_state.h"
#include "app/session/clip_player.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_inputs.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/shell/notice.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

namespace {

using namespace kit::units;

using kit::tokens;


// Reads a settings member with its type checked: a hand-edited or older project must not throw here.
std::string settingText(const Input& in, const char* key, const std::string& fallback) {
  if (!in.settings.is_object()) return fallback;
  const auto it = in.settings.find(key);
  // A member of another type counts as absent: get<std::string> throws on, say, a number.
  return it != in.settings.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Indexing by name throws when the JSON is an array, a string or a number, so settings that are
// not an object are first replaced by an empty one, and what they held is lost.
void setMinimized(Input& in, bool minimized) {
  if (!in.settings.is_object()) in.settings = nlohmann::json::object();
  in.settings["minimized"] = minimized;
}

// Cuts from the card come through here too: cutRequested is a bare flag that names no input, so
// the input has to be on Preview before the flag is raised.
void makePreview(AppState& st, int32_t index) {
  st.previewIndex = index;
  st.previewGfx.clear();  // a graphic on Preview would otherwise be what the next take puts on air
}

// Expects a valid index, which inputCard has checked. An action that matches none of the names
// does nothing, and "program" leaves an input alone that is already on Program.
void runDoubleClickAction(AppState& st, int32_t index) {
  const Input& in = st.inputs[static_cast<size_t>(index)];
  const std::string action = doubleClickAction(in);
  if (action == "layers") st.requests.open("layers:edit:" + in.id);
  else if (action == "playlist") st.requests.open("playlists");
  else if (action == "settings") st.requests.post(ProjectRequest{ProjectRequest::Ask::InputSettings, index});
  else if (action == "preview") makePreview(st, index);
  else if (action == "program" && st.programIndex != index) {
    // Preview first, then the flag: the cut takes what is on Preview.
    makePreview(st, index);
    st.cutRequested = true;
  }
}

// A press on the picture follows the input's "clickAct": Preview (the default), straight to Program
// (an input already there stays), or nothing.
void runClickAction(AppState& st, int32_t index) {
  // The fallback covers a missing or wrongly typed setting. An unknown word ends up as Preview
  // too, because the test below singles out just "program".
  const std::string action = settingText(st.inputs[static_cast<size_t>(index)], "clickAct", "preview");
  if (action == "none") return;
  if (action != "program") {
    makePreview(st, index);
  } else if (st.programIndex != index) {
    makePreview(st, index);
    st.cutRequested = true;
  }
}

// A footer button: an invisible square with its icon; returns the click.
bool footerButton(const char* id, ImVec2 pos, int icon, uint32_t colour, const char* tip) {
  // The hover fill is drawn after the button is submitted, since IsItemHovered speaks of the last
  // item. On hover the icon turns white whatever `colour` says; a null tip shows no tooltip.
  ImGui::SetCursorScreenPos(pos);
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(u(22), u(22)));
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) view_draw::dl()->AddRectFilled(pos, add(pos, ImVec2(u(22), u(22))), kit::colour(0xffffff, 0.05f));
  kit::drawIcon(icon, add(pos, ImVec2(u(11), u(11))), u(11), hovered ? 0xffffff : colour);
  if (hovered && tip) ImGui::SetTooltip("%s", tr(tip).c_str());
  return clicked;
}

// The header's smaller counterpart of footerButton: flatButton draws the face and reports the
// hover, and the icon goes on top of it.
bool headerButton(const char* id, ImVec2 pos, int icon, const char* tip) {
  bool hovered = false;
  const bool clicked = flatButton(id, pos, ImVec2(u(18), u(18)), tokens.bg2, tokens.line, &hovered);
  kit::drawIcon(icon, add(pos, ImVec2(u(9), u(9))), u(11), hovered ? 0xffffff : tokens.text);
  if (hovered && tip) ImGui::SetTooltip("%s", tr(tip).c_str());
  return clicked;
}

// Lays a dark base, then lighter squares of 8 units where row plus column is odd: columns 1, 3, 5
// in row 0 and 0, 2, 4 in row 1. The clip rectangle cuts off the squares that run past the right
// and bottom edges.
void drawCheckerboard(ImVec2 min, ImVec2 max) {
  ImDrawList* dl = view_draw::dl();
  dl->AddRectFilled(min, max, kit::colour(0x3a3a3a));
  const float s = u(8);
  dl->PushClipRect(min, max, true);
  int row = 0;
  for (float y = min.y; y < max.y; y += s, ++row) {
    int col = 0;
    for (float x = min.x; x < max.x; x += s, ++col)
      if ((row + col) % 2) dl->AddRectFilled(ImVec2(x, y), ImVec2(x + s, y + s), kit::colour(0x5a5a5a));
  }
  dl->PopClipRect();
}

}  // namespace

// ---- Decisions ------------------------------------------------------------------------------------

PictureLookup layerLookup(const std::function<SourcePicture(const std::string& key)>& picture) {
  // The function is captured by copy, so the lookup still works after the caller's argument is
  // gone. An empty function would throw when the lookup is called; drawCardPicture tests
  // src.picture before it gets here.
  return [picture](const std::string& name) {
    const SourcePicture p = picture(name);
    return LayerPic{p.texture, p.uv0, p.uv1, p.width, p.height};
  };
}

// The gate for the kind's header buttons, the engine's picture, the meter, the times and the slot
// keys: a card that is not open leaves all of these out.
bool isOpen(const Input& in) { return in.hasSource && !in.mediaMissing; }

bool isMinimized(const Input& in) { return jsonIsTrue(in.settings, "minimized"); }

// A path with "://" in it is taken for an address, which has no folder to show.
bool hasLocalFile(const Input& in) {
  return !in.mediaPath.empty() && in.mediaPath.find("://") == std::string::npos;
}

// "auto", an empty text and a setting of the wrong type all give the action of the input's kind;
// another text is passed on unchecked to runDoubleClickAction.
std::string doubleClickAction(const Input& in) {
  std::string a = settingText(in, "dblAct", "auto");
  if (a.empty() || a == "auto") a = kindOf(in).card.doubleClick;
  return a;
}

// Empty while the input is not open. A kind may have no button function, hence the test; otherwise
// that function appends to the list.
std::vector<CardHeaderButton> cardHeaderButtons(const Input& in) {
  std::vector<CardHeaderButton> b;
  if (!isOpen(in)) return b;
  if (const auto buttons = kindOf(in).card.buttons) buttons(in, b);
  return b;
}

// An empty title means no overlay. The first case that fits wins: no source, a call that is not
// live, the kind's placeholder, a missing file, a failed end, then a source still held back.
// `warn` picks the warning colour.
CardOverlay cardStateOverlay(const Input& in, const std::string& endReason) {
  CardOverlay o;
  const KindCard& card = kindOf(in).card;
  if (!in.hasSource) {
    o.title = in.kind.empty() ? "This input" : "\"" + in.kind + "\" input";
    o.subtitle = "not in this version yet";
  } else if (card.waitingTitle) {
    // A call, meeting or phone camera that is not live yet says why; live ones show their picture.
    const auto it = in.settings.is_object() ? in.settings.find("live") : in.settings.end();
    // Just a boolean true counts as live; a 1 or the text "true" does not. The object test comes
    // first so that `it` is not compared or read for settings of another shape.
    const bool live = in.settings.is_object() && it != in.settings.end() && it->is_boolean() && it->get<bool>();
    if (!live) {
      o.title = card.waitingTitle;
      o.subtitle = o.tooltip = in.statusText;
    }
  } else if (card.placeholderTitle) {
    o.title = card.placeholderTitle;
    if (card.placeholderSubtitle) o.subtitle = card.placeholderSubtitle;
  }
  // A live call, or a kind with neither title, arrives here without a title and can still have a
  // missing file, a failure or a wait to report.
  if (!o.title.empty() || !in.hasSource) return o;
  if (in.mediaMissing) {
    // The folder goes first, so a dot in a folder's name cannot cut the text:
    // "D:\clips\intro.final.mov" becomes "intro.final.mov", then "intro.final". The test for dot >
    // 0 keeps a name like ".clip" whole.
    std::string name = in.mediaPath;
    if (const size_t slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
    if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    o.title = "File not found";
    o.subtitle = name;
    o.tooltip = in.mediaPath + "\n\nThe file is not there: is its drive plugged in, or was it moved?";
    o.warn = true;
  } else if (!endReason.empty() && endReason != "closed" && endReason != "source ended") {
    // "closed" and "source ended" are ordinary ends and go on to the wait test below; other
    // reasons are shown to the user word for word.
    o.title = "Could not play";
    o.subtitle = endReason;
    o.tooltip = in.mediaPath.empty() ? endReason : in.mediaPath + "\n\n" + endReason;
    o.warn = true;
  } else if (const OpenWait wait = openWaitOf(in.statusText); wait != OpenWait::None) {
    // The program holds the source back (a camera that is not there, a card starting): the card says
    // so instead of a black picture.
    o.warn = wait == OpenWait::Failed;
    // Reads the `warn` set just above, so the two lines must stay in this order.
    o.title = o.warn ? "Not playing" : "Waiting";
    o.subtitle = o.tooltip = in.statusText;
  }
  return o;
}

float meterLevel(float peakL, float peakR, bool muted) {
  if (muted) return 0;
  const float peak = std::max(peakL, peakR);
  // Keeps zero away from log10. Written as "not greater" so that a peak that is not a number also
  // gives 0.
  if (!(peak > 0.0001f)) return 0;
  return std::clamp((20 * std::log10(peak) + 60) / 60, 0.0f, 1.0f);
}

// With a duration the left text is position and total and the right one the time left. Without
// one, the right text is "LIVE" for kinds that ask for it, else empty, and drawCardPlayback then
// skips it.
CardTimes cardTimes(double position, double duration, const std::string& kind) {
  CardTimes t;
  // A negative, infinite or not-a-number position shows as 0:00; converting such a value to an
  // integer could be undefined.
  const long long s = position > 0 && std::isfinite(position) ? static_cast<long long>(position) : 0;
  char buf[48];
  // Minutes are not carried into hours: a position of 3725.9 seconds reads 62:05, with the
  // fraction dropped.
  std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  t.left = buf;
  if (duration > 0) {
    t.left += " / " + formatClock(duration, false);
    t.right = "-" + formatClock(duration - position, false);
  } else if (kindOf(kind).card.liveTime) {
    t.right = "LIVE";
  }
  return t;
}

// Gives 0 free, 1 this input's slot and off air, 3 this input's slot and on air, 4 taken by
// something else. State 2 does not come from here. An index outside the slot list reads as free.
int inputSlotKeyState(const AppState& st, const Input& in, int i) {
  if (i < 0 || static_cast<size_t>(i) >= st.gfxSlots.size()) return 0;
  const GfxSlotItem& item = st.gfxSlots[static_cast<size_t>(i)];
  // Without the test for an empty id, an input that has none would claim each slot whose overlayOf
  // is empty.
  if (!in.id.empty() && item.overlayOf == in.id) return item.onAir ? 3 : 1;
  return item.name.empty() ? 0 : 4;
}

// Four colours for the key's face from top to bottom, then the number's. States 4 and 0 share a
// face and differ just in the number, which is brighter on a taken slot; unknown states look free.
SlotKeyColours slotKeyColours(int state) {
  switch (state) {
    case 1: return {0xFFFFFF, 0xECEEF0, 0xD6D9DD, 0xE2E4E7, 0x22262C};
    case 2: return {0xFF5A5A, 0xEE2A2C, 0xCC1416, 0xDC1F22, 0xFFFFFF};
    case 3: return {0xFFF1C4, 0xF6DD94, 0xE5C46A, 0xECD07E, 0x2B2105};
    case 4: return {0x2B2F35, 0x24272C, 0x1C1F23, 0x202328, 0x9AA1AB};
    default: return {0x2B2F35, 0x24272C, 0x1C1F23, 0x202328, 0x6F7682};
  }
}

// ---- Shared drawing -------------------------------------------------------------------------------

void drawShadowedText(ImFont* f, ImVec2 pos, uint32_t rgb, const std::string& text) {
  // The dark copy goes down first, one pixel right and below, so the text stays readable over a
  // bright picture.
  kit::textAt(f, ImVec2(pos.x + 1, pos.y + 1), 0x000000, text, 0.8f);
  kit::textAt(f, pos, rgb, text);
}

// Layers are painted from the back: glow, shadow, face, highlights, outlines, hover. The corners
// are passed by value, so the shift of a pressed key does not move the caller's rectangle.
void drawSlotKey(ImVec2 min, ImVec2 max, int state, bool hovered, bool pressed) {
  ImDrawList* dl = view_draw::dl();
  if (pressed) {
    min.y += 1;
    max.y += 1;
  }
  const SlotKeyColours c = slotKeyColours(state);
  if (state == 2 || state == 3)
    for (int i = 1; i <= 4; ++i) {
      const float d = static_cast<float>(i);
      // Four rings, each a pixel further out and fainter: opacity 0.13, 0.10, 0.07 and 0.04.
      dl->AddRect(ImVec2(min.x - d, min.y - d), ImVec2(max.x + d, max.y + d),
                  kit::colour(state == 2 ? 0xEE2A2C : 0xF0C85A, 0.16f - 0.03f * d));
    }
  dl->AddRectFilled(ImVec2(min.x, min.y + u(2)), ImVec2(max.x, max.y + u(2)), kit::colour(0x000000, pressed ? 0.30f : 0.55f));
  const float h = max.y - min.y;
  // The face has two long gradients with a short, quick change at the middle. On a key 40 pixels
  // high the change runs from 19.2 to 20.8 pixels below the top.
  const float y48 = min.y + 0.48f * h, y52 = min.y + 0.52f * h;
  auto gradient = [&](float y0, float y1, uint32_t top, uint32_t bottom) {
    const ImU32 a = kit::colour(top), b = kit::colour(bottom);
    // ImGui takes the corners clockwise from the top left, so a, a, b, b makes a vertical
    // gradient.
    dl->AddRectFilledMultiColor(ImVec2(min.x, y0), ImVec2(max.x, y1), a, a, b, b);
  };
  gradient(min.y, y48, c.top, c.upper);
  gradient(y48, y52, c.upper, c.lower);
  gradient(y52, max.y, c.lower, c.bottom);
  const float hi = state == 1 || state == 3 ? 1.0f : state == 2 ? 0.45f : 0.18f;
  dl->AddLine(ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, min.y + 1), kit::colour(0xffffff, hi));
  dl->AddRectFilled(ImVec2(min.x + 1, max.y - u(2)), ImVec2(max.x - 1, max.y - 1),
                    kit::colour(0x000000, state == 1 || state == 3 ? 0.12f : 0.30f));
  dl->AddRect(min, max, kit::colour(0x000000));
  dl->AddRect(ImVec2(min.x - 1, min.y - 1), ImVec2(max.x + 1, max.y + 1), kit::colour(0xffffff, 0.06f));
  if (hovered) dl->AddRectFilled(ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, max.y - 1), kit::colour(0xffffff, 0.08f));
}

// The folded form of a card, a 28-unit column with the label on top and the name running upwards.
// Both callbacks may be empty, and they run before the function returns.
void miniCard(const char* id, ImVec2 corner, float height, const std::string& label, const std::string& name,
              uint32_t fill, bool highlighted, const std::function<void()>& onClick,
              const std::function<void()>& onExpand) {
  ImGui::SetCursorScreenPos(corner);
  // ImGui asserts on a button of zero size, so the height is held at one pixel or more.
  ImGui::InvisibleButton(id, ImVec2(u(28), std::max(height, 1.0f)),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  const bool hovered = ImGui::IsItemHovered();
  // Acts on the press, not the release. The button takes the right mouse button too, so the left
  // one is checked separately; otherwise a right click to unfold would also change Preview.
  if (ImGui::IsItemActivated() && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && onClick) onClick();
  if (hovered) {
    if ((ImGui::IsMouseClicked(ImGuiMouseButton_Right) || ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) && onExpand)
      onExpand();
    // The translated text is itself the format string, so a translation must keep exactly one %s,
    // for the name.
    ImGui::SetTooltip(tr("%s\nClick: Preview \xc2\xb7 Right-click or double-click: show the whole card").c_str(),
                      name.c_str());
  }
  ImDrawList* dl = view_draw::dl();
  const ImVec2 max(corner.x + u(28), corner.y + height);
  dl->AddRectFilled(corner, max, kit::colour(fill));
  if (hovered) dl->AddRect(corner, max, kit::colour(0xffffff, 0.5f));
  dl->AddRectFilled(add(corner, ImVec2(u(3), u(3))), add(corner, ImVec2(u(25), u(22))),
                    kit::colour(0x000000, highlighted ? 0.25f : 0.35f));
  drawTextCentred(kit::fonts().interMedium13, ImVec2(corner.x, corner.y + u(3)), ImVec2(corner.x + u(28), corner.y + u(22)),
                  0xffffff, label);
  // The name runs upwards: laid out flat, then every vertex it added is turned a quarter turn.
  ImFont* f12 = font(kit::fonts().interRegular12);
  // The 38 units kept free are the 22 down to the end of the label's box, 8 below it and 8 at the
  // foot. A very short card gives width 0 instead of a negative one.
  const std::string shownName = elideMiddle(f12, kit::shown(name), std::max(height - u(38), 0.0f));
  const float fs = f12->FontSize;
  // Laid out from the window's left edge because ImGui's AddText leaves out glyphs beyond the clip
  // rectangle: started at a card near the right edge, a long flat name would lose its end before
  // it is turned.
  const ImVec2 layout(ImGui::GetWindowPos().x + u(4), corner.y + height - u(8) - fs);
  const int first = dl->VtxBuffer.Size;
  dl->AddText(f12, fs, layout, kit::colour(highlighted ? 0xffffff : tokens.text), shownName.c_str());
  // Starts at the vertex count noted before AddText, so what was drawn earlier stays put.
  for (int i = first; i < dl->VtxBuffer.Size; ++i) {
    ImDrawVert& v = dl->VtxBuffer[i];
    const float a = v.pos.x - layout.x, b = v.pos.y - layout.y;
    // Distance along the text becomes height above the foot, and distance down the line becomes
    // distance to the right. A vertex at a = 10, b = 0 lands on the text column's left edge, 10
    // pixels above the name's start.
    v.pos = ImVec2(corner.x + (u(28) - fs) / 2 + b, corner.y + height - u(8) - a);
  }
}

// ---- The card -------------------------------------------------------------------------------------

namespace {

// What every step of a card draws from: the input, its place and size, and whether it is on air.
struct Card {
  AppState& st;
  int32_t index;
  // Refers to an element of st.inputs, so that list must not grow or shrink while a card is drawn;
  // the trash button posts a request instead of erasing. A const Card still allows writes through
  // it, as the mute button does.
  Input& in;
  const CardSources& src;
  ImVec2 P;
  float W, S, H, O;  // picture width, slot key strip, height, width with the strip
  bool onProgram, onPreview, highlighted;
  uint32_t highlight;
  ImDrawList* dl;
  std::string number;
};

// 3-8. The header: number, the kind's buttons, name, folder and trash.
void drawCardHeader(const Card& c) {
  AppState& st = c.st;
  Input& in = c.in;
  const int32_t index = c.index;
  const ImVec2 P = c.P;
  const float W = c.W;
  const bool highlighted = c.highlighted;
  const uint32_t highlight = c.highlight;
  ImDrawList* dl = c.dl;
  const std::string& number = c.number;
  // 3-4. Header and number.
  dl->AddRectFilled(P, add(P, ImVec2(W, u(22))), kit::colour(highlighted ? highlight : tokens.panel));
  ImFont* f13 = kit::fonts().interMedium13;
  // The number's box widens with its digits, from 16 units up, and the name starts after it.
  const float N = std::max(measureShown(f13, number).x + u(8), u(16));
  dl->AddRectFilled(add(P, ImVec2(u(3), u(3))), add(P, ImVec2(u(3) + N, u(19))),
                    highlighted ? kit::colour(0x000000, 0.25f) : kit::colour(tokens.bg2));
  drawTextCentred(f13, add(P, ImVec2(u(3), 0)), add(P, ImVec2(u(3) + N, u(22))), tokens.text, number);
  // 5. Header buttons by kind.
  const std::vector<CardHeaderButton> buttons = cardHeaderButtons(in);
  const size_t n = buttons.size();
  for (size_t i = 0; i < n; ++i) {
    // Filled from the right: the last button sits 42 units from the edge, just left of the trash.
    // With two buttons they start at W - 63 and W - 42.
    const ImVec2 bp(P.x + W - u(42) - u(21) * static_cast<float>(n - 1 - i), P.y + u(2));
    if (!headerButton(buttons[i].id, bp, buttons[i].icon, buttons[i].tooltip)) continue;
    // A slides card asks for the slide before or after the one it shows.
    const std::string kind = buttons[i].kind;
    if (kind == "slideprev" || kind == "slidenext") {
      // Without a step function the press does nothing.
      if (st.builders.stepSlideIndex)
        st.inputRequests.push_back(
            {index, "slide", static_cast<double>(st.builders.stepSlideIndex(in.settings, kind == "slideprev" ? -1 : 1, -1))});
    } else {
      st.inputRequests.push_back({index, buttons[i].kind, -1});
    }
  }
  // 6. Name, ending 7 u before the leftmost header button.
  const float reserve = std::max(u(23) + u(21) * static_cast<float>(n), u(44));
  // With two header buttons the reserve is 65 units and the name ends at W - 70, the leftmost
  // button being at W - 63. With none, the minimum of 44 keeps room for the folder and the trash.
  const std::string name = elideMiddle(f13, kit::shown(in.name), W - N - u(14) - reserve);
  kit::textAt(f13, ImVec2(P.x + N + u(9), P.y + (u(22) - fontSize(f13)) / 2), 0xffffff, name);
  // 7. The file's folder in the desktop's file manager (a file on this machine; an address has none).
  if (hasLocalFile(in) &&
      headerButton("##folder", ImVec2(P.x + W - u(42), P.y + u(2)), 8, "Show the file in its folder"))
    st.requests.post(RevealFile{in.mediaPath});
  // 8. Trash.
  if (headerButton("##trash", ImVec2(P.x + W - u(21), P.y + u(2)), 9, "Remove input"))
    st.requests.post(ProjectRequest{ProjectRequest::Ask::RemoveInput, index});

}

// 9-14. The picture, its state overlay and tab dots, and what a press, a double-click or a drag on it does.
void drawCardPicture(const Card& c, ImVec2 R0, ImVec2 R1, bool open) {
  AppState& st = c.st;
  Input& in = c.in;
  const int32_t index = c.index;
  const CardSources& src = c.src;
  const float W = c.W;
  ImDrawList* dl = c.dl;
  // 9-10. Picture.
  if (in.hasAlpha && !isComposite(in)) drawCheckerboard(R0, R1);
  else dl->AddRectFilled(R0, R1, IM_COL32(0, 0, 0, 255));
  bool drewPicture = false;
  if (open && src.picture) {
    const CardPicture pic = src.picture(pictureKey(in));
    if (pic.texture) {
      ImVec2 a = R0, b = R1;
      // Fits the whole picture into the box by the tighter side. A 1080 by 1920 picture in a box
      // of 200 by 112 scales by 112 / 1920 to 63 by 112, with 68.5 pixels free on either side. A
      // picture of unknown size gets scale 0 and is stretched over the box.
      const float scale = pic.width > 0 && pic.height > 0
                              ? std::min((R1.y - R0.y) / static_cast<float>(pic.height), W / static_cast<float>(pic.width))
                              : 0;
      if (scale > 0) {
        // On whole pixels, as the monitors are: a picture held at the size it is drawn is then copied
        // into the window as it is.
        const float w = static_cast<float>(pic.width) * scale, h = static_cast<float>(pic.height) * scale;
        const ImVec2 at(R0.x + (W - w) / 2, R0.y + (R1.y - R0.y - h) / 2);
        a = ImVec2(std::floor(at.x), std::floor(at.y));
        b = ImVec2(std::floor(at.x + w), std::floor(at.y + h));
      }
      dl->AddImage(pic.texture, a, b, pic.uv0, pic.uv1, IM_COL32_WHITE);
      drewPicture = true;
    }
  }
  // A composite the engine has no picture of yet is painted from its layers' own pictures.
  if (!drewPicture && isComposite(in) && src.picture)
    drawLayerPictures(dl, st, src.layerPictures, asLayers(in), R0, R1, layerLookup(src.picture), 0);
  // 11. State overlay.
  const std::string endReason = src.engine && !in.sourceId.empty() ? src.engine->endReason(in.sourceId) : "";
  const CardOverlay ov = cardStateOverlay(in, endReason);
  if (!ov.title.empty()) {
    ImFont* f12 = kit::fonts().interRegular12;
    const float mid = (R0.y + R1.y) / 2;
    drawTextCentred(f12, R0, ImVec2(R1.x, mid + u(2)), ov.warn ? tokens.warn : tokens.textDim, ov.title);
    drawTextCentred(f12, ImVec2(R0.x, mid + u(2)), R1, tokens.textFaint, elideMiddle(f12, kit::shown(ov.subtitle), W - u(16)));
  }
  // The form in which a tab lists an input; the removal button and the dots must use the same key.
  const std::string memberKey = "i:" + in.id;
  const InputTab* chosen = chosenTab(st);
  // The area reaches 30 units below the picture, so the button stays while the pointer is over the
  // footer. No chosen tab means no button.
  const bool untabShown = chosen && ImGui::IsMouseHoveringRect(R0, ImVec2(R1.x, R1.y + u(30)));
  bool untabHovered = false;
  if (untabShown) {
    const ImVec2 c(R1.x - u(16), R0.y + u(18));
    ImGui::SetCursorScreenPos(ImVec2(c.x - u(10), c.y - u(10)));
    const bool clicked = ImGui::InvisibleButton("##untab", ImVec2(u(20), u(20)));
    untabHovered = ImGui::IsItemHovered();
    if (clicked) removeTabMember(st, chosen->id, memberKey);
  }
  // 12. The picture: Preview on the press, the double-click action, a drag onto a tab.
  ImGui::SetCursorScreenPos(R0);
  ImGui::InvisibleButton("##thumb", ImVec2(W, std::max(R1.y - R0.y, 1.0f)));
  // Runs on the press, so starting a drag onto a tab also carries out the click action.
  if (ImGui::IsItemActivated()) runClickAction(st, index);
  const bool thumbHovered = ImGui::IsItemHovered();
  if (ImGui::BeginDragDropSource()) {
    const int32_t payload = index;
    // ImGui copies the payload, so a local variable will do. It holds the input's place in the
    // list, not its id.
    ImGui::SetDragDropPayload(kCardPayload, &payload, sizeof payload);
    ImGui::TextUnformatted(in.name.c_str());
    ImGui::EndDragDropSource();
  }
  if (thumbHovered) {
    // The second press of a double-click activates the item as well, so in that frame the click
    // action has already run before this one.
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) runDoubleClickAction(st, index);
    // The overlay's text goes before the kind's hint, and the hint waits until the button is up so
    // that it does not cover a drag.
    if (!ov.tooltip.empty()) ImGui::SetTooltip("%s", ov.tooltip.c_str());
    else if (ov.title.empty() && !ImGui::IsMouseDown(ImGuiMouseButton_Left))
      ImGui::SetTooltip("%s", tr(kindOf(in).card.hint).c_str());
  }
  // 13. Tab dots.
  int k = 0;
  for (const InputTab& tab : st.inputTabs) {
    if (std::find(tab.items.begin(), tab.items.end(), memberKey) == tab.items.end()) continue;
    // k grows just for tabs that hold this input, so the dots sit side by side without gaps, at
    // 28, 39, 50 units and so on.
    const ImVec2 c(R0.x + u(28) + u(11) * static_cast<float>(k++), R0.y + u(10));
    dl->AddCircleFilled(c, u(5.5f), kit::colour(0x000000, 0.7f), 12);
    dl->AddCircleFilled(c, u(4), kit::colour(tabColour(tab.color)), 12);
  }
  // 14. Take it out of the chosen tab (its button was submitted before the picture's, to win the hover).
  if (untabShown) {
    const ImVec2 c(R1.x - u(16), R0.y + u(18));
    dl->AddCircleFilled(c, u(10), untabHovered ? kit::colour(tokens.pgm) : kit::colour(0x000000, 0.7f), 16);
    kit::drawIcon(20, c, u(10), untabHovered ? 0xffffff : 0xE5E7EB);
    if (untabHovered) ImGui::SetTooltip("%s", tr("Remove from this tab (it stays in All)").c_str());
  }
}

// 15. The level meter at the picture's right edge; gives the width it takes (0 without one).
float drawCardMeter(const Card& c, ImVec2 R0, ImVec2 R1, bool open) {
  const Input& in = c.in;
  ImDrawList* dl = c.dl;
  // 15. Level meter.
  float M = 0;
  if (in.hasAudio && open) {
    // The width goes back to inputCard, and drawCardPlayback moves the PLAYING badge and the
    // right-hand time left by it.
    M = u(7);
    const ImVec2 a(R1.x - u(7), R0.y + u(4)), b(R1.x - u(3), R1.y - u(4));
    dl->AddRectFilled(a, b, kit::colour(0x000000, 0.55f), u(2));
    dl->AddRect(a, b, kit::colour(0xffffff, 0.06f), u(2));
    const float L = meterLevel(in.levelL, in.levelR, in.mute), h = b.y - a.y;
    const struct {
      float from, to;
      uint32_t rgb;
    } bands[] = {{0, 0.62f, 0x30A46C}, {0.62f, 0.84f, 0xE5B53A}, {0.84f, 1, 0xE5484D}};
    for (const auto& band : bands) {
      // Each band is filled up to the level or its own end, whichever is lower. A level of 0.7
      // gives green from 0 to 0.62, yellow from 0.62 to 0.7 and no red.
      const float top = std::min(L, band.to);
      if (top > band.from) dl->AddRectFilled(ImVec2(a.x, b.y - top * h), ImVec2(b.x, b.y - band.from * h), kit::colour(band.rgb));
    }
    if (ImGui::IsMouseHoveringRect(ImVec2(a.x - u(2), a.y), ImVec2(b.x + u(2), b.y)))
      ImGui::SetTooltip("%s", tr("Input audio level").c_str());
  }
  return M;
}

// 16-18. PLAYING, the times and the progress bar.
void drawCardPlayback(const Card& c, ImVec2 R0, ImVec2 R1, bool open, float M) {
  const Input& in = c.in;
  const CardSources& src = c.src;
  const float W = c.W;
  ImDrawList* dl = c.dl;
  // 16. PLAYING.
  ImFont* f11 = kit::fonts().interSemiBold11;
  if (in.playing) {
    const ImVec2 ts = measureShown(f11, "PLAYING");
    const ImVec2 bp(R1.x - ts.x - u(14) - M, R0.y + u(6));
    dl->AddRectFilled(bp, add(bp, ImVec2(ts.x + u(10), ts.y + u(4))), kit::colour(0x000000, 0.55f));
    kit::textAt(f11, add(bp, ImVec2(u(5), u(2))), tokens.text, "PLAYING");
  }
  // 17-18. Times and progress.
  const bool playlist = kindOf(in).playlist;
  // A playlist carries its own position and length; for other kinds clipPosition works the
  // position out from the shared clock.
  const double position = playlist ? in.playPosition : clipPosition(in, src.clock);
  const double duration = playlist ? in.playLength : in.duration;
  if (open) {
    ImFont* mono = kit::fonts().monoRegular11;
    const CardTimes t = cardTimes(position, duration, in.kind);
    const float ty = R1.y - fontSize(mono) - u(5);
    drawShadowedText(mono, ImVec2(R0.x + u(6), ty), 0xffffff, t.left);
    if (!t.right.empty())
      drawShadowedText(mono, ImVec2(R1.x - u(6) - M - measureShown(mono, t.right).x, ty), 0xffffff, t.right);
  }
  // The duration test also guards the division; without a duration there is no bar. The clamp
  // keeps the bar within the card when the position runs past the end.
  const float f = duration > 0 ? std::clamp(static_cast<float>(position / duration), 0.0f, 1.0f) : 0.0f;
  if (f > 0) dl->AddRectFilled(ImVec2(R0.x, R1.y), ImVec2(R0.x + f * W, R1.y + u(3)), kit::colour(tokens.live));
}

// 19. The footer: kind, play and loop, Preview, mute, CUT and the settings.
void drawCardFooter(const Card& c, ImVec2 R1) {
  AppState& st = c.st;
  Input& in = c.in;
  const int32_t index = c.index;
  const ImVec2 P = c.P;
  const bool onProgram = c.onProgram, onPreview = c.onPreview;
  ImDrawList* dl = c.dl;
  // 19. Footer.
  float x = P.x + u(4);
  // The 3 units left free under the picture hold the progress bar.
  const float y0 = R1.y + u(3);
  const int kindIcon = isOpenFile(in) ? 0 : kindOf(in).card.icon;
  kit::drawIcon(kindIcon, ImVec2(x + u(11), y0 + u(14)), u(11), tokens.textFaint);
  // x is the running left edge: 22 units for a button and 1 between. Controls that do not apply
  // take no space, so those after them move left.
  x += u(23);
  if (isOpenFile(in)) {
    // Play and loop go out as requests for the input at this index, while mute further down is
    // changed on the input itself.
    if (footerButton("##play", ImVec2(x, y0 + u(3)), in.playing ? 11 : 10, in.playing ? tokens.live : tokens.text,
                     "Play / pause"))
      st.inputRequests.push_back({index, "toggle", -1});
    x += u(23);
    if (footerButton("##loop", ImVec2(x, y0 + u(3)), 12, in.loop ? tokens.live : tokens.textDim,
                     in.loop ? "Looping (click: play once)" : "Loop this video"))
      st.inputRequests.push_back({index, "loop", -1});
    x += u(23);
  }
  if (footerButton("##eye", ImVec2(x, y0 + u(3)), 13, onPreview ? tokens.primary : tokens.textDim, "Send to Preview"))
    makePreview(st, index);
  x += u(23);
  if (in.hasAudio) {
    if (footerButton("##mute", ImVec2(x, y0 + u(3)), 14, in.mute ? tokens.pgm : tokens.textDim,
                     in.mute ? "Muted (click: sound on)" : "Mute"))
      in.mute = !in.mute;
    x += u(23);
  }
  {
    const ImVec2 cp(x + u(2), y0 + u(3));
    ImGui::SetCursorScreenPos(cp);
    const bool clicked = ImGui::InvisibleButton("##cut", ImVec2(u(40), u(22)),
                                                ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) dl->AddRectFilled(cp, add(cp, ImVec2(u(40), u(22))), kit::colour(0xffffff, 0.05f));
    drawTextCentred(kit::fonts().interRegular12, cp, add(cp, ImVec2(u(40), u(22))), hovered ? 0xffffff : tokens.textDim, "CUT");
    if (hovered) ImGui::SetTooltip("%s", tr("Left-click: Cut to Program \xc2\xb7 Right-click: Preview").c_str());
    // The button answers to both mouse buttons and reports the click on release, so the one
    // released in this frame tells a cut from a Preview. For an input already on Program a left
    // click changes nothing, not even Preview.
    if (clicked && ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
      if (!onProgram) {
        makePreview(st, index);
        st.cutRequested = true;
      }
    } else if (clicked) {
      makePreview(st, index);
    }
    x += u(46);
  }
  if (footerButton("##gear", ImVec2(x, y0 + u(3)), 7, tokens.textFaint, "Input settings"))
    st.requests.post(ProjectRequest{ProjectRequest::Ask::InputSettings, index});

}

// 20. The GFX slot keys beside the card.
void drawCardSlotKeys(const Card& c) {
  AppState& st = c.st;
  Input& in = c.in;
  const int32_t index = c.index;
  const ImVec2 P = c.P;
  const float W = c.W, S = c.S, H = c.H;
  ImDrawList* dl = c.dl;
  // Two columns with one gap of 2 units, and five rows with four gaps of 3 units, hence the 12.
  const float kw = (S - u(2)) / 2, kh = (H - u(12)) / 5;
  ImFont* f12 = kit::fonts().interRegular12;
  for (int i = 0; i < 10; ++i) {
    // Counts across, then down: i = 7 is the right column of the fourth row and carries the number
    // 8.
    const ImVec2 kmin(P.x + W + u(4) + static_cast<float>(i % 2) * (kw + u(2)), P.y + static_cast<float>(i / 2) * (kh + u(3)));
    const ImVec2 kmax(kmin.x + kw, kmin.y + kh);
    const std::string id = "##n" + std::to_string(i);
    ImGui::SetCursorScreenPos(kmin);
    const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(std::max(kw, 1.0f), std::max(kh, 1.0f)),
                                                ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
    const bool leftClick = clicked && ImGui::IsMouseReleased(ImGuiMouseButton_Left);
    const bool rightClick = clicked && !leftClick;
    if (hovered) dl->AddRectFilled(kmin, kmax, kit::colour(0xffffff, 0.05f));
    // Read before the click is handled, so the drawing, the tooltip and the right-click test below
    // agree on one state within the frame.
    const int state = inputSlotKeyState(st, in, i);
    drawSlotKey(kmin, kmax, state, hovered, held);
    const std::string label = std::to_string(i + 1);
    const ImVec2 ls = measureShown(f12, label);
    // Whole pixels keep the digits sharp, and a held key's number moves down one pixel together
    // with the face.
    kit::textAt(f12, ImVec2(std::floor(kmin.x + (kw - ls.x) / 2), std::floor(kmin.y + (kh - ls.y) / 2 + (held ? 1 : 0))),
                slotKeyColours(state).number, label);
    if (hovered) {
      const GfxSlotItem& item = st.gfxSlots[static_cast<size_t>(i)];
      const std::string tip =
          state == 3   ? tr("On air as an overlay \xc2\xb7 click: off air \xc2\xb7 right-click: clear the slot")
          : state == 1 ? tr("Its GFX slot \xc2\xb7 click: on air \xc2\xb7 right-click: clear the slot")
          : state == 4 ? tr("Slot taken by ") + "\"" + item.name + "\"" + tr(" \xc2\xb7 click: give it to this input")
                       : tr("GFX slot: click to show this input over Program (silent overlay)");
      ImGui::SetTooltip("%s", tip.c_str());
    }
    if (leftClick) {
      // Slots are numbered from 1 here, while the loop counts from 0. A returned text is shown to
      // the user as a notice; an empty one shows nothing.
      const std::string message = st.putInputOnGfxSlot(index, i + 1);
      if (!message.empty()) postNotice(st.notices, "", 1, message, "", 4.0f);
    } else if (rightClick && (state == 1 || state == 3)) {
      // Reached just for a slot this input holds, so a right click cannot clear one taken by
      // something else. The call names the input, not the slot.
      const std::string message = st.takeInputOffGfx(index);
      if (!message.empty()) postNotice(st.notices, "", 1, message, "", 3.0f);
    }
  }
}

}  // namespace

void inputCard(AppState& st, int32_t index, ImVec2 P, const CardSources& src) {
  // The one range check for the input: the steps and actions below index st.inputs without testing
  // again.
  if (index < 0 || static_cast<size_t>(index) >= st.inputs.size()) return;
  // The cards share item names such as "##thumb", and the index keeps them apart. Each way out
  // after this line needs its own PopID.
  ImGui::PushID(index);
  Input& in = st.inputs[static_cast<size_t>(index)];
  const CardMetrics m = cardMetrics();
  // O matters for the highlighted border, which also encloses the slot keys; the plain border
  // stops at the picture's width W.
  const float W = m.pictureWidth, S = m.stripWidth, H = m.height, O = m.outerWidth;
  const bool onProgram = st.programIndex == index, onPreview = st.previewIndex == index;
  const bool highlighted = onProgram || onPreview;
  // Program's colour wins when the input is on both Program and Preview.
  const uint32_t highlight = onProgram ? tokens.pgm : tokens.primary;
  ImDrawList* dl = view_draw::dl();
  const std::string number = std::to_string(in.num);

  if (isMinimized(in)) {
    // The lambdas capture by reference, which holds because miniCard calls them before it returns.
    miniCard("##mini", P, H, number, in.name, onProgram ? tokens.pgm : onPreview ? tokens.primary : tokens.panel2,
             highlighted, [&] { makePreview(st, index); }, [&] { setMinimized(in, false); });
    ImGui::PopID();
    return;
  }

  // 1-2. Background; a right click on the header folds the card from the next frame.
  dl->AddRectFilled(P, add(P, ImVec2(W, H)), kit::colour(tokens.panel));
  // Tested against the raw mouse and the header's rectangle, not an item, so a right click on the
  // name or on a header button folds the card too.
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Right) && ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) &&
      ImGui::IsMouseHoveringRect(P, add(P, ImVec2(W, u(22))))) {
    setMinimized(in, true);
    ImGui::PopID();
    return;
  }
  const Card card{st, index, in, src, P, W, S, H, O, onProgram, onPreview, highlighted, highlight, dl, number};
  drawCardHeader(card);
  const ImVec2 R0(P.x, P.y + u(22)), R1(P.x + W, P.y + u(22) + m.pictureHeight);
  const bool open = isOpen(in);
  drawCardPicture(card, R0, R1, open);
  // The meter has to come before the playback step, which needs its width.
  const float M = drawCardMeter(card, R0, R1, open);
  drawCardPlayback(card, R0, R1, open, M);
  drawCardFooter(card, R1);
  if (open) drawCardSlotKeys(card);
  // 21. Border.
  if (highlighted)
    dl->AddRect(ImVec2(P.x - 1, P.y - 1), ImVec2(P.x + O + 1, P.y + H + 1), kit::colour(highlight), 0, 0, u(2));
  else
    dl->AddRect(P, add(P, ImVec2(W, H)), kit::colour(tokens.line));
  ImGui::PopID();
}

}  // namespace tavonel::ui
