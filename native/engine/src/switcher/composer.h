#pragma once
// Program and Preview of each tick: the composing steps the switcher thread runs after it has taken
// over the shared record.
//
// For every tick: the feed-lane textures and the released composite layers go to the compositor; every
// source is marked in use or off air and presents the picture due at the tick's deadline into its layer;
// Program's source id is resolved, through the aliases, to a layer part (an open source, a feed lane or a
// feeds-section picture: switcher/pictures.h) placed by the fit mode; the graphics overlay texture is
// taken and laid over Program while the overlay is on; at the monitor rate Program and Preview are drawn
// into the previews section's "@program" and "@preview" cells until the main program asks for the
// monitor ring ("monitor_textures"); from then on into the ring's shared textures at most every 27.333
// ms, each announced with "monitor_frame" once the device has finished it. The Program shot reads the
// same parts back as RGBA.
//
// An id whose effects ask for a delay is shown late wherever the composer draws it (Program, Preview, the
// monitors, a composite's part): a source from the pictures it held (switcher/picture_delay.h), a
// composite by showing each of its sources that much later. A source late of its own inside a composite
// that is late too is shown the sum late, at most kMaxDelayMs. A source wanted late is in use whether it
// is on air or not, so its held pictures are whole when it is cut to.
#include <array>
#include <deque>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "compositor/compositor.h"
#include "core/events.h"
#include "sources/manager.h"
#include "sources/previews.h"
#include "sources/source_settings.h"
#include "switcher/shared.h"
#include "switcher/draw_list.h"
#include "switcher/picture_delay.h"
#include "switcher/pictures.h"
#include "switcher/switcher_thread.h"

namespace engine::switcher {

// The destination rectangle (x, y, w, h in frame units) of a w x h picture in a W x H frame, by the fit
// mode (0 contain, 1 cover, 2 stretch); an overlay is always contained.
std::array<float, 4> fit_rect(uint8_t mode, bool overlay, uint32_t w, uint32_t h, uint32_t W, uint32_t H);

struct ComposerEnv {
  std::shared_ptr<compositor::CompositorSlot> compositor;
  std::shared_ptr<SourceTable> sources;
  std::shared_ptr<PreviewsHolder> previews;
  std::shared_ptr<SwitcherShared> shared;
  std::shared_ptr<sources::SourceSettings> settings;
  std::shared_ptr<sys::Section> feeds;
  std::shared_ptr<sys::Section> engine;  // the engine section: graphics frames written by the main program
  EventSender events;
  uint32_t width = 0, height = 0;
  uint32_t monitor_period_ms = 66;
  uint32_t fps_num = 30, fps_den = 1;  // the Program rate: a delay in milliseconds is counted in its ticks
  sys::Clock* clock = &sys::realClock();
};

class Composer {
 public:
  explicit Composer(ComposerEnv env);
  TickReport tick(const Tick& t);
  // The operator's pictures of the tick (the monitors, the monitor cells, the portrait monitor), once its
  // Program has gone to the outputs: they take what is left of the tick, so each is drawn on this tick
  // only when its last drawing's cost still fits before the next deadline, but for the pictures owed to
  // keep each monitor moving.
  void monitors(const Tick& t);
  // The portrait picture of this tick's Program at width x height for the portrait encode, as NV12 in
  // `nv12`; false when it could not be drawn (the encode repeats its last picture).
  bool draw_portrait_feed(uint32_t width, uint32_t height, std::vector<uint8_t>& nv12);
  // The tick's Program as RGBA rows from the top, width x height x 4 bytes.
  std::optional<std::string> read_program(const Tick& t, std::vector<uint8_t>& out);
  const std::vector<compositor::DrawPart>& program_parts() const { return program_; }
  // Preview's source alone (no Preview overlay), as display outputs show it; none without a picture.
  std::optional<compositor::DrawPart> preview_part(const Tick& t) { return part_for(t.state.preview); }
  // While set, each tick also keeps Program's list before source overlays, squeezeback and graphics.
  void keep_clean(bool on) { keep_clean_ = on; }
  const std::vector<compositor::DrawPart>& clean_parts() const { return clean_; }

  using ReadBack = compositor::ReadbackTarget;

 private:
  struct Window {  // the 10-second counters of one bus
    sys::Instant start{};
    uint64_t fresh = 0, repeated = 0, skipped = 0, ticks = 0;
    sys::Nanos longest{0};
    sys::Instant last_new{};
    std::string id;
    uint64_t count = 0;
    std::string kind;
  };

  void release_composites();
  void render_composites(const std::map<std::string, Composite>& snapshot);
  void present_sources(const Tick& t, const std::vector<std::string>& used);
  // The delays of the tick's effects, and the sources they want late.
  PictureDelay::Wants take_delays(const std::map<std::string, Composite>& composites);
  // How many ticks late an id is shown by its own effects (or those of the source answering for it).
  uint64_t late_of(const std::string& id) const;
  // Log lines for the open sources that went late, changed lateness or went back on time.
  void report_delays(const PictureDelay::Wants& wanted);
  std::optional<Found> resolve(const std::string& id, uint64_t late = 0);
  std::optional<compositor::DrawPart> part_for(const std::optional<std::string>& id);
  // The source's effects on a part drawn in a W x H target with the fit mode of `fit_rect` (a look
  // then places the picture in p.dst as fractions of that target).
  void with_effects(compositor::DrawPart& p, const std::string& id, const std::string& shown, const Found& r,
                    uint32_t W, uint32_t H, uint8_t fit);
  TickReport count_program(const Tick& t, const std::optional<std::string>& program);
  void count_preview(const Tick& t, const std::optional<std::string>& preview);
  TickReport overlay(bool on);
  void announce_monitors();
  bool room_for(const Tick& t, sys::Nanos cost) const;
  bool preview_turn(const Tick& t);
  bool program_monitor_turn(const Tick& t);
  bool program_monitor_taken_up();
  void draw_monitors(const std::optional<std::vector<compositor::DrawPart>>& preview, bool preview_due,
                     bool program_due);
  bool draw_monitor(const std::vector<compositor::DrawPart>& parts, const char* which);
  void portrait_step(const Tick& t);
  void monitor_period_step(const Tick& t, const std::optional<std::vector<compositor::DrawPart>>& preview,
                           bool preview_due);
  // Runs one Preview drawing and counts what it took.
  template <class Draw>
  void timed_preview(Draw&& draw);

  ComposerEnv env_;
  LayerUpload upload_;
  std::map<std::string, std::string> aliases_;
  std::set<std::string> overlay_ids_;  // the tick's source overlays, fading or not: always contained
  OpenSources open_sources_;
  FeedLanes feed_lanes_;
  FeedsSection feeds_section_;
  std::unordered_map<std::string, Found> composites_;  // the composites drawn this tick
  std::unordered_map<std::string, uint32_t> delays_ms_;  // the tick's effects: each one's delay
  PictureDelay delay_;
  PictureDelay::Wants last_wants_;  // the sources wanted late at the last tick, for the log
  uint64_t delay_refused_ = 0;      // the late pictures the last tick could not show late
  std::optional<sys::Instant> composite_log_at_;
  std::vector<compositor::DrawPart> program_;
  std::optional<std::string> preview_overlay_;  // the tick's Preview overlay, for its monitors too
  std::vector<compositor::DrawPart> clean_;
  bool keep_clean_ = false;
  bool overlay_texture_ = false;
  GraphicsFrames gfx_frames_;
  // The monitors: whether the ring exists, the starts of the last drawing and monitor period, Preview's
  // turn to go first, the pictures drawn but not yet announced, and the "@program" / "@preview" cells
  // whose read-back is under way.
  struct Announcement {
    const char* which;
    uint64_t fence;
    int index;
  };
  bool ring_ = false;
  sys::Instant drawing_at_{}, period_at_{};
  bool preview_first_ = false;
  std::deque<Announcement> announcements_;
  std::array<bool, 2> cell_pending_{};
  bool pressed_ = false;  // this tick's Tick::pressed(), for the parts it draws
  // Preview yields to Program: what its last drawing took, what Preview took of the last tick, the
  // slack of the ticks that left it out since, and when it was last drawn.
  sys::Nanos preview_cost_{0}, preview_spent_{0}, preview_spent_last_{0};
  sys::Instant preview_drawn_at_{};
  sys::Instant program_monitor_at_{};  // when Program's monitor was last drawn
  sys::Nanos program_monitor_cost_{0};  // and what that drawing took
  // Program's monitor pictures lent to the main program and not given back: ring index and lease start.
  std::deque<std::pair<int, sys::Instant>> program_lent_;
  // Test aid: TAVONEL_ENGINE_SLOW_PREVIEW_MS makes every Preview drawing take that much longer, as a heavy
  // effect would, while it holds the compositor.
  uint32_t slow_preview_ms_ = 0;
  ReadBack shot_;
  // The portrait monitor: its ring (made for the asked size), the last drawing, the next slot to try, and
  // Program at its own size for the portrait pass.
  std::optional<compositor::MonitorRing> portrait_ring_;
  std::optional<sys::Instant> portrait_at_;
  uint64_t portrait_start_ = 0;
  compositor::WorkTarget portrait_program_;
  std::vector<uint8_t> cell_;
  // Program picture counting (statistics and 10-second lines).
  std::optional<std::string> prev_program_;
  uint64_t prev_program_count_ = 0;
  Window program_window_, preview_window_;
};

}  // namespace engine::switcher
