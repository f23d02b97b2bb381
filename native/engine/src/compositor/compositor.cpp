#include "compositor/compositor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "sys/os_error.h"
#include "sys/texture.h"

namespace compositor {

using raster::Device;
using raster::Format;
using raster::Result;
using raster::TextureDesc;
using raster::Usage;
using namespace raster;  // bind and misc flags

namespace {

// The entry points each program source offers; "compiling" one picks its kernel.
struct SourceEntries {
  const char* source;
  const char* entries[6];
};
constexpr SourceEntries kSources[] = {
    {"layer", {"vs_layer", "ps_layer", "ps_look", nullptr}},
    {"quad", {"vs_quad", "ps_quad", nullptr}},
    {"convert", {"vs_full", "ps_y", "ps_uv", nullptr}},
};

}  // namespace

Result<Program> compile(std::string_view source, std::string_view entry, std::string_view target) {
  bool vertex = entry.substr(0, 3) == "vs_";
  std::string want = vertex ? "vs_4_0" : "ps_4_0";
  for (const auto& s : kSources) {
    if (source != s.source) continue;
    for (const char* const* e = s.entries; *e; ++e)
      if (entry == *e && target == want) return Result<Program>::ok(Program{std::string(entry)});
  }
  return Result<Program>::fail(std::string(source) + " program: no entry point '" + std::string(entry) +
                               "' for target '" + std::string(target) + "'");
}

Result<TexturePtr> make_texture(Device& device, uint32_t width, uint32_t height, Format format, Usage usage,
                                uint32_t bind, uint32_t cpu_access) {
  TextureDesc d;
  d.width = width, d.height = height, d.format = format, d.usage = usage, d.bind = bind, d.cpu_access = cpu_access;
  return device.create_texture(d);
}

Result<ViewPtr> make_rtv(Device& device, const TexturePtr& texture) { return device.view(texture); }
Result<ViewPtr> make_srv(Device& device, const TexturePtr& texture) { return device.view(texture); }

Result<WorkTarget> make_target(Device& device, uint32_t width, uint32_t height) {
  auto t = make_texture(device, width, height, Format::RGBA8, Usage::Default, kBindRenderTarget | kBindShaderResource, 0);
  if (!t) return Result<WorkTarget>::fail(t.error);
  auto r = make_rtv(device, *t);
  if (!r) return Result<WorkTarget>::fail(r.error);
  auto s = make_srv(device, *t);
  if (!s) return Result<WorkTarget>::fail(s.error);
  return Result<WorkTarget>::ok(WorkTarget{*t, *r, *s, width, height});
}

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

Result<std::unique_ptr<D3D11Backend>> make_backend(std::shared_ptr<Device> device, uint32_t width, uint32_t height) {
  using R = Result<std::unique_ptr<D3D11Backend>>;
  auto b = std::make_unique<D3D11Backend>();
  b->width = width, b->height = height;
  b->adapter = device->adapter();
  b->device = device;
  Device& dev = *device;
  for (auto [prog, src, entry, target] :
       {std::tuple{&b->vs_full, "convert", "vs_full", "vs_4_0"}, std::tuple{&b->vs_layer, "layer", "vs_layer", "vs_4_0"},
        std::tuple{&b->ps_layer, "layer", "ps_layer", "ps_4_0"}, std::tuple{&b->ps_look, "layer", "ps_look", "ps_4_0"}}) {
    auto p = compile(src, entry, target);
    if (!p) return R::fail(p.error);
    *prog = *p;
  }
  auto frame = make_texture(dev, width, height, Format::RGBA8, Usage::Default, kBindRenderTarget | kBindShaderResource, 0);
  if (!frame) return R::fail(frame.error);
  b->frame = *frame;
  auto rtv = make_rtv(dev, b->frame);
  if (!rtv) return R::fail(rtv.error);
  auto srv = make_srv(dev, b->frame);
  if (!srv) return R::fail(srv.error);
  b->frame_rtv = *rtv, b->frame_srv = *srv;
  for (auto [prog, entry, target] :
       {std::tuple{&b->vs_quad, "vs_quad", "vs_4_0"}, std::tuple{&b->ps_quad, "ps_quad", "ps_4_0"}}) {
    auto p = compile("quad", entry, target);
    if (!p) return R::fail(p.error);
    *prog = *p;
  }
  auto conv = convert::Nv12Converter::make(dev, b->frame, width, height);
  if (!conv) return R::fail(conv.error);
  b->converter = std::move(*conv);
  auto nv = make_texture(dev, width, height, Format::NV12, Usage::Default, kBindRenderTarget, 0);
  if (!nv) return R::fail(nv.error);
  auto st = make_texture(dev, width, height, Format::NV12, Usage::Staging, 0, kCpuRead);
  if (!st) return R::fail(st.error);
  b->nv12_target = *nv, b->nv12_staging = *st;
  b->next_fence = 1;
  b->portrait = default_portrait_spec(width, height);
  return R::ok(std::move(b));
}

GpuOutcome compositor_thread(uint32_t width, uint32_t height, const std::shared_ptr<CompositorSlot>& slot,
                             std::FILE* err) {
  GpuOutcome out;
  std::unique_ptr<Compositor> made;
  const char* choice = std::getenv("TAVONEL_ENGINE_COMPOSITOR");
  bool skip = choice && std::strcmp(choice, kFallbackName) == 0;
  if (!skip) {
    std::string reason;
    if (width % 2 || height % 2) {
      reason = "output size must be even for NV12";
    } else {
      const auto& dev = raster::shared();
      if (!dev.device) {
        reason = dev.error;
      } else {
        auto b = make_backend(dev.device, width, height);
        if (b) {
          out.adapter = (*b)->adapter;
          made = std::make_unique<Compositor>(std::move(*b));
        } else {
          reason = b.error;
        }
      }
    }
    if (!made && err) {
      std::fprintf(err, "engine: D3D11 compositor unavailable (%s); using %s\n", reason.c_str(), kFallbackName);
      std::fflush(err);
    }
  }
  if (!made) {
    // This build has no cross-API GPU layer, so the fallback back end cannot be made.
    out.error = (width % 2 || height % 2) ? "output size must be even for NV12"
                                          : "no adapter for the fallback compositor (no cross-API GPU layer)";
  }
  {
    std::lock_guard lk(slot->mu);
    slot->compositor = std::move(made);
  }
  {
    std::lock_guard lk(slot->started_mu);
    slot->started = true;
  }
  slot->started_changed.notify_all();
  return out;
}

// ---- layer slots --------------------------------------------------------------------------------------

namespace {

LayerSlot& extend(D3D11Backend& b, uint64_t slot) {
  if (slot >= b.slots.size()) b.slots.resize(slot + 1);
  return b.slots[slot];
}

// Makes sure the slot holds system-memory upload textures of that size and kind.
std::optional<std::string> ensure_slot(D3D11Backend& b, uint64_t slot, uint32_t width, uint32_t height, bool two_plane) {
  LayerSlot& s = extend(b, slot);
  if (s.kind == SlotKind::Picture && !s.premultiplied && s.width == width && s.height == height &&
      s.two_plane == two_plane)
    return std::nullopt;
  Device& dev = *b.device;
  LayerSlot n;
  auto t = make_texture(dev, width, height, two_plane ? Format::R8 : Format::RGBA8, Usage::Default, kBindShaderResource, 0);
  if (!t) return t.error;
  auto v = make_srv(dev, *t);
  if (!v) return v.error;
  n.texture = *t, n.view = *v;
  if (two_plane) {
    auto c = make_texture(dev, width / 2, height / 2, Format::RG8, Usage::Default, kBindShaderResource, 0);
    if (!c) return c.error;
    auto cv = make_srv(dev, *c);
    if (!cv) return cv.error;
    n.chroma_texture = *c, n.chroma_view = *cv;
  }
  n.width = width, n.height = height, n.two_plane = two_plane, n.premultiplied = false, n.kind = SlotKind::Picture;
  s = std::move(n);
  return std::nullopt;
}

}  // namespace

void Compositor::upload_rgba(uint64_t slot, const uint8_t* bytes, size_t size, uint32_t width, uint32_t height) {
  if (!d3d_ || !bytes) return;
  if (size < static_cast<uint64_t>(width) * 4 * height) return;
  if (ensure_slot(*d3d_, slot, width, height, false)) return;
  d3d_->device->update_subresource(d3d_->slots[slot].texture, 0, bytes, width * 4);
}

void Compositor::set_layer_video(uint64_t slot, const LayerPicture& pic) {
  if (!d3d_) return;
  D3D11Backend& b = *d3d_;
  if (!pic.texture) {
    if (pic.rgba) return upload_rgba(slot, pic.bytes, pic.size, pic.width, pic.height);
    uint64_t need = static_cast<uint64_t>(pic.width) * pic.height + (static_cast<uint64_t>(pic.width) * pic.height) / 2;
    if (!pic.bytes || pic.size < need) return;
    if (ensure_slot(b, slot, pic.width, pic.height, true)) return;
    LayerSlot& s = b.slots[slot];
    b.device->update_subresource(s.texture, 0, pic.bytes, pic.width);
    b.device->update_subresource(s.chroma_texture, 0, pic.bytes + static_cast<uint64_t>(pic.width) * pic.height,
                                 pic.width);
    return;
  }
  LayerSlot& s = extend(b, slot);
  const auto& desc = pic.texture->desc;
  bool p010 = desc.format == Format::P010;
  Format fmt = p010 ? Format::P010 : Format::NV12;
  if (!(s.kind == SlotKind::Video && s.width == desc.width && s.height == desc.height && s.texture &&
        s.texture->desc.format == fmt)) {
    Device& dev = *b.device;
    TextureDesc d;
    d.width = desc.width, d.height = desc.height, d.format = fmt, d.bind = kBindShaderResource;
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
    if (!yv) {
      std::fprintf(stderr, "engine: GPU frame for layer %llu: %s\n", static_cast<unsigned long long>(slot), why.c_str());
      return;
    }
    LayerSlot n;
    n.chroma_view = cv, n.texture = *t, n.view = yv, n.width = desc.width, n.height = desc.height;
    n.two_plane = true, n.premultiplied = false, n.kind = SlotKind::Video;
    s = std::move(n);
  }
  b.device->copy_resource(s.texture, pic.texture);
}

std::optional<std::pair<uint32_t, uint32_t>> Compositor::set_layer_shared_texture(uint64_t slot, uint64_t handle) {
  if (!d3d_) {
    sys::closeSharedHandle(handle);
    return std::nullopt;
  }
  D3D11Backend& b = *d3d_;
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
  if (!(s.kind != SlotKind::Empty && s.premultiplied && s.width == desc.width && s.height == desc.height &&
        s.texture && s.texture->desc.format == desc.format)) {
    auto t = make_texture(dev, desc.width, desc.height, desc.format, Usage::Default, kBindShaderResource, 0);
    if (!t) return fail(t.error);
    auto v = make_srv(dev, *t);
    if (!v) return fail(v.error);
    LayerSlot n;
    n.texture = *t, n.view = *v, n.width = desc.width, n.height = desc.height;
    n.two_plane = false, n.premultiplied = true, n.kind = SlotKind::Picture;
    s = std::move(n);
  }
  dev.copy_resource(s.texture, src);
  return std::pair{desc.width, desc.height};
}

void Compositor::release_layer(uint64_t slot) {
  if (!d3d_) return;
  D3D11Backend& b = *d3d_;
  if (slot < b.slots.size() && b.slots[slot].kind != SlotKind::Empty) b.slots[slot] = LayerSlot{};
  b.layer_targets.erase(slot);
}

}  // namespace compositor

namespace compositor {

bool wait_for_compositor(compositor::CompositorSlot& slot, double seconds) {
  {
    std::unique_lock lk(slot.started_mu);
    slot.started_changed.wait_for(lk, std::chrono::duration<double>(seconds), [&] { return slot.started; });
  }
  std::lock_guard lk(slot.mu);
  return slot.compositor != nullptr;
}

}  // namespace compositor
