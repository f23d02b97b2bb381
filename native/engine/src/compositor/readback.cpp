// Small pictures of composites: read-backs that never make the caller wait, the one that does, and the
// thumbnail grid's cells. The previews thread draws a picture on one tick and collects it on a later one,
// so its loop never waits for the device.
#include <cerrno>
#include <cmath>
#include <cstring>

#include "compositor/compositor.h"
#include "gles/gles_compositor.h"
#include "sys/os_error.h"
#include "sys/texture.h"

namespace compositor {

using raster::Format;
using raster::Result;

namespace {

constexpr float kOpaqueBlack[4] = {0, 0, 0, 1};
constexpr float kClear[4] = {0, 0, 0, 0};

void copy_rows(const raster::Plane& p, uint32_t width, uint32_t height, std::vector<uint8_t>& out) {
  out.clear();
  out.resize(size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(out.data() + size_t(y) * width * 4, p.data + size_t(y) * p.pitch, size_t(width) * 4);
}

}  // namespace

std::pair<uint32_t, uint32_t> reduced_monitor_size(uint32_t width, uint32_t height) {
  double s = 720.0 / double(height);
  double other = 1280.0 / double(width);
  s = std::isnan(s) ? other : std::isnan(other) ? s : std::min(s, other);
  if (!(s < 1)) s = 1;
  auto side = [s](uint32_t v) {
    auto r = static_cast<uint32_t>(std::floor(double(v) * s)) & ~1u;
    return std::max<uint32_t>(r, 2);
  };
  return {side(width), side(height)};
}

Result<bool> Compositor::render_preview(uint64_t key, const std::vector<DrawPart>& parts, uint32_t width,
                                        uint32_t height, std::vector<uint8_t>&) {
  RasterBackend& b = *b_;
  auto& rb = b.readbacks[key];
  if (!rb.staging || rb.width != width || rb.height != height) {
    auto st = make_texture(*b.device, width, height, Format::RGBA8, true);
    if (!st) {
      if (!rb.staging) b.readbacks.erase(key);
      return Result<bool>::fail(st.error);
    }
    rb = Readback{*st, width, height, false};
  }
  // Drawn straight into the read-back copy: on the software device a draw elsewhere would only be
  // copied there.
  raster::Plane into = rb.staging->plane(0);
  into.format = Format::RGBA8;
  draw_parts_into(into, parts, kOpaqueBlack);
  b.device->drawn_into(rb.staging);
  rb.pending = true;
  return Result<bool>::ok(false);
}

bool Compositor::collect_preview(uint64_t key, std::vector<uint8_t>& out) {
  RasterBackend& b = *b_;
  auto it = b.readbacks.find(key);
  if (it == b.readbacks.end() || !it->second.pending) return false;
  Readback& rb = it->second;
  auto plane = b.device->map_no_wait(rb.staging, 0);
  if (!plane || !*plane) return false;  // not done yet (or failed): the picture stays pending
  copy_rows(**plane, rb.width, rb.height, out);
  b.device->unmap(rb.staging);
  rb.pending = false;
  return true;
}

std::optional<std::string> Compositor::render_rgba(const std::vector<DrawPart>& parts, uint32_t width, uint32_t height,
                                                   std::vector<uint8_t>& out) {
  RasterBackend& b = *b_;
  if (b.gl) return b.gl->render_thumb_readback(gles_parts(parts), width, height, out);
  if (!b.rgba_target || b.rgba_target->width != width || b.rgba_target->height != height || !b.rgba_staging) {
    auto t = make_texture(*b.device, width, height, Format::RGBA8);
    if (!t) return t.error;
    auto st = make_texture(*b.device, width, height, Format::RGBA8, true);
    if (!st) return st.error;
    auto v = b.device->view(*t);
    if (!v) return v.error;
    b.rgba_target = WorkTarget{*t, *v, width, height};
    b.rgba_staging = *st;
  }
  draw_parts(b.rgba_target->view, width, height, parts, kOpaqueBlack, nullptr);
  b.device->copy(b.rgba_staging, b.rgba_target->texture);
  auto plane = b.device->map(b.rgba_staging, 0);
  if (!plane) return plane.error;
  copy_rows(*plane, width, height, out);
  b.device->unmap(b.rgba_staging);
  return std::nullopt;
}

std::optional<std::string> draw_and_read(Compositor& comp, ReadbackTarget& rb, uint32_t width, uint32_t height,
                                         const std::vector<DrawPart>& parts, std::vector<uint8_t>& out) {
  auto& dev = *comp.backend().device;
  if (!rb.readback || rb.target.width != width || rb.target.height != height) {
    auto target = make_target(dev, width, height);
    if (!target) return target.error;
    auto readback = make_texture(dev, width, height, Format::RGBA8, true);
    if (!readback) return readback.error;
    rb.target = *target;
    rb.readback = *readback;
  }
  comp.draw_parts(rb.target.view, width, height, parts, kOpaqueBlack, nullptr);
  dev.copy(rb.readback, rb.target.texture);
  auto plane = dev.map(rb.readback, 0);
  if (!plane) return plane.error;
  copy_rows(*plane, width, height, out);
  dev.unmap(rb.readback);
  return std::nullopt;
}

// ---- thumbnail grid -----------------------------------------------------------------------------------

std::optional<std::string> Compositor::make_thumb_grid(uint32_t cell_w, uint32_t cell_h, std::vector<uint64_t>& handles) {
  RasterBackend& b = *b_;
  std::array<TexturePtr, 2> textures;
  std::array<ViewPtr, 2> views;
  std::vector<uint64_t> ids;
  for (int i = 0; i < 2; ++i) {
    raster::TextureDesc d;
    d.width = cell_w * ThumbGrid::kCols, d.height = cell_h * ThumbGrid::kRows;
    d.format = Format::RGBA8, d.shared = true;
    auto t = b.device->create_texture(d);
    if (!t) return t.error;  // what was made goes with `textures`; the creator unlinks it
    if (!(*t)->shared) return sys::osErrorText(EFAULT);
    auto v = b.device->view(*t);
    if (!v) return v.error;
    b.device->clear(*v, kOpaqueBlack);
    textures[i] = *t, views[i] = *v;
    ids.push_back((*t)->shared->id());
  }
  ThumbGrid g;
  g.state = 0;
  g.textures = textures, g.views = views;
  g.cell_width = cell_w, g.cell_height = cell_h;
  b.grid = g;
  handles = std::move(ids);
  return std::nullopt;
}

std::optional<std::string> Compositor::render_thumb_cell(uint32_t texture, uint32_t cell, const DrawPart& part) {
  RasterBackend& b = *b_;
  ThumbGrid& g = b.grid;
  if (g.state == 2 || texture > 1 || cell >= g.cols * g.rows) return std::nullopt;
  // The cell is drawn where it lies in the grid texture: the device draws in memory, so a picture drawn
  // elsewhere first would only be copied there afterwards.
  raster::Plane grid = g.views[texture]->get();
  const uint32_t x = g.cell_width * (cell % g.cols), y = g.cell_height * (cell / g.cols);
  if (uint64_t(x) + g.cell_width > grid.width || uint64_t(y) + g.cell_height > grid.height) return std::nullopt;
  raster::Plane at = grid;
  at.data = grid.data + uint64_t(y) * grid.pitch + uint64_t(x) * 4;
  at.width = g.cell_width, at.height = g.cell_height;
  draw_parts_into(at, {part}, kClear);
  g.stale[texture].reset(cell);  // drawn whole: it no longer needs the other texture's picture
  return std::nullopt;
}

namespace {

// Copies the cells in which texture `to` still differs from the front one, and marks them alike.
void bring_up(raster::Device& device, ThumbGrid& g, uint32_t to) {
  for (uint32_t cell = 0; cell < g.cols * g.rows; ++cell) {
    if (!g.stale[to][cell]) continue;
    const uint32_t x = g.cell_width * (cell % g.cols), y = g.cell_height * (cell / g.cols);
    device.copy_region(g.textures[to], 0, x, y, g.textures[g.front], 0, x, y, g.cell_width, g.cell_height);
  }
  g.stale[to].reset();
}

}  // namespace

std::optional<uint32_t> Compositor::prepare_thumb_back(const std::vector<uint32_t>& to_draw) {
  ThumbGrid& g = b_->grid;
  if (g.state == 2) return std::nullopt;
  if (g.state == 0) {
    if (g.published[0]) return std::nullopt;
    return 0u;
  }
  uint32_t back = static_cast<uint32_t>(1 - g.front);
  if (g.published[back]) return std::nullopt;
  // Cells not drawn this tick keep the pictures the main program sees now: the back texture is brought
  // up to the front one, cell by cell where they differ. A cell about to be drawn whole is left to its
  // draw; should it not be drawn after all, publishing copies it then.
  std::bitset<ThumbGrid::kCols * ThumbGrid::kRows> keep;
  for (uint32_t cell : to_draw)
    if (cell < g.cols * g.rows && g.stale[back][cell]) keep.set(cell);
  g.stale[back] &= ~keep;
  bring_up(*b_->device, g, back);
  g.stale[back] = keep;
  return back;
}

void Compositor::publish_thumb(uint32_t texture, const std::vector<uint32_t>& cells) {
  ThumbGrid& g = b_->grid;
  if (g.state == 2 || texture > 1) return;
  if (g.state == 1 && g.front != texture) bring_up(*b_->device, g, texture);
  g.stale[texture].reset();
  for (uint32_t cell : cells)
    if (cell < g.cols * g.rows) g.stale[1 - texture].set(cell);
  g.state = 1;
  g.front = texture;
  g.published[texture] = 1;
}

void Compositor::release_thumb(uint64_t index) {
  ThumbGrid& g = b_->grid;
  if (g.state == 2 || index >= 2) return;
  g.published[index] = 0;
}

}  // namespace compositor
