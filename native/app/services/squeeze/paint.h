#pragma once
// The interface's preview of a squeezeback, drawn into the current ImGui window's draw list:
//
//   drawSqueezeThumbnail  the whole squeezeback as Program will look: a black frame, the pieces around
//                         the program window, the window as a blue stand-in for the live picture, the
//                         pieces inside the window over it
//   paintSqueezeItem      one piece (box, text or picture) scaled from the 1920 x 1080 design frame
//   wrapTextLines         a text cut into lines that fit a width, paragraph by paragraph
//
// On Program the design is drawn by the renderer; this is only what the pages show. Pictures are read
// once per path and run, from plain files within the size cap only (design.h).
#include <string>
#include <vector>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

namespace tavonel::ui {
struct PageContext;
}

namespace tavonel::squeeze {

struct SqueezeThumbFlags {
  bool placeholders = false;   // the edit-only marks of pictures still to come
  bool label = false;          // "PROGRAM PLAYS HERE" in the window
  bool programWindow = true;   // the window's gradient; without it the window stays black
};

void drawSqueezeThumbnail(ui::PageContext* ctx, const nlohmann::json& record, ImVec2 min, ImVec2 max,
                          SqueezeThumbFlags flags);
void paintSqueezeItem(ui::PageContext* ctx, const nlohmann::json& item, ImVec2 min, ImVec2 max, bool placeholders);
std::vector<std::string> wrapTextLines(ImFont* font, float size, const std::string& text, float maxWidth);

}  // namespace tavonel::squeeze
