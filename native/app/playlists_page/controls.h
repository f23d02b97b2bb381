#pragma once
// The playlists page's own controls and shared widgets, drawn with Dear ImGui over the UI kit. They
// are immediate-mode: a call draws at the cursor (or a given position) for this frame and returns what
// the operator did. Sizes are interface units times the kit scale; colours are kit tokens.
//
//   pageButton / pageButtonWidth      32-unit button: 0 secondary, 1 primary, 3 quiet danger; on-air tint
//   pageTextField                     a field with a hint; live: true on every change, else only when
//                                     committed (Enter, or leaving the field after an edit)
//   fieldLabel / labelledField        the label line above a field; a field under its label ("--:--"
//                                     hint: a time picker)
//   segmentedChoice (+Width)          a row of segments writing the chosen option's value
//   timePicker                        a committed field with a clock button and the wheel popup
//   drawFaintNote, drawNameField, pageIconButton, drawIconHeading, drawStatusStrip
//   ellipsize                         a text cut to a width with "…", whole UTF-8 characters only
//   drawWrappedText / wrappedTextHeight   translated paragraphs wrapped at a width, line by line
//   capsLabelWidth / drawCapsText     letter-spaced capitals
//   beginEditorCard / endEditorCard   a --panel card behind its content (two draw channels)
//   drawEmptyState, toggleWithHint, drawPropertyLine, drawSqueezePreview
//   enabledSwitch                     a record's "Enabled" switch with its tip
//   confirmedDeleteButton             the editor header's bin: a second click within 3 s deletes
//   plainText                         a user's text drawn as it is (names and paths are never translated)
//   col / kStrongBorder               a kit colour faded with the style's alpha (a disabled block draws
//                                     faint); the border of the page's raised cards
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

#include "app/playlists_page/schedule_edits.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {
struct PageContext;
}

namespace tavonel::ui::playlists {

// The names the page's files draw with.
using nlohmann::json;
using kit::units::u;

inline ImU32 col(uint32_t rgb, float a = 1.0f) { return kit::colour(rgb, a * ImGui::GetStyle().Alpha); }
inline constexpr uint32_t kStrongBorder = 0x3a475a;
inline constexpr uint32_t kDarkRed = 0x4a1d20;

// Tells the page host the show's setup changed (the project then counts as changed).
void reportSetup(PageContext& ctx);
// The text (translated) as the last item's tooltip, also while the item is disabled.
void hoverTip(const char* text);

bool pageButton(const char* id, int icon, const std::string& label, int style, float width, bool enabled = true,
                bool withIcon = true, bool onAirTint = false, uint32_t iconColour = 0);
float pageButtonWidth(const std::string& label, bool withIcon);
// What the page's fields keep between frames: a committed field edits a copy while it is active (the
// caller's text may be made afresh every frame from the stored value, and the typed text must survive
// until Enter or leaving the field), and the one time picker popup has its wheels.
struct FieldEdits {
  ImGuiID heldId = 0;
  std::string held;
  bool entered = false;
  TimePickerState picker;
  bool pickerFirstFrame = false;
};
bool pageTextField(FieldEdits& edits, const char* id, std::string& text, float width, const char* hint = nullptr,
                   ImFont* font = nullptr, bool live = false);
void fieldLabel(const std::string& text);
bool labelledField(FieldEdits& edits, const std::string& label, const char* id, std::string& text, float x, float y,
                   float width, const char* hint = nullptr);

struct ChoiceOption {
  std::string value, label;
  int icon = 0;
  bool showIcon = false;
  std::optional<std::string> tooltip;
};
bool segmentedChoice(const char* id, const std::vector<ChoiceOption>& options, std::string& value, bool small);
float segmentedChoiceWidth(const std::vector<ChoiceOption>& options, bool small);

bool timePicker(FieldEdits& edits, const char* id, std::string& text, float width, const char* hint, bool withSeconds,
                ImFont* font);

void drawFaintNote(const std::string& text, ImFont* font, float x, float y);
// An editor's status strip: a --panel band across the width at y holding one line of text (translated)
// in the colour given; the y below it and its gap.
float drawStatusStrip(float x, float width, float y, const std::string& text, uint32_t rgb);
float drawNameField(const char* id, int icon, std::string& text, ImVec2 pos, float width, bool* changed);
// drawNameField over a record's "name": a changed name is written back and the page host told. Where
// the field ends.
float recordNameField(PageContext& ctx, const char* id, int icon, json& record, ImVec2 pos, float width);
bool pageIconButton(const char* id, int icon, const std::string& tooltip, bool danger, float box, float iconSize,
                    bool enabled = true);
void drawIconHeading(int icon, const std::string& heading, float iconSize);

std::string ellipsize(const std::string& text, ImFont* font, float width);
float drawWrappedText(ImFont* font, const std::string& text, ImVec2 pos, float width, uint32_t rgb, float factor,
                      bool centred);
float wrappedTextHeight(ImFont* font, const std::string& text, float width, float factor);
float capsLabelWidth(ImFont* font, const std::string& text, float spacing);
void drawCapsText(ImFont* font, ImVec2 pos, uint32_t rgb, const std::string& text, float spacing);
void plainText(ImFont* font, ImVec2 pos, uint32_t rgb, const std::string& text, float alpha = 1.0f);

struct EditorCard {
  ImVec2 pos;
  float width = 0, minHeight = 0;
};
void beginEditorCard(EditorCard& card, ImVec2 pos, float width, float minHeight);
float endEditorCard(EditorCard& card, float bottomPadding);
float editorCardInnerWidth(const EditorCard& card);
// A card's icon heading and the gap under it; gives the width inside the card.
float editorCardHeading(const EditorCard& card, int icon, const std::string& heading);

bool drawEmptyState(int icon, const std::string& title, const std::string& text, const std::string& button, float x,
                    float width, float top, float height);
bool toggleWithHint(const char* id, const std::string& label, bool& value, const std::string& hint, float width,
                    ImVec2* sizeOut = nullptr, bool dimLabel = false);
// A record's "Enabled" switch at `pos`, on unless the record says false: a flip writes the record and
// reports the setup; `offTip` (translated) shows while the pointer is over it.
void enabledSwitch(const char* id, nlohmann::json& record, ImVec2 pos, const char* offTip, PageContext& ctx);
// An editor header's bin at `pos`: a click arms it under `key` (its tip then turns to `armedTip`), and
// a second click within 3 s returns true and disarms it.
bool confirmedDeleteButton(const char* id, const std::string& key, ImVec2 pos, const std::string& tip,
                           const std::string& armedTip);
void drawPropertyLine(float width, const std::string& label, const std::string& value, bool highlight, bool noLine);
// The squeezeback's look: black ground, its design's boxes and the Program window at "rect".
void drawSqueezePreview(PageContext& ctx, const nlohmann::json& sq, ImVec2 min, ImVec2 max, bool label);

}  // namespace tavonel::ui::playlists
