#pragma once
// The engine's compositor: the one object that draws every picture the engine shows or sends, kept in
// a shared slot that every composing thread locks. The back end here draws on the engine's software
// device (d3d11_device): numbered layer slots filled from system memory, from GPU video textures or from
// textures shared by another process; the composite pass with its placement, crop, wipe and premultiplied
// blending; the NV12 conversion of the frame; the ring of twelve shared monitor textures with their leases;
// and fences.
//
// Callers lock CompositorSlot::mu, then take the GPU lock (main::gpu_lock) around the work, as every
// other user of the shared device does.
#include <array>
#include <cstdio>
#include <string_view>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "compositor/layer_kernels.h"
#include "convert/nv12_converter.h"
#include "raster/device.h"
#include "sys/clock.h"

namespace compositor {

using raster::TexturePtr;
using raster::ViewPtr;

// The fallback back end's short name: TAVONEL_ENGINE_COMPOSITOR set to it skips this back end.
inline constexpr const char* kFallbackName = "xapi";

// Feed effects of a part (keyer and grade), as the command carries them.
struct Fx {
  bool key_on = false;
  float key[3] = {};
  float similarity = 0, smoothness = 0, spill = 0;
  float lift[3] = {}, gamma[3] = {1, 1, 1}, gain[3] = {1, 1, 1};
  float contrast = 1, pivot = 0.5f, saturation = 1, temp = 0, tint = 0;
};

// A look turned into layer-program constants.
struct LookConstants {
  float place[4] = {};
  float rotv[4] = {};
  float L[15][4] = {};
  bool positioned = false;
  bool letterbox = false;
  float dst[4] = {0, 0, 1, 1};
};

// Per-source records owned by the switcher and the command loop; the pass only holds them.
struct SourceEffects;
struct SourceBackground;

// One layer slot placed on a target.
struct DrawPart {
  float dst[4] = {0, 0, 1, 1};     // x, y, w, h in target space 0..1, y down
  float wipe[4] = {0, 0, -1, 0};   // direction x, y; edge z (below 0: no wipe); softness w
  uint64_t slot = 0;
  std::shared_ptr<const SourceEffects> source_effects;
  std::shared_ptr<const SourceBackground> source_background;
  float opacity = 1;
  std::optional<Fx> fx;
  std::optional<LookConstants> look;
};

struct PortraitPart {
  float src[4] = {};
  float dst[4] = {};
};
struct PortraitSpec {
  std::vector<PortraitPart> parts;
  std::optional<std::array<float, 4>> blur;
  std::vector<std::array<float, 4>> bars;
};
PortraitSpec default_portrait_spec(uint32_t width, uint32_t height);

enum class SlotKind { Empty, Picture, Video };

struct LayerSlot {
  TexturePtr chroma_texture;
  ViewPtr chroma_view;
  TexturePtr texture;
  ViewPtr view;
  uint32_t width = 0, height = 0;
  bool two_plane = false;
  bool premultiplied = false;
  SlotKind kind = SlotKind::Empty;
};

struct WorkTarget {
  TexturePtr texture;
  ViewPtr rtv, srv;
  uint32_t width = 0, height = 0;
};

// A picture handed to set_layer_video: system-memory bytes (NV12, or RGBA when rgba is set) or a GPU texture.
struct LayerPicture {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  TexturePtr texture;
  uint32_t width = 0, height = 0;
  bool rgba = false;
};

struct MonitorRing {
  static constexpr int kCount = 12;
  std::vector<TexturePtr> textures;
  std::vector<ViewPtr> views;
  std::array<std::optional<sys::Instant>, kCount> lent_at{};
  uint64_t next = 0;
  uint32_t width = 0, height = 0;
};

// A compiled layer, quad or conversion program: the entry point that names its kernel.
struct Program {
  std::string entry;
};
// Looks the entry point up among the kernels of the program source; fails with the compiler's message.
raster::Result<Program> compile(std::string_view source, std::string_view entry, std::string_view target);
raster::Result<TexturePtr> make_texture(raster::Device& device, uint32_t width, uint32_t height,
                                              raster::Format format, raster::Usage usage, uint32_t bind,
                                              uint32_t cpu_access);
raster::Result<ViewPtr> make_rtv(raster::Device& device, const TexturePtr& texture);
raster::Result<ViewPtr> make_srv(raster::Device& device, const TexturePtr& texture);
raster::Result<WorkTarget> make_target(raster::Device& device, uint32_t width, uint32_t height);

// Makes the twelve shared monitor textures; their handle ids come back in texture order.
raster::Result<std::pair<MonitorRing, std::vector<uint64_t>>> make_monitor_ring(raster::Device& device,
                                                                                      uint32_t width, uint32_t height);

struct D3D11Backend {
  uint32_t width = 0, height = 0;
  std::string adapter;
  std::shared_ptr<raster::Device> device;
  Program vs_full, vs_layer, ps_layer, ps_look, vs_quad, ps_quad;
  TexturePtr frame;
  ViewPtr frame_rtv, frame_srv;
  std::unique_ptr<convert::Nv12Converter> converter;
  TexturePtr nv12_target, nv12_staging;
  std::vector<LayerSlot> slots;
  std::map<uint64_t, WorkTarget> layer_targets;  // composites the switcher draws into a slot
  std::vector<raster::QueryPtr> fence_pool;
  std::map<uint64_t, raster::QueryPtr> fences;
  uint64_t next_fence = 1;
  std::optional<MonitorRing> monitor_ring;
  PortraitSpec portrait;
  sys::Clock* clock = &sys::realClock();
};

// Builds the back end on the shared device for a frame of width x height; the error text otherwise.
raster::Result<std::unique_ptr<D3D11Backend>> make_backend(std::shared_ptr<raster::Device> device,
                                                                 uint32_t width, uint32_t height);

class Compositor {
 public:
  explicit Compositor(std::unique_ptr<D3D11Backend> d3d) : d3d_(std::move(d3d)) {}
  bool is_d3d11() const { return d3d_ != nullptr; }
  D3D11Backend* d3d11() { return d3d_.get(); }

  // Layer slots.
  void upload_rgba(uint64_t slot, const uint8_t* bytes, size_t size, uint32_t width, uint32_t height);
  void set_layer_video(uint64_t slot, const LayerPicture& picture);
  // Opens the texture behind a handle this process holds, copies it into the slot and closes the handle
  // in every case. Returns the picture's size, or nothing.
  std::optional<std::pair<uint32_t, uint32_t>> set_layer_shared_texture(uint64_t slot, uint64_t handle);
  void release_layer(uint64_t slot);

  // The composite pass into an RGBA target view.
  void draw_parts(const ViewPtr& target, uint32_t width, uint32_t height, const std::vector<DrawPart>& parts,
                  const float* background, const int32_t* scissor);
  // Composites into the frame and gives packed NV12 (width x height Y rows, then height / 2 CbCr rows).
  // The same, handing each finished band of rows [y0, y1) to after_band on the worker that drew it.
  void draw_parts_banded(const ViewPtr& target, uint32_t width, uint32_t height, const std::vector<DrawPart>& parts,
                         const float* background, const int32_t* scissor,
                         const std::function<void(int32_t, int32_t)>& after_band);
  std::optional<std::string> render_nv12_frame(const std::vector<DrawPart>& parts, std::vector<uint8_t>& out);
  std::optional<std::string> read_nv12(std::vector<uint8_t>& out);

  // Monitor ring and fences.
  std::optional<std::string> make_ring(std::vector<uint64_t>& handles);  // (re)makes the ring
  std::optional<int> render_to_monitor_slot(const std::vector<DrawPart>& parts);
  void release_monitor(uint64_t index);
  uint64_t insert_fence();
  bool fence_done(uint64_t fence);

 private:
  std::unique_ptr<D3D11Backend> d3d_;
};

struct CompositorSlot {
  std::mutex mu;
  std::unique_ptr<Compositor> compositor;  // none until the compositor thread has finished
  std::mutex started_mu;
  bool started = false;
  std::condition_variable started_changed;
};

// The compositor thread's outcome, reported by the caller as the "gpu" event.
struct GpuOutcome {
  std::optional<std::string> adapter;
  std::optional<std::string> error;
};
// Makes the compositor for width x height, publishes it in the slot, releases waiters and returns what
// the "gpu" event says. Standard-error lines go to `err` (the engine passes stderr).
GpuOutcome compositor_thread(uint32_t width, uint32_t height, const std::shared_ptr<CompositorSlot>& slot,
                             std::FILE* err);

}  // namespace compositor

namespace compositor {

// Waits up to `seconds` for the compositor thread, then tells whether the slot holds a compositor.
bool wait_for_compositor(compositor::CompositorSlot& slot, double seconds);

}  // namespace compositor
