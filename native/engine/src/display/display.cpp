/*
 * Keeps the list of display windows and draws a picture into each one on every tick. Opening and
 * closing only edit two lists, each under its own mutex, and the tick takes their contents out
 * under short locks before it works. A closed window travels from the open list to the closed
 * list, and the tick then drops its target and closes it. A picture is drawn at letterbox size,
 * copied to a readable texture, placed in a black frame and handed to the window.
 */
#include "display/display.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "raster/gpu_lock.h"

namespace engine::display {

namespace {
constexpr float kBlack[4] = {0, 0, 0, 1};
}

Letterbox letterbox(uint32_t pw, uint32_t ph, uint32_t W, uint32_t H) {
  Letterbox l;
  // The all-zero result for an empty Program or a tiny window makes the tick skip that display.
  if (!pw || !ph || W < 2 || H < 2) return l;
  const double s = std::min(double(W) / pw, double(H) / ph);
  // The smaller scale wins: 1080 x 1920 in 1920 x 1080 gives 0.5625, so 607.5 rounds to 608 wide
  // and x is (1920 - 608) / 2 = 656. The clamp to W keeps that subtraction from wrapping.
  l.width = std::clamp<uint32_t>(uint32_t(std::lround(pw * s)), 2, W);
  l.height = std::clamp<uint32_t>(uint32_t(std::lround(ph * s)), 2, H);
  l.x = (W - l.width) / 2;
  l.y = (H - l.height) / 2;
  return l;
}

// The window is not closed here because its target and reported entries belong to the switcher
// thread. The two mutexes are taken one after the other, never nested.
void close_display(Displays& d, const std::string& id) {
  std::vector<std::shared_ptr<Window>> gone;
  {
    std::lock_guard lk(d.open_mu);
    for (auto it = d.open.begin(); it != d.open.end();) {
      if (it->id == id) {
        gone.push_back(it->window);
        it = d.open.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (gone.empty()) return;
  std::lock_guard lk(d.closed_mu);
  d.closed.insert(d.closed.end(), gone.begin(), gone.end());
}

void open_display(Displays& d, const std::string& id, int32_t x, int32_t y, uint32_t width, uint32_t height,
                  bool preview, EventSender& events, std::chrono::milliseconds wait) {
  // Runs before the size check, so a refused or failed open still takes the id's former window
  // away.
  close_display(d, id);
  std::string error;
  std::shared_ptr<Window> w;
  if (width < 16 || width > 8192 || height < 16 || height > 8192)
    error = "display size " + std::to_string(width) + "x" + std::to_string(height) + " out of range";
  else
    w = open_window(id, x, y, width, height, events, wait, &error);
  if (!w) {
    events.send(ev_log("display", "engine: display output " + id + " could not open: " + error));
    return;
  }
  {
    std::lock_guard lk(d.open_mu);
    d.open.push_back(Display{id, w, width, height, preview});
  }
  events.send(ev_log("display", "engine: display output " + id + " at " + std::to_string(width) + "x" +
                                    std::to_string(height) + " (" + (preview ? "Preview" : "Program") + ")"));
}

void displays_tick(Displays& d, compositor::CompositorSlot* slot, const std::vector<compositor::DrawPart>& program,
                   const std::optional<compositor::DrawPart>& preview, uint32_t pw, uint32_t ph, EventSender& events) {
  std::vector<std::shared_ptr<Window>> closed;
  {
    std::lock_guard lk(d.closed_mu);
    closed.swap(d.closed);
  }
  for (auto& w : closed) {
    // Both containers are keyed by address. They are cleared while `closed` still owns the window,
    // so a new window at the same address cannot inherit its target or its reported mark.
    d.targets.erase(w.get());
    d.reported.erase(w.get());
    w->close();
  }
  std::vector<Display> open;
  {
    // Copied after the closed list was taken: a window leaves `open` before it enters `closed`, so
    // none closed above can turn up here and get a new target.
    std::lock_guard lk(d.open_mu);
    open = d.open;
  }
  std::vector<compositor::DrawPart> preview_parts;
  if (preview) preview_parts.push_back(*preview);  // none: the display shows black
  for (const Display& disp : open) {
    const Letterbox box = letterbox(pw, ph, disp.width, disp.height);
    if (!box.width || !box.height || !slot) continue;
    std::optional<std::string> error;
    {
      std::lock_guard lk(slot->mu);
      auto* comp = slot->compositor.get();
      if (!comp) continue;
      ENGINE_GPU_GUARD();
      auto& dev = *comp->backend().device;
      auto& t = d.targets[disp.window.get()];
      // Replaced only when both textures were made, so a failure is tried again on the next tick.
      if (!t.readback || t.target.width != box.width || t.target.height != box.height) {
        auto target = compositor::make_target(dev, box.width, box.height);
        auto readback = target ? compositor::make_texture(dev, box.width, box.height, raster::Format::RGBA8, true)
                               : raster::Result<raster::TexturePtr>::fail(target.error);
        if (!target) error = target.error;
        else if (!readback) error = readback.error;
        else t = Displays::Target{*target, *readback};
      }
      if (!error) {
        comp->draw_parts(t.target.view, box.width, box.height, disp.preview ? preview_parts : program, kBlack, nullptr);
        dev.copy(t.readback, t.target.texture);
        auto plane = dev.map(t.readback, 0);
        if (!plane) {
          error = plane.error;
        } else {
          // Black bars, the picture in the middle.
          d.frame.assign(size_t(disp.width) * disp.height * 4, 0);
          for (size_t i = 3; i < d.frame.size(); i += 4) d.frame[i] = 255;
          // Goes row by row because the mapped pitch can differ from the picture's row length.
          for (uint32_t y = 0; y < box.height; ++y)
            std::memcpy(d.frame.data() + (size_t(box.y + y) * disp.width + box.x) * 4,
                        plane->data + size_t(y) * plane->pitch, size_t(box.width) * 4);
          dev.unmap(t.readback);
        }
      }
    }
    if (error) {
      // The mark stays until the window is closed, so later failures of the same window are
      // silent.
      if (d.reported.insert(disp.window.get()).second)
        events.send(ev_log("display", "engine: display output " + disp.id + " failed: " + *error));
      continue;
    }
    disp.window->show(d.frame);
  }
}

}  // namespace engine::display
