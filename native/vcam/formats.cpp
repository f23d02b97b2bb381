// The camera's formats, the scaler and the YUV conversion, and the connection a host samples.
#include <cstring>
#include <new>
#include <vector>

#include "vcam/tavonel_vcam.h"

// C linkage keeps the names unmangled for hosts that look them up, and default visibility exports
// them even from a build that hides its symbols.
#define TVCAM_API extern "C" __attribute__((visibility("default")))

namespace {

// Row order is part of the type numbering: tvcam_type picks the row with index / 3, and
// tvcam_connect spells out the same order by width. Change them together.
constexpr uint32_t kSizes[3][2] = {{1920, 1080}, {1280, 720}, {640, 360}};
constexpr uint32_t kFourcc[3] = {0x3231564E, 0x32595559, 0x30323449};  // NV12, YUY2, I420
// In 100-ns units: about 30 pictures a second by default, 60 at the shortest interval and 5 at the
// longest.
constexpr int64_t kDefaultInterval = 333333, kMinInterval = 166666, kMaxInterval = 2000000;

// Fixed-point weights over 256, with 128 added to round. Luma runs from 16 to 235: white gives
// (220 * 255 + 128) >> 8 = 219, plus 16. The chroma weights sum to zero, so any grey lands on 128,
// and the extremes are 16 and 240, so the casts never wrap.
inline uint8_t lumaOf(int r, int g, int b) { return static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); }
inline uint8_t uOf(int r, int g, int b) { return static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128); }
inline uint8_t vOf(int r, int g, int b) { return static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128); }

// For each output position, the two source positions to blend and the weight of i1 in 256ths
// (0..255).
struct Axis {
  std::vector<int32_t> i0, i1;
  std::vector<uint32_t> f;
};

// 8.8 fixed point source positions of each output column (or row), centres aligned.
Axis axisMap(int32_t src, uint32_t out) {
  Axis a;
  a.i0.resize(out), a.i1.resize(out), a.f.resize(out);
  for (uint32_t i = 0; i < out; ++i) {
    // Halving 1280 to 640, output 0 gives 256 - 128 = 128: halfway between source columns 0 and 1.
    // Enlarging puts the first centres left of the source's first one, hence the clamp to 0 below.
    int64_t v = ((2 * int64_t{i} + 1) * src * 256) / (2 * int64_t{out}) - 128;
    if (v < 0) v = 0;
    int32_t x0 = static_cast<int32_t>(v >> 8);
    uint32_t fx = static_cast<uint32_t>(v & 255);
    // At the last source position the weight drops to 0, which makes i1 equal i0, so scaleRow
    // never reads past the edge.
    if (x0 >= src - 1) x0 = src - 1, fx = 0;
    a.i0[i] = x0, a.f[i] = fx, a.i1[i] = fx > 0 ? x0 + 1 : x0;
  }
  return a;
}

// Blends one output row from source rows y0 and y1, first across, then down. Both weights are in
// 256ths, so the sum is scaled by 65536: 32768 rounds it, and the largest value still fits 32
// bits. The fourth byte of each output pixel is not written.
void scaleRow(const uint8_t* src, int32_t sw, const Axis& cols, int32_t y0, int32_t y1, uint32_t fy, uint8_t* out,
              uint32_t w) {
  const uint8_t* r0 = src + static_cast<size_t>(y0) * sw * 4;
  const uint8_t* r1 = src + static_cast<size_t>(y1) * sw * 4;
  for (uint32_t i = 0; i < w; ++i) {
    const uint32_t fx = cols.f[i];
    const uint8_t *a = r0 + cols.i0[i] * 4, *b = r0 + cols.i1[i] * 4, *c = r1 + cols.i0[i] * 4, *d = r1 + cols.i1[i] * 4;
    for (int k = 0; k < 3; ++k) {
      const uint32_t top = a[k] * (256 - fx) + b[k] * fx, bottom = c[k] * (256 - fx) + d[k] * fx;
      out[i * 4 + k] = static_cast<uint8_t>((top * (256 - fy) + bottom * fy + 32768) >> 16);
    }
  }
}

}  // namespace

// The planar formats carry one U and one V per 2 x 2 block, odd sizes rounded up: 1280 x 720 takes
// 921600 + 640 * 360 * 2 = 1382400 bytes.
TVCAM_API uint32_t tvcam_image_size(uint32_t format, uint32_t width, uint32_t height) {
  if (format == TVCAM_YUY2) return width * height * 2;
  return width * height + ((width + 1) / 2) * ((height + 1) / 2) * 2;
}

TVCAM_API int tvcam_type(uint32_t index, int64_t interval, tvcam_media_type* out) {
  if (interval == 0) interval = kDefaultInterval;
  if (!out || index >= TVCAM_TYPE_COUNT || interval < kMinInterval || interval > kMaxInterval) return -1;
  // Index 4, for example, is format 1 (YUY2) at size row 1 (1280 x 720).
  const uint32_t format = index % 3, w = kSizes[index / 3][0], h = kSizes[index / 3][1];
  tvcam_media_type t{};
  t.width = w, t.height = h, t.format = format, t.fourcc = kFourcc[format];
  t.bit_count = format == TVCAM_YUY2 ? 16 : 12;
  t.image_bytes = tvcam_image_size(format, w, h);
  t.interval = interval;
  t.bit_rate = static_cast<uint32_t>(static_cast<uint64_t>(t.image_bytes * 8.0 * 10000000.0 / static_cast<double>(interval)));
  *out = t;
  return 0;
}

TVCAM_API int tvcam_match_type(const tvcam_media_type* t) {
  // The format is range-checked before it indexes kFourcc. Byte counts and bit rate are not
  // compared.
  if (!t || t->format > 2 || t->fourcc != kFourcc[t->format]) return -1;
  const int64_t interval = t->interval == 0 ? kDefaultInterval : t->interval;
  if (interval < kMinInterval || interval > kMaxInterval) return -1;
  for (const auto& s : kSizes)
    if (s[0] == t->width && s[1] == t->height) return static_cast<int>(t->format);
  return -1;
}

TVCAM_API void tvcam_fill_black(uint8_t* dst, uint32_t w, uint32_t h, uint32_t format) {
  if (!dst) return;
  if (format == TVCAM_YUY2) {
    for (size_t i = 0; i + 3 < size_t{w} * h * 2; i += 4) dst[i] = 0x10, dst[i + 1] = 0x80, dst[i + 2] = 0x10, dst[i + 3] = 0x80;
    return;
  }
  std::memset(dst, 16, size_t{w} * h);
  // Both chroma planes hold 128 throughout, so NV12 and I420 need no separate layout here.
  std::memset(dst + size_t{w} * h, 128, size_t((w + 1) / 2) * ((h + 1) / 2) * 2);
}

TVCAM_API void tvcam_convert(const uint8_t* src, int32_t sw, int32_t sh, uint8_t* dst, uint32_t w, uint32_t h,
                             uint32_t format) {
  if (!dst || w == 0 || h == 0) return;
  if (!src || sw <= 0 || sh <= 0) return tvcam_fill_black(dst, w, h, format);
  const Axis cols = axisMap(sw, w), rows = axisMap(sh, h);
  std::vector<uint8_t> rowA(size_t{w} * 4), rowB(size_t{w} * 4);
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  if (format == TVCAM_YUY2) {
    for (uint32_t y = 0; y < h; ++y) {
      scaleRow(src, sw, cols, rows.i0[y], rows.i1[y], rows.f[y], rowA.data(), w);
      uint8_t* out = dst + size_t{y} * w * 2;
      for (uint32_t j = 0; j < w; j += 2) {
        const uint8_t* a = &rowA[j * 4];
        const uint8_t* b = j + 1 < w ? &rowA[(j + 1) * 4] : a;
        // Each pixel keeps its own luma, while the pair shares the chroma of its averaged colour.
        const int r = (a[0] + b[0] + 1) >> 1, g = (a[1] + b[1] + 1) >> 1, bl = (a[2] + b[2] + 1) >> 1;
        out[j * 2] = lumaOf(a[0], a[1], a[2]);
        out[j * 2 + 1] = uOf(r, g, bl);
        if (j + 1 >= w) break;  // an odd width's last pixel: its pair would run into the next row
        out[j * 2 + 2] = lumaOf(b[0], b[1], b[2]);
        out[j * 2 + 3] = vOf(r, g, bl);
      }
    }
    return;
  }
  uint8_t* chroma = dst + size_t{w} * h;
  for (uint32_t y = 0; y < h; y += 2) {
    // On an odd height the last row stands in for its missing partner, so the chroma average below
    // still has four samples; c1 does the same for an odd width.
    const uint32_t y2 = y + 1 < h ? y + 1 : y;
    scaleRow(src, sw, cols, rows.i0[y], rows.i1[y], rows.f[y], rowA.data(), w);
    scaleRow(src, sw, cols, rows.i0[y2], rows.i1[y2], rows.f[y2], rowB.data(), w);
    for (uint32_t x = 0; x < w; ++x) {
      dst[size_t{y} * w + x] = lumaOf(rowA[x * 4], rowA[x * 4 + 1], rowA[x * 4 + 2]);
      if (y2 != y) dst[size_t{y2} * w + x] = lumaOf(rowB[x * 4], rowB[x * 4 + 1], rowB[x * 4 + 2]);
    }
    for (uint32_t k = 0; k < cw; ++k) {
      const uint32_t c0 = 2 * k, c1 = 2 * k + 1 < w ? 2 * k + 1 : 2 * k;
      int rgb[3];
      for (int i = 0; i < 3; ++i)
        rgb[i] = (rowA[c0 * 4 + i] + rowA[c1 * 4 + i] + rowB[c0 * 4 + i] + rowB[c1 * 4 + i] + 2) >> 2;
      const uint8_t u = uOf(rgb[0], rgb[1], rgb[2]), v = vOf(rgb[0], rgb[1], rgb[2]);
      // NV12 interleaves U and V in one plane; I420 stores the whole U plane, then V, ch * cw
      // bytes further on.
      if (format == TVCAM_NV12) {
        chroma[size_t{y / 2} * cw * 2 + 2 * k] = u;
        chroma[size_t{y / 2} * cw * 2 + 2 * k + 1] = v;
      } else {
        chroma[size_t{y / 2} * cw + k] = u;
        chroma[size_t{ch} * cw + size_t{y / 2} * cw + k] = v;
      }
    }
  }
}

struct tvcam_stream {
  tvcam_reader* reader = nullptr;
  tvcam_media_type type{};
  // rgba receives the reader's frame; picture keeps the last converted sample, so it can be handed
  // out again when no new frame is ready.
  std::vector<uint8_t> rgba, picture;
  // True unless the last sample found the feed stopped, so the black fill runs once per stop
  // rather than on every sample.
  bool hadPicture = false;
  int64_t frameNo = 0;
};

TVCAM_API tvcam_stream* tvcam_connect(const char* section_name, const tvcam_media_type* type) {
  if (tvcam_match_type(type) < 0) return nullptr;
  tvcam_media_type t{};
  // Rebuilds the offered type from its index (I420 at 1280 x 720: 2 + 3 * 1 = 5), so the buffer
  // sizes come from our own figures and not from the caller's image_bytes. The match above has
  // already ruled out a failure here.
  tvcam_type(static_cast<uint32_t>(type->format + 3 * (type->width == 1920 ? 0 : type->width == 1280 ? 1 : 2)),
             type->interval, &t);
  auto* s = new (std::nothrow) tvcam_stream();
  if (!s) return nullptr;
  s->reader = tvcam_open(section_name);
  if (!s->reader) {
    delete s;
    return nullptr;
  }
  s->type = t;
  // Room for the largest frame, since the feed's size may change between reads whatever type is
  // connected.
  s->rgba.resize(size_t{1920} * 1080 * 4);
  s->picture.resize(t.image_bytes);
  tvcam_fill_black(s->picture.data(), t.width, t.height, t.format);
  return s;
}

TVCAM_API int tvcam_sample(tvcam_stream* s, uint8_t* dst, size_t capacity, int64_t* start, int64_t* end) {
  if (!s || !dst) return -1;
  // Checked before the read, so a short buffer uses up neither a frame nor a time stamp.
  if (capacity < s->type.image_bytes) return TVCAM_SMALL;
  tvcam_frame_info info{};
  // A same or busy answer leaves result at 0 and repeats the kept picture.
  const int r = tvcam_read(s->reader, s->rgba.data(), s->rgba.size(), &info);
  int result = 0;
  if (r == TVCAM_FRAME) {
    tvcam_convert(s->rgba.data(), static_cast<int32_t>(info.width), static_cast<int32_t>(info.height),
                  s->picture.data(), s->type.width, s->type.height, s->type.format);
    result = 1;
  } else if (r == TVCAM_STOPPED) {
    // Black once the feed went away; it stays until a new picture comes.
    if (s->hadPicture) tvcam_fill_black(s->picture.data(), s->type.width, s->type.height, s->type.format);
    result = -1;
  }
  s->hadPicture = result >= 0;
  std::memcpy(dst, s->picture.data(), s->type.image_bytes);
  // Times count samples, repeats and black ones included, so they join without gaps: at 333333 the
  // third sample runs from 666666 to 999999.
  if (start) *start = s->frameNo * s->type.interval;
  if (end) *end = (s->frameNo + 1) * s->type.interval;
  ++s->frameNo;
  return result;
}

TVCAM_API void tvcam_disconnect(tvcam_stream* s) {
  if (!s) return;
  tvcam_close(s->reader);
  delete s;
}
