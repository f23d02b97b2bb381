// The Track section ("Face & object tracking"): what hides parts of the input's picture, every face
// automatically, the faces in shot once, and the operator's own shapes, with a status card that sums it
// up and pauses every shape. Shapes are placed on the picture in the feed editor, opened on its Shapes
// tab from here.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/feed/region.h"
#include "app/services/input_controls/input_controls.h"
#include "app/inputsettings/sections.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"
#include "app/shell/json_read.h"

namespace tavonel::ui {

namespace {

// Both rows of three buttons index this, so the order here is the order on screen. The same words
// go to newRegion as the shape's type and into the face scan request.
const char* kRegionTypes[3] = {"blur", "pixelate", "solid"};

}  // namespace

// Takes stock of fx once so that all the cards agree. A null faceStatus means no scan has reported
// for this input, and an fx that is not an object counts as nothing set up. With autoFaces "blur",
// three automatic shapes and two own shapes, one of them tracking, the summary reads "Blurring
// every face (3 now). 2 shapes of your own, 1 following."
TrackSummary trackSummary(const json& fx, const std::string* faceStatus) {
  TrackSummary t;
  if (fx.is_object()) {
    if (const auto it = fx.find("regions"); it != fx.end() && it->is_array())
      for (const json& r : *it) {
        if (!r.is_object()) continue;
        // Automatic shapes share the array with the operator's own, so the two are told apart
        // entry by entry. Only own shapes can count as following.
        if (isAutoRegion(r)) {
          ++t.autoCount;
        } else {
          ++t.ownCount;
          if (jsonIsTrue(r, "track")) ++t.followingCount;
        }
      }
    t.autoMode = jsonStr(fx, "autoFaces");
    t.paused = jsonIsTrue(fx, "shapesOff");
  }
  // Goes by the chosen mode and not by autoCount: automatic hiding is set up even while no face is
  // in the picture.
  t.anything = !t.autoMode.empty() || t.ownCount > 0;
  if (faceStatus) {
    t.hasStatus = true;
    t.status = *faceStatus;
    // Recognised by the wording of the status, so whoever writes that text must keep the phrase
    // "not available" or the warnings on the cards stop showing.
    t.finderUnavailable = faceStatus->find("not available") != std::string::npos;
  }
  std::string line;
  // A mode other than "blur" or "pixelate" reads as "Covering"; an empty mode adds no sentence.
  if (!t.autoMode.empty())
    line += std::string(t.autoMode == "blur" ? "Blurring" : t.autoMode == "pixelate" ? "Pixelating" : "Covering") +
            " every face (" + std::to_string(t.autoCount) + " now). ";
  if (t.ownCount > 0) {
    line += std::to_string(t.ownCount) + " shape" + (t.ownCount == 1 ? "" : "s") + " of your own";
    if (t.followingCount > 0) line += ", " + std::to_string(t.followingCount) + " following";
    line += ".";
  }
  t.summary = line.empty() ? "Pick a way on the right or below." : line;
  return t;
}

namespace {

// The status card: the switch that pauses every shape and what is set up.
void trackStatus(SecCtx& s, json& fx, const TrackSummary& t, float W) {
  // The setting is stored the other way round, as shapesOff, so a setup without that key has its
  // shapes on.
  bool on = !t.paused;
  const char* label = !t.anything ? "Nothing set up yet" : t.paused ? "Shapes paused" : "Shapes on";
  if (toggleRow("##shapeson", label, &on, W, true)) {
    fx["shapesOff"] = !on;
    // Switching on also enables the effects as a whole, since shapes in a disabled fx would stay
    // without effect. Pausing writes shapesOff alone and leaves enabled as it was.
    if (on) fx["enabled"] = true;
    s.changed();
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Pause or resume every shape of this input (kept as set up)");
  vspace(6);
  wrappedText(t.summary, W, true);
  vspace(6);
  wrappedText("The switcher's Faces hidden button (under Fade / Wipe) does the same for the input on Program.", W,
              false);
  if (t.finderUnavailable) {
    vspace(6);
    wrappedText("The face finder is not available on this PC.", W, true, kit::colour(kit::tokens.warn));
  }
}

// Every face hidden automatically, and how many are now.
void trackAutoFaces(SecCtx& s, json& fx, const TrackSummary& t, float W) {
  static const Options options{{"", "Off"},
                               {"blur", "Blur every face"},
                               {"pixelate", "Pixelate every face"},
                               {"solid", "Cover every face"}};
  if (jsonCombo("##autofaces", fx, "autoFaces", options, "", W)) {
    // The combo has already written the new choice into fx, while t still holds the one from the
    // start of the frame, so the value is read again. Picking a mode also lifts a pause; picking
    // Off leaves both switches alone.
    if (!jsonStr(fx, "autoFaces").empty()) {
      fx["enabled"] = true;
      fx["shapesOff"] = false;
    }
    s.changed();
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", "Each face that comes into the picture gets its own shape that follows it; the shape "
                            "goes when the person leaves.");
  vspace(6);
  if (t.autoMode.empty())
    wrappedText("Best for live cameras: nothing to place, people coming and going are covered.", W, false);
  else if (t.finderUnavailable)  // no "Watching the picture" for faces that can never be found
    wrappedText("The face finder is not available on this PC.", W, true, kit::colour(kit::tokens.warn));
  else if (t.autoCount > 0)
    wrappedText(std::to_string(t.autoCount) + (t.autoCount == 1 ? " face hidden now." : " faces hidden now.") +
                    " New faces are hidden as they come in.",
                W, true);
  else
    wrappedText("Watching the picture: faces are hidden as they come in.", W, true);
}

// A shape on each face in the picture now, once.
void trackFacesNow(SecCtx& s, const TrackSummary& t, float W) {
  AppState& app = s.ctx.app;
  const std::string inputId = s.input.id;
  // rfind with position 0 tests only the start of the text, so the buttons are locked while the
  // status begins with "Looking".
  const bool busy = t.hasStatus && t.status.rfind("Looking", 0) == 0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) ImGui::SameLine(0, u(6));
    ImGui::PushID(i + 10);
    // busy is settled before the loop, so a click on one button cannot leave BeginDisabled without
    // its EndDisabled.
    if (busy) ImGui::BeginDisabled();
    // A click only leaves a request in the app state and does not touch fx here. Progress comes
    // back as the status text that trackSection looks up by input id.
    if (chipButton("##faces", regionTypeIcon(kRegionTypes[i]), regionTypeLabel(kRegionTypes[i]).c_str(), false, false, 28, true))
      app.faceScanRequest = {inputId, kRegionTypes[i]};
    if (!busy && ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", "One shape on every face in the picture now; each follows its own person");
    if (busy) ImGui::EndDisabled();
    ImGui::PopID();
  }
  vspace(6);
  if (t.hasStatus) wrappedText(t.status, W, true);
  else wrappedText("Each shape then follows its own person. New people are not covered.", W, false);
}

// The operator's own shapes: add, place on the picture, and what each does.
void trackOwnShapes(SecCtx& s, json& fx, const TrackSummary& t, float W) {
  const std::string inputId = s.input.id;
  // trackSection has already made this an array, which push_back and erase below depend on.
  json& regions = fx["regions"];
  const ImVec2 P = ImGui::GetCursorScreenPos();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) ImGui::SameLine(0, u(6));
    ImGui::PushID(i);
    if (chipButton("##add", regionTypeIcon(kRegionTypes[i]), regionTypeLabel(kRegionTypes[i]).c_str(), false, false, 28, true)) {
      // The new shape goes to the end of the array. Adding one also enables the effects and lifts
      // a pause, so that it takes effect at once.
      regions.push_back(newRegion(kRegionTypes[i], 0.16, 0.30, 0.42, 0.18, regions));
      fx["enabled"] = true;
      fx["shapesOff"] = false;
      s.changed();
    }
    ImGui::PopID();
  }
  ImFont* bf = kit::fonts().interSemiBold12;
  const char* placeText = "Place on the picture\xe2\x80\xa6";
  // The 38 units are 28 before the text, for the icon and its margins, and 10 after it. The button
  // is then set against the right edge of the card, on the same row as the add buttons.
  const float B = u(38) + kit::units::textWidth(bf, placeText);
  const ImVec2 b0(P.x + W - B, P.y), b1(b0.x + B, b0.y + u(28));
  ImGui::SetCursorScreenPos(b0);
  // The button comes first in the condition so that it is submitted even when there is no request
  // callback; the hover test below refers to it.
  if (ImGui::InvisibleButton("##place", ImVec2(B, u(28))) && s.ctx.request)
    s.ctx.request("feed:id:" + inputId + ":shapes");
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(b0, b1, kit::colour(kit::tokens.panel2));
  dl->AddRect(b0, b1, kit::colour(kit::tokens.primary), 0, 0, 1);
  kit::drawIcon(53, ImVec2(b0.x + u(16), b0.y + u(14)), u(12), kit::tokens.primary);
  kit::textAt(bf, ImVec2(b0.x + u(28), b0.y + (u(28) - kit::units::fontSize(bf)) / 2),
              hovered ? kit::tokens.text : kit::tokens.primary, placeText);
  if (hovered) ImGui::SetTooltip("%s", "Open the picture to drag and size your shapes");
  // The place button left the cursor at the right, so it is put back at the left edge under the 28
  // unit row.
  ImGui::SetCursorScreenPos(ImVec2(P.x, P.y + u(28)));
  vspace(8);
  // ownCount was taken before the buttons above ran, so the first shape added gets its row on the
  // next frame.
  if (t.ownCount == 0) {
    wrappedText("For a logo, a sign, a number plate or one face: add a shape, place it on the picture, then choose "
                "what it does: stay still, follow a face or follow an object.",
                W, false);
    return;
  }
  static const Options modes{{"still", "Stays still"}, {"face", "Follows a face"}, {"object", "Follows an object"}};
  // Only noted inside the loop and erased after it: erasing at once would shift the later entries
  // and leave r referring to the wrong one.
  int remove = -1;
  for (size_t j = 0; j < regions.size(); ++j) {
    json& r = regions[j];
    // Automatic shapes get no row but still use up an index. In an array of automatic, own,
    // automatic, own, the rows are numbered 2 and 4.
    if (!r.is_object() || isAutoRegion(r)) continue;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 q(p.x + W, p.y + u(36));
    dl->AddRectFilled(p, q, kit::colour(kit::tokens.panel2));
    dl->AddRect(p, q, kit::colour(jsonIsTrue(r, "track") ? kit::tokens.primary : kit::tokens.line), 0, 0, 1);
    ImGui::PushID(static_cast<int>(j));
    const std::string type = jsonStr(r, "type");
    kit::drawIcon(regionTypeIcon(type), ImVec2(p.x + u(17), p.y + u(18)), u(14), kit::tokens.textDim);
    ImFont* nf = kit::fonts().interSemiBold13;
    kit::textAt(nf, ImVec2(p.x + u(31), p.y + (u(36) - kit::units::fontSize(nf)) / 2), kit::tokens.text,
                regionTypeLabel(type) + " " + std::to_string(j + 1));
    // The controls need 366 units from the right, but never start nearer than 110 to the left
    // edge, which keeps the name readable. A card 600 units wide starts them at 234; one of 400
    // would give 34, so 110 is used.
    const float K = p.x + std::max(W - u(366), u(110));
    ImGui::SetCursorScreenPos(ImVec2(K, p.y + u(4)));
    if (jsonCombo("##shape", r, "shape", regionShapes(), "rect", u(130))) s.changed();
    ImGui::SetCursorScreenPos(ImVec2(K + u(140), p.y + u(4)));
    // The mode is worked out from the shape and not kept under one key, so the combo edits a
    // throwaway object and writeRegionMode turns the choice back into the shape's own fields.
    json scratch{{"m", regionMode(r)}};
    if (jsonCombo("##mode", scratch, "m", modes, "still", u(170))) {
      const std::string m = scratch["m"].get<std::string>();
      writeRegionMode(r, m);
      // Following needs the effects running, so those modes enable them; going back to still does
      // not switch them off, as other effects may be in use.
      if (m != "still") fx["enabled"] = true;
      s.changed();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kFollowHoverText);
    ImGui::SetCursorScreenPos(ImVec2(p.x + W - u(36), p.y + u(4)));
    if (chipButton("##del", 9, "", true, false, 28, true)) remove = static_cast<int>(j);
    ImGui::PopID();
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + u(36)));
    vspace(4);
  }
  if (remove >= 0) {
    regions.erase(static_cast<size_t>(remove));
    s.changed();
  }
}

}  // namespace

// Puts fx and its regions into a usable form before any card reads them, without reporting that as
// a change. The summary is taken once per frame, so an edit made in one card reaches the texts of
// the others on the next frame. Returns the bottom edge of the cards, which the window uses for
// its scroll height.
float trackSection(SecCtx& s) {
  json& settings = s.settings;
  json& fx = settings["fx"];
  if (!fx.is_object()) fx = json::object();
  if (!fx["regions"].is_array()) fx["regions"] = json::array();
  AppState& app = s.ctx.app;
  // Looked up with find so that merely showing an input adds no empty status for it.
  const auto found = app.faceScanStatus.find(s.input.id);
  const TrackSummary t = trackSummary(fx, found == app.faceScanStatus.end() ? nullptr : &found->second);

  // These callbacks hold this function's locals by reference, so they must not be kept beyond the
  // layoutCards call.
  const auto status = [&](float W) { trackStatus(s, fx, t, W); };
  const auto autoFaces = [&](float W) { trackAutoFaces(s, fx, t, W); };
  const auto facesNow = [&](float W) { trackFacesNow(s, t, W); };
  const auto ownShapes = [&](float W) { trackOwnShapes(s, fx, t, W); };
  const std::vector<SectionCard> cards{{"Status", 240, 0, status, !t.anything},
                                       {"Hide every face automatically", 300, 1.0f, autoFaces, false},
                                       {"Hide the faces in shot now", 300, 1.0f, facesNow, false},
                                       {"Your own shapes", 640, 1.0f, ownShapes, false}};
  return layoutCards(s.origin, s.width, cards);
}

}  // namespace tavonel::ui
