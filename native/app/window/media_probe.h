#pragma once
// Two small helpers beside the pickers, for pages that list media files:
//   mediaDuration (path)                       the file's length in seconds; 0 when unknown
//   shellThumbnail (path, size, px, w, h)      a first-frame picture of a video or image file as RGBA,
//                                              fitted into size x size with its shape kept; fully
//                                              opaque when the picture carries no alpha at all
// Both read local files only and never throw; any failure gives 0 or false.
#include <cstdint>
#include <string>
#include <vector>

namespace tavonel::platform {

double mediaDuration(const std::string& path);
bool shellThumbnail(const std::string& path, int size, std::vector<std::uint8_t>& pixels, int& width, int& height);

}  // namespace tavonel::platform
