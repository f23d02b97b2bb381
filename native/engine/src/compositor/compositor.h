#pragma once
// The engine's compositor: the one object that draws every picture the engine shows or sends, kept in
// a shared slot that every composing thread locks. It draws on the engine's software device
// (raster/device.h): numbered layer slots (compositor/layers.h) filled from system memory, from video
// textures or from textures shared by another process; the composite pass with its placement, crop,
// wipe and premultiplied blending (raster/layer_draw.h); the NV12 conversion of the frame; the ring of
// twelve shared monitor textures with their leases; and fences.
//
// Callers lock CompositorSlot::mu, then take the GPU lock (raster/gpu_lock.h) around the work, as every
// other user of the shared device does.
#include <array>
#include <bitset>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "convert/nv12_converter.h"
#include "core/command.h"
#include "raster/background.h"
#include "raster/device.h"
#include "raster/effect_passes.h"
#include "raster/layer_draw.h"
#include "sys/clock.h"

namespace gles {
class GlesCompositor;
struct Part;
}

namespace compositor {

using raster::TexturePtr;
using raster::ViewPtr;

// The fallback back end's short name: TAVONEL_ENGINE_COMPOSITOR set to it composes Program and the
// picture read-backs on the GPU compositor (OpenGL ES through EGL, gles/gles_compositor.h) instead of
// the software device.
inline constexpr const char* kFallbackName = "xapi";

// A look on a part: the look program's settings and, when positioned, the frame's placement (centre,
// half extents and rotation in output pixels) instead of the part's rectangle.
struct PartLook {
  raster::LookParams params;
  raster::Placement place;
  bool positioned = false;
  bool letterbox = false;  // black over the whole target under the frame
};

// A part's clip that cuts nothing.
inline constexpr std::array<int32_t, 4> kUncut{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};

// One layer slot placed on a target.
struct DrawPart {
  float dst[4] = {0, 0, 1, 1};  // x, y, w, h in target space 0..1, y down
  // The target pixels the part may touch (left, top, right, bottom, exclusive), beside any scissor of
  // the pass; the GPU compositor does not cut parts.
  std::array<int32_t, 4> clip = kUncut;
  raster::Wipe wipe;
  uint64_t slot = 0;
  float opacity = 1;
  std::optional<raster::FeedEffects> fx;  // the feed's key and grade
  std::optional<PartLook> look;
  // The source's regions and its look's effect chain: the part is first prepared into a work picture
  // of its crop size (look and feed effects applied there, straight), then drawn from it.
  std::shared_ptr<const protocol::SourceFx> source_fx;
  // The source's background treatment, prepared the same way (before the regions) when it draws.
  std::shared_ptr<const raster::Background> background;
  // Program is short of time: the treatment's blur of the source's picture before may serve this one
  // (raster/background.h), so the blur costs half while Program runs late.
  bool background_may_lag = false;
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
// The pixels of a Program frame of width x height that a portrait picture of out_w x out_h drawn by the
// layout reads (its parts' and its fill's rectangles, with the texels their samples reach beyond them),
// left, top, right, bottom; none when that is the whole frame.
std::optional<std::array<int32_t, 4>> portrait_reads(const PortraitSpec& spec, uint32_t width, uint32_t height,
                                                     uint32_t out_w, uint32_t out_h);

enum class SlotKind { Empty, Picture, Video };

struct LayerSlot {
  TexturePtr chroma_texture;
  ViewPtr chroma_view;
  TexturePtr texture;
  ViewPtr view;
  uint32_t width = 0, height = 0;
  bool two_plane = false;
  bool premultiplied = false;
  bool opaque = false;  // an RGBA picture whose alpha is 255 at every pixel
  // A premultiplied picture whose every byte is 0, as the graphics overlay is with nothing on air: laid
  // over anything it leaves every pixel as it was.
  bool clear = false;
  // Where the picture holds anything, tile by tile, when it was worked out as the picture came in (a
  // shared texture's copy); unknown (empty) otherwise.
  raster::Coverage coverage;
  uint64_t serial = 0;  // which picture a slot with known coverage holds: a new one gets a new number
  SlotKind kind = SlotKind::Empty;
};


struct WorkTarget {
  TexturePtr texture;
  ViewPtr view;
  uint32_t width = 0, height = 0;
};

// A still graphic drawn smaller into interface pictures (the monitors, the "@program" cell): its picture
// scaled once to that size, premultiplied, with its tiles known, then drawn from there a texel a pixel
// while it stays the same. It is made at the second draw of one picture at one size, so a graphic that
// moves every tick is never scaled twice; an interface picture's levels may be one off the exact draw's.
struct ScaledPicture {
  uint64_t serial = 0;  // the slot's picture it is, or is about to be, made from
  bool made = false;
  sys::Instant used{};  // when an interface picture last drew it
  WorkTarget target;
  raster::Coverage coverage;
};

// A picture handed to set_layer_video: system-memory bytes (NV12, or RGBA when rgba is set) or a texture of the device (a decoded video frame).
struct LayerPicture {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  TexturePtr texture;
  uint32_t width = 0, height = 0;
  bool rgba = false;
  // Bytes handed over: whoever made them writes them no more while `keep` lives, so the slot holds on
  // to `keep` and draws from the bytes themselves instead of copying them in.
  std::shared_ptr<const void> keep;
};

// The stamp of a monitor picture with nothing on it but opaque black (sys::PictureNote): the main program
// knows it again without looking at its pixels.
inline constexpr uint64_t kBlackMonitorStamp = 1;

// Red and blue trade places in every pixel of an RGBA or BGRA plane.
void swap_red_blue(raster::Plane p);

struct MonitorRing {
  static constexpr int kCount = 12;
  std::vector<TexturePtr> textures;
  std::vector<ViewPtr> views;
  std::array<std::optional<sys::Instant>, kCount> lent_at{};
  uint64_t next = 0;
  uint32_t width = 0, height = 0;
};

// A texture of the given shape; `readable` makes a read-back copy the CPU maps.
raster::Result<TexturePtr> make_texture(raster::Device& device, uint32_t width, uint32_t height,
                                        raster::Format format, bool readable = false);
// An RGBA picture to draw into and read from.
raster::Result<WorkTarget> make_target(raster::Device& device, uint32_t width, uint32_t height);

// The picture a small-picture read-back collects later: a read-back copy the CPU maps once the draw
// into it is done, and whether a draw started under its key has not been collected yet.
struct Readback {
  TexturePtr staging;
  uint32_t width = 0, height = 0;
  bool pending = false;
};

// The thumbnail grid: two shared textures of cols x rows cells that the previews draw into and the main
// program samples, one lent while the other is drawn. state 2: none; 0: made, nothing published; 1: the
// texture `front` was published last.
struct ThumbGrid {
  static constexpr uint32_t kCols = 9, kRows = 8;
  uint64_t state = 2;
  uint64_t front = 0;
  std::array<TexturePtr, 2> textures;
  std::array<ViewPtr, 2> views;
  uint32_t cell_width = 0, cell_height = 0;
  uint32_t cols = kCols, rows = kRows;
  std::array<uint8_t, 2> published{};
  // Cells in which a texture differs from the other one: drawn into the other since it was last
  // brought up to date. Preparing a texture copies just these, which is what a whole-texture copy
  // would change.
  std::array<std::bitset<kCols * kRows>, 2> stale{};
};

// A caption picture laid on the portrait picture.
struct CaptionSlot {
  TexturePtr texture;
  ViewPtr view;
  std::array<float, 4> dst{};
};

// The monitor size for a Program of width x height: at most 1280 x 720, never enlarged, even sides.
std::pair<uint32_t, uint32_t> reduced_monitor_size(uint32_t width, uint32_t height);

// Makes the twelve shared monitor textures; their handle ids come back in texture order.
raster::Result<std::pair<MonitorRing, std::vector<uint64_t>>> make_monitor_ring(raster::Device& device,
                                                                                      uint32_t width, uint32_t height);

// What a part with a background treatment was last prepared from, by slot: the picture it read (a copy of
// the slot's planes) and the settings that acted on it. Another draw of the same frame (the monitor's and
// the encoder's of one tick) finds everything the same and draws the work picture as it stands; a new
// mask on the same frame finds the picture the same, and the treatment uses its blurs again.
struct PreparedFrom {
  std::vector<uint8_t> picture;  // the slot's planes, row after row, without padding
  uint32_t width = 0, height = 0;  // the work picture's
  std::array<raster::Format, 2> formats{};
  std::array<uint32_t, 4> sizes{};  // the planes' widths and heights
  bool premultiplied = false;
  std::optional<raster::LookParams> look;
  std::optional<raster::FeedEffects> fx;
  std::shared_ptr<const protocol::SourceFx> source_fx;
  int blur = 0;
  float touch = 0;
  uint64_t mask_seq = 0;
  const void* mask = nullptr;
  raster::ViewPtr target;  // the work picture it was prepared into
  raster::BackgroundWork work;
};

// What the compositor draws with on the software device: the frame and its NV12 conversion, the layer
// slots, the pictures composites are drawn into, fences, the monitor ring and the portrait layout.
struct RasterBackend {
  uint32_t width = 0, height = 0;
  std::string adapter;
  std::shared_ptr<raster::Device> device;
  TexturePtr frame;
  ViewPtr frame_view;
  // The Program list the encode path composed into the frame this tick, until the portrait pass of the
  // same tick takes the frame from there instead of composing Program again; none otherwise.
  const std::vector<DrawPart>* frame_program = nullptr;
  // The rectangle of the frame it drew (portrait_reads()), none for the whole frame.
  std::optional<std::array<int32_t, 4>> frame_cut;
  std::unique_ptr<convert::Nv12Converter> converter;
  TexturePtr nv12_target, nv12_readback;
  std::vector<LayerSlot> slots;
  std::map<uint64_t, WorkTarget> layer_targets;  // composites the switcher draws into a slot
  std::vector<raster::FencePtr> fence_pool;
  std::map<uint64_t, raster::FencePtr> fences;
  uint64_t next_fence = 1;
  std::optional<MonitorRing> monitor_ring;
  PortraitSpec portrait;
  std::array<CaptionSlot, 2> captions;
  // Small pictures read back: render targets by size (the first of a size is the one used), read-back
  // copies by the caller's key, the one target of render_rgba, and the thumbnail grid.
  std::vector<WorkTarget> targets;
  std::map<uint64_t, Readback> readbacks;
  std::optional<WorkTarget> rgba_target;
  TexturePtr rgba_staging;
  ThumbGrid grid;
  sys::Clock* clock = &sys::realClock();
  // The GPU compositor when it runs: every layer upload is mirrored into it and the NV12 frames and RGBA
  // read-backs are composed by it (rectangle, opacity, wipe; looks, keys and effects are not drawn
  // there). The software device keeps the shared textures: monitors, thumbnail grid, previews.
  std::shared_ptr<gles::GlesCompositor> gl;
  // Parts with regions or an effect chain: their work pictures by slot, and the LUT and mask textures.
  std::map<uint64_t, WorkTarget> prepared;
  std::map<uint64_t, PreparedFrom> prepared_from;
  raster::EffectTextures effect_textures;
  // Still graphics scaled for interface pictures, by slot and size (ScaledPicture), and the numbers
  // given to the pictures of slots with known coverage.
  std::map<std::tuple<uint64_t, uint32_t, uint32_t>, ScaledPicture> scaled;
  uint64_t next_serial = 0;
};

// A part with regions or an effect chain prepared into its work picture, and the draw of that picture;
// none when the part needs no preparation or its work picture cannot be made. Given `bottom` (the target,
// the part being the first drawn), a part whose prepared picture would cover it opaquely at its own size
// is prepared right there instead: none is returned and `drawn` set.
std::optional<raster::LayerDraw> prepared_draw(RasterBackend& b, const DrawPart& part,
                                               const raster::Plane* bottom = nullptr, bool* drawn = nullptr);

// Draws two parts into `target` in one sweep when they are the two sides of a blur transition: video
// pictures at the target's own size, each through a neutral look and one blur, the first opaque under
// the second at an opacity between 0 and 1. The frame is the one the two draws give. False, drawing
// nothing, for any other parts. after_band: as raster::draw_layers()'s.
bool draw_blurred_pair(RasterBackend& b, const std::vector<DrawPart>& parts, const raster::Plane& target,
                       const std::function<void(int32_t, int32_t)>& after_band);

// The parts as the GPU compositor draws them: rectangle, slot, opacity and wipe.
std::vector<gles::Part> gles_parts(const std::vector<DrawPart>& parts);

// Builds the back end on the shared device for a frame of width x height; the error text otherwise.
raster::Result<std::unique_ptr<RasterBackend>> make_backend(std::shared_ptr<raster::Device> device,
                                                            uint32_t width, uint32_t height);

class Compositor {
 public:
  explicit Compositor(std::unique_ptr<RasterBackend> backend) : b_(std::move(backend)) {}
  RasterBackend& backend() { return *b_; }

  // Layer slots.
  // `opaque`: the caller knows every pixel's alpha is 255, so the picture is drawn without blending.
  void upload_rgba(uint64_t slot, const uint8_t* bytes, size_t size, uint32_t width, uint32_t height,
                   bool opaque = false);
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
  // `approximate`: a picture not for Program's outputs (as the interface's), its levels each within one
  // of the exact draw's, so video may take the cheaper rows.
  void draw_parts_banded(const ViewPtr& target, uint32_t width, uint32_t height, const std::vector<DrawPart>& parts,
                         const float* background, const int32_t* scissor,
                         const std::function<void(int32_t, int32_t)>& after_band, bool approximate = false);
  // The composite pass of width x height over `background`, drawn a band at a time into each worker's own
  // rows: each band of rows [y0, y1) goes to band_done as a plane of its rows (its first row is row y0)
  // while in cache, and is gone after. For a picture only its conversion reads; its parts are plain
  // pictures (none prepared into a work picture, no blur transition).
  void draw_parts_in_bands(uint32_t width, uint32_t height, const std::vector<DrawPart>& parts, const float background[4],
                           const std::function<void(const raster::Plane& rows, int32_t y0, int32_t y1)>& band_done);
  // The composite pass into a plane of a texture (a cell of a grid), the background covering the plane.
  void draw_parts_into(raster::Plane target, const std::vector<DrawPart>& parts, const float* background);
  // `keep_frame` false: nothing reads the frame afterwards (no portrait pass starts from it, no conversion
  // of it), so it may be left as it was and each band composed in the worker's own rows instead.
  std::optional<std::string> render_nv12_frame(const std::vector<DrawPart>& parts, std::vector<uint8_t>& out,
                                               bool keep_frame = true);
  std::optional<std::string> read_nv12(std::vector<uint8_t>& out);

  // Small pictures. render_preview draws the parts at width x height over opaque black and copies them
  // for a later collect_preview under the key, which hands them over once the copy is done and never
  // waits (false: not there yet, or nothing started). render_rgba draws and reads back at once.
  raster::Result<bool> render_preview(uint64_t key, const std::vector<DrawPart>& parts, uint32_t width,
                                      uint32_t height, std::vector<uint8_t>& out);
  bool collect_preview(uint64_t key, std::vector<uint8_t>& out);
  std::optional<std::string> render_rgba(const std::vector<DrawPart>& parts, uint32_t width, uint32_t height,
                                         std::vector<uint8_t>& out);

  // The thumbnail grid. make_thumb_grid replaces any grid with two new shared textures of cells of
  // cell_w x cell_h, cleared to opaque black; the handle ids come back texture 0 first.
  std::optional<std::string> make_thumb_grid(uint32_t cell_w, uint32_t cell_h, std::vector<uint64_t>& handles);
  // Draws one part into a cell of grid texture 0 or 1, transparent black outside the part; nothing
  // without a grid or for a cell past the grid.
  std::optional<std::string> render_thumb_cell(uint32_t texture, uint32_t cell, const DrawPart& part);
  // The texture the next cells go into, prepared from the published one; none while both are lent.
  // Cells named in to_draw are about to be drawn whole: they are copied only if publish_thumb finds
  // them not drawn.
  std::optional<uint32_t> prepare_thumb_back(const std::vector<uint32_t>& to_draw = {});
  // The texture drawn this tick, with the cells drawn into it, is handed out: it becomes the front and
  // stays lent until released.
  void publish_thumb(uint32_t texture, const std::vector<uint32_t>& cells);
  // The main program gives a grid texture back (0 or 1; anything else, or no grid, changes nothing).
  void release_thumb(uint64_t index);
  const ThumbGrid& thumb_grid() const { return b_->grid; }

  // Monitor ring and fences.
  std::optional<std::string> make_ring(std::vector<uint64_t>& handles);  // (re)makes the ring at the monitor size
  // Draws into the next ring texture that is not lent at `shown_width` x `shown_height` from its top left
  // corner when that is smaller than the ring (the size the main program shows the monitor at: the
  // picture is then in BGRA order, the window's own), else at the ring's size in its RGBA; and notes the
  // part drawn and its order in the texture; nothing drawn over the black gives kBlackMonitorStamp.
  std::optional<int> render_to_monitor_slot(const std::vector<DrawPart>& parts, uint32_t shown_width = 0,
                                            uint32_t shown_height = 0);
  void release_monitor(uint64_t index);
  uint64_t insert_fence();
  bool fence_done(uint64_t fence);

 private:
  std::unique_ptr<RasterBackend> b_;  // never null
};

// A target of a caller's own for pictures it reads back at once: the picture drawn into and the CPU's
// copy of it. Each caller keeps its own, so callers of different sizes do not remake one another's.
struct ReadbackTarget {
  WorkTarget target;
  TexturePtr readback;
};
// Draws the parts at width x height over opaque black into `rb` (made again when the size changed) and
// reads them back as RGBA rows from the top; the error text, or none. Call with the compositor lock and
// the GPU lock held.
std::optional<std::string> draw_and_read(Compositor& comp, ReadbackTarget& rb, uint32_t width, uint32_t height,
                                         const std::vector<DrawPart>& parts, std::vector<uint8_t>& out);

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

// Waits up to `seconds` for the compositor thread, then tells whether the slot holds a compositor.
bool wait_for_compositor(CompositorSlot& slot, double seconds);

}  // namespace compositor
