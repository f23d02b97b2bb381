#include "app/services/engine_pictures/engine_pictures.h"
#include "app/window/image.h"

#include <GL/gl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/engine_commands.h"
#include "sys/texture.h"

namespace tavonel {

namespace {

// The engine's pixel format codes of the two 8-bit orders its shared textures come in.
constexpr uint32_t kRgba8 = 28, kBgra8 = 87;

// Every this many rows are hashed first: a moving picture differs there already and is uploaded without
// hashing the rest; only a picture alike in those rows is hashed whole.
constexpr int kSampleRowStep = 16;

// Whether these pixels differ from those `seen` describes (`comparable`: they are of the same place and
// size); `seen` then describes these.
bool pixelsChanged(PixelsSeen& seen, bool comparable, const uint8_t* pixels, int w, int h, size_t pitch) {
  const uint64_t sample = pixelsHash(pixels, w, (h + kSampleRowStep - 1) / kSampleRowStep, pitch * kSampleRowStep);
  const bool same = comparable && sample == seen.sample;
  seen.sample = sample;
  if (!same) {
    seen.wholeKnown = false;
    return true;
  }
  const uint64_t whole = pixelsHash(pixels, w, h, pitch);
  if (seen.wholeKnown && whole == seen.whole) return false;
  seen.whole = whole;
  seen.wholeKnown = true;
  return true;
}

// Pixels into a texture unless they are the very ones it already holds.
void uploadChanged(unsigned& name, int& width, int& height, PixelsSeen& seen, const uint8_t* pixels, int w, int h,
                   size_t pitch, bool bgra) {
  if (pixelsChanged(seen, name != 0 && width == w && height == h, pixels, w, h, pitch))
    uploadPixels(name, width, height, pixels, w, h, pitch, bgra);
}

// A held shared texture in a form the interface draws (8-bit RGBA or BGRA), or null.
const sys::SharedTexture* drawable(const HeldTexture& held) {
  auto* t = static_cast<const sys::SharedTexture*>(held.object.get());
  if (!t || !t->data()) return nullptr;
  const auto& info = t->info();
  if (info.format != kRgba8 && info.format != kBgra8) return nullptr;
  if (info.width == 0 || info.height == 0 || info.rowPitch < info.width * 4) return nullptr;
  return t;
}

// A held shared texture's pixels; false for formats the interface does not draw.
bool uploadShared(unsigned& name, int& width, int& height, PixelsSeen& hash, const HeldTexture& held) {
  const sys::SharedTexture* t = drawable(held);
  if (!t) return false;
  const auto& info = t->info();
  uploadChanged(name, width, height, hash, t->data(), static_cast<int>(info.width), static_cast<int>(info.height),
                info.rowPitch, info.format == kBgra8);
  return true;
}

void drop(unsigned& name) {
  if (name != 0) glDeleteTextures(1, &name);
  name = 0;
}

}  // namespace

bool thumbnailPixels(const EngineClient& engine, const std::string& key, std::vector<uint8_t>& rgba, int& width,
                     int& height) {
  const ThumbnailView v = engine.thumbnail(key);
  if (v.copy) {
    if (v.copy->sequence == 0 || v.copy->rgba.empty()) return false;
    width = static_cast<int>(v.copy->width), height = static_cast<int>(v.copy->height);
    rgba = v.copy->rgba;
    return width > 0 && height > 0;
  }
  auto* t = v.atlas ? static_cast<const sys::SharedTexture*>(v.atlas->object.get()) : nullptr;
  if (!t || !t->data()) return false;
  const auto& info = t->info();
  if ((info.format != kRgba8 && info.format != kBgra8) || info.rowPitch < info.width * 4) return false;
  const auto at = [](float f, uint32_t side) {
    return static_cast<int>(std::clamp(f * static_cast<float>(side) + 0.5f, 0.0f, static_cast<float>(side)));
  };
  const int x0 = at(v.left, info.width), x1 = at(v.right, info.width);
  const int y0 = at(v.top, info.height), y1 = at(v.bottom, info.height);
  width = x1 - x0, height = y1 - y0;
  if (width <= 0 || height <= 0) return false;
  rgba.resize(size_t(width) * size_t(height) * 4);
  const bool bgra = info.format == kBgra8;
  for (int y = 0; y < height; ++y) {
    const uint8_t* from = t->data() + size_t(y0 + y) * info.rowPitch + size_t(x0) * 4;
    uint8_t* to = rgba.data() + size_t(y) * size_t(width) * 4;
    std::copy_n(from, size_t(width) * 4, to);
    if (bgra)
      for (int x = 0; x < width; ++x) std::swap(to[4 * x], to[4 * x + 2]);
  }
  return true;
}

EnginePictures::EnginePictures(EnginePictures&& o) noexcept { *this = std::move(o); }

EnginePictures& EnginePictures::operator=(EnginePictures&& o) noexcept {
  if (this != &o) {
    std::swap(program_, o.program_);
    std::swap(preview_, o.preview_);
    std::swap(portrait_, o.portrait_);
    std::swap(atlas_, o.atlas_);
    std::swap(lastAtlas_, o.lastAtlas_);
    std::swap(previewShownFor_, o.previewShownFor_);
    std::swap(cols_, o.cols_);
    std::swap(rows_, o.rows_);
    std::swap(atlasShown_, o.atlasShown_);
    std::swap(cells_, o.cells_);
    std::swap(atlasCells_, o.atlasCells_);
    std::swap(opaqueThumbs_, o.opaqueThumbs_);
    std::swap(atlasHeld_, o.atlasHeld_);
    std::swap(engine_, o.engine_);
    std::swap(toldEngine_, o.toldEngine_);
  }
  return *this;
}

// Textures are the window's: they go with its context, and release() is called while it is current.
EnginePictures::~EnginePictures() = default;

void EnginePictures::release() {
  drop(program_.name);
  drop(preview_.name);
  drop(portrait_.name);
  drop(atlas_.name);
  drop(lastAtlas_.name);
  for (auto& [key, t] : cells_) drop(t.name);
  for (auto& [key, c] : atlasCells_) drop(c.shown.name);
  program_ = preview_ = portrait_ = {};
  atlas_ = lastAtlas_ = {};
  cells_.clear();
  atlasCells_.clear();
  opaqueThumbs_.clear();
  atlasHeld_ = nullptr;
  atlasShown_ = false;
}

namespace {

// The size a picture of w x h is held at when the windows draw it at drawnWidth x drawnHeight.
void heldSize(int drawnWidth, int drawnHeight, int w, int h, int& dw, int& dh) {
  dw = w, dh = h;
  if (drawnWidth > 0 && drawnHeight > 0 && drawnWidth < w && drawnHeight < h) dw = drawnWidth, dh = drawnHeight;
}

// Whether every pixel of the rows is opaque.
bool allOpaque(const uint8_t* pixels, int w, int h, size_t pitch) {
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = pixels + size_t(y) * pitch;
    uint8_t all = 255;
    for (int x = 0; x < w; ++x) all &= row[size_t(x) * 4 + 3];
    if (all != 255) return false;
  }
  return true;
}

}  // namespace

void EnginePictures::Monitor::takeDrawn() {
  int w = 0, h = 0;
  takeDrawnSize(name, w, h);
  if (w > 0 && h > 0) drawnWidth = w, drawnHeight = h;
}

bool EnginePictures::Monitor::resized(int w, int h) const {
  int dw = 0, dh = 0;
  heldSize(drawnWidth, drawnHeight, w, h, dw, dh);
  return name == 0 || width != dw || height != dh;
}

bool EnginePictures::upload(Monitor& t, const uint8_t* pixels, int w, int h, size_t pitch, bool bgra,
                            bool nearestWhenScaled, int partWidth, int partHeight, uint64_t stamp) {
  int dw = w, dh = h;
  heldSize(t.drawnWidth, t.drawnHeight, w, h, dw, dh);
  const int pw = partWidth > 0 && partWidth <= w ? partWidth : w;
  const int ph = partHeight > 0 && partHeight <= h ? partHeight : h;
  const bool comparable = t.name != 0 && t.pictureWidth == w && t.pictureHeight == h && t.width == dw &&
                          t.height == dh && t.partWidth == pw && t.partHeight == ph;
  if (stamp != 0) {
    // The engine knows this picture: the same stamp at the same size is the very picture held already.
    if (comparable && stamp == t.stamp) return false;
    t.hash = {};  // not hashed: what the hash knew describes another picture now
  } else if (!pixelsChanged(t.hash, comparable, pixels, pw, ph, pitch)) {
    return false;
  }
  t.stamp = stamp;
  t.pictureWidth = w, t.pictureHeight = h;
  t.partWidth = pw, t.partHeight = ph;
  const bool held = dw != w || dh != h;  // at the size drawn, smaller than the picture
  if (dw == pw && dh == ph && (!held || bgra)) {
    uploadPixels(t.name, t.width, t.height, pixels, pw, ph, pitch, bgra);
    t.scaled = {};
  } else {
    // Scaled into the order of the window's own pixels, texel for pixel with the nearest texel: the
    // software rasteriser then copies the picture instead of filtering and reordering every pixel.
    t.scaled.resize(size_t(dw) * size_t(dh) * 4);
    scalePixelsLinear(pixels, pw, ph, pitch, t.scaled.data(), dw, dh, !bgra);
    uploadPixels(t.name, t.width, t.height, t.scaled.data(), dw, dh, size_t(dw) * 4, true);
  }
  const bool nearest = held && nearestWhenScaled;
  if (nearest != t.nearest) {
    t.nearest = nearest;
    const GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
    glBindTexture(GL_TEXTURE_2D, t.name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  }
  return true;
}

void EnginePictures::refresh(const EngineClient& engine, const std::string& previewSource) {
  engine_ = &engine;
  const PictureSerials& serials = engine.pictureSerials();
  // A monitor picture the engine lent us: uploaded when a newer frame was announced. The client keeps
  // the texture lent until a newer one replaces it, so the engine never draws into it meanwhile.
  auto monitor = [&](Monitor& t, const HeldTexture* held, uint64_t serial, const char* cell) {
    t.takeDrawn();
    if (held) {
      if (held->object.get() != t.from || serial != t.taken) {
        const sys::SharedTexture* shared = drawable(*held);
        if (!shared) return;
        const auto& info = shared->info();
        const sys::PictureNote note = sys::pictureNote(*shared);
        const bool bgra = note.format != 0 ? note.format == kBgra8 : info.format == kBgra8;
        upload(t, shared->data(), static_cast<int>(info.width), static_cast<int>(info.height), info.rowPitch, bgra,
               true, static_cast<int>(note.width), static_cast<int>(note.height), note.stamp);
        t.from = held->object.get(), t.taken = serial;
      }
      return;
    }
    const PreviewCopy* copy = engine.previewCopy(cell);
    if (!copy || copy->sequence == 0 || copy->rgba.empty()) return;
    if (copy == t.from && copy->copies == t.taken) return;
    upload(t, copy->rgba.data(), static_cast<int>(copy->width), static_cast<int>(copy->height),
           size_t(copy->width) * 4, false);
    t.from = copy, t.taken = copy->copies;
  };
  monitor(program_, engine.programTexture(), serials.program, "@program");
  // Only the picture of the source that is still on Preview is held; the first one is never held back.
  const bool holdPreview = preview_.name != 0 && !previewSource.empty() && previewSource == previewShownFor_ &&
                           engine.thumbnail(previewSource).held;
  if (!holdPreview) {
    monitor(preview_, engine.previewTexture(), serials.preview, "@preview");
    previewShownFor_ = previewSource;
  }
  if (engine.portraitTexture()) monitor(portrait_, engine.portraitTexture(), serials.portrait, "@portrait");

  const HeldTexture* atlas = engine.thumbAtlas();
  atlasShown_ = false;
  atlasHeld_ = nullptr;
  if (atlas) {
    // The atlas has a cell for every source the engine could show, most of them unused: it is never sent
    // whole; picture() sends the cells asked for, each into its own texture when its pixels changed.
    if (atlas->object.get() != atlas_.from || serials.thumbs != atlas_.taken) {
      if (const sys::SharedTexture* t = drawable(*atlas)) {
        atlas_.from = atlas->object.get(), atlas_.taken = serials.thumbs;
        atlas_.width = static_cast<int>(t->info().width), atlas_.height = static_cast<int>(t->info().height);
      }
    }
    if (atlas_.from == atlas->object.get()) atlasHeld_ = atlas;
    cols_ = engine.thumbColumns();
    rows_ = engine.thumbRows();
    atlasShown_ = atlas_.from != nullptr && cols_ > 0 && rows_ > 0;
  }
}

// Frames a new size is wanted for before the engine is told: a window being resized does not send one
// every frame, and meanwhile its pictures are scaled here.
constexpr int kSteadyFrames = 3;

void EnginePictures::tellMonitorSizes(EngineClient& engine) {
  const uint64_t started = engine.startCount();
  if (started != toldEngine_) {
    // A new engine draws at the ring's own size until it is told otherwise.
    toldEngine_ = started;
    program_.toldWidth = program_.toldHeight = preview_.toldWidth = preview_.toldHeight = 0;
  }
  auto tell = [&](Monitor& t, const HeldTexture* held, const char* which) {
    // Only a ring picture is drawn at the size asked for; the previews cells keep theirs.
    if (!held || t.pictureWidth <= 0 || t.pictureHeight <= 0) return;
    int w = 0, h = 0;
    heldSize(t.drawnWidth, t.drawnHeight, t.pictureWidth, t.pictureHeight, w, h);
    if (w == t.pictureWidth && h == t.pictureHeight) w = h = 0;
    if (w != t.wantWidth || h != t.wantHeight) t.wantWidth = w, t.wantHeight = h, t.wantedFor = 0;
    if (t.wantedFor < kSteadyFrames) ++t.wantedFor;
    if (t.wantedFor < kSteadyFrames || (w == t.toldWidth && h == t.toldHeight)) return;
    engine.send(cmdMonitorSize(which, w, h));
    t.toldWidth = w, t.toldHeight = h;
  };
  tell(program_, engine.programTexture(), "program");
  tell(preview_, engine.previewTexture(), "preview");
}

EnginePicture EnginePictures::picture(std::string_view key) {
  EnginePicture out;
  auto whole = [&](const Monitor& t) {
    out.texture = t.name, out.width = t.pictureWidth, out.height = t.pictureHeight;
    return out;
  };
  if (key == "@program") return whole(program_);
  if (key == "@preview") return whole(preview_);
  if (key == "@portrait") return whole(portrait_);
  if (!engine_) return out;
  ThumbnailView v = engine_->thumbnail(std::string(key));
  if (v.atlas && v.atlas == engine_->thumbAtlas()) {
    const Cell* c = atlasShown_ && atlasHeld_ ? refreshCell(key, v) : nullptr;
    if (!c || c->shown.name == 0) return out;
    out.texture = c->shown.name;
    out.width = atlas_.width / cols_, out.height = atlas_.height / rows_;
    return out;
  }
  if (v.atlas) {
    // A cell of the atlas an engine that stopped left: its own texture, uploaded once.
    if (v.atlas->object.get() != lastAtlas_.from &&
        uploadShared(lastAtlas_.name, lastAtlas_.width, lastAtlas_.height, lastAtlas_.hash, *v.atlas))
      lastAtlas_.from = v.atlas->object.get();
    if (lastAtlas_.name == 0 || v.atlas->object.get() != lastAtlas_.from) return out;
    out.texture = lastAtlas_.name;
    out.width = static_cast<int>(static_cast<float>(lastAtlas_.width) * (v.right - v.left));
    out.height = static_cast<int>(static_cast<float>(lastAtlas_.height) * (v.bottom - v.top));
    out.uv[0] = v.left, out.uv[1] = v.top, out.uv[2] = v.right, out.uv[3] = v.bottom;
    return out;
  }
  if (!v.copy) return out;
  // A source's previews cell: uploaded when asked for and newer than the texture.
  auto& t = cells_[std::string(key)];
  if (v.copy != t.from || v.copy->copies != t.taken) {
    uploadChanged(t.name, t.width, t.height, t.hash, v.copy->rgba.data(), static_cast<int>(v.copy->width),
                  static_cast<int>(v.copy->height), size_t(v.copy->width) * 4, false);
    t.from = v.copy, t.taken = v.copy->copies;
  }
  out.texture = t.name, out.width = t.width, out.height = t.height;
  return out;
}

void EnginePictures::noteOpaque(unsigned texture, bool opaque) {
  const auto at = std::lower_bound(opaqueThumbs_.begin(), opaqueThumbs_.end(), texture);
  const bool listed = at != opaqueThumbs_.end() && *at == texture;
  if (opaque && !listed) opaqueThumbs_.insert(at, texture);
  if (!opaque && listed) opaqueThumbs_.erase(at);
}

EnginePictures::Cell* EnginePictures::refreshCell(std::string_view key, const ThumbnailView& v) {
  const sys::SharedTexture* t = drawable(*atlasHeld_);
  if (!t) return nullptr;
  const auto& info = t->info();
  const auto at = [](float f, uint32_t side) {
    return static_cast<int>(std::clamp(f * static_cast<float>(side) + 0.5f, 0.0f, static_cast<float>(side)));
  };
  const int x0 = at(v.left, info.width), x1 = at(v.right, info.width);
  const int y0 = at(v.top, info.height), y1 = at(v.bottom, info.height);
  if (x1 <= x0 || y1 <= y0) return nullptr;
  auto it = atlasCells_.find(key);
  if (it == atlasCells_.end()) it = atlasCells_.emplace(std::string(key), Cell{}).first;
  Cell& c = it->second;
  c.shown.takeDrawn();
  const bool moved = c.x != x0 || c.y != y0 || c.w != x1 - x0 || c.h != y1 - y0;
  if (moved) c.from = nullptr, c.taken = 0, c.x = x0, c.y = y0, c.w = x1 - x0, c.h = y1 - y0, c.shown.hash = {};
  if (c.from == atlas_.from && c.taken == atlas_.taken && !c.shown.resized(c.w, c.h)) return &c;
  const uint8_t* first = t->data() + size_t(y0) * info.rowPitch + size_t(x0) * 4;
  // A card draws it at its own size alone, but a page may draw the same picture at another: the
  // linear filter stays.
  if (upload(c.shown, first, c.w, c.h, info.rowPitch, info.format == kBgra8, false)) {
    // The texture's own pixels where it is held smaller: fewer to look at.
    c.opaque = c.shown.scaled.empty()
                   ? allOpaque(first, c.w, c.h, info.rowPitch)
                   : allOpaque(c.shown.scaled.data(), c.shown.width, c.shown.height, size_t(c.shown.width) * 4);
    noteOpaque(c.shown.name, c.opaque);
  }
  c.from = atlas_.from, c.taken = atlas_.taken;
  return &c;
}

}  // namespace tavonel
