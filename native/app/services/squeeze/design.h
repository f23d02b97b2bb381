#pragma once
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
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
