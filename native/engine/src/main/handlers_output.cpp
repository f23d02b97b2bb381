// Output, Program shot, display and monitor texture commands.
#include <thread>

#include "compositor/compositor.h"
#include "main/handlers.h"
#include "output/args.h"
#include "output/gpu_probe.h"
#include "output/output.h"
#include "output/stopping.h"

namespace engine {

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
  e.stopping->add(std::move(o), sys::realClock().now() + std::chrono::seconds(10));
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

void handle(Engine& e, GpuProbe& c) {
  // Encoding a few seconds of pictures must not hold the command loop; the probe answers on its own.
  std::thread(output::run_encoder_probe, e.events, c.width, c.height, c.fps, c.frames).detach();
}

// Frees the lease of a monitor ring texture (index 0..11); "portrait" names the switcher's portrait ring.
// Other cases change nothing.
void handle(Engine& e, MonitorRelease& c) {
  if (c.which == "portrait") {
    std::lock_guard lk(e.switcher->portrait_leases_mu);
    if (c.index < e.switcher->portrait_leases.size()) e.switcher->portrait_leases[c.index].reset();
    return;
  }
  if (!e.compositor) return;
  std::lock_guard lk(e.compositor->mu);
  if (e.compositor->compositor) e.compositor->compositor->release_monitor(c.index);
}

}  // namespace engine
