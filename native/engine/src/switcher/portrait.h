#pragma once
// The portrait monitor: a 9:16 picture of Program, drawn at most every 27.333 ms into the next free of
// twelve shared textures made at the size "portrait_monitor" asks for, and announced as "monitor_frame"
// {which "portrait"} once drawn. The main program gives each texture back with "monitor_release"; a
// lease older than 2 seconds is taken back anyway.
//
//   choose_portrait_slot   the slot the next picture goes to, counted from the rotating start
//   portrait_fill          the blurred, darkened background taken from a rectangle of Program
//   portrait_samples / portrait_part   a part drawn smaller than in Program, box-filtered
//   render_portrait        the portrait pass: the fill, the layout's parts of Program over black, its bars and the
//                          two caption pictures, at the portrait size
//   render_portrait_nv12   the same picture straight to NV12, for the portrait encode
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "compositor/compositor.h"
#include "sys/clock.h"

namespace engine::switcher {

inline constexpr sys::Nanos kPortraitGap{27'333'000};
inline constexpr sys::Nanos kPortraitLease{2'000'000'000};

std::optional<int> choose_portrait_slot(const std::array<std::optional<sys::Instant>, 12>& leases, uint64_t start,
                                        sys::Instant now);

// The background of a portrait picture of width x height: the frame's `rect` (uv) drawn 72 pixels wide
// with the portrait's proportions (fill_h rows), box-filtered, darkened, more saturated and blurred;
// straight RGBA8, opaque. The frame is premultiplied RGBA8 (Program over black).
std::vector<uint8_t> portrait_fill(const raster::Plane& frame, const std::array<float, 4>& rect, uint32_t width,
                                   uint32_t height, uint32_t& fill_h);

// How many samples a side a part takes per portrait pixel: step is the source uv per portrait pixel;
// one while the part is drawn at Program's size or larger, up to 4 x 4 when it is much smaller.
int portrait_samples(const std::array<float, 2>& step, uint32_t frame_w, uint32_t frame_h);
// The part's source rectangle (uv) at width x height, each pixel the mean of n x n bilinear samples over
// its footprint; opaque RGBA8.
std::vector<uint8_t> portrait_part(const raster::Plane& frame, const std::array<float, 4>& src, uint32_t width,
                                   uint32_t height, int n);

// Draws the portrait picture into `target` (width x height) from Program's parts, composed first at the
// Program size into `program`, or read from `composed` where Program of this tick is already composed at
// that size. after_band: each band of finished rows [y0, y1) of the picture, as raster::draw_layers()
// hands them on. Call with the compositor lock and the GPU lock held.
std::optional<std::string> render_portrait(compositor::Compositor& comp, const std::vector<compositor::DrawPart>& parts,
                                           uint32_t program_w, uint32_t program_h, compositor::WorkTarget& program,
                                           const raster::ViewPtr& target, uint32_t width, uint32_t height,
                                           const compositor::WorkTarget* composed = nullptr,
                                           const std::function<void(int32_t, int32_t)>& after_band = {});
// The same picture as NV12 (width x height, both even: width x height luma bytes, then the interleaved
// chroma rows) in `nv12`, for a picture only the encoder reads.
std::optional<std::string> render_portrait_nv12(compositor::Compositor& comp,
                                                const std::vector<compositor::DrawPart>& parts, uint32_t program_w,
                                                uint32_t program_h, compositor::WorkTarget& program, uint32_t width,
                                                uint32_t height, const compositor::WorkTarget* composed,
                                                std::vector<uint8_t>& nv12);

}  // namespace engine::switcher
