#pragma once
// Squeezebacks as the pages show them: the design as its record holds it, and the painter and
// thumbnail that preview a design.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

// The squeezeback design as the records of "breaks"."squeezes" hold it, read without ever writing:
//
//   squeezeWindow         the program window [x, y, w, h] of a record ("rect"; the L-shape default when
//                         it is missing or not four elements)
//   squeezeItems          the design's pieces ("design"."layout"."items"), null when any part is mistyped
//   normaliseSqueezeItem  a piece rebuilt with exactly the keys of its kind, clamped and defaulted
//   parseHexColour        "#rrggbb", "#rgb" or without the sign; malformed texts fall back (see below)
//   readSqueezePicture    a picture file's bytes, only from a plain file within the size cap
//
// Everything runs on the interface thread and keeps nothing. The gallery of ready designs is the
// squeezeback feature's (squeeze/gallery.h).
namespace tavonel::squeeze {

using Window = std::array<float, 4>;  // x, y, w, h as fractions of the 1920 x 1080 frame
inline constexpr Window kDefaultWindow = {0.25f, 0.0f, 0.75f, 0.75f};

Window squeezeWindow(const nlohmann::json& record);
const nlohmann::json* squeezeItems(const nlohmann::json& record);

nlohmann::json normaliseSqueezeItem(const nlohmann::json& item, const std::string& defaultId);

struct Rgba {
  float r = 1, g = 1, b = 1, a = 1;
  bool operator==(const Rgba&) const = default;
};
Rgba parseHexColour(const std::string& text);
Rgba lightenColour(Rgba colour, float amount);

// Pictures larger than this are not read: the painter reads on the interface thread.
inline constexpr std::uintmax_t kSqueezePictureCap = 32u * 1024u * 1024u;
// False, reading nothing, for anything but a regular file of at most `cap` bytes (a FIFO or a device
// would block the interface, a huge file would stall it).
bool readSqueezePicture(const std::filesystem::path& file, std::vector<std::uint8_t>& bytes,
                        std::uintmax_t cap = kSqueezePictureCap);

}  // namespace tavonel::squeeze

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
