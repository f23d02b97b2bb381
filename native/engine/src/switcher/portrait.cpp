#include "switcher/portrait.h"

#include <algorithm>
#include <cmath>

#include "compositor/layers.h"
#include "raster/gpu_lock.h"
#include "switcher/composer.h"

namespace engine::switcher {

namespace {

// Layer slots the portrait pass fills for itself between the feeds pictures and the composites: Program,
// the two caption pictures and the white of the bars.
constexpr uint64_t kPortraitProgram = 150, kPortraitCaption = 151, kPortraitWhite = 153;
static_assert(compositor::layers::kFirstFeedsPicture + compositor::layers::kFeedsPictureCount <= kPortraitProgram &&
              kPortraitWhite < compositor::layers::kFirstComposite);

constexpr float kBlack[4] = {0, 0, 0, 1};

void put_slot(compositor::RasterBackend& b, uint64_t n, raster::TexturePtr texture, raster::ViewPtr view, uint32_t w,
              uint32_t h, bool premultiplied) {
  if (n >= b.slots.size()) b.slots.resize(n + 1);
  compositor::LayerSlot s;
  s.texture = std::move(texture);
  s.view = std::move(view);
  s.width = w, s.height = h;
  s.kind = compositor::SlotKind::Picture;
  s.premultiplied = premultiplied;
  b.slots[n] = std::move(s);
}

}  // namespace

std::optional<int> choose_portrait_slot(const std::array<std::optional<sys::Instant>, 12>& leases, uint64_t start,
                                        sys::Instant now) {
  for (uint64_t k = 0; k < 12; ++k) {
    const int slot = int((start + k) % 12);
    const auto& lent = leases[size_t(slot)];
    if (!lent || now - *lent > kPortraitLease) return slot;
  }
  return std::nullopt;
}

std::optional<std::string> render_portrait(compositor::Compositor& comp, const std::vector<compositor::DrawPart>& parts,
                                           uint32_t program_w, uint32_t program_h, compositor::WorkTarget& program,
                                           const raster::ViewPtr& target, uint32_t width, uint32_t height) {
  compositor::RasterBackend& b = comp.backend();
  if (!program.texture || program.width != program_w || program.height != program_h) {
    auto made = compositor::make_target(*b.device, program_w, program_h);
    if (!made) return made.error;
    program = *made;
  }
  comp.draw_parts(program.view, program_w, program_h, parts, kBlack, nullptr);
  put_slot(b, kPortraitProgram, program.texture, program.view, program_w, program_h, true);

  comp.draw_parts(target, width, height, {}, kBlack, nullptr);
  const float W = float(width), H = float(height);
  for (const compositor::PortraitPart& p : b.portrait.parts) {
    if (!(p.src[2] > 0 && p.src[3] > 0 && p.dst[2] > 0 && p.dst[3] > 0)) continue;
    // The whole frame, scaled so that the source rectangle lands on the destination, cut to it.
    compositor::DrawPart d;
    d.slot = kPortraitProgram;
    d.dst[2] = p.dst[2] / p.src[2];
    d.dst[3] = p.dst[3] / p.src[3];
    d.dst[0] = p.dst[0] - p.src[0] * d.dst[2];
    d.dst[1] = p.dst[1] - p.src[1] * d.dst[3];
    const int32_t scissor[4] = {int32_t(std::clamp(std::floor(p.dst[0] * W), 0.0f, W)),
                                int32_t(std::clamp(std::floor(p.dst[1] * H), 0.0f, H)),
                                int32_t(std::clamp(std::ceil((p.dst[0] + p.dst[2]) * W), 0.0f, W)),
                                int32_t(std::clamp(std::ceil((p.dst[1] + p.dst[3]) * H), 0.0f, H))};
    if (scissor[0] >= scissor[2] || scissor[1] >= scissor[3]) continue;
    comp.draw_parts(target, width, height, {d}, nullptr, scissor);
  }
  if (!b.portrait.bars.empty()) {
    if (kPortraitWhite >= b.slots.size() || b.slots[kPortraitWhite].kind == compositor::SlotKind::Empty) {
      auto white = compositor::make_target(*b.device, 2, 2);
      if (!white) return white.error;
      const float one[4] = {1, 1, 1, 1};
      b.device->clear(white->view, one);
      put_slot(b, kPortraitWhite, white->texture, white->view, 2, 2, true);
    }
    std::vector<compositor::DrawPart> bars;
    for (const auto& r : b.portrait.bars) {
      compositor::DrawPart d;
      d.slot = kPortraitWhite;
      std::copy(r.begin(), r.end(), d.dst);
      d.opacity = 0.9f;
      bars.push_back(d);
    }
    comp.draw_parts(target, width, height, bars, nullptr, nullptr);
  }
  std::vector<compositor::DrawPart> captions;
  for (uint64_t i = 0; i < b.captions.size(); ++i) {
    const compositor::CaptionSlot& c = b.captions[i];
    if (!c.texture || !c.view) continue;
    put_slot(b, kPortraitCaption + i, c.texture, c.view, c.texture->desc.width, c.texture->desc.height, false);
    compositor::DrawPart d;
    d.slot = kPortraitCaption + i;
    std::copy(c.dst.begin(), c.dst.end(), d.dst);
    captions.push_back(d);
  }
  if (!captions.empty()) comp.draw_parts(target, width, height, captions, nullptr, nullptr);
  return std::nullopt;
}

void Composer::portrait_step(const Tick& t) {
  SwitcherShared& s = *env_.shared;
  FeedRequest r;
  {
    std::lock_guard lk(s.portrait_mu);
    r = s.portrait_request;
  }
  if (!r.on) {
    portrait_ring_.reset();  // the textures go; a new request makes a new ring
    return;
  }
  if (!portrait_ring_ || portrait_ring_->width != r.width || portrait_ring_->height != r.height) {
    std::optional<std::string> error;
    std::vector<uint64_t> handles;
    {
      std::lock_guard lk(env_.compositor->mu);
      auto* comp = env_.compositor->compositor.get();
      if (!comp) {
        error = "the portrait monitor needs the Direct3D 11 compositor";
      } else {
        ENGINE_GPU_GUARD();
        auto made = compositor::make_monitor_ring(*comp->backend().device, r.width, r.height);
        if (!made) error = made.error;
        else portrait_ring_ = std::move(made->first), handles = std::move(made->second);
      }
    }
    if (error) {
      env_.events.send(ev_log("monitor", "engine: portrait monitor unavailable: " + *error));
      std::lock_guard lk(s.portrait_mu);
      s.portrait_request.on = false;  // not retried until the main program asks again
      return;
    }
    {
      std::lock_guard lk(s.portrait_leases_mu);
      s.portrait_leases = {};
    }
    portrait_start_ = 0;
    std::vector<std::string> texts;
    for (uint64_t id : handles) texts.push_back(std::to_string(id));
    env_.events.send(ev_portrait_textures(texts, r.width, r.height));
  }
  const auto now = t.woke;
  if (portrait_at_ && now - *portrait_at_ < kPortraitGap) return;
  portrait_at_ = now;
  std::optional<int> slot;
  {
    std::lock_guard lk(s.portrait_leases_mu);
    slot = choose_portrait_slot(s.portrait_leases, portrait_start_, now);
    if (!slot) return;
    portrait_start_ = uint64_t(*slot) + 1;
    s.portrait_leases[size_t(*slot)] = now;
  }
  std::lock_guard lk(env_.compositor->mu);
  auto* comp = env_.compositor->compositor.get();
  std::optional<std::string> error = std::string("no compositor");
  if (comp) {
    ENGINE_GPU_GUARD();
    error = render_portrait(*comp, program_, env_.width, env_.height, portrait_program_,
                            portrait_ring_->views[size_t(*slot)], r.width, r.height);
    if (!error) announcements_.push_back(Announcement{"portrait", comp->insert_fence(), *slot});
  }
  if (error) {
    std::lock_guard ll(s.portrait_leases_mu);
    s.portrait_leases[size_t(*slot)].reset();  // freed at once, nothing said
  }
}

}  // namespace engine::switcher
