/*
 * Takes pixels out of the engine's thumbnail cells for two uses: a waveform texture for the
 * settings window and small RGBA pictures for the analyses. Both find the cell's picture area as a
 * pixel box, have that box read back at a reduced width and sample the result on the CPU. The
 * read-back answers with an earlier copy, so its state lives with the caller between frames, one
 * for the waveform and one for each analysed input. A step that gets no picture leaves the last
 * result standing.
 */
#include "app/inputsettings/picture_feed.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "app/services/effects/framing.h"
#include "app/inputsettings/preview.h"
#include "app/services/scopes/scopes.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "sys/texture.h"

namespace tavonel {

namespace {

constexpr uint32_t kRgba8 = 28, kBgra8 = 87;  // the engine's two 8-bit pixel orders
constexpr double kWaveformEvery = 0.1;
constexpr int kPictureWidth = 160;

// A cell's pixels: its atlas (or previews copy) with the cell's box in it.
struct CellPixels {
  // Borrowed from the cell's atlas or copy, not owned; rows are pitch bytes apart, which may be
  // more than width * 4.
  const uint8_t* data = nullptr;
  size_t pitch = 0;
  bool bgra = false;
  PixelBox box;
  uint32_t width = 0, height = 0;  // the whole atlas or copy
};

// The active source when one is set, else the input's configured one.
std::string ownSource(const Input& in) { return in.activeSourceId.empty() ? in.sourceId : in.activeSourceId; }

// A look that is missing or not an object counts as no custom framing.
bool customFraming(const Input& in) {
  const auto it = in.settings.is_object() ? in.settings.find("look") : in.settings.end();
  return it != in.settings.end() && it->is_object() && effects::hasCustomFraming(*it);
}

// Prefers the shared atlas and falls back to the previews copy, which is tightly packed RGBA.
// Returns false when there are no pixels, the atlas has another format or the box comes out empty,
// so callers can use the box without checking it.
bool cellPixels(const EngineClient& engine, const ThumbnailView& cell, const std::string& source, bool fit,
                CellPixels& out) {
  const auto [sw, sh] = engine.sourceSize(source);
  if (cell.atlas) {
    auto* t = static_cast<const sys::SharedTexture*>(cell.atlas->object.get());
    if (!t || !t->data()) return false;
    const auto& info = t->info();
    if (info.format != kRgba8 && info.format != kBgra8) return false;
    out = {t->data(), info.rowPitch, info.format == kBgra8,
           cellBox(cell, static_cast<int>(info.width), static_cast<int>(info.height), sw, sh, fit), info.width,
           info.height};
  } else if (cell.copy && cell.copy->sequence != 0 && !cell.copy->rgba.empty()) {
    const int w = static_cast<int>(cell.copy->width), h = static_cast<int>(cell.copy->height);
    out = {cell.copy->rgba.data(), size_t(w) * 4, false, cellBox(cell, w, h, sw, sh, fit), cell.copy->width,
           cell.copy->height};
  } else {
    return false;
  }
  return out.box.w > 0 && out.box.h > 0;
}

}  // namespace

// Edges are fractions of the atlas. With fit, a 1080 x 1920 source in a 320 x 180 cell at the
// origin gives k = min(180/1920, 320/1080) = 0.09375, so a picture 101.25 x 180 starting at x =
// 109.375; rounded, the box is x 109, w 101, h 180.
PixelBox cellBox(const ThumbnailView& cell, int atlasWidth, int atlasHeight, int sourceWidth, int sourceHeight,
                 bool fit) {
  const double x0 = cell.left * atlasWidth, y0 = cell.top * atlasHeight;
  double w = (cell.right - cell.left) * atlasWidth, h = (cell.bottom - cell.top) * atlasHeight;
  double x = x0, y = y0;
  if (fit && sourceWidth > 0 && sourceHeight > 0 && w > 0 && h > 0) {
    // The engine letterboxes a source into its cell: only the picture's own area is the input.
    const double k = std::min(h / sourceHeight, w / sourceWidth);
    const double fw = sourceWidth * k, fh = sourceHeight * k;
    x = x0 + (w - fw) / 2;
    y = y0 + (h - fh) / 2;
    w = fw;
    h = fh;
  }
  PixelBox b;
  b.x = std::clamp(static_cast<int>(x + 0.5), 0, std::max(atlasWidth, 0));
  b.y = std::clamp(static_cast<int>(y + 0.5), 0, std::max(atlasHeight, 0));
  // Limited by what is left after the clamped x and y, so the box cannot run past the atlas edge.
  b.w = std::clamp(static_cast<int>(w + 0.5), 0, atlasWidth - b.x);
  b.h = std::clamp(static_cast<int>(h + 0.5), 0, atlasHeight - b.y);
  return b;
}

void releaseInputWaveform(WaveformFeed& feed, ui::PreviewMemory& window) {
  // The window lets go of the texture before it is dropped, so it never draws a deleted one.
  if (feed.texture) ui::setInputWaveform(window, nullptr);
  scopes::dropScopeTexture(feed.texture, feed.width, feed.height);
  feed.picture.clear();
  feed.readback.release();
}

void feedInputWaveform(WaveformFeed& feed, ui::PreviewMemory& window, const AppState& app, const EngineClient& engine,
                       double now) {
  // No shown input, no wish for the waveform or an engine that isn't ready all end in a release,
  // repeated each frame while that lasts.
  const Input* in = app.inputById(app.pages.inputSettingsId);
  if (!ui::inputWaveformWanted(window) || !engine.isReady() || !in) {
    releaseInputWaveform(feed, window);
    return;
  }
  if (feed.lastUpdate >= 0 && now - feed.lastUpdate < kWaveformEvery) return;
  // Set before the read, so a failed try also waits a tenth of a second for the next.
  feed.lastUpdate = now;
  const std::string& inspected = app.pages.feedInputId.empty() ? app.pages.inputSettingsId : app.pages.feedInputId;
  ThumbnailView cell;
  // The inspection cell serves just the inspected input; when it is empty the input's own cell
  // stands in.
  if (in->id == inspected) cell = engine.thumbnail("@inspect");
  if (cell.empty()) cell = engine.thumbnail(ownSource(*in));
  CellPixels px;
  // With custom framing the whole cell is measured instead of the area shaped like the source.
  if (!cellPixels(engine, cell, ownSource(*in), !customFraming(*in), px)) return;
  // The cell scaled down to about the scope's width first, so the sampling reads a small picture.
  const readback::TextureView atlas{px.data, px.width, px.height, static_cast<uint32_t>(px.pitch), px.bgra ? kBgra8 : kRgba8};
  // The box takes corners, left, top, right and bottom, not a size.
  const readback::ScaledReadback::Box box{static_cast<uint32_t>(px.box.x), static_cast<uint32_t>(px.box.y),
                                          static_cast<uint32_t>(px.box.x + px.box.w),
                                          static_cast<uint32_t>(px.box.y + px.box.h)};
  readback::ReadbackPicture small;
  // No copy to hand yet: the texture already shown stays up.
  if (!feed.readback.read(atlas, scopes::kScopeWidth, small, &box)) return;
  if (!scopes::sampleScopePicture(small.pixels.data(), small.width, small.height, size_t(small.width) * 4, small.bgra,
                                  feed.picture))
    return;
  scopes::uploadScopeTexture(feed.texture, feed.width, feed.height, scopes::buildWaveformImage(feed.picture.data(), "y"));
  ui::setInputWaveform(window, feed.texture ? reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(feed.texture)) : nullptr);
}

namespace {

// The cell read back scaled to about 160 wide, then sampled to exactly that width: a copy of the cell
// as the previous reading of this input found it, so the request's "two readings on" waits for it.
void readInputPicture(AppState& app, const EngineClient& engine, const Input& in, readback::ScaledReadback& readback) {
  const ThumbnailView cell = engine.thumbnail(ownSource(in));
  CellPixels px;
  if (!cellPixels(engine, cell, ownSource(in), true, px)) return;
  const readback::TextureView atlas{px.data, px.width, px.height, static_cast<uint32_t>(px.pitch), px.bgra ? kBgra8 : kRgba8};
  const readback::ScaledReadback::Box box{static_cast<uint32_t>(px.box.x), static_cast<uint32_t>(px.box.y),
                                          static_cast<uint32_t>(px.box.x + px.box.w),
                                          static_cast<uint32_t>(px.box.y + px.box.h)};
  readback::ReadbackPicture small;
  if (!readback.read(atlas, kPictureWidth, small, &box)) return;
  const int sw = small.width, sh = small.height;
  // The height follows the read-back's shape: 170 x 96 gives 160 * 96 / 170 = 90.35, so 90 rows,
  // and at least one for a very flat picture.
  const int w = kPictureWidth, h = std::max(1, static_cast<int>(std::lround(double(w) * sh / sw)));
  // Reached after a successful read, so a failed one neither creates an entry nor touches the
  // stored picture.
  AppState::InputPicture& out = app.lastPictures[in.id];
  out.rgba.resize(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y) {
    // Nearest-sample lookup in whole numbers; the min keeps the index on the last row at most.
    const uint8_t* row = small.pixels.data() + size_t(std::min(y * sh / h, sh - 1)) * size_t(sw) * 4;
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = row + size_t(std::min(x * sw / w, sw - 1)) * 4;
      uint8_t* o = &out.rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
      // Stored as RGBA whatever the engine's order, with alpha forced opaque.
      o[0] = small.bgra ? p[2] : p[0];
      o[1] = p[1];
      o[2] = small.bgra ? p[0] : p[2];
      o[3] = 255;
    }
  }
  out.inputId = in.id;
  out.width = w;
  out.height = h;
  // Counts finished pictures, not attempts; pictureReady waits on this number.
  out.serial += 1;
}

}  // namespace

void feedPicture(AppState& app, const EngineClient& engine, PictureReadbacks& readbacks) {
  // Taken out and emptied, as a moved-from set has no promised content. An id therefore counts for
  // one frame and must be asked for again.
  const std::set<std::string> wanted = std::move(app.picturesWanted);
  app.picturesWanted.clear();
  // A removed input's last picture is nobody's any more, nor its read-back.
  for (auto it = app.lastPictures.begin(); it != app.lastPictures.end();)
    it = app.findInput(it->first) < 0 ? app.lastPictures.erase(it) : std::next(it);
  for (auto it = readbacks.byInput.begin(); it != readbacks.byInput.end();)
    it = app.findInput(it->first) < 0 ? readbacks.byInput.erase(it) : std::next(it);
  for (const std::string& id : wanted)
    if (const Input* in = id.empty() ? nullptr : app.inputById(id))
      readInputPicture(app, engine, *in, readbacks.byInput[id]);
}

}  // namespace tavonel
