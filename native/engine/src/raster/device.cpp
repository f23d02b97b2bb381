/*
 * Implements textures, views and fences in ordinary process memory, with the larger copies and
 * fills spread over a worker pool. A texture's bytes come from its own storage, a shared memory
 * object or a caller's buffer, and the rest of the code reaches them through the plane arithmetic
 * in Texture::plane(). Views pin a texture and choose how its texels are read. Copies into
 * readable textures and signals on fences load a countdown that later polls use up, so results can
 * arrive late. Callers get the one process-wide device from shared().
 */
#include "raster/device.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "sys/os_error.h"
#include "sys/texture.h"

namespace raster {

namespace {

// Turns an errno-style code into a failed Result carrying the system's text for it.
template <class T>
Result<T> fail(int code) {
  return Result<T>::fail(sys::osErrorText(code));
}

bool two_plane(Format f) { return f == Format::NV12 || f == Format::P010; }

// Clamps before scaling, then rounds to the nearest level: 0.5 gives 127.5 + 0.5 = 128, and
// anything above 1 gives 255.
uint8_t unorm8(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

}  // namespace

// Gives 0 for formats with no single texel size, the two-plane ones among them; packed_layout()
// and open_shared() treat that 0 as a refusal.
uint32_t texel_bytes(Format f) {
  switch (f) {
    case Format::R8: return 1;
    case Format::RG8:
    case Format::R16: return 2;
    case Format::RGBA8:
    case Format::BGRA8:
    case Format::RG16: return 4;
    case Format::RGBA16: return 8;
    case Format::UYVY: return 2;  // per pixel; texels come in pairs
    default: return 0;
  }
}

int Texture::plane_count() const { return two_plane(desc.format) ? 2 : 1; }

// Does no range checks, so index and slice must already be valid. For a 1920x1080 NV12 slice,
// plane 0 is R8 at offset 0 and plane 1 is RG8, 960x540, at offset 1920 * 1080 = 2,073,600. Both
// planes share one row pitch, since half as many texels of twice the size fill the same row.
Plane Texture::plane(uint32_t index, uint32_t slice) const {
  Plane p;
  p.pitch = row_pitch;
  uint8_t* base = data + slice_bytes * slice;
  if (!two_plane(desc.format)) {
    p.data = base;
    p.width = desc.width;
    p.height = desc.height;
    p.format = desc.format;
    return p;
  }
  bool p010 = desc.format == Format::P010;
  if (index == 0) {
    p.data = base;
    p.width = desc.width;
    p.height = desc.height;
    p.format = p010 ? Format::R16 : Format::R8;
  } else {
    p.data = base + static_cast<uint64_t>(row_pitch) * desc.height;
    p.width = desc.width / 2;
    p.height = desc.height / 2;
    p.format = p010 ? Format::RG16 : Format::RG8;
  }
  return p;
}

Device::Device(std::string adapter, int threads, uint32_t vendor_id)
    : adapter_(std::move(adapter)), pool_(threads), vendor_id_(vendor_id) {}

// Both routes hand out zeroed bytes. A 1080p RGBA picture (8,294,400 bytes) rounds up to 8 MiB,
// wastes 94,208 bytes and is mapped; 3,110,400 bytes of NV12 would waste over a quarter of 4 MiB,
// more than the eighth allowed, and goes to the heap.
bool OwnStorage::allocate(uint64_t bytes) {
  release();
  constexpr uint64_t kHuge = uint64_t(2) << 20;
  const uint64_t size = (bytes + kHuge - 1) / kHuge * kHuge;
  // Only where the whole pages waste little: a 1080p luma plane fills one, its chroma plane half of one.
  if (bytes >= kHuge / 2 && size - bytes <= size / 8) {
    // Mapped with a huge page's worth to spare, then cut down to an aligned run: only aligned 2 MiB
    // ranges can become huge pages. The tail of the last one is mapped too, so it can be whole.
    void* m = mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // A failed mapping is not an error: control falls through to the heap.
    if (m != MAP_FAILED) {
      auto* base = static_cast<uint8_t*>(m);
      auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(base) + kHuge - 1) & ~(kHuge - 1));
      // The head and tail add up to the spare 2 MiB. A base that is already aligned has no head,
      // and the whole spare is cut from the end.
      const uint64_t head = static_cast<uint64_t>(aligned - base), tail = kHuge - head;
      if (head) munmap(base, head);
      if (tail) munmap(aligned + size, tail);
      // Only advice: without huge pages the mapping is an ordinary one.
      madvise(aligned, size, MADV_HUGEPAGE);
      data_ = aligned, mapped_ = size;
      return true;
    }
  }
  try {
    heap_.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  data_ = heap_.data();
  return true;
}

// A nonzero mapped_ marks data_ as coming from mmap; otherwise it points into heap_ and must not
// be unmapped. Resetting both fields makes a second call harmless.
void OwnStorage::release() {
  if (mapped_) munmap(data_, mapped_);
  heap_ = {};
  data_ = nullptr, mapped_ = 0;
}

namespace {

// The packed layout of a texture of desc's shape: its row pitch and slice bytes; false when there is none.
bool packed_layout(const TextureDesc& desc, Texture& t) {
  // These limits also keep the arithmetic in range: the widest row, 16384 texels of 8 bytes, is
  // 131,072 bytes.
  if (desc.width == 0 || desc.height == 0 || desc.array_size == 0 || desc.width > 16384 || desc.height > 16384 ||
      desc.array_size > 2048)
    return false;
  t.desc = desc;
  if (two_plane(desc.format)) {
    // Chroma has half the width and height, so odd sizes have no exact layout.
    if (desc.width % 2 || desc.height % 2) return false;
    uint32_t b = desc.format == Format::P010 ? 2 : 1;
    t.row_pitch = desc.width * b;
    // The half-height chroma rows follow the luma rows: P010 at 1920x1080 has a pitch of 3840 and
    // 3840 * 1620 = 6,220,800 bytes.
    t.slice_bytes = static_cast<uint64_t>(t.row_pitch) * (desc.height + desc.height / 2);
  } else {
    uint32_t b = texel_bytes(desc.format);
    if (b == 0) return false;
    if (desc.format == Format::UYVY && desc.width % 2) return false;
    t.row_pitch = desc.width * b;
    t.slice_bytes = static_cast<uint64_t>(t.row_pitch) * desc.height;
  }
  return true;
}

}  // namespace

// Wraps the caller's bytes without copying, so they must be tightly packed and a single slice.
// Holding `keep` ties their lifetime to the texture's.
Result<TexturePtr> Device::borrow(const TextureDesc& desc, const uint8_t* bytes, uint64_t size,
                                  std::shared_ptr<const void> keep) {
  auto t = std::make_shared<Texture>();
  if (!bytes || desc.array_size != 1 || desc.shared || desc.readable || !packed_layout(desc, *t) ||
      size < t->slice_bytes)
    return fail<TexturePtr>(EINVAL);
  // The const is cast away only to fit the common field; upload(), copy(), copy_region() and
  // clear() return early when `borrowed` is set.
  t->data = const_cast<uint8_t*>(bytes);
  t->borrowed = std::move(keep);
  return Result<TexturePtr>::ok(std::move(t));
}

Result<TexturePtr> Device::create_texture(const TextureDesc& desc) {
  auto t = std::make_shared<Texture>();
  if (!packed_layout(desc, *t)) return fail<TexturePtr>(EINVAL);
  uint64_t bytes = t->slice_bytes * desc.array_size;
  if (desc.shared) {
    // The shape and pitch travel with the shared object, and open_shared() rebuilds the
    // description from them.
    sys::SharedTextureInfo info{desc.width, desc.height, static_cast<uint32_t>(desc.format), desc.array_size,
                                t->row_pitch, bytes};
    auto s = sys::createSharedTexture(info);
    if (!s) return Result<TexturePtr>::fail(s.error);
    t->shared = *s;
    t->data = t->shared->data();
    return Result<TexturePtr>::ok(std::move(t));
  }
  if (!t->own.allocate(bytes)) return fail<TexturePtr>(ENOMEM);
  t->data = t->own.data();
  return Result<TexturePtr>::ok(std::move(t));
}

Result<TexturePtr> Device::open_shared(uint64_t id) {
  auto s = sys::openSharedTexture(id);
  if (!s) return Result<TexturePtr>::fail(s.error);
  const auto& info = (*s)->info();
  auto t = std::make_shared<Texture>();
  t->desc.width = info.width;
  t->desc.height = info.height;
  // An array size of 0 is taken as one slice.
  t->desc.array_size = std::max(info.arraySize, 1u);
  t->desc.format = static_cast<Format>(info.format);
  t->desc.shared = true;
  t->row_pitch = info.rowPitch;
  // Check the shape the object claims against its size before anyone reads texels through it.
  uint32_t rows = two_plane(t->desc.format) ? info.height + info.height / 2 : info.height;
  uint32_t b = two_plane(t->desc.format) ? (t->desc.format == Format::P010 ? 2 : 1) : texel_bytes(t->desc.format);
  // The pitch may exceed the packed row, so an opened texture can have padding that a created one
  // lacks.
  if (b == 0 || info.rowPitch < static_cast<uint64_t>(info.width) * b) return fail<TexturePtr>(EINVAL);
  t->slice_bytes = static_cast<uint64_t>(info.rowPitch) * rows;
  if (t->slice_bytes * t->desc.array_size > info.bytes) return fail<TexturePtr>(EINVAL);
  t->shared = *s;
  t->data = t->shared->data();
  return Result<TexturePtr>::ok(std::move(t));
}

// The view holds the texture, so the storage outlives whoever created it.
Result<ViewPtr> Device::view(const TexturePtr& t, Format format, uint32_t plane, uint32_t slice) {
  if (!t) return fail<ViewPtr>(EFAULT);
  if (plane >= static_cast<uint32_t>(t->plane_count()) || slice >= t->desc.array_size)
    return fail<ViewPtr>(EINVAL);
  Plane p = t->plane(plane, slice);
  if (format == Format::Unknown) {
    if (two_plane(t->desc.format)) return fail<ViewPtr>(EINVAL);  // a two-plane texture needs a plane format
    format = p.format;
  }
  // A view may reinterpret texels only at equal size: RGBA8 can be read as BGRA8, both 4 bytes,
  // but not as R8.
  if (texel_bytes(format) != texel_bytes(p.format) || two_plane(format)) return fail<ViewPtr>(EINVAL);
  auto v = std::make_shared<View>();
  v->texture = t;
  v->plane = plane;
  v->slice = slice;
  v->format = format;
  return Result<ViewPtr>::ok(std::move(v));
}

// The source holds its planes one after another, all with src_pitch, which may differ from the
// texture's own pitch.
void Device::upload(const TexturePtr& t, uint32_t slice, const uint8_t* src, uint32_t src_pitch) {
  if (!t || !src || slice >= t->desc.array_size || t->borrowed) return;
  const uint8_t* s = src;
  for (int pi = 0; pi < t->plane_count(); ++pi) {
    Plane p = t->plane(pi, slice);
    uint32_t row = p.width * texel_bytes(p.format);
    if (p.format == Format::UYVY) row = p.width * 2;
    // Pictures arrive every frame; big ones are copied by the pool (a 1080p RGBA picture is 8 MB).
    int64_t grain = std::max<int64_t>(1, (256 << 10) / std::max<uint32_t>(row, 1));
    // The grain is about 256 KiB of rows: 7680-byte rows go out in runs of 34.
    pool_.run(p.height, grain, [&](int64_t y0, int64_t y1) {
      for (int64_t y = y0; y < y1; ++y)
        std::memcpy(p.data + static_cast<uint64_t>(y) * p.pitch, s + static_cast<uint64_t>(y) * src_pitch, row);
    });
    s += static_cast<uint64_t>(src_pitch) * p.height;
  }
}

// Does nothing unless size, format and array size all match; there is no scaling or conversion.
void Device::copy(const TexturePtr& dst, const TexturePtr& src) {
  if (!dst || !src || dst == src || dst->borrowed) return;
  const auto &a = dst->desc, &b = src->desc;
  if (a.width != b.width || a.height != b.height || a.format != b.format || a.array_size != b.array_size) return;
  if (a.readable) dst->busy_polls = map_delay_;
  if (dst->row_pitch == src->row_pitch) {
    uint64_t n = dst->slice_bytes * a.array_size;
    // Large copies go across the pool; a 1080p NV12 frame is 3 MB.
    int64_t chunks = static_cast<int64_t>((n + (1 << 20) - 1) >> 20);
    // With equal pitches all slices and planes form one run, cut into 1 MiB pieces. For 3,110,400
    // bytes that is 3 pieces, the last clipped to end at n.
    pool_.run(chunks, 1, [&](int64_t b0, int64_t b1) {
      uint64_t o0 = static_cast<uint64_t>(b0) << 20, o1 = std::min<uint64_t>(static_cast<uint64_t>(b1) << 20, n);
      std::memcpy(dst->data + o0, src->data + o0, o1 - o0);
    });
    return;
  }
  for (uint32_t s = 0; s < a.array_size; ++s)
    for (int pi = 0; pi < dst->plane_count(); ++pi) {
      Plane d = dst->plane(pi, s), o = src->plane(pi, s);
      // The shorter pitch still covers every texel of the row, and stops the copy running past
      // either row.
      uint32_t row = std::min(d.pitch, o.pitch);
      for (uint32_t y = 0; y < d.height; ++y)
        std::memcpy(d.data + static_cast<uint64_t>(y) * d.pitch, o.data + static_cast<uint64_t>(y) * o.pitch, row);
    }
}

void Device::copy_region(const TexturePtr& dst, uint32_t dst_slice, uint32_t dx, uint32_t dy, const TexturePtr& src,
                         uint32_t src_slice, uint32_t sx, uint32_t sy, uint32_t w, uint32_t h) {
  if (!dst || !src || dst->borrowed || dst->desc.format != src->desc.format || dst->plane_count() != 1) return;
  if (dst_slice >= dst->desc.array_size || src_slice >= src->desc.array_size) return;
  if (dst->desc.readable) dst->busy_polls = map_delay_;
  Plane d = dst->plane(0, dst_slice), o = src->plane(0, src_slice);
  // The origins are checked first because the unsigned subtractions below would wrap for one
  // outside the plane.
  if (sx >= o.width || sy >= o.height || dx >= d.width || dy >= d.height) return;
  // Clips to both textures: 64 texels asked for at dx 1900 of a 1920-wide target become 20.
  w = std::min({w, o.width - sx, d.width - dx});
  h = std::min({h, o.height - sy, d.height - dy});
  uint32_t b = texel_bytes(d.format);
  for (uint32_t y = 0; y < h; ++y)
    std::memcpy(d.data + static_cast<uint64_t>(dy + y) * d.pitch + dx * b,
                o.data + static_cast<uint64_t>(sy + y) * o.pitch + sx * b, static_cast<size_t>(w) * b);
}

void Device::clear(const ViewPtr& target, const float rgba[4]) {
  if (!target || target->texture->borrowed) return;
  Plane p = target->get();
  uint8_t px[8] = {};
  uint32_t b = texel_bytes(target->format);
  // Builds one texel in the view's byte order, to be repeated over the plane; a format not listed
  // leaves the target untouched.
  switch (target->format) {
    case Format::RGBA8: px[0] = unorm8(rgba[0]), px[1] = unorm8(rgba[1]), px[2] = unorm8(rgba[2]), px[3] = unorm8(rgba[3]); break;
    case Format::BGRA8: px[0] = unorm8(rgba[2]), px[1] = unorm8(rgba[1]), px[2] = unorm8(rgba[0]), px[3] = unorm8(rgba[3]); break;
    case Format::R8: px[0] = unorm8(rgba[0]); break;
    case Format::RG8: px[0] = unorm8(rgba[0]), px[1] = unorm8(rgba[1]); break;
    case Format::R16:
    case Format::RG16:
      for (int c = 0; c < static_cast<int>(b / 2); ++c) {
        uint16_t v = static_cast<uint16_t>(std::clamp(rgba[c], 0.0f, 1.0f) * 65535.0f + 0.5f);
        std::memcpy(px + 2 * c, &v, 2);
      }
      break;
    default: return;
  }
  pool_.run(p.height, 32, [&](int64_t y0, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y) {
      uint8_t* row = p.data + static_cast<uint64_t>(y) * p.pitch;
      if (b == 4 && px[0] == px[1] && px[0] == px[2] && px[0] == px[3]) {
        // One byte repeated (a clear to transparent black, say): the library's byte fill is the fastest there is.
        std::memset(row, px[0], static_cast<size_t>(p.width) * 4);
      } else if (b == 4) {
        uint32_t v;
        std::memcpy(&v, px, 4);
        auto* r32 = reinterpret_cast<uint32_t*>(row);
        std::fill(r32, r32 + p.width, v);
      } else {
        for (uint32_t x = 0; x < p.width; ++x) std::memcpy(row + static_cast<uint64_t>(x) * b, px, b);
      }
    }
  });
}

// Reports "not ready" as an empty optional, not as an error. With a delay of 2, the two polls
// after a copy come back empty and the third maps.
Result<std::optional<Plane>> Device::map_no_wait(const TexturePtr& t, uint32_t slice) {
  using R = Result<std::optional<Plane>>;
  if (t && t->busy_polls > 0 && t->desc.readable) {
    --t->busy_polls;
    return R::ok(std::nullopt);
  }
  auto m = map(t, slice);
  if (!m) return R::fail(m.error);
  return R::ok(std::optional<Plane>(*m));
}

Result<Plane> Device::map(const TexturePtr& t, uint32_t slice) {
  if (!t) return fail<Plane>(EFAULT);
  if (!t->desc.readable || slice >= t->desc.array_size)
    return fail<Plane>(EINVAL);
  t->mapped = true;
  // Only plane 0 is described; in a two-plane texture the chroma rows start pitch * height bytes
  // further on.
  return Result<Plane>::ok(t->plane(0, slice));
}

void Device::unmap(const TexturePtr& t) {
  if (t) t->mapped = false;
}

void Device::signal(const FencePtr& f) {
  if (!f) return;
  f->signalled = true;
  f->polls_left = fence_delay_;
}

// Each call on a signalled fence uses up one of its remaining polls, so asking is what moves it
// forward. Signalling again restarts the count.
bool Device::passed(const FencePtr& f) {
  if (!f || !f->signalled) return false;
  if (f->polls_left > 0) {
    --f->polls_left;
    return false;
  }
  return true;
}

SharedDevice create() {
  SharedDevice out;
  const char* fail = std::getenv("TAVONEL_SOFTGPU_FAIL");
  // On this path the device pointer stays null and only the error text is set.
  if (fail && std::strcmp(fail, "device") == 0) {
    out.error = sys::osErrorText(ENODEV);
    return out;
  }
  uint32_t vendor = 0;
  if (const char* v = std::getenv("TAVONEL_SOFTGPU_VENDOR")) {
    char* end = nullptr;
    unsigned long n = std::strtoul(v, &end, 0);
    // The whole string must be a number that fits 32 bits, decimal, octal or hex: "0x20" gives 32,
    // while "32x" leaves the id at 0.
    if (end && *end == 0 && *v && n <= 0xffffffffu) vendor = static_cast<uint32_t>(n);
  }
  std::string description(kAdapterDescription);
  description.append(kAdapterSuffix);
  out.device = std::make_shared<Device>(std::move(description), raster::defaultThreads(), vendor);
  out.adapter = out.device->adapter();
  return out;
}

const SharedDevice& shared() {
  // A failure is kept as well, so later calls return the same error and never retry.
  static const SharedDevice outcome = create();  // once; concurrent first callers wait for it
  return outcome;
}

}  // namespace raster
