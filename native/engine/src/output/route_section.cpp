// Program's RGBA frames of the engine section, as the main program composes them.
#include <atomic>
#include <cstring>

#include "compositor/compositor.h"
#include "compositor/layers.h"
#include "convert/nv12_converter.h"
#include "output/route.h"

namespace engine::output {

namespace {

// Copies the newest complete Program frame of the engine section into `rgba`; true when it was new.
bool take_section_frame(const sys::Section& s, const EngineParams& p, uint32_t& last, std::vector<uint8_t>& rgba) {
  uint32_t n = s.load32(offsetof(protocol::EngineHead, latest_picture));
  if (n == 0 || n == last || p.slots == 0) return false;
  uint64_t off = sizeof(protocol::EngineHead) + static_cast<uint64_t>(n % p.slots) * slot_stride(p.width, p.height);
  uint32_t want = n * 2u;
  if (s.load32(off) != want) return false;
  std::memcpy(rgba.data(), s.data() + off + sizeof(protocol::SlotHead), rgba.size());
  std::atomic_thread_fence(std::memory_order_acquire);
  if (s.load32(off) != want) return false;
  last = n;
  return true;
}

class FromSection : public PictureRoute {
 public:
  FromSection(const RouteInputs& in, bool nv12)
      : in_(in), nv12_(nv12), rgba_(static_cast<size_t>(in.params.width) * in.params.height * 4, 0) {}

  Frame next() override {
    Frame f;
    const bool fresh = take_section_frame(*in_.main, in_.params, last_, rgba_);
    if (!nv12_) {
      f.bytes = &rgba_;
      f.fresh = fresh;
      return f;
    }
    if (fresh || frame_.empty()) {
      f.fresh = last_ != 0;
      f.error = convert();
    }
    if (frame_.empty()) nv12_black(in_.params.width, in_.params.height, frame_);
    f.bytes = &frame_;
    return f;
  }

 private:
  std::optional<std::string> convert() {
    const uint32_t W = in_.params.width, H = in_.params.height;
    // One opaque frame-size layer over black composes to itself, so the compositor's conversion kernel
    // runs straight on the copy: no upload, no shared layer, no hold on the compositor.
    frame_.resize(static_cast<size_t>(W) * H * 3 / 2);
    using raster::Format;
    using raster::Plane;
    if (convert::convert_rows(Plane{rgba_.data(), W * 4, W, H, Format::RGBA8}, Plane{frame_.data(), W, W, H, Format::R8},
                              Plane{frame_.data() + static_cast<size_t>(W) * H, W, W / 2, H / 2, Format::RG8}, W, H, 0,
                              H))
      return std::nullopt;
    static const float kWhole[4] = {0, 0, 1, 1};
    return compose_one(*in_.compositor, kWhole, compositor::layers::kOutputUpload,
                       [&](compositor::Compositor& c) {
                         c.upload_rgba(compositor::layers::kOutputUpload, rgba_.data(), rgba_.size(), W, H);
                       },
                       frame_);
  }

  RouteInputs in_;
  bool nv12_;
  uint32_t last_ = 0;  // the section's last frame number taken
  std::vector<uint8_t> rgba_, frame_;
};

}  // namespace

std::unique_ptr<PictureRoute> from_section(const RouteInputs& in, bool nv12) {
  return std::make_unique<FromSection>(in, nv12);
}

}  // namespace engine::output
