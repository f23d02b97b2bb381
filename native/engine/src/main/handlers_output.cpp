// Output, program-feed and display commands.
#include "main/handlers.h"
#include "output/args.h"
#include "output/output.h"

namespace engine {

void setup_outputs(Engine& e) {
  e.program_feed = std::make_shared<output::ProgramFeed>();
  e.program_feed->width = e.params.width;
  e.program_feed->height = e.params.height;
  // At quit every output gets its inputs closed at once so that all the ffmpeg children finish their files
  // side by side; what has not ended by the shared deadline is killed.
  Engine* ep = &e;
  e.on_stop(StopStep{"outputs",
                     [ep] {
                       for (auto& [id, o] : ep->outputs) o->signal_stop();
                     },
                     [ep](sys::Instant deadline) {
                       for (auto& [id, o] : ep->outputs) o->finish(deadline);
                       ep->outputs.clear();
                       return true;
                     }});
}

void handle(Engine& e, StartParams& c) {
  if (auto it = e.outputs.find(c.id); it != e.outputs.end()) {
    auto old = std::move(it->second);
    e.outputs.erase(it);
    old->stop(5);
  }
  output::Context ctx{e.sections.engine, e.params, e.program_feed, e.events, e.compositor, e.sources};
  auto o = output::start_output(c, ctx);
  if (!o) {
    output::SecretMask mask(c.output);
    e.events.send(ev_error(mask("start " + c.id + ": " + o.error)));
    e.events.send(ev_ended(c.id, std::nullopt));
    return;
  }
  e.outputs[c.id] = std::shared_ptr<output::Output>(std::move(*o));
}

void handle(Engine& e, Stop& c) {
  auto it = e.outputs.find(c.id);
  if (it == e.outputs.end()) return;
  auto o = std::move(it->second);
  e.outputs.erase(it);
  o->stop(10);
}

void handle(Engine& e, TextureFrame& c) {
  if (!protocol::read_handle(c.handle)) {
    e.events.send(ev_log(c.id, "engine: ignored invalid shared texture handle"));
    return;
  }
  // No output encodes from shared surfaces in this engine, so the texture is let go at once.
}

void handle(Engine& e, ProgramShot& c) {
  std::lock_guard lk(e.switcher->shot_mu);
  e.switcher->shot_path = c.path;
}

static FeedRequest evenFeed(uint32_t w, uint32_t h) { return FeedRequest{w >= 16 && h >= 16, w & ~1u, h & ~1u}; }

void handle(Engine& e, NdiProgram& c) {
  std::lock_guard lk(e.requests->ndi_mu);
  e.requests->ndi = evenFeed(c.width, c.height);
}

void handle(Engine& e, CallReturn& c) {
  std::lock_guard lk(e.requests->call_mu);
  e.requests->call = evenFeed(c.width, c.height);
}

void handle(Engine& e, DecklinkProgram& c) {
  std::lock_guard lk(e.requests->decklink_mu);
  e.requests->decklink =
      FeedRequest{c.width >= 16 && c.width <= 4096 && c.height >= 16 && c.height <= 2160, c.width, c.height};
}

void handle(Engine& e, DisplayOpen& c) {
  std::string reason;
  if (c.width < 16 || c.width > 8192 || c.height < 16 || c.height > 8192)
    reason = "display size " + std::to_string(c.width) + "x" + std::to_string(c.height) + " out of range";
  else
    reason = "display window: display outputs are not available in this engine";
  e.events.send(ev_log("display", "engine: display output " + c.id + " could not open: " + reason));
}

void handle(Engine&, DisplayClose&) {}

void handle(Engine& e, GpuProbe& c) {
  e.events.send(ev_gpu_probe(c.width, c.height, false, 0, 0, 0.0, "", std::string("no GPU H.264 encoder is available")));
}

}  // namespace engine
