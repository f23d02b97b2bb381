/*
 * Keeps the scope images of the "pvw" monitor current. feedScopes is the entry to call repeatedly:
 * it checks that a scope is wanted, limits the rate, samples a monitor picture into the feed,
 * builds one or two images from it and uploads them as textures. The feed holds the textures,
 * their sizes and the sampled picture between calls; releaseScopes empties it when no scope is
 * chosen or the engine is not ready.
 */
#include "app/mainwindow/scope_feed.h"

#include <string>

#include "app/services/scopes/scopes.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "sys/texture.h"

namespace tavonel {

namespace {

constexpr uint32_t kRgba8 = 28, kBgra8 = 87;  // the engine's two 8-bit pixel orders
// In seconds, so at most ten refreshes a second.
constexpr double kUpdateEvery = 0.1;

void dropTexture(ScopeFeed& f, int i) { scopes::dropScopeTexture(f.textures[i], f.widths[i], f.heights[i]); }

void upload(ScopeFeed& f, int i, const scopes::ScopeImage& im) { scopes::uploadScopeTexture(f.textures[i], f.widths[i], f.heights[i], im); }

// Texture 0 means none and becomes a null id.
ImTextureID idOf(unsigned t) { return t ? reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(t)) : nullptr; }

// The monitor picture's pixels, sampled into feed.picture; false while there is none we can read (or
// its read-back has no copy yet).
bool samplePicture(ScopeFeed& feed, const EngineClient& engine, const std::string& which) {
  readback::TextureView view;
  // The engine's shared texture is preferred; only when none is held does the copy in memory
  // serve, with rows of 4 bytes per pixel.
  const HeldTexture* held = which == "@program" ? engine.programTexture() : engine.previewTexture();
  if (held) {
    auto* t = static_cast<const sys::SharedTexture*>(held->object.get());
    if (!t || !t->data()) return false;
    // A monitor the engine drew at the window's size fills only part of its texture.
    const sys::SharedTextureInfo info = sys::pictureInfo(*t);
    if (info.format != kRgba8 && info.format != kBgra8) return false;
    view = {t->data(), info.width, info.height, info.rowPitch, info.format};
  } else {
    const PreviewCopy* copy = engine.previewCopy(which);
    if (!copy || copy->sequence == 0 || copy->rgba.empty()) return false;
    view = {copy->rgba.data(), copy->width, copy->height, copy->width * 4, kRgba8};
  }
  readback::ReadbackPicture small;
  if (!feed.readback.read(view, scopes::kScopeWidth, small)) return false;
  return scopes::sampleScopePicture(small.pixels.data(), small.width, small.height, size_t(small.width) * 4, small.bgra,
                                    feed.picture);
}

}  // namespace

// Program is measured when the previewed graphic is on air or overlays nothing; an overlay that is
// off air, or an id not found in the slots, gives Preview.
const char* scopeSource(const AppState& app) {
  if (app.previewGfx.empty()) return "@preview";
  const GfxSlotItem* item = nullptr;
  for (const GfxSlotItem& g : app.gfxSlots)
    if (g.graphicId == app.previewGfx) item = &g;
  return item && (item->overlayOf.empty() || item->onAir) ? "@program" : "@preview";
}

void releaseScopes(ScopeFeed& feed) {
  feed.shown = {};
  dropTexture(feed, 0);
  dropTexture(feed, 1);
  feed.picture.clear();
  feed.readback.release();
}

void feedScopes(ScopeFeed& feed, AppState& app, const EngineClient& engine, double now) {
  const auto it = app.monitorOverlays.find("pvw");
  const std::string scope = it == app.monitorOverlays.end() ? "none" : it->second.scope;
  if (scope == "none" || !engine.isReady()) {
    releaseScopes(feed);
    return;
  }
  // A negative time means no update yet, so the first call passes. The time is stored before
  // sampling, so a failed attempt also waits its 0.1 s and leaves the earlier images showing.
  if (feed.lastUpdate >= 0 && now - feed.lastUpdate < kUpdateEvery) return;
  feed.lastUpdate = now;
  if (!samplePicture(feed, engine, scopeSource(app))) return;
  const std::string base = scopes::scopeBaseMode(scope);
  scopes::ScopeImage first;
  // Slot 0 holds the vectorscope or a waveform, with "rgb" for unrecognised modes. Slot 1 is used
  // only by "vecWfY", and is dropped otherwise so no old waveform remains.
  if (base == "vec" || base == "vecWfY") first = scopes::buildVectorscopeImage(feed.picture.data(), it->second.zoom);
  else first = scopes::buildWaveformImage(feed.picture.data(), base == "wfY" ? "y" : base == "parade" ? "parade" : "rgb");
  upload(feed, 0, first);
  if (base == "vecWfY") upload(feed, 1, scopes::buildWaveformImage(feed.picture.data(), "y"));
  else dropTexture(feed, 1);
  feed.shown = {idOf(feed.textures[0]), idOf(feed.textures[1])};
}

}  // namespace tavonel
