/*
 * Draws the cards of the feed editor's tabs as immediate-mode widgets that read the fx document
 * afresh each frame and write changes straight back. Each change is followed by
 * notifySetupChanged, while interface state such as the selected shape and colour picking lives in
 * FeedEditorState. Cards lay themselves out by absolute cursor positions and finish with a Dummy,
 * so the next card starts below them. Shapes are addressed by their index in the regions array, so
 * adding or removing one has to update the selection too. Face scans are only requested here;
 * their progress comes back as a status text per input.
 */
#include "app/feed/panels.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include "app/feed/page.h"
#include "app/models/feed/document.h"
#include "app/models/feed/region.h"
#include "app/feed/widgets.h"
#include "app/services/input_controls/controls.h"
#include "app/services/input_controls/drawing.h"
#include "app/pages/page_host.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

namespace {

// The colour picker of a popup, started from `rgb`; true with the new colour text when it changed.
bool pickerPopup(const char* popup, uint32_t rgb, std::string& out) {
  // Call it every frame, in the same ID scope as the OpenPopup for this name, or the popup is not
  // found. It keeps no colour of its own: the caller writes `out` to the document and passes the
  // new value as `rgb` next frame.
  bool changed = false;
  if (ImGui::BeginPopup(popup)) {
    // Splits 0xRRGGBB into the 0 to 1 parts ImGui edits: 0x00b140 gives 0, 177 / 255 = 0.694 and
    // 64 / 255 = 0.251.
    float c[3] = {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f};
    if (ImGui::ColorPicker3("##p", c, ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoSidePreview)) {
      out = colourText(c);
      changed = true;
    }
    ImGui::EndPopup();
  }
  return changed;
}

// Shapes added straight to the draw list don't pick up the style's alpha, so it is passed in here.
// That lets the swatches fade with the rest when the key is off.
ImU32 opaque(uint32_t rgb) { return kit::colour(rgb, ImGui::GetStyle().Alpha); }

}  // namespace

void gradeWheelsCard(float W, json& grade, PageContext& ctx) {
  // Three wheels and two 8-unit gaps fill W: with u(x) equal to x and W = 316, each is 100 wide
  // and they start at 0, 108 and 216.
  const float d = (W - u(16)) / 3;
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const char* ids[3] = {"lift", "gamma", "gain"};
  const char* labels[3] = {"Lift", "Gamma", "Gain"};
  float bottom = o.y;
  for (int i = 0; i < 3; ++i) {
    ImGui::SetCursorScreenPos(ImVec2(o.x + i * (d + u(8)), o.y));
    // operator[] adds a null member when the wheel is missing, so `grade` has to be an object or
    // null; on another type it throws.
    json& wheel = grade[ids[i]];
    if (gradeWheel(ids[i], labels[i], wheel, d)) notifySetupChanged(ctx);
    // Taken from the last item gradeWheel submitted, so the content below starts at the lower edge
    // of the third wheel's last item.
    bottom = ImGui::GetItemRectMax().y;
  }
  ImGui::SetCursorScreenPos(ImVec2(o.x, bottom));
  ImGui::Dummy(ImVec2(W, 0));
}

// `grade` is the "grade" member of `doc`. The document is passed as well because the reset
// replaces that member.
void gradeSlidersCard(json& grade, float W, PageContext& ctx, json& doc) {
  struct Row {
    const char *id, *label, *key;
    float min, max, fallback;
    const char* style;
  };
  // Each row gives the member to edit, its range and the value used as fallback, so a further
  // slider needs only a further row.
  static const Row rows[] = {{"##contrast", "Contrast", "contrast", 0.4f, 1.8f, 1, "pct"},
                             {"##pivot", "Pivot", "pivot", 0.1f, 0.9f, 0.5f, "fixed"},
                             {"##sat", "Saturation", "saturation", 0, 2, 1, "pct"},
                             {"##temp", "Temperature", "temp", -1, 1, 0, "signed"},
                             {"##tint", "Tint", "tint", -1, 1, 0, "signed"}};
  bool changed = false;
  // The |= calls feedSlider for every row; a short-circuiting || would stop drawing the rows after
  // the first one that changed. However many change, the host is told once.
  for (const Row& r : rows) changed |= feedSlider(r.id, r.label, grade, r.key, r.min, r.max, r.fallback, r.style, W);
  if (changed) notifySetupChanged(ctx);
  if (feedButton("##resetgrade", 81, "Reset grade", true, 0, true)) {
    // Takes the whole default grade, so the Lift, Gamma and Gain wheels are reset along with these
    // sliders.
    doc["grade"] = defaultFeedDoc()["grade"];
    notifySetupChanged(ctx);
  }
}

void chromaKeyCard(FeedEditorState& st, json& chroma, float W, PageContext& ctx) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // A missing or non-boolean value counts as off. `on` is read once, before the clicks, and stays
  // fixed for the frame, so the Push and Begin calls below are matched by their Pop and End even
  // when a click flips the document's value.
  const bool on = chroma.contains("on") && chroma["on"].is_boolean() && chroma["on"].get<bool>();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImGui::SetCursorScreenPos(p);
  // The whole row is a button with the toggle lying on top of it. Allowing overlap lets the toggle
  // take its own press; otherwise the row, submitted first, would claim it.
  if (ImGui::InvisibleButton("##chroma", ImVec2(W, u(32)), ImGuiButtonFlags_AllowItemOverlap)) {
    chroma["on"] = !on;
    notifySetupChanged(ctx);
  }
  ImGui::SetItemAllowOverlap();
  dl->AddRectFilled(p, ImVec2(p.x + W, p.y + u(32)), kit::colour(kit::tokens.panel2));
  if (on) dl->AddRect(p, ImVec2(p.x + W, p.y + u(32)), kit::colour(kit::tokens.primary), 0, 0, u(1));
  ImGui::SetCursorScreenPos(ImVec2(p.x + u(10), p.y + u(6)));
  bool sw = on;
  if (kit::toggle("##chsw", &sw, true)) {
    chroma["on"] = sw;
    notifySetupChanged(ctx);
  }
  ImFont* tf = kit::fonts().interSemiBold13;
  // The label starts 56 units in: a 10-unit margin, 38 for the toggle and an 8-unit gap.
  kit::textAt(tf, ImVec2(p.x + u(10 + 38 + 8), p.y + (u(32) - fontSize(tf)) / 2), kit::tokens.text, "Green-screen key");

  const float rowTop = p.y + u(32 + 10);
  const float alpha = ImGui::GetStyle().Alpha;
  if (!on) {
    // The fade is pushed before BeginDisabled, which lowers the alpha further and restores it in
    // EndDisabled, so the two have to be undone in reverse order. Drawing below reads the style's
    // alpha again to get the faded value.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, alpha * 0.4f);
    ImGui::BeginDisabled();
  }
  ImFont* lf = kit::fonts().interRegular12;
  kit::textAt(lf, ImVec2(p.x, rowTop + (u(26) - fontSize(lf)) / 2), kit::tokens.text, "Key colour",
              ImGui::GetStyle().Alpha);
  // The contains test keeps a mere drawing from changing the document, as operator[] would insert
  // a null "color".
  const uint32_t rgb = hexColour(chroma.contains("color") ? chroma["color"] : json(), 0x00b140);
  float x = p.x + kit::units::textWidth(lf, "Key colour") + u(9);
  dl->AddRectFilled(ImVec2(x, rowTop + u(2)), ImVec2(x + u(22), rowTop + u(24)), opaque(rgb));
  x += u(22 + 7);
  ImGui::SetCursorScreenPos(ImVec2(x, rowTop));
  // OpenPopup and pickerPopup both run outside any PushID of this card, so the popup's name
  // resolves to the same ID.
  if (ImGui::InvisibleButton("##custom", ImVec2(u(26), u(26)))) ImGui::OpenPopup("##fepick");
  dl->AddRect(ImVec2(x, rowTop), ImVec2(x + u(26), rowTop + u(26)), opaque(0x3a475a), 0, 0, u(1));
  kit::drawIcon(51, ImVec2(x + u(13), rowTop + u(13)), u(13), kit::tokens.textDim, ImGui::GetStyle().Alpha);
  std::string picked;
  if (pickerPopup("##fepick", rgb, picked)) {
    chroma["color"] = picked;
    notifySetupChanged(ctx);
  }
  x += u(26 + 7);
  for (const char* preset : {"#00b140", "#0047bb"}) {
    // Both presets use the name "##preset"; the pushed text tells their buttons apart.
    ImGui::PushID(preset);
    ImGui::SetCursorScreenPos(ImVec2(x, rowTop + u(2)));
    if (ImGui::InvisibleButton("##preset", ImVec2(u(22), u(22)))) {
      chroma["color"] = preset;
      notifySetupChanged(ctx);
    }
    // Tells the presets apart by their fourth character: 'b' in "#00b140", '4' in "#0047bb". A
    // third preset would read as "Blue" unless this test changes.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", preset[3] == 'b' ? "Green" : "Blue");
    dl->AddRectFilled(ImVec2(x, rowTop + u(2)), ImVec2(x + u(22), rowTop + u(24)), opaque(hexColour(json(preset), 0)));
    ImGui::PopID();
    x += u(22 + 7);
  }
  ImGui::SetCursorScreenPos(ImVec2(x, rowTop - u(1)));
  // A second press cancels. This only flips the flag, which lives in the editor state so that the
  // mode lasts across frames.
  if (feedButton("##pick", 53, st.pickingKeyColour ? "Click the picture\xe2\x80\xa6" : "Pick from feed", false, 0, true))
    st.pickingKeyColour = !st.pickingKeyColour;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Click the key colour in the picture (Esc to stop)");

  ImGui::SetCursorScreenPos(ImVec2(p.x, rowTop + u(26 + 10)));
  bool changed = false;
  changed |= feedSlider("##sim", "Similarity", chroma, "similarity", 0.05f, 0.9f, 0.4f, "pct", W);
  changed |= feedSlider("##smooth", "Smoothness", chroma, "smoothness", 0, 0.4f, 0.1f, "pct", W);
  changed |= feedSlider("##spill", "Spill removal", chroma, "spill", 0, 1, 0.15f, "pct", W);
  if (changed) notifySetupChanged(ctx);
  // Tests the same `on` as the Begin calls above, not the document's value, which may have changed
  // since.
  if (!on) {
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
  }
}

void regionsCard(FeedEditorState& st, float W, json& regions, PageContext& ctx) {
  const float b = (W - u(12)) / 3;
  struct Add {
    const char* text;
    int icon;
    const char* type;
  };
  static const Add adds[3] = {{"Blur", 50, "blur"}, {"Pixelate", 65, "pixelate"}, {"Cover", 83, "solid"}};
  const ImVec2 start = ImGui::GetCursorScreenPos();
  for (int i = 0; i < 3; ++i) {
    ImGui::PushID(i);
    ImGui::SetCursorScreenPos(ImVec2(start.x + i * (b + u(6)), start.y));
    if (feedButton("##add", adds[i].icon, adds[i].text, false, b, true)) {
      // Appending may move the array's elements, so it is done before the loop below takes
      // references to them. The new shape is last, hence size - 1 as the selection.
      regions.push_back(feedNewRegion(adds[i].type, regions));
      selectRegion(st, regions, static_cast<int>(regions.size()) - 1);
      notifySetupChanged(ctx);
    }
    ImGui::PopID();
  }
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + u(28)));
  ImGui::Dummy(ImVec2(W, u(10)));

  if (regions.empty()) {
    ImFont* f = kit::fonts().interRegular11;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The text is inset 2 units on each side, so it wraps at W - u(4).
    const std::vector<std::string> lines =
        wrapLines(f, "No shapes yet. Add a blur, pixelate or cover and drag it over any part of the feed.", W - u(4));
    // Rounded to whole pixels so the lines stay evenly spaced: a font of 11 pixels gives 16.5,
    // rounded to 17.
    const float lh = std::round(1.5f * kit::fontPx(f));
    float y = p.y + u(8);
    for (const std::string& l : lines) {
      kit::textAt(f, ImVec2(p.x + u(2), y + (lh - fontSize(f)) / 2), kit::tokens.textFaint, l);
      y += lh;
    }
    // Reserves the height of the text drawn above, with 8 units above and 8 below it.
    ImGui::Dummy(ImVec2(W, u(16) + lh * static_cast<float>(lines.size())));
    return;
  }

  ImDrawList* dl = ImGui::GetWindowDrawList();
  // A removal is only noted in the loop and done after it: erasing there would invalidate `r` and
  // shift the shapes not yet drawn.
  int remove = -1;
  static const std::vector<std::string> modes{"Stays still", "Follows a face", "Follows an object"};
  static const std::vector<std::string> shapeLabels{"Rectangle", "Rounded", "Ellipse", "Triangle", "Diamond"};
  for (size_t j = 0; j < regions.size(); ++j) {
    json& r = regions[j];
    // Automatic shapes are left out of the list but still count. If index 0 is automatic, the
    // first row is index 1 and is titled "Blur 2", which keeps the row's ID, the selection and the
    // removal on array indices.
    if (!r.is_object() || isAutoRegion(r)) continue;
    const int jj = static_cast<int>(j);
    ImGui::PushID(jj);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const bool selected = st.selectedRegion == jj;
    // Submitted first and allowed to be overlapped, so the controls placed on it later take their
    // own clicks and the rest of the row selects the shape. Its 61 units are 6 above, 24 for the
    // first line, 7 between, 18 for the second line and 6 below.
    if (ImGui::InvisibleButton("##row", ImVec2(W, u(61)), ImGuiButtonFlags_AllowItemOverlap))
      selectRegion(st, regions, jj);
    ImGui::SetItemAllowOverlap();
    const ImVec2 q(p.x + W, p.y + u(61));
    dl->AddRectFilled(p, q, kit::colour(kit::tokens.panel2));
    if (selected) {
      dl->AddRectFilled(p, q, kit::colour(kit::tokens.primary, 0.08f));
      dl->AddRect(p, q, kit::colour(kit::tokens.primary), 0, 0, u(1));
    }
    // A shape without a type is treated as a blur, in its icon and name as well as in its second
    // line.
    const std::string type = jsonStringOr(r, "type", "blur");
    const int icon = type == "blur" ? 50 : type == "pixelate" ? 65 : 83;
    const char* name = type == "blur" ? "Blur" : type == "pixelate" ? "Pixelate" : "Cover";
    kit::drawIcon(icon, ImVec2(p.x + u(14), p.y + u(18)), u(12), kit::tokens.textDim);
    ImFont* nf = kit::fonts().interRegular12;
    kit::textAt(nf, ImVec2(p.x + u(27), p.y + u(6) + (u(24) - fontSize(nf)) / 2), kit::tokens.text,
                std::string(name) + " " + std::to_string(j + 1));

    const ImVec2 del(p.x + W - u(8 + 24), p.y + u(6));
    ImGui::SetCursorScreenPos(del);
    if (ImGui::InvisibleButton("##del", ImVec2(u(24), u(24)))) remove = jj;
    const bool delHover = ImGui::IsItemHovered();
    if (delHover) {
      dl->AddRectFilled(del, ImVec2(del.x + u(24), del.y + u(24)), kit::colour(kit::tokens.raise));
      ImGui::SetTooltip("%s", "Remove region");
    }
    kit::drawIcon(9, ImVec2(del.x + u(12), del.y + u(12)), u(13), delHover ? kit::tokens.text : kit::tokens.textFaint);

    // The controls are placed from the right edge inwards: delete starts at W - 32, the mode list
    // at W - 158 and the outline list at W - 258, in units.
    const float modeX = del.x - u(8 + 118);
    ImGui::SetCursorScreenPos(ImVec2(modeX, p.y + u(6)));
    const std::string mode = regionMode(r);
    // Any mode other than "still" or "face" shows as the third entry. The order has to match
    // `modes` and the mapping back below.
    int modeIndex = mode == "still" ? 0 : mode == "face" ? 1 : 2;
    if (feedDropdown("##mode", modes, modeIndex, u(118))) {
      writeRegionMode(r, modeIndex == 0 ? "still" : modeIndex == 1 ? "face" : "object");
      notifySetupChanged(ctx);
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kFollowHoverText);
    ImGui::SetCursorScreenPos(ImVec2(modeX - u(8 + 92), p.y + u(6)));
    const std::string shape = jsonStringOr(r, "shape", "rect");
    int shapeIndex = 0;
    // An outline that is not in the table keeps index 0. The same index picks the label and the
    // stored name, so shapeLabels has to follow the order and length of regionShapes().
    for (size_t k = 0; k < regionShapes().size(); ++k)
      if (regionShapes()[k].first == shape) shapeIndex = static_cast<int>(k);
    if (feedDropdown("##shape", shapeLabels, shapeIndex, u(92))) {
      r["shape"] = regionShapes()[static_cast<size_t>(shapeIndex)].first;
      notifySetupChanged(ctx);
    }

    const ImVec2 second(p.x + u(8), p.y + u(6 + 24 + 7));
    ImGui::SetCursorScreenPos(second);
    if (type == "solid") {
      // A cover without a colour shows black. json("#000000") is a string value here, not parsed
      // text.
      const uint32_t rgb = hexColour(r.contains("color") ? r["color"] : json("#000000"), 0x00b140);
      if (ImGui::InvisibleButton("##cc", ImVec2(u(26), u(18)))) ImGui::OpenPopup("##ccpick");
      dl->AddRectFilled(second, ImVec2(second.x + u(26), second.y + u(18)), kit::colour(rgb));
      dl->AddRect(second, ImVec2(second.x + u(26), second.y + u(18)), kit::colour(0x3a475a), 0, 0, u(1));
      std::string picked;
      if (pickerPopup("##ccpick", rgb, picked)) {
        r["color"] = picked;
        notifySetupChanged(ctx);
      }
    } else {
      float v = feedNum(r, "strength", 0.5f);
      if (thinSlider("##str", v, 0.05f, 1, W - u(16), kit::colour(kit::tokens.primary), 18)) {
        // Stored in steps of 0.01, so a slider value of 0.437 is kept as 0.44.
        r["strength"] = roundTo(v, 0.01f);
        notifySetupChanged(ctx);
      }
    }
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + u(61 + 6)));
    ImGui::Dummy(ImVec2(W, 0));
    ImGui::PopID();
  }
  if (remove >= 0) {
    regions.erase(static_cast<size_t>(remove));
    // Removing the selected shape clears the selection; removing an earlier one moves it down, so
    // with 3 selected and 1 removed it becomes 2. A later removal leaves it alone. selectRegion
    // also renews the key that the next frame searches by.
    if (st.selectedRegion == remove) selectRegion(st, regions, -1);
    else if (st.selectedRegion > remove) selectRegion(st, regions, st.selectedRegion - 1);
    notifySetupChanged(ctx);
  }
}

void autoFacesCard(json& doc, float W, PageContext& ctx, const Input& input) {
  static const std::vector<std::string> options{"Off \xe2\x80\x94 nothing automatic", "Blur every face",
                                                "Pixelate every face", "Cover every face"};
  // In the same order as `options`, since one index serves both; the empty text stands for off.
  static const char* values[4] = {"", "blur", "pixelate", "solid"};
  const std::string current = jsonStringOr(doc, "autoFaces", "");
  int shown = 0;
  // Starts at 1 because 0 already covers both the empty text and a value not in the table.
  for (int i = 1; i < 4; ++i)
    if (current == values[i]) shown = i;
  ImFont* f = kit::fonts().interRegular12;
  const float line = std::round(1.4f * kit::fontPx(f)) + u(4);
  kit::textAt(f, ImGui::GetCursorScreenPos(), kit::tokens.textDim, "Hide every face automatically");
  ImGui::Dummy(ImVec2(W, line));
  if (feedDropdown("##autofaces", options, shown, W)) {
    doc["autoFaces"] = values[shown];
    // Choosing a mode switches the document on at once, without waiting for "Save and close".
    // Choosing off leaves "enabled" as it is, since the grade, key or shapes may still need it.
    if (shown > 0) doc["enabled"] = true;
    notifySetupChanged(ctx);
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", "Each face that comes into the picture gets its own shape that follows it; the shape goes "
                            "when the person leaves.");
  ImGui::Dummy(ImVec2(W, u(10)));
  kit::textAt(f, ImGui::GetCursorScreenPos(), kit::tokens.textDim, "Or only the faces in shot now");
  ImGui::Dummy(ImVec2(W, line));

  AppState& app = ctx.app;
  const auto status = app.faceScanStatus.find(input.id);
  // Busy is recognised by the status text itself, so the wording of a running scan has to begin
  // with "Looking". kNoFaceFinder does not, which leaves the buttons enabled with that message
  // shown below them.
  const bool busy = status != app.faceScanStatus.end() && status->second.rfind("Looking", 0) == 0;
  struct Scan {
    const char* text;
    int icon;
    const char* kind;
  };
  static const Scan scans[3] = {{"Blur faces", 50, "blur"}, {"Pixelate faces", 65, "pixelate"}, {"Cover faces", 83, "solid"}};
  const float bw = (W - u(12)) / 3;
  const ImVec2 row = ImGui::GetCursorScreenPos();
  for (int i = 0; i < 3; ++i) {
    ImGui::PushID(10 + i);
    ImGui::SetCursorScreenPos(ImVec2(row.x + i * (bw + u(6)), row.y));
    if (busy) ImGui::BeginDisabled();
    // Records the wish only. There is a single request slot, so a later press replaces one not yet
    // taken up. When no finder can run, answerFaceScans empties the slot and sets the status
    // instead.
    if (feedButton("##faces", scans[i].icon, scans[i].text, false, bw, true)) app.faceScanRequest = {input.id, scans[i].kind};
    if (!busy && ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", "One shape on every face in the picture now; each follows its own person");
    if (busy) ImGui::EndDisabled();
    ImGui::PopID();
  }
  ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + u(28)));
  ImGui::Dummy(ImVec2(W, 0));
  // The iterator found above is still good here, because the buttons write the request and don't
  // touch the status map.
  if (status != app.faceScanStatus.end()) {
    vspace(6);
    wrappedText(status->second, W, true);
  }
}

}  // namespace tavonel::ui
