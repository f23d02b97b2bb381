/*
 * Copies pixels out of textures in memory for analysis, either a cell at its own size or an area
 * halved down in steps. Both read paths keep two slots: they refuse unsuitable input before
 * touching their state, start over when size or format changed, hand out the slot filled last,
 * then fill the other and flip. False from a read therefore means either a refusal or that a first
 * copy was just made. A view holds a bare pointer, so its memory must stay valid through the read.
 */
#include "app/services/engine_readback/engine_readback.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/session/engine_client/engine_client.h"
#include "sys/texture.h"

namespace tavonel::readback {

namespace {

// Halves away from zero, as the cell fractions are rounded to pixels.
int nearest(float v) { return static_cast<int>(std::lround(v)); }

// Drops the padding at each row's end, so the result is w * 4 bytes a row whatever the pitch. The
// caller has checked that the rectangle lies inside the source.
void copyRows(const uint8_t* from, size_t pitch, int x0, int y0, int w, int h, std::vector<uint8_t>& to) {
  to.resize(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    std::memcpy(to.data() + size_t(y) * w * 4, from + size_t(y0 + y) * pitch + size_t(x0) * 4, size_t(w) * 4);
}

// One mip step: each pixel the average of the 2 x 2 below it (the last row or column reused at an odd edge).
void halve(const uint8_t* src, int w, int h, uint8_t* dst, int dw, int dh) {
  for (int y = 0; y < dh; ++y) {
    // The clamps keep the second sample inside a source that is one pixel high: y = 0 then reads
    // row 0 twice.
    const int y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
    for (int x = 0; x < dw; ++x) {
      const int x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
      const uint8_t* a = src + (size_t(y0) * w + x0) * 4;
      const uint8_t* b = src + (size_t(y0) * w + x1) * 4;
      const uint8_t* c = src + (size_t(y1) * w + x0) * 4;
      const uint8_t* d = src + (size_t(y1) * w + x1) * 4;
      uint8_t* o = dst + (size_t(y) * dw + x) * 4;
      // Adding 2 rounds to the nearest value instead of down: 0, 0, 1 and 1 give 4 / 4 = 1.
      for (int k = 0; k < 4; ++k) o[k] = static_cast<uint8_t>((a[k] + b[k] + c[k] + d[k] + 2) / 4);
    }
  }
}

// Hands out the slot that is not about to be written. When that slot is not filled, out stays
// untouched, so a caller may still hold an older picture in it.
bool answer(std::vector<uint8_t> (&copies)[2], bool (&ready)[2], int next, int w, int h, uint32_t format,
            ReadbackPicture& out) {
  const int other = 1 - next;
  if (!ready[other]) return false;
  // A copy, not a move: the slot keeps its buffer and is overwritten by a later read.
  out.pixels = copies[other];
  out.width = w;
  out.height = h;
  out.bgra = bgraFormat(format);
  return true;
}

}  // namespace

bool acceptedFormat(uint32_t format) { return format == 87 || format == 91 || format == 28 || format == 29; }
bool bgraFormat(uint32_t format) { return format == 87 || format == 91; }

CellView cellOf(const ThumbnailView& thumbnail) {
  CellView v;
  if (thumbnail.atlas) {
    auto* t = static_cast<const sys::SharedTexture*>(thumbnail.atlas->object.get());
    // A view without data is the refusal here; both reads return false for it.
    if (!t || !t->data()) return v;
    const sys::SharedTextureInfo& info = t->info();
    v.texture = {t->data(), info.width, info.height, info.rowPitch, info.format};
    v.left = thumbnail.left, v.top = thumbnail.top, v.right = thumbnail.right, v.bottom = thumbnail.bottom;
  } else if (thumbnail.copy && thumbnail.copy->sequence != 0 && !thumbnail.copy->rgba.empty()) {
    const PreviewCopy& c = *thumbnail.copy;
    // Guards against a buffer shorter than its stated size, which the row copy would read past.
    if (c.rgba.size() < size_t(c.width) * c.height * 4) return v;
    v.texture = {c.rgba.data(), c.width, c.height, c.width * 4, 28};
  }
  return v;
}

bool CropReadbacks::read(const std::string& key, const CellView& picture, ReadbackPicture& out) {
  const TextureView& t = picture.texture;
  // A pitch smaller than a row of pixels would let the copy run past the last row.
  if (t.empty() || t.width == 0 || t.height == 0 || t.rowPitch < t.width * 4) return false;
  const float W = static_cast<float>(t.width), H = static_cast<float>(t.height);
  // Edges are rounded, not sizes, so neighbouring cells meet without gap or overlap: in a 66 wide
  // texture, fractions 0 to 0.25 to 0.5 give edges 0, 17 and 33.
  const int x0 = nearest(W * picture.left), y0 = nearest(H * picture.top);
  int cw = nearest(W * picture.right) - x0, ch = nearest(H * picture.bottom) - y0;
  if (cw <= 0) cw = 0;
  if (ch <= 0) ch = 0;
  if (cw < 16 || ch < 16 || !acceptedFormat(t.format)) return false;
  // A cell reaching outside its texture is a stale grid: nothing is copied from beyond the memory.
  if (x0 < 0 || y0 < 0 || uint32_t(x0 + cw) > t.width || uint32_t(y0 + ch) > t.height) return false;

  Entry& e = entries_[key];
  // A new entry has width 0 and so is set up here as well. Clearing the ready flags keeps pixels
  // of the old size from being answered under the new one.
  if (e.width != cw || e.height != ch || e.format != t.format) e = Entry{{}, {false, false}, cw, ch, t.format, 0};
  // Must come before the flip below: until then the slot other than next is the one the previous
  // call filled.
  const bool answered = answer(e.copies, e.ready, e.next, e.width, e.height, e.format, out);
  copyRows(t.data, t.rowPitch, x0, y0, cw, ch, e.copies[e.next]);
  e.ready[e.next] = true;
  e.next = 1 - e.next;
  return answered;
}

void CropReadbacks::erase(const std::string& key) { entries_.erase(key); }
void CropReadbacks::clear() { entries_.clear(); }

// For 1920 x 1080 and 480, widths 960 and 480 pass and 240 does not, so the level is 2. The limit
// of 30 keeps the shift within an int.
int ScaledReadback::chooseLevel(int width, int height, int maxWidth) {
  int level = 0;
  while (level < 30 && (width >> (level + 1)) >= maxWidth && (height >> (level + 1)) >= 8) ++level;
  return level;
}

bool ScaledReadback::read(const TextureView& view, int maxWidth, ReadbackPicture& out, const Box* box) {
  if (view.empty() || maxWidth <= 7 || view.width == 0 || view.height == 0 || view.rowPitch < view.width * 4) return false;
  uint32_t left = 0, top = 0, right = view.width, bottom = view.height;
  if (box) {
    right = std::min(view.width, box->right);
    bottom = std::min(view.height, box->bottom);
    // Tested before the subtraction below, which is unsigned and would wrap to a huge size. The
    // box's right and bottom are clipped to the texture, its left and top are not moved.
    if (box->left >= right || box->top >= bottom) return false;
    left = box->left, top = box->top;
  }
  const int aw = static_cast<int>(right - left), ah = static_cast<int>(bottom - top);
  if (!acceptedFormat(view.format) || aw < 16 || ah < 16) return false;

  // The level is picked here and kept while area size and format stay the same. A box that moves
  // without changing size keeps its copies, so the next answer shows the place read before.
  if (aw != width_ || ah != height_ || view.format != format_) {
    release();
    width_ = aw, height_ = ah, format_ = view.format;
    level_ = chooseLevel(aw, ah, maxWidth);
    // Has to equal the size the halving loop ends with, since the answer reports these numbers for
    // the pixels. Shifting 1080 by 3 or halving it three times both give 135.
    readWidth_ = std::max(1, aw >> level_);
    readHeight_ = std::max(1, ah >> level_);
  }
  const bool answered = answer(copies_, ready_, next_, readWidth_, readHeight_, format_, out);

  // Level 0 is the area itself; each level below is the one above halved.
  copyRows(view.data, view.rowPitch, static_cast<int>(left), static_cast<int>(top), aw, ah, work_);
  int w = aw, h = ah;
  std::vector<uint8_t> half;
  for (int l = 0; l < level_; ++l) {
    const int dw = std::max(1, w >> 1), dh = std::max(1, h >> 1);
    half.resize(size_t(dw) * dh * 4);
    halve(work_.data(), w, h, half.data(), dw, dh);
    // Swapping leaves the old level's buffer in half, to be reused by the next step.
    work_.swap(half);
    w = dw, h = dh;
  }
  copies_[next_] = work_;
  ready_[next_] = true;
  next_ = 1 - next_;
  return answered;
}

// Width 0 matches no accepted area, so the next read sets everything up again and answers nothing.
void ScaledReadback::release() {
  copies_[0].clear();
  copies_[1].clear();
  ready_[0] = ready_[1] = false;
  next_ = 0;
  width_ = height_ = 0;
  format_ = 0;
  level_ = readWidth_ = readHeight_ = 0;
}

}  // namespace tavonel::readback
