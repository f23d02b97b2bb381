// The feeds' sizes and the display windows. The sizes are left for the switcher's next tick.
#include "main/handlers.h"
#include "output/feeds.h"

namespace engine {

void handle(Engine& e, NdiProgram& c) {
  std::lock_guard lk(e.switcher->ndi_mu);
  e.switcher->ndi_request = output::even_feed_request(c.width, c.height);
}

void handle(Engine& e, CallReturn& c) {
  std::lock_guard lk(e.switcher->call_mu);
  e.switcher->call_request = output::even_feed_request(c.width, c.height);
}

void handle(Engine& e, DecklinkProgram& c) {
  std::lock_guard lk(e.switcher->decklink_mu);
  e.switcher->decklink_request = output::decklink_feed_request(c.width, c.height);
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

}  // namespace engine
