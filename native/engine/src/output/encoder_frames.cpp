#include "output/encoder_frames.h"

#include "convert/nv12_converter.h"
#include "raster/gpu_lock.h"

namespace engine::output {

void encoder_frames_tick(EncoderFrames& st, ProgramFeed& feed, compositor::CompositorSlot& slot,
                         const std::vector<compositor::DrawPart>& program,
                         const std::vector<compositor::DrawPart>* clean, uint64_t time_ns, sys::Instant at) {
  static const float black[4] = {0, 0, 0, 1};
  bool programMade = false, cleanMade = false;
  {
    std::lock_guard lk(slot.mu);
    compositor::Compositor* c = slot.compositor.get();
    if (c) {
      compositor::RasterBackend* b = &c->backend();
      ENGINE_GPU_GUARD();
      const bool nv12 = wants_program(feed), portrait = wants_portrait(feed);
      bool drawn = false;
      if (nv12) {
        // A frame that cannot be made leaves the mailbox as it was: the outputs repeat their last one.
        programMade = !c->render_nv12_frame(program, st.program_buf, portrait).has_value();
        b->frame_cut.reset();
        drawn = portrait && !b->gl;  // the GPU compositor makes Program's NV12 without the frame
      } else if (portrait) {
        // No output takes Program itself: the frame is only where the portrait picture starts from, and
        // that picture's levels may move by one where rounding does, so its video takes the cheaper rows,
        // and only the part of it the portrait layout reads is drawn.
        const auto reads = compositor::portrait_reads(b->portrait, b->width, b->height, feed.portrait_width.load(),
                                                      feed.portrait_height.load());
        if (!reads || ((*reads)[0] < (*reads)[2] && (*reads)[1] < (*reads)[3]))
          c->draw_parts_banded(b->frame_view, b->width, b->height, program, black, reads ? reads->data() : nullptr, {},
                               true);
        b->frame_cut = reads;
        drawn = true;
      }
      // Without a portrait picture nothing reads the frame this tick, so an idle engine composes Program
      // only for its monitors; otherwise the software device leaves Program in it for the portrait pass.
      b->frame_program = drawn ? &program : nullptr;
      if (clean) {
        const uint32_t w = b->width, h = b->height;
        if (!st.clean_target) {
          auto t = compositor::make_target(*b->device, w, h);
          if (t) st.clean_target = std::move(*t);
        }
        if (st.clean_target) {
          c->draw_parts(st.clean_target->view, w, h, *clean, black, nullptr);
          st.clean_buf.resize(static_cast<size_t>(w) * h * 3 / 2);
          using raster::Format;
          using raster::Plane;
          cleanMade = convert::convert_rows(
              st.clean_target->view->get(), Plane{st.clean_buf.data(), w, w, h, Format::R8},
              Plane{st.clean_buf.data() + static_cast<size_t>(w) * h, w, w / 2, h / 2, Format::RG8}, w, h, 0, h);
        }
      }
    }
    // The first tick without clean parts after a clean feed ran gives its picture target back.
    if (!clean && st.clean_target) st.clean_target.reset();
  }
  if (programMade) publish_nv12(feed.program, st.program_buf, time_ns, at);
  if (cleanMade) publish_nv12(feed.clean, st.clean_buf, time_ns, at);
}

}  // namespace engine::output
