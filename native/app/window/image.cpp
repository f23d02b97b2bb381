#include "app/window/image.h"

#include <atomic>
#include <GL/gl.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVONEL_SCALE_AVX2 1
#endif
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <fcntl.h>
#include <png.h>
#include <stb/stb_image.h>
#include <turbojpeg.h>
#include <unistd.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unordered_map>

namespace tavonel {

namespace {

constexpr std::uint32_t kFail = 0x80004005;  // unspecified failure

bool isPng(const std::vector<std::uint8_t>& b) {
  return b.size() >= 8 && png_sig_cmp(b.data(), 0, 8) == 0;
}
bool isJpeg(const std::vector<std::uint8_t>& b) {
  return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

bool isWebp(const std::vector<std::uint8_t>& b) {
  return b.size() >= 30 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0;
}

// The picture's size as its first chunk states it, so a huge one is refused before it is decoded.
bool webpSize(const std::vector<std::uint8_t>& b, int& w, int& h) {
  const std::uint8_t* c = b.data() + 12;
  auto le = [](const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
  };
  if (std::memcmp(c, "VP8X", 4) == 0) {
    w = static_cast<int>(le(c + 12, 3)) + 1;
    h = static_cast<int>(le(c + 15, 3)) + 1;
  } else if (std::memcmp(c, "VP8L", 4) == 0) {
    const std::uint32_t bits = le(c + 9, 4);
    w = static_cast<int>(bits & 0x3fff) + 1;
    h = static_cast<int>((bits >> 14) & 0x3fff) + 1;
  } else if (std::memcmp(c, "VP8 ", 4) == 0) {
    w = static_cast<int>(le(c + 14, 2) & 0x3fff);
    h = static_cast<int>(le(c + 16, 2) & 0x3fff);
  } else {
    return false;
  }
  return w > 0 && h > 0;
}

// WebP through FFmpeg's own decoder (a still picture; an animation gives its first frame).
bool decodeWebp(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& px, int& w, int& h, int largest) {
  int sw = 0, sh = 0;
  if (!webpSize(bytes, sw, sh) || sw > largest || sh > largest) return false;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_WEBP);
  if (!codec || bytes.size() > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return false;
  AVCodecContext* dec = avcodec_alloc_context3(codec);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool ok = dec && pkt && frame && avcodec_open2(dec, codec, nullptr) >= 0 &&
            av_new_packet(pkt, static_cast<int>(bytes.size())) >= 0;
  if (ok) {
    std::memcpy(pkt->data, bytes.data(), bytes.size());
    ok = avcodec_send_packet(dec, pkt) >= 0 && avcodec_receive_frame(dec, frame) >= 0 && frame->width > 0 &&
         frame->height > 0 && frame->width <= largest && frame->height <= largest;
  }
  if (ok) {
    SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                                     frame->height, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr);
    std::vector<std::uint8_t> out(static_cast<size_t>(frame->width) * frame->height * 4);
    std::uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    int pitch[4] = {frame->width * 4, 0, 0, 0};
    ok = sws && sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, pitch) == frame->height;
    sws_freeContext(sws);
    if (ok) {
      w = frame->width;
      h = frame->height;
      px = std::move(out);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  return ok;
}

// Whether a file of this many bytes can hold a picture of this size. Each format packs at most so
// many pixels into a byte (a one-bit PNG of one colour about 8,300, a JPEG a few hundred, a GIF about
// 2,700, RLE in BMP, TGA and PSD 64); a header claiming more is a truncated or made-up file whose
// decode would only fill memory and take seconds (34 bytes of TGA claimed 58 million pixels).
bool canHold(size_t bytes, int w, int h, size_t pixelsPerByte) {
  return static_cast<unsigned long long>(w) * static_cast<unsigned long long>(h) <=
         static_cast<unsigned long long>(bytes) * pixelsPerByte;
}
constexpr size_t kPngPixelsPerByte = 16384;
constexpr size_t kJpegPixelsPerByte = 4096;
constexpr size_t kGifPixelsPerByte = 4096;
constexpr size_t kRunLengthPixelsPerByte = 128;

bool decodePng(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& px, int& w, int& h, int largest) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return false;
  img.format = PNG_FORMAT_RGBA;
  if (img.width == 0 || img.height == 0 || img.width > std::uint32_t(largest) || img.height > std::uint32_t(largest) ||
      !canHold(bytes.size(), int(img.width), int(img.height), kPngPixelsPerByte)) {
    png_image_free(&img);
    return false;
  }
  std::vector<std::uint8_t> out(static_cast<size_t>(img.width) * img.height * 4);
  if (!png_image_finish_read(&img, nullptr, out.data(), 0, nullptr)) {
    png_image_free(&img);
    return false;
  }
  w = static_cast<int>(img.width);
  h = static_cast<int>(img.height);
  px = std::move(out);
  return true;
}

bool decodeJpeg(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& px, int& w, int& h, int largest) {
  tjhandle tj = tjInitDecompress();
  if (!tj) return false;
  int jw = 0, jh = 0, sub = 0, cs = 0;
  bool ok = tjDecompressHeader3(tj, bytes.data(), bytes.size(), &jw, &jh, &sub, &cs) == 0 && jw > 0 && jh > 0 &&
            jw <= largest && jh <= largest && canHold(bytes.size(), jw, jh, kJpegPixelsPerByte);
  std::vector<std::uint8_t> out;
  if (ok) {
    out.resize(static_cast<size_t>(jw) * jh * 4);
    ok = tjDecompress2(tj, bytes.data(), bytes.size(), out.data(), jw, jw * 4, jh, TJPF_RGBA, 0) == 0;
  }
  tjDestroy(tj);
  if (!ok) return false;
  w = jw;
  h = jh;
  px = std::move(out);
  return true;
}

bool decodeOther(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& px, int& w, int& h, int largest) {
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return false;
  int sw = 0, sh = 0, comp = 0;
  // The header's size is read first: a few bytes may claim a picture of gigabytes.
  if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &sw, &sh, &comp) || sw <= 0 || sh <= 0 ||
      sw > largest || sh > largest)
    return false;
  const bool gif = bytes.size() >= 4 && std::memcmp(bytes.data(), "GIF8", 4) == 0;
  if (!canHold(bytes.size(), sw, sh, gif ? kGifPixelsPerByte : kRunLengthPixelsPerByte)) return false;
  stbi_uc* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &sw, &sh, &comp, 4);
  if (!data) return false;
  px.assign(data, data + static_cast<size_t>(sw) * sh * 4);
  stbi_image_free(data);
  w = sw;
  h = sh;
  return sw > 0 && sh > 0;
}

// Area-average scaling in two passes; every source pixel contributes to the output.
std::vector<std::uint8_t> scaleDown(const std::vector<std::uint8_t>& src, int sw, int sh, int dw, int dh) {
  std::vector<float> mid(static_cast<size_t>(dw) * sh * 4);
  for (int y = 0; y < sh; ++y) {
    for (int x = 0; x < dw; ++x) {
      int x0 = static_cast<int>(static_cast<long long>(x) * sw / dw);
      int x1 = std::max(x0 + 1, static_cast<int>(static_cast<long long>(x + 1) * sw / dw));
      float acc[4] = {0, 0, 0, 0};
      for (int sx = x0; sx < x1; ++sx)
        for (int c = 0; c < 4; ++c) acc[c] += src[(static_cast<size_t>(y) * sw + sx) * 4 + c];
      for (int c = 0; c < 4; ++c) mid[(static_cast<size_t>(y) * dw + x) * 4 + c] = acc[c] / float(x1 - x0);
    }
  }
  std::vector<std::uint8_t> out(static_cast<size_t>(dw) * dh * 4);
  for (int y = 0; y < dh; ++y) {
    int y0 = static_cast<int>(static_cast<long long>(y) * sh / dh);
    int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * sh / dh));
    for (int x = 0; x < dw; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (int sy = y0; sy < y1; ++sy)
        for (int c = 0; c < 4; ++c) acc[c] += mid[(static_cast<size_t>(sy) * dw + x) * 4 + c];
      for (int c = 0; c < 4; ++c) {
        float v = acc[c] / float(y1 - y0) + 0.5f;
        out[(static_cast<size_t>(y) * dw + x) * 4 + c] = static_cast<std::uint8_t>(std::clamp(v, 0.f, 255.f));
      }
    }
  }
  return out;
}

}  // namespace

namespace {
std::atomic<std::uint64_t> uploads{0};
std::atomic<std::uint64_t> unplaced{0};
// Textures are the interface thread's, so are their marks.
std::unordered_map<unsigned, std::uint64_t>& uploadMarks() {
  static std::unordered_map<unsigned, std::uint64_t> marks;
  return marks;
}
}  // namespace

std::uint64_t pixelsHash(const std::uint8_t* pixels, int w, int h, std::size_t pitch) {
  // Four independent multiply-rotate lanes over 32-byte blocks keep the loop at memory speed.
  constexpr std::uint64_t k1 = 0x9E3779B185EBCA87ull, k2 = 0xC2B2AE3D27D4EB4Full, k3 = 0x165667B19E3779F9ull;
  auto rotl = [](std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); };
  auto round = [&](std::uint64_t acc, std::uint64_t lane) { return rotl(acc + lane * k2, 31) * k1; };
  std::uint64_t a = k1 + k2, b = k2, c = 0, d = 0 - k1;
  std::uint64_t tail = k3 ^ (static_cast<std::uint64_t>(w) << 32) ^ static_cast<std::uint64_t>(h);
  if (!pixels || w <= 0 || h <= 0) return tail;
  const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * pitch;
    std::size_t i = 0;
    for (; i + 32 <= rowBytes; i += 32) {
      std::uint64_t v[4];
      std::memcpy(v, row + i, 32);
      a = round(a, v[0]);
      b = round(b, v[1]);
      c = round(c, v[2]);
      d = round(d, v[3]);
    }
    for (; i + 4 <= rowBytes; i += 4) {
      std::uint32_t v;
      std::memcpy(&v, row + i, 4);
      tail = rotl(tail ^ (v * k1), 23) * k2 + k3;
    }
  }
  std::uint64_t h64 = rotl(a, 1) + rotl(b, 7) + rotl(c, 12) + rotl(d, 18);
  h64 = (h64 ^ tail) * k1;
  h64 ^= h64 >> 29;
  h64 *= k3;
  return h64 ^ (h64 >> 32);
}

void noteTextureUpload() {
  uploads.fetch_add(1, std::memory_order_relaxed);
  unplaced.fetch_add(1, std::memory_order_relaxed);
}
std::uint64_t textureUploads() { return uploads.load(std::memory_order_relaxed); }
std::uint64_t unplacedTextureUploads() { return unplaced.load(std::memory_order_relaxed); }
std::uint64_t textureUploadMark(unsigned name) {
  const auto it = uploadMarks().find(name);
  return it == uploadMarks().end() ? 0 : it->second;
}

void uploadPixels(unsigned& name, int& width, int& height, const std::uint8_t* pixels, int w, int h, std::size_t pitch,
                  bool bgra) {
  if (name == 0) {
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    width = height = 0;
  }
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / 4));
  const GLenum order = bgra ? GL_BGRA : GL_RGBA;
  if (width != w || height != h) {
    // BGRA rows go into a texture of the driver's choosing: a software rasteriser asked for RGBA8 keeps
    // that order and reorders every byte of every upload (a monitor's picture, thirty times a second);
    // left to choose, it takes the rows' own order and copies them.
    const GLint inner = bgra ? GL_RGBA : GL_RGBA8;
    glTexImage2D(GL_TEXTURE_2D, 0, inner, w, h, 0, order, GL_UNSIGNED_BYTE, pixels);
    width = w, height = h;
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, order, GL_UNSIGNED_BYTE, pixels);
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // Every upload moves the mark of its texture (a name given back and made again included).
  uploadMarks()[name] = uploads.fetch_add(1, std::memory_order_relaxed) + 1;
}

namespace {
std::unordered_map<unsigned, std::pair<int, int>>& drawnSizes() {
  static std::unordered_map<unsigned, std::pair<int, int>> m;
  return m;
}
}  // namespace

void noteDrawnSizes(const ImDrawData* data) {
  if (!data || !data->Valid) return;
  const float sx = data->FramebufferScale.x, sy = data->FramebufferScale.y;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback || cmd.ElemCount < 3) continue;
      const unsigned name = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(cmd.TextureId));
      // Only the textures someone asks about are measured; the font and the rest are left alone.
      const auto asked = drawnSizes().find(name);
      if (asked == drawnSizes().end()) continue;
      std::pair<int, int>& size = asked->second;
      // Triangle by triangle: the window's extent over the texture's extent is the texels a whole
      // texture would need to be drawn without scaling.
      for (unsigned t = 0; t + 3 <= cmd.ElemCount; t += 3) {
        float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
        float u0 = FLT_MAX, v0 = FLT_MAX, u1 = -FLT_MAX, v1 = -FLT_MAX;
        bool inside = true;
        for (unsigned j = 0; j < 3; ++j) {
          const unsigned at = cmd.IdxOffset + t + j;
          if (at >= static_cast<unsigned>(list->IdxBuffer.Size)) { inside = false; break; }
          const unsigned v = cmd.VtxOffset + list->IdxBuffer[static_cast<int>(at)];
          if (v >= static_cast<unsigned>(list->VtxBuffer.Size)) { inside = false; break; }
          const ImDrawVert& d = list->VtxBuffer[static_cast<int>(v)];
          x0 = std::min(x0, d.pos.x), x1 = std::max(x1, d.pos.x), y0 = std::min(y0, d.pos.y), y1 = std::max(y1, d.pos.y);
          u0 = std::min(u0, d.uv.x), u1 = std::max(u1, d.uv.x), v0 = std::min(v0, d.uv.y), v1 = std::max(v1, d.uv.y);
        }
        if (!inside) continue;
        const float du = u1 - u0, dv = v1 - v0;
        if (du <= 1e-6f || dv <= 1e-6f) {
          size = {INT_MAX, INT_MAX};
          continue;
        }
        const double w = std::ceil(double(x1 - x0) * sx / du - 0.01), h = std::ceil(double(y1 - y0) * sy / dv - 0.01);
        size.first = static_cast<int>(std::clamp(std::max(w, double(size.first)), 0.0, double(INT_MAX)));
        size.second = static_cast<int>(std::clamp(std::max(h, double(size.second)), 0.0, double(INT_MAX)));
      }
    }
  }
}

void renderWindowDrawData(ImGuiContext* context) {
  ImGuiContext* caller = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context);
  ImDrawData* data = ImGui::GetDrawData();
  ImGui::SetCurrentContext(caller);
  if (!data || !data->Valid) return;
  noteDrawnSizes(data);
  ImGui_ImplOpenGL3_RenderDrawData(data);
}

void takeDrawnSize(unsigned name, int& width, int& height) {
  width = height = 0;
  if (name == 0) return;
  std::pair<int, int>& size = drawnSizes()[name];
  width = size.first, height = size.second;
  size = {0, 0};
}

namespace {

// Where an output column or row falls in the source: its two neighbours and the weight of the second
// in 256ths, as a linear filter samples at the pixel's centre.
struct Tap {
  int first, second;
  std::uint16_t weight;
};

#if defined(TAVONEL_SCALE_AVX2)
const bool kScaleAvx2 = __builtin_cpu_supports("avx2");

// The scaling's two steps 32 bytes and four output pixels a step, with the very operations of the
// 16-byte steps in the same order, so the same levels; each gives back how far it went, and the
// narrower steps take the rest.
// `ahead` and `ahead2` (either may be null) are the source rows the next output row reads first: the
// picture is fresh from the engine and not in this core's caches, so each is fetched a line at a time
// while this row is mixed instead of stalling the next row's every read.
__attribute__((target("avx2"))) std::size_t mixRowsAvx2(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t wa,
                                                         std::uint16_t wb, std::uint8_t* row, std::size_t bytes,
                                                         const std::uint8_t* ahead, const std::uint8_t* ahead2) {
  const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi16(128);
  const __m256i ka = _mm256_set1_epi16(static_cast<short>(wa)), kb = _mm256_set1_epi16(static_cast<short>(wb));
  std::size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    // One line of each row ahead every other step: a line is two steps.
    if ((i & 63) == 0) {
      if (ahead) _mm_prefetch(reinterpret_cast<const char*>(ahead + i), _MM_HINT_T0);
      if (ahead2) _mm_prefetch(reinterpret_cast<const char*>(ahead2 + i), _MM_HINT_T0);
    }
    const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    const __m256i lo = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(pa, zero), ka),
                                          _mm256_mullo_epi16(_mm256_unpacklo_epi8(pb, zero), kb)),
                         half),
        8);
    const __m256i hi = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(pa, zero), ka),
                                          _mm256_mullo_epi16(_mm256_unpackhi_epi8(pb, zero), kb)),
                         half),
        8);
    // Unpacking and packing both keep to their 128-bit halves, so the bytes come back in their places.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), _mm256_packus_epi16(lo, hi));
  }
  return i;
}

// `dw` outputs, a multiple of four, each of whose two neighbours lie next to each other; `weights` laid
// out as the step takes them (see scalePixelsLinear).
__attribute__((target("avx2"))) int mixColumnsAvx2(const std::uint8_t* row, const Tap* across,
                                                   const std::uint16_t* weights, int dw, std::uint8_t* to,
                                                   bool swapRedBlue) {
  const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi16(128);
  const auto pairAt = [row](const Tap& u) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + static_cast<std::size_t>(u.first) * 4));
  };
  // Red and blue of each of the four packed pixels trade places.
  const __m256i swapped = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4,
                                           7, 10, 9, 8, 11, 14, 13, 12, 15);
  int x = 0;
  for (; x + 4 <= dw; x += 4) {
    const Tap* u = across + x;
    // Outputs x and x + 1 in the lower half, x + 2 and x + 3 in the upper, each half as the 16-byte step.
    const __m256i pairs = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(pairAt(u[0]), pairAt(u[1]))),
                                                  _mm_unpacklo_epi64(pairAt(u[2]), pairAt(u[3])), 1);
    const __m256i* k = reinterpret_cast<const __m256i*>(weights + static_cast<std::size_t>(x) * 8);
    const __m256i first = _mm256_mullo_epi16(_mm256_unpacklo_epi8(pairs, zero), _mm256_loadu_si256(k));
    const __m256i second = _mm256_mullo_epi16(_mm256_unpackhi_epi8(pairs, zero), _mm256_loadu_si256(k + 1));
    const __m256i mixed = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_unpacklo_epi64(first, second), _mm256_unpackhi_epi64(first, second)),
                         half),
        8);
    __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(mixed, zero), _MM_SHUFFLE(3, 1, 2, 0));
    if (swapRedBlue) packed = _mm256_shuffle_epi8(packed, swapped);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + static_cast<std::size_t>(x) * 4), _mm256_castsi256_si128(packed));
  }
  return x;
}
#endif

}  // namespace

void scalePixelsLinear(const std::uint8_t* pixels, int w, int h, std::size_t pitch, std::uint8_t* out, int dw, int dh,
                       bool swapRedBlue) {
  if (!pixels || !out || w <= 0 || h <= 0 || dw <= 0 || dh <= 0) return;
  const auto taps = [](int from, int to) {
    std::vector<Tap> t(static_cast<size_t>(to));
    const double step = double(from) / double(to);
    for (int i = 0; i < to; ++i) {
      const double at = std::clamp((i + 0.5) * step - 0.5, 0.0, double(from - 1));
      const int first = static_cast<int>(at);
      t[static_cast<size_t>(i)] = {first, std::min(first + 1, from - 1),
                                   static_cast<std::uint16_t>(std::lround((at - first) * 256))};
    }
    return t;
  };
  const std::vector<Tap> across = taps(w, dw), down = taps(h, dh);
  // Each output column's weights for its two neighbours' four channels, as the vector step takes them.
  std::vector<std::uint16_t> weights(static_cast<size_t>(dw) * 8);
  for (size_t x = 0; x < across.size(); ++x)
    for (int c = 0; c < 4; ++c) {
      weights[x * 8 + static_cast<size_t>(c)] = static_cast<std::uint16_t>(256 - across[x].weight);
      weights[x * 8 + 4 + static_cast<size_t>(c)] = across[x].weight;
    }
#if defined(TAVONEL_SCALE_AVX2)
  // The 32-byte step over the leading outputs whose neighbours lie next to each other (all but a
  // clamped edge), four at a time, its weights arranged once for the whole picture instead of
  // shuffled at every step: outputs x and x + 2 (the register's two halves) for the first of each
  // pair of neighbours, then x + 1 and x + 3.
  int vectorColumns = 0;
  while (vectorColumns < dw &&
         across[static_cast<size_t>(vectorColumns)].second == across[static_cast<size_t>(vectorColumns)].first + 1)
    ++vectorColumns;
  vectorColumns &= ~3;
  std::vector<std::uint16_t> fourWide(static_cast<size_t>(vectorColumns) * 8);
  for (int x = 0; x < vectorColumns; x += 4) {
    std::uint16_t* g = fourWide.data() + static_cast<size_t>(x) * 8;
    const std::uint16_t* k = weights.data() + static_cast<size_t>(x) * 8;
    std::copy_n(k, 8, g);
    std::copy_n(k + 16, 8, g + 8);
    std::copy_n(k + 8, 8, g + 16);
    std::copy_n(k + 24, 8, g + 24);
  }
#endif
  // A row mixed from its two source rows first, then each output pixel from its two columns of that
  // row, both in 8-bit steps: a monitor is scaled this way every frame on the interface's thread.
  const size_t bytes = static_cast<size_t>(w) * 4;
  std::vector<std::uint8_t> row(bytes + 16);
  for (int y = 0; y < dh; ++y) {
    const Tap& v = down[static_cast<size_t>(y)];
    const std::uint8_t* a = pixels + static_cast<size_t>(v.first) * pitch;
    const std::uint8_t* b = pixels + static_cast<size_t>(v.second) * pitch;
    const std::uint16_t wb = v.weight, wa = static_cast<std::uint16_t>(256 - wb);
    size_t i = 0;
#if defined(TAVONEL_SCALE_AVX2)
    if (kScaleAvx2) {
      // The rows the next output row reads that this one does not.
      const std::uint8_t* ahead = nullptr;
      const std::uint8_t* ahead2 = nullptr;
      if (y + 1 < dh) {
        const Tap& n = down[static_cast<size_t>(y) + 1];
        if (n.first > v.second) ahead = pixels + static_cast<size_t>(n.first) * pitch;
        if (n.second > v.second && n.second != n.first) ahead2 = pixels + static_cast<size_t>(n.second) * pitch;
      }
      i = mixRowsAvx2(a, b, wa, wb, row.data(), bytes, ahead, ahead2);
    }
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
    const __m128i ka = _mm_set1_epi16(static_cast<short>(wa)), kb = _mm_set1_epi16(static_cast<short>(wb));
    for (; i + 16 <= bytes; i += 16) {
      const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
      const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
      // 255 x 256 fits sixteen unsigned bits; the sum of the two products is at most that.
      const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), ka),
                                                                     _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), kb)),
                                                      half),
                                        8);
      const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), ka),
                                                                     _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), kb)),
                                                      half),
                                        8);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row.data() + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < bytes; ++i) row[i] = static_cast<std::uint8_t>((a[i] * wa + b[i] * wb + 128) >> 8);
    std::uint8_t* to = out + static_cast<size_t>(y) * static_cast<size_t>(dw) * 4;
    int x = 0;
#if defined(TAVONEL_SCALE_AVX2)
    if (kScaleAvx2) x = mixColumnsAvx2(row.data(), across.data(), fourWide.data(), vectorColumns, to, swapRedBlue);
#endif
#if defined(__SSE2__)
    // Two output pixels a step, each from the eight bytes of its two neighbours (next to each other
    // everywhere but at a clamped edge, which the plain steps take).
    for (; x + 2 <= dw; x += 2) {
      const Tap& u0 = across[static_cast<size_t>(x)];
      const Tap& u1 = across[static_cast<size_t>(x) + 1];
      if (u0.second != u0.first + 1 || u1.second != u1.first + 1) break;
      const __m128i pair = _mm_unpacklo_epi64(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row.data() + static_cast<size_t>(u0.first) * 4)),
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row.data() + static_cast<size_t>(u1.first) * 4)));
      const __m128i* k = reinterpret_cast<const __m128i*>(weights.data() + static_cast<size_t>(x) * 8);
      const __m128i first = _mm_mullo_epi16(_mm_unpacklo_epi8(pair, zero), _mm_loadu_si128(k));
      const __m128i second = _mm_mullo_epi16(_mm_unpackhi_epi8(pair, zero), _mm_loadu_si128(k + 1));
      __m128i mixed = _mm_srli_epi16(
          _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi64(first, second), _mm_unpackhi_epi64(first, second)), half), 8);
      if (swapRedBlue)
        mixed = _mm_shufflehi_epi16(_mm_shufflelo_epi16(mixed, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(to + static_cast<size_t>(x) * 4), _mm_packus_epi16(mixed, zero));
    }
#endif
    for (; x < dw; ++x) {
      const Tap& u = across[static_cast<size_t>(x)];
      const std::uint8_t* p = row.data() + static_cast<size_t>(u.first) * 4;
      const std::uint8_t* q = row.data() + static_cast<size_t>(u.second) * 4;
      const std::uint32_t wq = u.weight, wp = 256 - wq;
      for (int c = 0; c < 4; ++c) {
        const int into = swapRedBlue && c != 3 ? 2 - c : c;
        to[x * 4 + into] = static_cast<std::uint8_t>((p[c] * wp + q[c] * wq + 128) >> 8);
      }
    }
  }
}

void uploadPixelsAt(unsigned name, int x, int y, const std::uint8_t* pixels, int w, int h, std::size_t pitch, bool bgra) {
  if (name == 0 || w <= 0 || h <= 0) return;
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / 4));
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, bgra ? GL_BGRA : GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  uploadMarks()[name] = uploads.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool readFileBytes(const std::string& path, std::vector<std::uint8_t>& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !f.bad();
}

bool decodeImage(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& pixels, int& width,
                 int& height, int largestSide, int largestSource) {
  if (bytes.empty() || largestSource <= 0) return false;
  std::vector<std::uint8_t> px;
  int w = 0, h = 0;
  bool ok = isPng(bytes)    ? decodePng(bytes, px, w, h, largestSource)
            : isJpeg(bytes) ? decodeJpeg(bytes, px, w, h, largestSource)
            : isWebp(bytes) ? decodeWebp(bytes, px, w, h, largestSource)
                            : decodeOther(bytes, px, w, h, largestSource);
  if (!ok || w <= 0 || h <= 0) return false;
  if (largestSide > 0 && (w > largestSide || h > largestSide)) {
    double scale = double(largestSide) / double(std::max(w, h));
    int nw = std::max(1, static_cast<int>(w * scale + 0.5));
    int nh = std::max(1, static_cast<int>(h * scale + 0.5));
    px = scaleDown(px, w, h, nw, nh);
    w = nw;
    h = nh;
  }
  pixels = std::move(px);
  width = w;
  height = h;
  return true;
}

std::vector<std::uint8_t> encodeJpeg(const std::uint8_t* pixels, int width, int height, float quality,
                                     bool bgraOrder) {
  if (!pixels || width <= 0 || height <= 0) return {};
  float q = std::clamp(std::isnan(quality) ? 0.f : quality, 0.f, 1.f);
  // The encoder's scale starts at 1; 0 asks for the coarsest it has.
  int tjq = std::clamp(static_cast<int>(std::lround(q * 100.f)), 1, 100);
  tjhandle tj = tjInitCompress();
  if (!tj) return {};
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  int rc = tjCompress2(tj, pixels, width, width * 4, height, bgraOrder ? TJPF_BGRA : TJPF_RGBA, &buf, &size,
                       TJSAMP_420, tjq, 0);
  std::vector<std::uint8_t> out;
  if (rc == 0 && buf) out.assign(buf, buf + size);
  if (buf) tjFree(buf);
  tjDestroy(tj);
  return out;
}

std::string failureText(const std::string& step, std::uint32_t code) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " failed (0x%08lx)", static_cast<unsigned long>(code));
  return step + buf;
}

std::uint32_t resultCodeOfErrno(int err) {
  auto win32 = [](std::uint32_t c) { return 0x80070000u | c; };
  switch (err) {
    case EACCES:
    case EPERM:
    case EROFS: return win32(5);     // access denied
    case ENOENT: return win32(2);    // file not found
    case ENOTDIR: return win32(3);   // path not found
    case EEXIST: return win32(80);   // file exists
    case EMFILE:
    case ENFILE: return win32(4);    // too many open files
    case ENOSPC:
    case EDQUOT: return win32(112);  // disk full
    case ENAMETOOLONG: return win32(206);
    case EISDIR: return win32(5);
    default: return kFail;
  }
}

namespace {

struct PngWrite {
  jmp_buf jump;
  const char* step = "";
  std::uint32_t code = kFail;
};

void pngError(png_structp png, png_const_charp) {
  auto* w = static_cast<PngWrite*>(png_get_error_ptr(png));
  longjmp(w->jump, 1);
}
void pngWarning(png_structp, png_const_charp) {}

void pngWriteData(png_structp png, png_bytep data, png_size_t len) {
  int fd = *static_cast<int*>(png_get_io_ptr(png));
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      auto* w = static_cast<PngWrite*>(png_get_error_ptr(png));
      w->code = resultCodeOfErrno(n < 0 ? errno : ENOSPC);
      png_error(png, "write");
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
}
void pngFlush(png_structp) {}

// The PNG steps, run with fd open; returns the error text or empty.
std::string writePng(int fd, const std::uint8_t* rgba, int width, int height) {
  std::vector<std::uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
    rgb[i * 3] = rgba[i * 4];
    rgb[i * 3 + 1] = rgba[i * 4 + 1];
    rgb[i * 3 + 2] = rgba[i * 4 + 2];
  }
  PngWrite state;
  state.step = "PNG encoder";
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
  if (!png) return failureText("PNG encoder", kFail);
  // Made before the jump point: objects changed after setjmp are not reliable after a longjmp.
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return failureText("PNG frame", kFail);
  }
  std::string error;
  std::vector<png_bytep> rows(height);
  for (int y = 0; y < height; ++y) rows[y] = rgb.data() + static_cast<size_t>(y) * width * 3;
  int fdCopy = fd;
  if (setjmp(state.jump)) {
    error = failureText(state.step, state.code);
  } else {
    png_set_write_fn(png, &fdCopy, pngWriteData, pngFlush);
    state.step = "PNG size";
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    state.step = "writing";
    png_write_info(png, info);
    png_write_image(png, rows.data());
    state.step = "saving";
    png_write_end(png, info);
  }
  png_destroy_write_struct(&png, &info);
  return error;
}

}  // namespace

std::vector<std::uint8_t> encodePng(const std::vector<std::uint8_t>& rgba, int width, int height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr) || size == 0) return {};
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

std::string savePng(const std::string& path, const std::uint8_t* rgba, int width, int height) {
  if (!rgba || width <= 0 || height <= 0) return "no picture";
  if (width > 1000000 || height > 1000000) return "PNG format refused";
  bool created = true;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  }
  if (fd < 0) return failureText("opening the file", resultCodeOfErrno(errno));
  std::string error = writePng(fd, rgba, width, height);
  if (error.empty() && ::fsync(fd) != 0 && errno != EINVAL) error = failureText("saving", resultCodeOfErrno(errno));
  if (::close(fd) != 0 && error.empty() && errno != EINTR) error = failureText("saving", resultCodeOfErrno(errno));
  // A half-written picture is worse than none; but a file the operator already had is not ours to delete.
  if (!error.empty() && created) ::unlink(path.c_str());
  return error;
}

bool ImageTexture::loadFile(const std::string& path) {
  release();
  std::vector<std::uint8_t> bytes, px;
  int w = 0, h = 0;
  if (!readFileBytes(path, bytes) || !decodeImage(bytes, px, w, h, 0, kMaxTextureSide)) return false;
  if (w < 1 || h < 1 || w > kMaxTextureSide || h > kMaxTextureSide) return false;
  GLuint tex = 0;
  glGenTextures(1, &tex);
  if (tex == 0) return false;
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  while (glGetError() != GL_NO_ERROR) {
  }
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  noteTextureUpload();
  bool ok = glGetError() == GL_NO_ERROR;
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  if (!ok) {
    glDeleteTextures(1, &tex);
    return false;
  }
  texture = tex;
  width = w;
  height = h;
  return true;
}

void ImageTexture::release() {
  if (texture) {
    GLuint t = texture;
    glDeleteTextures(1, &t);
  }
  texture = 0;
  width = 0;
  height = 0;
}

}  // namespace tavonel
