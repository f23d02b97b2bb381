// One open source, fitted whole into the frame on the compositor.
#include "compositor/compositor.h"
#include "output/args.h"
#include "output/route.h"
#include "raster/gpu_lock.h"
#include "sources/manager.h"

namespace engine::output {

namespace {

class FromSource : public PictureRoute {
 public:
  FromSource(const RouteInputs& in, std::string id) : in_(in), id_(std::move(id)) {}

  Frame next() override {
    Frame f;
    // The picture is copied out under the source's own locks and drawn after they are let go, so a
    // frame-size draw never holds up the switcher or the source manager.
    std::shared_ptr<sources::SourcePicture> sp;
    uint64_t layer = 0;
    {
      std::lock_guard tl(in_.sources->mu);
      auto it = in_.sources->entries.find(id_);
      if (it != in_.sources->entries.end()) {
        sp = it->second.source.picture;
        layer = it->second.layer;
      }
    }
    bool got = false;
    if (sp) {
      std::lock_guard pl(sp->mu);
      if (sp->count != 0 && sp->count != seq_ && (!sp->bytes.empty() || sp->texture)) {
        if (sp->fill) {
          ENGINE_GPU_GUARD();
          sources::ready_texture(*sp);
        }
        // A decoded texture is kept whole by the decoder for as long as pic_ holds it.
        pic_ = layer_picture(*sp);
        if (!pic_.keep) {
          bytes_.assign(sp->bytes.begin(), sp->bytes.end());
          pic_.bytes = bytes_.data();
          pic_.size = bytes_.size();
        }
        seq_ = sp->count;
        got = true;
      }
    }
    if (got) {
      auto rect = fit_rect(pic_.width, pic_.height, in_.params.width, in_.params.height);
      f.error = compose_one(*in_.compositor, rect.data(), layer,
                            [&](compositor::Compositor& c) { c.set_layer_video(layer, pic_); }, frame_);
      f.fresh = true;
    }
    if (frame_.empty()) nv12_black(in_.params.width, in_.params.height, frame_);
    f.bytes = &frame_;
    return f;
  }

 private:
  RouteInputs in_;
  std::string id_;
  uint64_t seq_ = 0;  // the source's last picture taken
  std::vector<uint8_t> bytes_, frame_;
  compositor::LayerPicture pic_;
};

}  // namespace

std::unique_ptr<PictureRoute> from_source(const RouteInputs& in, const std::string& id) {
  return std::make_unique<FromSource>(in, id);
}

}  // namespace engine::output
