// The Colour Adjust section: balance, tone, levels and opacity of the look's "adj" group. Its Auto
// buttons ask the window's picture request for an analysis of the input's picture; the window writes
// the result once the frame has read that picture back.
#include <nlohmann/json.hpp>

#include "app/services/input_controls/input_controls.h"
#include "app/inputsettings/grade.h"
#include "app/inputsettings/look.h"
#include "app/inputsettings/picture_analysis.h"
#include "app/inputsettings/sections.h"
#include "app/session/input.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

namespace {

// The wheel edits the same "r", "g" and "b" members as the three wheels of colourCard, so a move
// in one shows in the other. It works on an array copy in which a missing or non-number channel
// counts as 0, and the three numbers are written back after a reported move.
void balanceWheel(SecCtx& s, json& adj) {
  json channels = json::array();
  for (const char* k : {"r", "g", "b"}) channels.push_back(adj[k].is_number() ? adj[k] : json(0));
  if (!colourWheel(s.memory.grade, "##bal", "Balance", channels, 1)) return;
  adj["r"] = channels[0];
  adj["g"] = channels[1];
  adj["b"] = channels[2];
  s.changed();
}

void colourCard(SecCtx& s, json& adj) {
  wheelStack(s, adj, {{"##r", "Red", "r", -100, 100, 1, 0, "r"},
                      {"##g", "Green", "g", -100, 100, 1, 0, "g"},
                      {"##b", "Blue", "b", -100, 100, 1, 0, "b"}});
  vspace(8);
  // The click just posts a request with the input's id; adj has not changed at this point, so
  // s.changed() is not called.
  if (chipButton("##awb", 52, "Auto white balance", false, false, 28, true))
    postPictureRequest(s.memory.pictureRequest, s.input.id, "awb");
}

void toneCard(SecCtx& s, json& adj) {
  wheelStack(s, adj, {{"##sat", "Saturation", "sat", -100, 100, 1, 0, "sat"},
                      {"##bright", "Brightness", "bright", -100, 100, 1, 0, "y"},
                      {"##contrast", "Contrast", "contrast", -100, 100, 1, 0, "cont"}});
}

void levelsCard(SecCtx& s, json& adj) {
  wheelStack(s, adj, {{"##black", "Black stretch", "black", 0, 255, 1, 0, nullptr},
                      {"##white", "White stretch", "white", 0, 255, 1, 255, nullptr}});
  vspace(8);
  const ImVec2 row = ImGui::GetCursorScreenPos();
  float x = row.x;
  // Draws one chip at x and moves x past it by the chip's width and a 6-unit gap: with chips 40
  // and 70 units wide, the second starts at 46 and the third at 122.
  auto chip = [&](const char* id, const char* text) {
    ImGui::SetCursorScreenPos(ImVec2(x, row.y));
    const bool clicked = chipButton(id, 0, text, false, false, 28, false);
    x += chipButtonWidth(text, false) + u(6);
    return clicked;
  };
  if (chip("##autolv", "Auto")) postPictureRequest(s.memory.pictureRequest, s.input.id, "levels");
  if (chip("##full", "0 \xe2\x80\x93 255")) {
    adj["black"] = 0;
    adj["white"] = 255;
    s.changed();
  }
  // The wheels above are already drawn in this frame, so levels set by these chips show in them on
  // the next one.
  if (chip("##legal", "16 \xe2\x80\x93 235")) {
    adj["black"] = 16;
    adj["white"] = 235;
    s.changed();
  }
  // The chips were placed by hand, so the cursor goes below the 28-unit row and an empty item as
  // wide as the chips marks the space they took.
  ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + u(28)));
  ImGui::Dummy(ImVec2(x - row.x, 0));
}

void alphaCard(SecCtx& s, json& adj, float W) {
  if (jsonWheel("##alpha", "Opacity", adj, "alpha", 0, 255, 1, 255, "alpha")) s.changed();
  vspace(8);
  wrappedText("Opacity of the whole picture. 255 = solid.", W, false);
}

}  // namespace

// Any tab other than "tone" and "alpha" gets the colour cards. The lambdas hold s and adj by
// reference, so they are meant for this call alone.
float adjustSection(SecCtx& s) {
  json& adj = lookGroup(s.look, "adj");
  std::vector<SectionCard> cards;
  if (s.tab == "tone") {
    cards.push_back({"Tone", 280, 1, [&](float) { toneCard(s, adj); }, false});
    cards.push_back({"Levels", 280, 1, [&](float) { levelsCard(s, adj); }, false});
  } else if (s.tab == "alpha") {
    cards.push_back({"Alpha", 280, 1, [&](float w) { alphaCard(s, adj, w); }, false});
  } else {
    // The wheel's 188 units and the card's 12-unit margins: it never grows.
    cards.push_back({nullptr, 212, 0, [&](float) { balanceWheel(s, adj); }, false});
    cards.push_back({"Colour", 280, 1, [&](float) { colourCard(s, adj); }, false});
  }
  return layoutCards(s.origin, s.width, cards);
}

}  // namespace tavonel::ui
