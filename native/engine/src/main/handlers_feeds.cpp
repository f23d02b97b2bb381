// The feeds' sizes and the display windows. The sizes are left for the switcher's next tick.
#include "display/display.h"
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

// Blocks the command loop at most 3 s while the window thread makes its window.
void handle(Engine& e, DisplayOpen& c) {
  if (!e.displays) e.displays = std::make_shared<display::Displays>();
  display::open_display(*e.displays, c.id, c.x, c.y, c.width, c.height, c.preview, e.events);
}

void handle(Engine& e, DisplayClose& c) {
  if (e.displays) display::close_display(*e.displays, c.id);
}

}  // namespace engine
