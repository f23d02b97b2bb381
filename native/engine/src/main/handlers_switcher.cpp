// Switcher commands: each writes its member of SwitcherShared under that member's lock and returns; the
// switcher thread takes the change over at its next tick.
#include <system_error>

#include "compositor/compositor.h"
#include "main/handlers.h"
#include "output/encoder_frames.h"
#include "switcher/composer.h"
#include "switcher/program_clock.h"
#include "switcher/state.h"
#include "switcher/switcher_thread.h"
#include "sys/texture.h"

namespace engine {

namespace {

// Handles that reach the engine already belong to it; one it drops is closed here.
void close_handle(uint64_t handle) {
  if (handle != 0) sys::closeSharedHandle(handle);
}

}  // namespace

void handle(Engine& e, Previews& c) {
  uint32_t generation = ++e.previews_generation;
  std::string name = e.previews_base + std::to_string(generation);
  auto s = create_previews_section(name, c.width, c.height);
  if (!s) {
    e.events.send(ev_error("previews: " + s.error));
    return;
  }
  std::shared_ptr<sys::Section> section = *s;
  {
    std::lock_guard lk(e.previews->mu);
    e.previews->section = section;
  }
  // Each open source's cell is labelled once the section is in place, so a source the manager opens
  // meanwhile is labelled by one of the two; the table lock is never held with the holder's.
  {
    std::lock_guard lk(e.sources->mu);
    for (auto& [id, entry] : e.sources->entries) previews_reset_slot(*section, static_cast<uint32_t>(entry.slot), id);
  }
  e.events.send(ev_previews_ready(section->osName(), section->size(), section->load32(8), section->load32(12),
                                  kPreviewSlots));
}

void handle(Engine& e, SwitcherStart& c) {
  if (e.switcher_started) return;
  e.switcher_started = true;
  switcher::SwitcherArgs a;
  a.events = e.events;
  a.shared = e.switcher;
  a.fps_num = c.fps_num;
  a.fps_den = c.fps_den;
  a.monitor_fps = c.monitor_fps;
  a.width = e.params.width;
  a.height = e.params.height;
  if (e.compositor) {
    switcher::ComposerEnv env;
    env.compositor = e.compositor;
    env.sources = e.sources;
    env.previews = e.previews;
    env.shared = e.switcher;
    env.settings = e.source_settings;
    env.feeds = e.sections.feeds;
    env.engine = e.sections.engine;
    env.events = e.events;
    env.width = e.params.width;
    env.height = e.params.height;
    env.monitor_period_ms = switcher::monitor_period_ms(switcher::normalise_rate(c.fps_num, c.fps_den, c.monitor_fps));
    auto composer = std::make_shared<switcher::Composer>(std::move(env));
    auto slot = e.compositor;
    a.wait_compositor = [slot] { return compositor::wait_for_compositor(*slot, 5.0); };
    // Outputs take Program (and the clean feed) as NV12 once per tick, only while one is running.
    auto frames = std::make_shared<output::EncoderFrames>();
    const auto rate = switcher::normalise_rate(c.fps_num, c.fps_den, c.monitor_fps);
    a.on_tick = [composer, frames, feed = e.program_feed, slot, rate](const switcher::Tick& t) {
      const bool clean = output::wants_clean(*feed);
      composer->keep_clean(clean);
      auto report = composer->tick(t);
      const auto time_ns = static_cast<uint64_t>(switcher::tick_offset_ns(t.k, rate.fps_num, rate.fps_den));
      output::encoder_frames_tick(*frames, *feed, *slot, composer->program_parts(),
                                  clean ? &composer->clean_parts() : nullptr, time_ns);
      return report;
    };
    a.read_program = [composer](const switcher::Tick& t, std::vector<uint8_t>& out) {
      return composer->read_program(t, out);
    };
  }
  try {
    e.on_stop(switcher::start_switcher(std::move(a)));
  } catch (const std::system_error& x) {
    // Without a thread nothing is composed; a later "switcher_start" may try again.
    e.switcher_started = false;
    e.events.send(ev_log("switcher", std::string("engine: could not start the switcher thread: ") + x.what()));
  }
}

void handle(Engine& e, SwitcherSet& c) {
  std::lock_guard lk(e.switcher->main_mu);
  switcher::apply_set(e.switcher->main, c);
}

void handle(Engine& e, Take& c) {
  auto now = sys::realClock().now();
  std::lock_guard lk(e.switcher->main_mu);
  switcher::apply_take(e.switcher->main, c, now);
}

void handle(Engine& e, Tbar& c) {
  auto now = sys::realClock().now();
  std::lock_guard lk(e.switcher->main_mu);
  switcher::apply_tbar(e.switcher->main, c, now);
}

void handle(Engine& e, PreviewOverlay& c) {
  std::lock_guard lk(e.switcher->preview_overlay_mu);
  if (c.id && !c.id->empty()) e.switcher->preview_overlay = *c.id;
  else e.switcher->preview_overlay.reset();
}

void handle(Engine& e, CompositeSet& c) { switcher::apply_composite(*e.switcher, c); }

void handle(Engine& e, Squeeze& c) { switcher::apply_squeeze(*e.switcher, c); }

void handle(Engine& e, OverlayTexture& c) {
  auto h = protocol::read_handle(c.handle);
  if (!h) {
    e.events.send(ev_log("switcher", "engine: ignored invalid overlay texture handle"));
    return;
  }
  for (uint64_t old : switcher::push_overlay_handle(*e.switcher, *h)) close_handle(old);
}

void handle(Engine& e, FeedTexture& c) {
  auto h = protocol::read_handle(c.handle);
  if (!h) {
    e.events.send(ev_log("switcher", "engine: ignored invalid feed texture handle"));
    return;
  }
  if (auto old = switcher::put_feed_texture(*e.switcher, c.lane, *h)) close_handle(*old);
}

void handle(Engine& e, FeedLane& c) { switcher::apply_feed_lane(*e.switcher, c); }

}  // namespace engine
