#pragma once
// Display outputs: Program (or Preview) full screen in an engine window on one of the operator's
// screens. "display_open" opens a window (display/windows.h) and lists it under its id, closing any
// window the id named before; "display_close" takes the id off the list. On every tick the switcher
// closes the windows taken off, then draws each listed display's picture, letterboxed to the window
// over black, into its window's mailbox. A display that cannot be drawn is reported once.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "compositor/compositor.h"
#include "core/events.h"
#include "display/windows.h"

namespace engine::display {

struct Display {
  std::string id;
  std::shared_ptr<Window> window;
  uint32_t width = 0, height = 0;
  bool preview = false;
};

struct Displays {
  std::mutex open_mu;
  std::vector<Display> open;
  std::mutex closed_mu;
  std::vector<std::shared_ptr<Window>> closed;  // closed by the switcher on its next tick

  // The switcher thread's own: windows whose failure was reported, and each window's picture target.
  struct Target {
    compositor::WorkTarget target;
    raster::TexturePtr readback;
  };
  std::set<const Window*> reported;
  std::map<const Window*, Target> targets;
  std::vector<uint8_t> picture, frame;
};

// The picture's place in a W x H window for a pw x ph Program: the size and the top-left corner.
struct Letterbox {
  uint32_t width = 0, height = 0, x = 0, y = 0;
};
Letterbox letterbox(uint32_t pw, uint32_t ph, uint32_t W, uint32_t H);

// Takes the display with this id off the list; its window is closed on the next tick.
void close_display(Displays& d, const std::string& id);

// The "display_open" handshake on the command thread (it waits at most `wait`), with its log line.
void open_display(Displays& d, const std::string& id, int32_t x, int32_t y, uint32_t width, uint32_t height,
                  bool preview, EventSender& events, std::chrono::milliseconds wait = std::chrono::seconds(3));

// The tick's step: closes what was closed and draws every open display. Program is pw x ph.
void displays_tick(Displays& d, compositor::CompositorSlot* slot, const std::vector<compositor::DrawPart>& program,
                   const std::optional<compositor::DrawPart>& preview, uint32_t pw, uint32_t ph, EventSender& events);

}  // namespace engine::display
