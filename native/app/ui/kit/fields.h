#pragma once
// Kit fields: sunken text and number fields with a small label above, the slider and the progress
// bar. Their outline lights up with the accent while they are edited. They edit the caller's values
// in place; text fields grow the caller's std::string as the user types.
//
//   pushFieldStyle / popFieldStyle      the field look (frame colours, border, padding, font)
//   fieldLabel (label)                  the small label line above a field (none for "" or "#...")
//   drawFieldFrame (min, max, focused)  the kit's outline of a field
//   resizeStringCallback                ImGui text-input callback that grows a std::string
//   inputString (id, string, flags)     plain single-line input on a std::string
//   textField (label, string, width, placeholder, password)        bool edited
//   numberField (label, value, min, max, unit, width)              bool edited; always clamped; the
//                                      text is kept as typed and counts by leadingInteger
//   leadingInteger (text)               the integer at the start of a text: optional white space and
//                                      sign, then digits ("12a3" 12, "+5" 5); 0 when there is none
//   slider (id, value, min, max, width)                            bool changed; absolute pointer;
//                                      Ctrl+click types the value instead
//   progressBar (fraction, width)
//   colourWell (popupId, rgb, tip, picked)                         bool picked; a swatch at the cursor
//                                      that opens an RGB picker, the pick as "#rrggbb"
//
// The keyboard belongs to the fields first. One rule for every key the program acts on by itself (the
// switcher's shortcuts and digits): it acts only when no field wants keys.
//   fieldWantsKeys ()                   a text or number field has the keyboard (it had it when the last
//                                       frame ended, or took it earlier in this frame), or one is about
//                                       to take it (a focus asked for, a field of the program's own that
//                                       claimed it)
//   claimKeyboard ()                    a field that is not one of Dear ImGui's text inputs (a text box
//                                       of its own, a field opening for typing) has the keyboard this
//                                       frame and the next; called every frame while it has
//   popupOpen ()                        a popup of the interface being built is open (a dropdown, a
//                                       menu, a colour picker): the keys are the popup's, not the
//                                       window's behind it
//   closeTopPopup ()                    Escape's part: the popup opened last closes, the rest stay; a
//                                       modal question stays to answer Escape itself
#include <cstdint>
#include <string>

#include <imgui.h>

namespace tavonel::ui::kit {

void pushFieldStyle();
void popFieldStyle();
void fieldLabel(const char* label);
void drawFieldFrame(ImVec2 min, ImVec2 max, bool focused);
int resizeStringCallback(ImGuiInputTextCallbackData* data);
bool inputString(const char* id, std::string* text, ImGuiInputTextFlags flags = 0);
bool textField(const char* label, std::string* text, float width = 0, const char* placeholder = nullptr,
               bool password = false);
bool numberField(const char* label, int* value, int minimum, int maximum, const char* unit = nullptr,
                 float width = 0);
long long leadingInteger(const std::string& text);
bool slider(const char* id, float* value, float minimum, float maximum, float width);
void progressBar(float fraction, float width);
// A 34 x 28 unit well at the cursor showing `rgb`, with `tip` as its tooltip; a click opens an RGB
// picker in the popup `popupId`. True in a frame the operator picked, the colour then in `picked`.
bool colourWell(const char* popupId, uint32_t rgb, const std::string& tip, std::string& picked);
bool fieldWantsKeys();
void claimKeyboard();
bool popupOpen();
void closeTopPopup();

}  // namespace tavonel::ui::kit
