/*
 * Builds the compositor and keeps its layer slots filled with pictures. compositor_thread picks a
 * software or GPU compositor, publishes it in a CompositorSlot and wakes wait_for_compositor; both
 * kinds rest on a RasterBackend from make_backend, the GPU one with `gl` set as well. Uploaded,
 * borrowed, decoded and shared pictures each end as a LayerSlot in `slots`, whose `clear`,
 * `coverage`, `opaque` and `serial` decide what later draws may skip or reuse. When `gl` is
 * present, its layer is updated or released along with the slot. A replacement LayerSlot is built
 * apart and moved in once its textures and views exist.
 */
#include "compositor/compositor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gles/gles_compositor.h"
#include "sys/os_error.h"
#include "sys/texture.h"

namespace compositor {

using raster::Device;
using raster::Format;
using raster::Result;
using raster::TextureDesc;

Result<TexturePtr> make_texture(Device& device, uint32_t width, uint32_t height, Format format, bool readable) {
  TextureDesc d;
  d.width = width, d.height = height, d.format = format, d.readable = readable;
  return device.create_texture(d);
}

// The caller gets texture and view together or the first error; a texture whose view fails is
// dropped with its handle.
Result<WorkTarget> make_target(Device& device, uint32_t width, uint32_t height) {
  auto t = make_texture(device, width, height, Format::RGBA8);
  if (!t) return Result<WorkTarget>::fail(t.error);
  auto v = device.view(*t);
  if (!v) return Result<WorkTarget>::fail(v.error);
  return Result<WorkTarget>::ok(WorkTarget{*t, *v, width, height});
}

// One part: the largest centred 9:16 cut of the frame, drawn over the whole output. For 1920x1080,
// pw is 607.5 and ph 1080, so src starts at x 0.342 and is 0.316 wide. A frame narrower than 9:16,
// say 500x1000, keeps its width and gets ph 888.9, cut equally at top and bottom. Sides of 0 count
// as 1, which keeps the divisions finite.
PortraitSpec default_portrait_spec(uint32_t width, uint32_t height) {
  float W = static_cast<float>(std::max(width, 1u)), H = static_cast<float>(std::max(height, 1u));
  float pw = std::min(W, H * 0.5625f);
  float ph = W < H * 0.5625f ? W / 0.5625f : H;
  PortraitSpec s;
  PortraitPart p;
  p.src[0] = (W - pw) * 0.5f / W, p.src[1] = (H - ph) * 0.5f / H, p.src[2] = pw / W, p.src[3] = ph / H;
  p.dst[0] = 0, p.dst[1] = 0, p.dst[2] = 1, p.dst[3] = 1;
  s.parts.push_back(p);
  return s;
}

// The frame pixels a portrait picture reads, as left, top, right, bottom with the last two
// exclusive; nullopt stands for the whole frame. The default spec at 1920x1080 drawn to 1080x1920
// spans x 656.25 to 1263.75, its samples are 0.5625 pixels wide, so the margin is 2 + 1 and the
// result is 653, 0, 1267, 1080.
std::optional<std::array<int32_t, 4>> portrait_reads(const PortraitSpec& spec, uint32_t width, uint32_t height,
                                                     uint32_t out_w, uint32_t out_h) {
  const double W = width, H = height;
  // Starts inside out so that the first rectangle added sets all four sides. If none is added it
  // stays that way, and the result has its left at the frame width and its right at 0.
  double box[4] = {W, H, 0, 0};
  // A rectangle in uv, read with samples spread over pixels `fx` x `fy` frame pixels wide (a fill or a
  // part drawn smaller) and bilinear taps: two texels more each side keep clear of both.
  auto add = [&](const float* r, double fx, double fy) {
    // Written as a negated test so that a NaN size is skipped along with zero and negative ones.
    if (!(r[2] > 0 && r[3] > 0)) return;
    const double mx = 2 + std::ceil(fx), my = 2 + std::ceil(fy);
    box[0] = std::min(box[0], r[0] * W - mx), box[1] = std::min(box[1], r[1] * H - my);
    box[2] = std::max(box[2], (r[0] + r[2]) * W + mx), box[3] = std::max(box[3], (r[1] + r[3]) * H + my);
  };
  const double ow = std::max(out_w, 1u), oh = std::max(out_h, 1u);
  // The number of frame pixels that fall on one output pixel gives the sample spread. The floor of
  // 1.0 keeps a part with no destination size from dividing by zero.
  for (const PortraitPart& p : spec.parts)
    add(p.src, p.src[2] * W / std::max(p.dst[2] * ow, 1.0), p.src[3] * H / std::max(p.dst[3] * oh, 1.0));
  // The fill is 72 pixels wide at the picture's proportions and reaches 4 pixels past them.
  if (spec.blur) add(spec.blur->data(), (*spec.blur)[2] * W / 72, (*spec.blur)[3] * H * ow / (72 * oh));
  // Left and top round down, right and bottom round up, so a partly read pixel stays in. The clamp
  // takes off margins that reach past the frame.
  const std::array<int32_t, 4> cut{int32_t(std::clamp(std::floor(box[0]), 0.0, W)), int32_t(std::clamp(std::floor(box[1]), 0.0, H)),
                                   int32_t(std::clamp(std::ceil(box[2]), 0.0, W)), int32_t(std::clamp(std::ceil(box[3]), 0.0, H))};
  if (cut[0] == 0 && cut[1] == 0 && cut[2] == int32_t(width) && cut[3] == int32_t(height)) return std::nullopt;
  return cut;
}

// Creates everything whose size follows the output: the frame, the converter reading from it, the
// NV12 target and its readable twin for read_nv12. Any failure returns at once, and the half-built
// backend frees what it already holds.
Result<std::unique_ptr<RasterBackend>> make_backend(std::shared_ptr<Device> device, uint32_t width, uint32_t height) {
  using R = Result<std::unique_ptr<RasterBackend>>;
  auto b = std::make_unique<RasterBackend>();
  b->width = width, b->height = height;
  b->adapter = device->adapter();
  b->device = device;
  Device& dev = *device;
  auto frame = make_target(dev, width, height);
  if (!frame) return R::fail(frame.error);
  b->frame = frame->texture, b->frame_view = frame->view;
  auto conv = convert::Nv12Converter::make(dev, b->frame, width, height);
  if (!conv) return R::fail(conv.error);
  b->converter = std::move(*conv);
  auto nv = make_texture(dev, width, height, Format::NV12);
  if (!nv) return R::fail(nv.error);
  auto st = make_texture(dev, width, height, Format::NV12, true);
  if (!st) return R::fail(st.error);
  b->nv12_target = *nv, b->nv12_readback = *st;
  // insert_fence therefore hands out 1 first. fence_done finds no entry for 0 and reports it as
  // done.
  b->next_fence = 1;
  b->portrait = default_portrait_spec(width, height);
  return R::ok(std::move(b));
}

namespace {

// The GPU compositor with the software device beside it for the shared textures (the engine's own
// device when it is there, else one of its own: it is only memory).
std::optional<std::string> make_gles(uint32_t width, uint32_t height, std::unique_ptr<Compositor>& made,
                                     GpuOutcome& out) {
  // The GPU side comes first, as it is the likeliest reason to stop; until everything has
  // succeeded, `made` and `out` are left untouched.
  auto gl = gles::GlesCompositor::make(width, height);
  if (!gl) return gl.error;
  std::shared_ptr<Device> dev = raster::shared().device;
  if (!dev) dev = std::make_shared<Device>((*gl)->description(), raster::defaultThreads());
  auto b = make_backend(dev, width, height);
  if (!b) return b.error;
  (*b)->gl = std::shared_ptr<gles::GlesCompositor>(std::move(*gl));
  (*b)->adapter = (*b)->gl->description();
  // make_backend filled in the software device's adapter, which the GPU description has just
  // replaced in the backend; the outcome reports the same one.
  out.adapter = (*b)->adapter;
  made = std::make_unique<Compositor>(std::move(*b));
  return std::nullopt;
}

}  // namespace

// Tries one kind of compositor, then the other, and publishes the result even when both failed.
// The returned `error` is set only if no compositor was made; a successful fallback is reported
// through `err` alone.
GpuOutcome compositor_thread(uint32_t width, uint32_t height, const std::shared_ptr<CompositorSlot>& slot,
                             std::FILE* err) {
  GpuOutcome out;
  std::unique_ptr<Compositor> made;
  const char* choice = std::getenv("TAVONEL_ENGINE_COMPOSITOR");
  bool asked = choice && std::strcmp(choice, kFallbackName) == 0;
  const bool odd = width % 2 || height % 2;
  // Returns the reason for failure, or an empty string. Callers test `made` instead of the text.
  auto software = [&]() -> std::string {
    if (odd) return "output size must be even for NV12";
    const auto& dev = raster::shared();
    if (!dev.device) return dev.error;
    auto b = make_backend(dev.device, width, height);
    if (!b) return b.error;
    out.adapter = (*b)->adapter;
    made = std::make_unique<Compositor>(std::move(*b));
    return {};
  };
  // An odd size goes to the other branch even when the GPU was asked for: software() refuses it
  // there, and the GPU is not tried either.
  if (asked && !odd) {
    // Asked for by name: a GPU compositor that cannot be had leaves the software one in charge.
    auto why = make_gles(width, height, made, out);
    if (why) {
      if (err) {
        std::fprintf(err, "engine: %s compositor unavailable (%s); using the software compositor\n", kFallbackName,
                     why->c_str());
        std::fflush(err);
      }
      auto reason = software();
      if (!made) out.error = *why + "; " + reason;
    }
  } else {
    std::string reason = software();
    if (!made) {
      if (err) {
        std::fprintf(err, "engine: compositor device unavailable (%s); using %s\n", reason.c_str(), kFallbackName);
        std::fflush(err);
      }
      if (odd) out.error = "output size must be even for NV12";
      else if (auto why = make_gles(width, height, made, out)) out.error = *why;
    }
  }
  {
    // On failure this stores null, which wait_for_compositor reports as false.
    std::lock_guard lk(slot->mu);
    slot->compositor = std::move(made);
  }
  {
    // Set after the compositor is stored, so a waiter that sees `started` finds the final result
    // when it then locks `mu`. It is set after a failure too, so waiters need not sit out their
    // timeout.
    std::lock_guard lk(slot->started_mu);
    slot->started = true;
  }
  slot->started_changed.notify_all();
  return out;
}

// ---- layer slots --------------------------------------------------------------------------------------

namespace {

// Whether every byte of a picture's rows is 0. Graphics on air leave something on one row in eight, so a
// picture that has any is told by reading an eighth of it; only an empty one is read whole.
bool every_byte_zero(const raster::Plane& p, uint32_t row_bytes) {
  // Checks just `row_bytes` of a row, since padding up to the pitch may hold anything. The memcpy
  // makes eight-byte reads valid at any alignment.
  const auto zero_row = [&](uint32_t y) {
    const uint8_t* r = p.data + size_t(y) * p.pitch;
    uint64_t any = 0;
    uint32_t i = 0;
    for (; i + 8 <= row_bytes; i += 8) {
      uint64_t w;
      std::memcpy(&w, r + i, 8);
      any |= w;
    }
    for (; i < row_bytes; ++i) any |= r[i];
    return any == 0;
  };
  // Rows 0, 8, 16 and so on come first; the second pass skips those and reads the rest.
  for (uint32_t y = 0; y < p.height; y += 8)
    if (!zero_row(y)) return false;
  for (uint32_t y = 0; y < p.height; ++y)
    if (y % 8 != 0 && !zero_row(y)) return false;
  return true;
}

// Growing the vector can move every slot, so a LayerSlot reference taken before this call must not
// be used after it.
LayerSlot& extend(RasterBackend& b, uint64_t slot) {
  if (slot >= b.slots.size()) b.slots.resize(slot + 1);
  return b.slots[slot];
}

// Makes sure the slot holds system-memory upload textures of that size and kind.
std::optional<std::string> ensure_slot(RasterBackend& b, uint64_t slot, uint32_t width, uint32_t height, bool two_plane) {
  LayerSlot& s = extend(b, slot);
  // Left set, leaves_as_is would go on skipping the slot as an empty graphic after the new picture
  // is in.
  s.clear = false;  // a picture is about to go in
  s.coverage = {};
  // A borrowed texture is not reused, because an upload into it would write over the bytes of the
  // picture that was lent. Premultiplied textures belong to set_layer_shared_texture and are
  // replaced as well.
  if (s.kind == SlotKind::Picture && !s.premultiplied && s.width == width && s.height == height &&
      s.two_plane == two_plane && s.texture && !s.texture->borrowed)
    return std::nullopt;
  Device& dev = *b.device;
  // Built apart from `s`, so a failed texture or view leaves the slot's old picture in place.
  LayerSlot n;
  auto t = make_texture(dev, width, height, two_plane ? Format::R8 : Format::RGBA8);
  if (!t) return t.error;
  auto v = dev.view(*t);
  if (!v) return v.error;
  n.texture = *t, n.view = *v;
  if (two_plane) {
    auto c = make_texture(dev, width / 2, height / 2, Format::RG8);
    if (!c) return c.error;
    auto cv = dev.view(*c);
    if (!cv) return cv.error;
    n.chroma_texture = *c, n.chroma_view = *cv;
  }
  n.width = width, n.height = height, n.two_plane = two_plane, n.premultiplied = false, n.kind = SlotKind::Picture;
  s = std::move(n);
  return std::nullopt;
}

// Puts a picture handed over (LayerPicture::keep) in the slot as it is: the slot's texture lies over
// the picture's own bytes. False, changing nothing, for a shape that cannot be laid over them (NV12 of
// odd sides): the picture is then copied in.
bool borrow_slot(RasterBackend& b, uint64_t slot, const LayerPicture& pic) {
  // `keep` is passed on to the borrowed texture, as the slot reads the caller's bytes directly
  // instead of a copy.
  Device& dev = *b.device;
  TextureDesc d;
  d.width = pic.width, d.height = pic.height, d.format = pic.rgba ? Format::RGBA8 : Format::NV12;
  auto t = dev.borrow(d, pic.bytes, pic.size, pic.keep);
  if (!t) return false;
  LayerSlot n;
  if (pic.rgba) {
    auto v = dev.view(*t);
    if (!v) return false;
    n.view = *v;
  } else {
    auto y = dev.view(*t, Format::R8, 0);
    auto c = dev.view(*t, Format::RG8, 1);
    if (!y || !c) return false;
    n.view = *y, n.chroma_view = *c;
  }
  n.texture = *t, n.width = pic.width, n.height = pic.height, n.two_plane = !pic.rgba, n.kind = SlotKind::Picture;
  // Comes after every step that can fail, so a false return has not even grown the slot list.
  // Moving in a whole new LayerSlot also drops the last picture's coverage and clear mark.
  extend(b, slot) = std::move(n);
  return true;
}

}  // namespace

void Compositor::upload_rgba(uint64_t slot, const uint8_t* bytes, size_t size, uint32_t width, uint32_t height,
                             bool opaque) {
  if (!bytes) return;
  // Widened to 64 bits before multiplying, so large sides cannot wrap and pass the test. 1920x1080
  // needs 8,294,400 bytes; a longer buffer is accepted.
  if (size < static_cast<uint64_t>(width) * 4 * height) return;
  if (ensure_slot(*b_, slot, width, height, false)) return;
  // Must follow ensure_slot, which may have grown the list or put a fresh LayerSlot here.
  b_->slots[slot].opaque = opaque;
  b_->device->upload(b_->slots[slot].texture, 0, bytes, width * 4);
  if (b_->gl) b_->gl->upload_rgba(slot, bytes, width, height);
}

// Takes a picture from one of three sources: bytes handed over with `keep` are borrowed, other
// bytes are copied in, and a decoded texture is copied plane by plane. Bytes that cannot be
// borrowed fall through to the copy.
void Compositor::set_layer_video(uint64_t slot, const LayerPicture& pic) {
  RasterBackend& b = *b_;
  if (!pic.texture && pic.keep && pic.bytes && borrow_slot(b, slot, pic)) {
    if (b.gl && pic.rgba) b.gl->upload_rgba(slot, pic.bytes, pic.width, pic.height);
    else if (b.gl)
      b.gl->upload_nv12(slot, pic.bytes, pic.width, pic.bytes + static_cast<uint64_t>(pic.width) * pic.height,
                        pic.width, pic.width, pic.height);
    return;
  }
  if (!pic.texture) {
    if (pic.rgba) return upload_rgba(slot, pic.bytes, pic.size, pic.width, pic.height);
    // A full-size Y plane plus CbCr at half that size: 1920x1080 needs 2,073,600 + 1,036,800 =
    // 3,110,400 bytes.
    uint64_t need = static_cast<uint64_t>(pic.width) * pic.height + (static_cast<uint64_t>(pic.width) * pic.height) / 2;
    if (!pic.bytes || pic.size < need) return;
    if (ensure_slot(b, slot, pic.width, pic.height, true)) return;
    LayerSlot& s = b.slots[slot];
    b.device->upload(s.texture, 0, pic.bytes, pic.width);
    // CbCr follows the Y rows directly. Its rows hold half as many pairs of two bytes, so the
    // pitch is again the width.
    b.device->upload(s.chroma_texture, 0, pic.bytes + static_cast<uint64_t>(pic.width) * pic.height, pic.width);
    if (b.gl)
      b.gl->upload_nv12(slot, pic.bytes, pic.width, pic.bytes + static_cast<uint64_t>(pic.width) * pic.height,
                        pic.width, pic.width, pic.height);
    return;
  }
  LayerSlot& s = extend(b, slot);
  s.clear = false;
  s.coverage = {};
  const auto& desc = pic.texture->desc;
  bool p010 = desc.format == Format::P010;
  Format fmt = p010 ? Format::P010 : Format::NV12;
  // Frames of a steady size and format reuse the slot's texture; a change of either makes a new
  // one. Any format other than P010 is handled as NV12.
  if (!(s.kind == SlotKind::Video && s.width == desc.width && s.height == desc.height && s.texture &&
        s.texture->desc.format == fmt)) {
    Device& dev = *b.device;
    TextureDesc d;
    d.width = desc.width, d.height = desc.height, d.format = fmt;
    auto t = dev.create_texture(d);
    std::string why;
    ViewPtr yv, cv;
    if (t) {
      auto y = dev.view(*t, p010 ? Format::R16 : Format::R8, 0);
      auto c = dev.view(*t, p010 ? Format::RG16 : Format::RG8, 1);
      if (y && c) yv = *y, cv = *c;
      else why = y ? c.error : y.error;
    } else {
      why = t.error;
    }
    // `yv` is assigned only when both plane views were made, so this one test covers the texture
    // and both views. The slot then keeps the picture it had.
    if (!yv) {
      std::fprintf(stderr, "engine: GPU frame for layer %llu: %s\n", static_cast<unsigned long long>(slot), why.c_str());
      return;
    }
    LayerSlot n;
    n.chroma_view = cv, n.texture = *t, n.view = yv, n.width = desc.width, n.height = desc.height;
    n.two_plane = true, n.premultiplied = false, n.kind = SlotKind::Video;
    s = std::move(n);
  }
  b.device->copy(s.texture, pic.texture);
  if (b.gl) {
    // A decoded frame lives in memory on the software device: its planes go up as they are. Ten-bit
    // frames are not drawn by the GPU compositor.
    if (p010) {
      b.gl->release_layer(slot);
    } else {
      raster::Plane y = s.texture->plane(0), uv = s.texture->plane(1);
      b.gl->upload_nv12(slot, y.data, y.pitch, uv.data, uv.pitch, s.width, s.height);
    }
  }
}

// Copies a shared graphic into a texture the slot owns and returns its size, or nullopt after
// printing the reason. The handle is used up in either case.
std::optional<std::pair<uint32_t, uint32_t>> Compositor::set_layer_shared_texture(uint64_t slot, uint64_t handle) {
  RasterBackend& b = *b_;
  Device& dev = *b.device;
  auto opened = dev.open_shared(handle);
  sys::closeSharedHandle(handle);  // consumed whether or not it opened
  auto fail = [&](const std::string& why) {
    std::fprintf(stderr, "engine: shared texture for layer %llu: %s\n", static_cast<unsigned long long>(slot), why.c_str());
    return std::nullopt;
  };
  if (!opened) return fail(opened.error);
  const TexturePtr& src = *opened;
  const auto& desc = src->desc;
  if (src->plane_count() != 1) return fail(sys::osErrorText(EINVAL));
  LayerSlot& s = extend(b, slot);
  // `premultiplied` marks slots filled by this method, as uploads and video set it to false. Such
  // a texture is reused while size and format stay the same.
  if (!(s.kind != SlotKind::Empty && s.premultiplied && s.width == desc.width && s.height == desc.height &&
        s.texture && s.texture->desc.format == desc.format)) {
    auto t = make_texture(dev, desc.width, desc.height, desc.format);
    if (!t) return fail(t.error);
    auto v = dev.view(*t);
    if (!v) return fail(v.error);
    LayerSlot n;
    n.texture = *t, n.view = *v, n.width = desc.width, n.height = desc.height;
    n.two_plane = false, n.premultiplied = true, n.kind = SlotKind::Picture;
    s = std::move(n);
  }
  s.opaque = false;
  // The copy tells which tiles hold anything, so the draws of a still graphic touch only those.
  s.coverage = s.view ? raster::copy_with_coverage(s.view->get(), src->plane(0), true, &dev.pool()) : raster::Coverage{};
  // Known coverage means the copy has already been made. The new serial tells from_scaled that its
  // scaled pictures are stale; it rescales on the second draw with the same serial, so a graphic
  // that changes every frame is not scaled in vain.
  if (s.coverage.known()) {
    s.clear = s.coverage.all_clear();
    s.serial = ++b.next_serial;
  } else {
    // Without coverage the pixels are copied plainly and scanned for emptiness. The serial can
    // stay as it is, since from_scaled passes over draws that have no coverage.
    dev.copy(s.texture, src);
    s.clear = s.view && every_byte_zero(s.view->get(), desc.width * 4);
  }
  if (b.gl) b.gl->release_layer(slot);  // the GPU compositor takes no shared textures
  return std::pair{desc.width, desc.height};
}

void Compositor::release_layer(uint64_t slot) {
  RasterBackend& b = *b_;
  // The entry is emptied but not removed, so other slots keep their index. A slot number past the
  // end is harmless.
  if (slot < b.slots.size() && b.slots[slot].kind != SlotKind::Empty) b.slots[slot] = LayerSlot{};
  b.layer_targets.erase(slot);
  b.prepared_from.erase(slot);
  // One slot can have a scaled picture for each size it was drawn at, so all keys that begin with
  // it are removed.
  std::erase_if(b.scaled, [&](const auto& e) { return std::get<0>(e.first) == slot; });
  if (b.gl) b.gl->release_layer(slot);
}

bool wait_for_compositor(CompositorSlot& slot, double seconds) {
  {
    // The predicate is tested before waiting, so a start that was already announced is not missed,
    // and a spurious wake-up goes back to waiting.
    std::unique_lock lk(slot.started_mu);
    slot.started_changed.wait_for(lk, std::chrono::duration<double>(seconds), [&] { return slot.started; });
  }
  // Reached after a timeout too. The answer depends on whether a compositor is there, so false
  // means either not ready yet or failed to start.
  std::lock_guard lk(slot.mu);
  return slot.compositor != nullptr;
}

}  // namespace compositor
