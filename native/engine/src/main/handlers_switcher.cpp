// Switcher commands: each writes its member of SwitcherShared under that member's lock and returns; the
// switcher thread takes the change over at its next tick.
#include "main/handlers.h"
#include "main/wiring.h"
#include "switcher/state.h"
#include "sys/texture.h"

namespace engine {

namespace {

// Handles that reach the engine already belong to it; one it drops is closed here. One dropped before the
// switcher opened it (a newer picture came first) is given back unopened: closing lets go only of a
// handle held open, and the lender's picture would stay lent, out of its few, until it gave up on it.
void close_handle(uint64_t handle) {
  if (handle != 0 && !sys::closeSharedHandle(handle)) sys::returnSharedHandle(handle);
}

}  // namespace

void handle(Engine& e, SwitcherStart& c) { start_switcher(e, c); }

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
  for (uint64_t old : switcher::put_feed_texture(*e.switcher, c.lane, *h, sources::engine_now_ns())) close_handle(old);
}

void handle(Engine& e, FeedLane& c) { switcher::apply_feed_lane(*e.switcher, c); }

}  // namespace engine
