#pragma once
// The confirm prompt: the program's own modal question box over the main window. Any part of the
// program asks by filling the application state's one prompt record; the frame loop calls
// confirmPrompt once a frame after the page windows, and the chosen button's index is written back
// into the record for the project host (or the requester) to take.
//
//   confirmPrompt (app, logo)    opens, draws and answers the prompt, with the program's logo in its
//                                header (null: a plain square); closes it once it is answered or the
//                                record was emptied
//   drawPromptBadge              the warning badge on the logo, red for a destructive question
//   promptColour (rgb, alpha)    a packed draw colour without the light theme's mapping
//   promptLayout (prompt)        the prompt's sizes, in pixels at the current interface scale
//   isDestructivePrompt          the first button removes, deletes or discards something
//
// Enter chooses the first button, Escape the last (Escape wins when both arrive in one frame). Dear
// ImGui 1.86 has no platform windows, so the prompt is a modal inside the main window that dims it.
#include <cstdint>
#include <vector>

#include <imgui.h>

namespace tavonel {

struct AppState;
struct Prompt;

struct PromptLayout {
  float width = 0;         // B
  float height = 0;        // T
  float header = 0;        // hh: logo, title, text and note
  float textWidth = 0;     // tw: where title, text and note wrap
  float titleBlock = 0;
  float textHeight = 0;
  float noteHeight = 0;
  std::vector<float> buttonWidths;  // in the record's order
};

void confirmPrompt(AppState& app, ImTextureID logo = nullptr);
void drawPromptBadge(ImDrawList* dl, ImVec2 topLeft, float size, bool destructive);
ImU32 promptColour(uint32_t rgb, float alpha = 1.0f);
PromptLayout promptLayout(const Prompt& prompt);
bool isDestructivePrompt(const Prompt& prompt);

}  // namespace tavonel
