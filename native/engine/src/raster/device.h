#pragma once
// The engine's one device, which draws in software where a GPU would. Textures live in memory (RGBA,
// BGRA, one- and two-channel planes, NV12, P010, UYVY), shared textures in shared-memory objects
// (sys/texture.h); the drawing is done by C++ kernels on a worker pool (raster/layer_draw.h), and fences
// are counters that pass once the work before them is done (which the device does at once).
//
// shared() makes the device once per process; a failure is kept and never retried.
//
// Test aids, read when the device is made; unset, they change nothing:
//   TAVONEL_SOFTGPU_FAIL=device   creation fails as on a machine without a device ("No such device (os error 19)")
//   TAVONEL_SOFTGPU_VENDOR=<n>    the adapter's vendor id (decimal, or hex with 0x), 0 (unknown) by default
//   TAVONEL_SOFTGPU_THREADS=<n>   worker threads of the kernels (raster/pool.h)
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "raster/pool.h"
#include "sys/result.h"

namespace sys {
class SharedTexture;
}

namespace raster {

// Pixel formats, numbered as the formats they stand in for (they appear in log texts).
enum class Format : uint32_t {
  Unknown = 0,
  RGBA16 = 10,
  RG16 = 35,
  RGBA8 = 28,
  RG8 = 49,
  R16 = 56,
  R8 = 61,
  BGRA8 = 87,
  NV12 = 103,
  P010 = 104,
  UYVY = 0x59565955,  // packed 4:2:2, U Y0 V Y1
};

struct TextureDesc {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t array_size = 1;
  Format format = Format::RGBA8;
  bool readable = false;  // a read-back copy: map() hands its texels to the CPU
  bool shared = false;    // kept in a shared texture object that another process opens by its id
};

// One plane of one array slice: where its texels are and what they are.
struct Plane {
  uint8_t* data = nullptr;
  uint32_t pitch = 0;   // bytes per row
  uint32_t width = 0;   // texels
  uint32_t height = 0;
  Format format = Format::Unknown;  // the plane's own format (R8, RG8, R16, RG16, RGBA8, BGRA8, UYVY)
};

// The zeroed storage of a private texture. A picture that (nearly) fills whole 2 MiB pages gets a mapping
// of its own aligned to, and asking for, such pages: reading a frame row by row then walks one page-table entry
// per 2 MiB rather than one per 4 KiB, which on a virtual machine costs more than the rows themselves.
class OwnStorage {
 public:
  OwnStorage() = default;
  OwnStorage(const OwnStorage&) = delete;
  OwnStorage& operator=(const OwnStorage&) = delete;
  ~OwnStorage() { release(); }
  // False when there is no memory for it.
  bool allocate(uint64_t bytes);
  uint8_t* data() const { return data_; }

 private:
  void release();
  uint8_t* data_ = nullptr;
  uint64_t mapped_ = 0;  // bytes of the own mapping, 0 when on the heap
  std::vector<uint8_t> heap_;
};

struct Texture {
  TextureDesc desc;
  uint32_t row_pitch = 0;     // bytes per row of every plane
  uint64_t slice_bytes = 0;   // bytes of one array slice (all planes)
  uint8_t* data = nullptr;
  OwnStorage own;                              // storage of a private texture
  std::shared_ptr<sys::SharedTexture> shared;  // storage of a shared texture
  // What keeps the bytes of a texture made over another's memory (Device::borrow) alive; nothing is
  // ever written into such a texture.
  std::shared_ptr<const void> borrowed;
  bool mapped = false;
  int busy_polls = 0;  // do-not-wait maps still to refuse after the last copy into it (test knob below)

  int plane_count() const;
  Plane plane(uint32_t index, uint32_t slice = 0) const;
};
using TexturePtr = std::shared_ptr<Texture>;

// A view of a texture to draw from or into: one plane of one slice, read as `format`.
struct View {
  TexturePtr texture;
  uint32_t plane = 0;
  uint32_t slice = 0;
  Format format = Format::Unknown;
  Plane get() const { return texture->plane(plane, slice); }
};
using ViewPtr = std::shared_ptr<View>;

// Bytes of one texel of a one-plane format (0 for the two-plane formats).
uint32_t texel_bytes(Format f);

// Failures carry the system's whole text of the error ("Invalid argument (os error 22)").
template <class T>
using Result = sys::Result<T>;

// A fence: signalled after the work before it; it passes once that work is done.
struct Fence {
  bool signalled = false;
  int polls_left = 0;  // passed() says "not yet" this many more times after the signal (test knob below)
};
using FencePtr = std::shared_ptr<Fence>;

class Device {
 public:
  Device(std::string adapter, int threads, uint32_t vendor_id = 0);
  const std::string& adapter() const { return adapter_; }
  uint32_t vendor_id() const { return vendor_id_; }
  raster::Pool& pool() { return pool_; }

  // Textures. A shared texture gets its storage in a new shared texture object; its handle id is
  // shared->id(). view() checks that the plane and format fit the texture.
  Result<TexturePtr> create_texture(const TextureDesc& desc);
  Result<TexturePtr> open_shared(uint64_t id);  // a texture shared by another process (or this one)
  Result<ViewPtr> view(const TexturePtr& t, Format format, uint32_t plane = 0, uint32_t slice = 0);
  // A one-slice texture of desc's shape over `bytes` (its planes packed, rows of width texels, as
  // create_texture() lays them out) instead of storage of its own: `keep` holds them, unchanged, for as
  // long as the texture lives. To draw from only: nothing may upload or copy into it. EINVAL when the
  // shape cannot be one or `size` is too small for it.
  Result<TexturePtr> borrow(const TextureDesc& desc, const uint8_t* bytes, uint64_t size,
                            std::shared_ptr<const void> keep);
  Result<ViewPtr> view(const TexturePtr& t) { return view(t, Format::Unknown); }

  // Work on textures. The device runs it at once, so a fence passes as soon as it is signalled.
  // upload: the rows of every plane of one slice from memory, `src_pitch` bytes apart.
  void upload(const TexturePtr& t, uint32_t slice, const uint8_t* src, uint32_t src_pitch);
  void copy(const TexturePtr& dst, const TexturePtr& src);
  void copy_region(const TexturePtr& dst, uint32_t dst_slice, uint32_t dx, uint32_t dy, const TexturePtr& src,
                   uint32_t src_slice, uint32_t sx, uint32_t sy, uint32_t w, uint32_t h);
  void clear(const ViewPtr& target, const float rgba[4]);
  // Work drawn straight into a readable texture counts as a copy into it (the test knob below).
  void drawn_into(const TexturePtr& t) {
    if (t && t->desc.readable) t->busy_polls = map_delay_;
  }
  // Maps a readable texture for the CPU: its first plane (later planes follow at row_pitch). map_no_wait
  // gives nothing (value empty, no error) for a texture whose copy is not yet done instead of waiting;
  // the device is synchronous, so only the test knob below makes that happen.
  Result<Plane> map(const TexturePtr& t, uint32_t slice);
  Result<std::optional<Plane>> map_no_wait(const TexturePtr& t, uint32_t slice);
  void unmap(const TexturePtr& t);

  // Fences: signal() marks the work so far; passed() tells whether it is done.
  FencePtr make_fence() { return std::make_shared<Fence>(); }
  void signal(const FencePtr& f);
  // false while not done; the device is synchronous, so only the test knob below delays it.
  bool passed(const FencePtr& f);
  // Test knobs: each fence signalled from now on says "not yet" this many times first; each copy into a
  // readable texture from now on refuses this many do-not-wait maps first.
  void set_fence_delay(int polls) { fence_delay_ = polls; }
  void set_map_delay(int polls) { map_delay_ = polls; }

 private:
  std::string adapter_;
  raster::Pool pool_;
  int fence_delay_ = 0;
  int map_delay_ = 0;
  uint32_t vendor_id_ = 0;
};

// The outcome of the one creation attempt.
struct SharedDevice {
  std::shared_ptr<Device> device;  // null on failure
  std::string adapter;             // the adapter text of the "gpu" event on success
  std::string error;               // the failure text otherwise
};

const SharedDevice& shared();
SharedDevice create();

// The description the software device reports as its adapter. The adapter text the main program gets in
// the "gpu" event is the description followed by kAdapterSuffix, the form it knows adapters by.
inline constexpr const char* kAdapterDescription = "Tavonel software rasteriser";
inline constexpr const char* kAdapterSuffix = " (D3D11)";

}  // namespace raster
