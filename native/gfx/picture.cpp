#include "gfx/picture.h"

#include <png.h>
#include <zlib.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "sys/base64.h"

namespace gfx {

bool pngSize(const std::string& png, uint32_t& width, uint32_t& height) {
  static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < 24 || std::memcmp(png.data(), sig, 8) != 0 || png.compare(12, 4, "IHDR") != 0) return false;
  auto be = [&](size_t at) {
    auto b = reinterpret_cast<const unsigned char*>(png.data()) + at;
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  };
  width = be(16);
  height = be(20);
  return width > 0 && height > 0 && width <= 16384 && height <= 16384;
}

std::string storedLogoFrame(const std::vector<std::string>& folders, const std::string& name) {
  if (name.size() != 20 || name.find_first_not_of("0123456789abcdef") != std::string::npos) return {};
  for (const std::string& folder : folders) {
    std::ifstream in(folder + "/" + name + ".tavo", std::ios::binary);
    if (folder.empty() || !in) continue;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const std::string head = "TVLOGO1\n";
    if (text.compare(0, head.size(), head) != 0) return {};
    const auto doc = nlohmann::json::parse(text.begin() + static_cast<long>(head.size()), text.end(), nullptr, false);
    const auto frames = doc.is_object() ? doc.find("frames") : doc.end();
    if (!doc.is_object() || frames == doc.end() || !frames->is_array() || frames->empty() || !frames->front().is_string())
      return {};
    const std::string& frame = frames->front().get_ref<const std::string&>();
    const size_t comma = frame.rfind("data:", 0) == 0 ? frame.find(',') : std::string::npos;
    return sys::base64DecodeToString(comma == std::string::npos ? std::string_view(frame)
                                                                 : std::string_view(frame).substr(comma + 1));
  }
  return {};
}

namespace {

uint32_t be32(const unsigned char* b) {
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

// Any PNG libpng reads, converted to RGBA: the pictures the browser never sends (palettes, 16 bits,
// interlaced) still decode, only more slowly.
bool decodeWithLibpng(const std::string& png, uint8_t* dst, uint32_t width, uint32_t height, uint32_t pitch,
                      std::string& error) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, png.data(), png.size())) {
    error = img.message;
    return false;
  }
  if (img.width != width || img.height != height) {
    png_image_free(&img);
    error = "the picture changed size";
    return false;
  }
  img.format = PNG_FORMAT_RGBA;
  if (!png_image_finish_read(&img, nullptr, dst, static_cast<png_int_32>(pitch), nullptr)) {
    error = img.message;
    png_image_free(&img);
    return false;
  }
  return true;
}

// Byte-wise addition of four bytes at once (each lane modulo 256), as PNG's filters add.
inline uint32_t addBytes(uint32_t a, uint32_t b) {
  return ((a & 0x7f7f7f7fu) + (b & 0x7f7f7f7fu)) ^ ((a ^ b) & 0x80808080u);
}

inline int load32(const uint8_t* p) {
  int v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store32(uint8_t* p, int v) { std::memcpy(p, &v, 4); }

inline uint8_t paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// One row's filter undone: raw (filtered bytes) + prev (the row above, undone) -> cur. bpp is 3 or 4.
bool unfilter(uint8_t type, const uint8_t* raw, const uint8_t* prev, uint8_t* cur, size_t n, size_t bpp) {
  switch (type) {
    case 0:
      std::memcpy(cur, raw, n);
      return true;
    case 1:
      if (bpp == 4) {
        uint32_t left = 0;
        for (size_t i = 0; i < n; i += 4) {
          uint32_t x;
          std::memcpy(&x, raw + i, 4);
          left = addBytes(x, left);
          std::memcpy(cur + i, &left, 4);
        }
      } else {
        for (size_t i = 0; i < n; ++i) cur[i] = static_cast<uint8_t>(raw[i] + (i >= bpp ? cur[i - bpp] : 0));
      }
      return true;
    case 2: {
      // The row above is the texture's own previous row; the rows never overlap, but the compiler cannot
      // know that, so the sixteen-byte steps are spelled out.
      size_t i = 0;
#ifdef __SSE2__
      for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cur + i),
                         _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i))));
#endif
      for (; i < n; ++i) cur[i] = static_cast<uint8_t>(raw[i] + prev[i]);
      return true;
    }
    case 3:
#ifdef __SSE2__
      if (bpp == 4) {
        // A pixel at a time in 16-bit lanes: each depends on the one to its left.
        const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi16(0xff);
        __m128i a = zero;
        for (size_t i = 0; i < n; i += 4) {
          __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(load32(prev + i)), zero);
          __m128i x = _mm_unpacklo_epi8(_mm_cvtsi32_si128(load32(raw + i)), zero);
          a = _mm_and_si128(_mm_add_epi16(x, _mm_srli_epi16(_mm_add_epi16(a, b), 1)), low);
          store32(cur + i, _mm_cvtsi128_si32(_mm_packus_epi16(a, a)));
        }
        return true;
      }
#endif
      for (size_t i = 0; i < bpp; ++i) cur[i] = static_cast<uint8_t>(raw[i] + (prev[i] >> 1));
      for (size_t i = bpp; i < n; ++i) cur[i] = static_cast<uint8_t>(raw[i] + ((cur[i - bpp] + prev[i]) >> 1));
      return true;
    case 4:
#ifdef __SSE2__
      if (bpp == 4) {
        const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi16(0xff);
        __m128i a = zero, c = zero;
        for (size_t i = 0; i < n; i += 4) {
          __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(load32(prev + i)), zero);
          __m128i x = _mm_unpacklo_epi8(_mm_cvtsi32_si128(load32(raw + i)), zero);
          __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c), abc = _mm_add_epi16(bc, ac);
          __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
          __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
          __m128i pc = _mm_max_epi16(abc, _mm_sub_epi16(zero, abc));
          // a when pa <= pb and pa <= pc, else b when pb <= pc, else c: the order the format fixes.
          __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
          __m128i notB = _mm_cmpgt_epi16(pb, pc);
          __m128i bOrC = _mm_or_si128(_mm_and_si128(notB, c), _mm_andnot_si128(notB, b));
          __m128i pred = _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, a));
          a = _mm_and_si128(_mm_add_epi16(x, pred), low);
          c = b;
          store32(cur + i, _mm_cvtsi128_si32(_mm_packus_epi16(a, a)));
        }
        return true;
      }
#endif
      for (size_t i = 0; i < bpp; ++i) cur[i] = static_cast<uint8_t>(raw[i] + prev[i]);
      for (size_t i = bpp; i < n; ++i)
        cur[i] = static_cast<uint8_t>(raw[i] + paeth(cur[i - bpp], prev[i], prev[i - bpp]));
      return true;
    default:
      return false;
  }
}

}  // namespace

// The browser's frames are 8-bit RGBA (or RGB), not interlaced: those are inflated a row at a time and
// each row is unfiltered straight into the texture, reading the row above from the texture itself. The
// stream's own checksum is not computed (a quarter of the work at 1080p); the chunks' CRCs are.
bool decodePng(const std::string& png, uint8_t* dst, uint32_t width, uint32_t height, uint32_t pitch,
               std::string& error) {
  uint32_t w = 0, h = 0;
  if (!pngSize(png, w, h)) {
    error = "not a PNG picture";
    return false;
  }
  if (w != width || h != height) {
    error = "the picture changed size";
    return false;
  }
  auto bytes = reinterpret_cast<const unsigned char*>(png.data());
  if (png.size() < 33 || be32(bytes + 8) != 13) {
    error = "the picture's header is damaged";
    return false;
  }
  const unsigned char* ihdr = bytes + 16;
  uint8_t depth = ihdr[8], colour = ihdr[9], interlace = ihdr[12];
  if (depth != 8 || (colour != 6 && colour != 2) || interlace != 0 || ihdr[10] != 0 || ihdr[11] != 0)
    return decodeWithLibpng(png, dst, width, height, pitch, error);
  if (crc32(crc32(0, nullptr, 0), bytes + 12, 17) != be32(bytes + 29)) {
    error = "the picture's header is damaged";
    return false;
  }
  // The compressed picture, as the spans of its IDAT chunks (not copied).
  std::vector<std::pair<const unsigned char*, uint32_t>> idat;
  for (size_t at = 33;;) {
    if (at + 12 > png.size()) {
      error = "the picture ends early";
      return false;
    }
    uint32_t len = be32(bytes + at);
    if (len > png.size() - at - 12) {
      error = "the picture ends early";
      return false;
    }
    const unsigned char* type = bytes + at + 4;
    if (std::memcmp(type, "IDAT", 4) == 0) {
      if (crc32(crc32(0, nullptr, 0), type, len + 4) != be32(type + 4 + len)) {
        error = "the picture's data is damaged";
        return false;
      }
      idat.emplace_back(type + 4, len);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    } else if (std::memcmp(type, "PLTE", 4) != 0 && !(type[0] & 0x20)) {
      error = "the picture holds a part this program does not know";
      return false;
    }
    at += 12 + size_t(len);
  }
  // The zlib wrapper's two header bytes, then the raw DEFLATE stream.
  size_t chunk = 0, skip = 2;
  unsigned char head[2];
  for (size_t got = 0; got < 2 && chunk < idat.size();) {
    size_t take = std::min<size_t>(2 - got, idat[chunk].second);
    std::memcpy(head + got, idat[chunk].first, take);
    got += take;
    if (take == idat[chunk].second) {
      ++chunk;
      skip = 0;
    } else {
      skip = take;
    }
  }
  if (idat.empty() || (head[0] & 0x0f) != 8 || (head[0] >> 4) > 7 || (head[1] & 0x20) ||
      ((head[0] << 8) | head[1]) % 31 != 0) {
    error = "the picture's data is damaged";
    return false;
  }
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (inflateInit2(&z, -15) != Z_OK) {
    error = "the picture could not be unpacked";
    return false;
  }
  struct InflateEnd {
    z_stream* z;
    ~InflateEnd() { inflateEnd(z); }
  } inflateEnd_{&z};
  const size_t bpp = colour == 6 ? 4 : 3;
  const size_t rowBytes = size_t(width) * bpp;
  std::vector<uint8_t> raw(rowBytes + 1), zero(rowBytes, 0), rgbPrev, rgbCur;
  if (bpp == 3) rgbPrev.assign(rowBytes, 0), rgbCur.resize(rowBytes);
  bool ended = false;
  for (uint32_t y = 0; y < height; ++y) {
    z.next_out = raw.data();
    z.avail_out = static_cast<uInt>(raw.size());
    while (z.avail_out > 0) {
      if (z.avail_in == 0) {
        if (chunk >= idat.size() || ended) break;
        z.next_in = const_cast<unsigned char*>(idat[chunk].first + skip);
        z.avail_in = idat[chunk].second - static_cast<uInt>(skip);
        skip = 0;
        ++chunk;
      }
      int r = inflate(&z, Z_NO_FLUSH);
      if (r == Z_STREAM_END) {
        ended = true;
        if (z.avail_out > 0) break;
      } else if (r != Z_OK && r != Z_BUF_ERROR) {
        break;
      }
    }
    if (z.avail_out > 0) {
      error = "the picture's data is damaged or ends early";
      return false;
    }
    uint8_t* row = dst + size_t(y) * pitch;
    if (bpp == 4) {
      const uint8_t* prev = y == 0 ? zero.data() : row - pitch;
      if (!unfilter(raw[0], raw.data() + 1, prev, row, rowBytes, 4)) {
        error = "the picture's data is damaged";
        return false;
      }
    } else {
      if (!unfilter(raw[0], raw.data() + 1, rgbPrev.data(), rgbCur.data(), rowBytes, 3)) {
        error = "the picture's data is damaged";
        return false;
      }
      for (uint32_t x = 0; x < width; ++x) {
        row[4 * x] = rgbCur[3 * x];
        row[4 * x + 1] = rgbCur[3 * x + 1];
        row[4 * x + 2] = rgbCur[3 * x + 2];
        row[4 * x + 3] = 255;
      }
      rgbPrev.swap(rgbCur);
    }
  }
  return true;
}

std::shared_ptr<sys::SharedTexture> TexturePool::acquire(uint32_t width, uint32_t height, std::string& error) {
  std::lock_guard lk(mu_);
  auto now = Clock::now();
  // Textures of another size (the view was resized) are dropped once nobody uses them.
  for (auto it = slots_.begin(); it != slots_.end();) {
    const auto& info = it->texture->info();
    bool other = info.width != width || info.height != height;
    if (other && !it->drawing && !sys::sharedTextureInUse(*it->texture)) it = slots_.erase(it);
    else ++it;
  }
  for (auto& s : slots_) {
    const auto& info = s.texture->info();
    if (!s.drawing && info.width == width && info.height == height && !sys::sharedTextureInUse(*s.texture)) {
      s.drawing = true;
      return s.texture;
    }
  }
  auto make = [&]() -> std::shared_ptr<sys::SharedTexture> {
    sys::SharedTextureInfo info{width, height, kFormatRgba8, 1, width * 4, uint64_t(width) * height * 4};
    auto t = sys::createSharedTexture(info);
    if (!t) {
      error = t.error;
      return nullptr;
    }
    return *t;
  };
  if (slots_.size() < capacity_) {
    auto t = make();
    if (!t) return nullptr;
    slots_.push_back(Slot{t, true, {}});
    return t;
  }
  // Every texture is held and the pool is full. One lent this long ago was lost by its receiver: a handle
  // nobody took over, or a mapping whose process died without letting go (an engine killed while it
  // showed it can never say so, and would hold it from the view for good). The one lent longest ago is
  // let go (its name goes; whoever still maps it keeps its copy, so a receiver that does live on keeps
  // showing it) and a new one takes its place.
  Slot* oldest = nullptr;
  for (auto& s : slots_)
    if (!s.drawing && now - s.lentAt > stale_ && (!oldest || s.lentAt < oldest->lentAt)) oldest = &s;
  if (oldest) {
    auto t = make();
    if (!t) return nullptr;
    *oldest = Slot{t, true, {}};
    return t;
  }
  error = kAllInUse;
  return nullptr;
}

uint64_t TexturePool::lend(const std::shared_ptr<sys::SharedTexture>& t) {
  std::lock_guard lk(mu_);
  for (auto& s : slots_)
    if (s.texture == t) {
      s.drawing = false;
      s.lentAt = Clock::now();
    }
  return sys::lendSharedTexture(*t);
}

void TexturePool::release(const std::shared_ptr<sys::SharedTexture>& t) {
  std::lock_guard lk(mu_);
  for (auto& s : slots_)
    if (s.texture == t) s.drawing = false;
}

size_t TexturePool::size() const {
  std::lock_guard lk(mu_);
  return slots_.size();
}

size_t TexturePool::outstanding() const {
  std::lock_guard lk(mu_);
  size_t n = 0;
  for (auto& s : slots_) n += sys::sharedTextureLentHandles(*s.texture) > 0;
  return n;
}

}  // namespace gfx
