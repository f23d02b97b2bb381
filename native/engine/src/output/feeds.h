#pragma once
// The copies of Program that leave the engine through sections, one step of every switcher tick after
// Program is composed, in this order: the DeckLink card's playout section, the call return, NDI.
//
//   NDI program   a section of our own, "tavonel-ndi-<pid>-<n>", UYVY (BT.709), announced with
//                 "ndi_ready" and every written slot with "ndi_frame"; the picture is two ticks behind
//   call return   a section of our own, "tavonel-call-<pid>-<n>", RGBA, announced once with "call_ready";
//                 the reader polls the sequences; the picture is this tick's
//   DeckLink      the main program's section (opened, never made), three video slots with frame
//                 numbers, in the pixel mode the reader asks for; two ticks behind
//
// Each feed takes its size from SwitcherShared once per tick; a new size makes a new section under the
// next name, announced before the old one goes. Failures are reported once until the feed recovers.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compositor/compositor.h"
#include "core/events.h"
#include "switcher/shared.h"
#include "sys/clock.h"
#include "sys/section.h"

namespace engine::output {

// What a feed command leaves in the shared record: NDI, call return and portrait sizes are on from 16 on
// each side and rounded down to even; DeckLink is on from 16 x 16 to 4096 x 2160 and not rounded.
FeedRequest even_feed_request(uint32_t width, uint32_t height);
FeedRequest decklink_feed_request(uint32_t width, uint32_t height);

// RGBA rows (width x height, width even) to UYVY rows: each pair of pixels as U, Y0, V, Y1, limited range,
// chroma from the pair's mean. BT.709 weights, or BT.601 when bt601.
void rgba_to_uyvy(const uint8_t* rgba, uint32_t width, uint32_t height, bool bt601, std::vector<uint8_t>& out);

// Writes the picture into a slot guarded by a sequence word at `seq_at`: odd while written, even after.
void write_sequenced(sys::Section& s, uint64_t seq_at, uint64_t picture_at, const std::vector<uint8_t>& picture,
                     uint64_t max_bytes);

// Three read-back copies: what goes in on one tick comes out two ticks later, so the reader never makes
// the switcher wait for the device.
struct StagingRing {
  std::array<std::vector<uint8_t>, 3> copies;
  uint64_t counter = 0;
  // Keeps `picture` (swapped in) and hands back, in `out`, the one kept two ticks ago; false at first.
  bool push(std::vector<uint8_t>& picture, std::vector<uint8_t>& out);
  void reset() { counter = 0; }
};

struct FeedsEnv {
  EventSender events;
  std::shared_ptr<SwitcherShared> shared;
  std::shared_ptr<compositor::CompositorSlot> compositor;
  sys::Clock* clock = &sys::realClock();
};

class Feeds {
 public:
  explicit Feeds(FeedsEnv env);
  // One tick: the DeckLink slots, the call return and the NDI section from Program's parts.
  // `due` is when the tick was due: what the DeckLink slots are stamped with.
  void tick(const std::vector<compositor::DrawPart>& program, sys::Instant due = {});

 private:
  struct Section {  // one of our own two-slot sections
    std::shared_ptr<sys::Section> mapped;
    uint32_t width = 0, height = 0;
    uint32_t n = 0;
    uint32_t next_slot = 0;
    bool failed = false;
  };
  struct SdiStats {
    sys::Instant start{};
    bool started = false;
    uint64_t ticks = 0, frames = 0;
    double lock_wait = 0, under_lock = 0, worst = 0, copy = 0;  // milliseconds
  };

  bool make_section(Section& s, const char* stem, const FeedRequest& r, uint64_t frame_bytes, const char* log_id,
                    const char* failure, bool ndi);
  void write_slot(Section& s, uint64_t frame_bytes, const std::vector<uint8_t>& picture);
  using Target = compositor::ReadbackTarget;
  // Program at width x height as RGBA over opaque black; the error text, or none. No compositor: "no compositor".
  std::optional<std::string> compose(const std::vector<compositor::DrawPart>& program, uint32_t width,
                                     uint32_t height, std::vector<uint8_t>& out, Target& rb);
  void ndi(const std::vector<compositor::DrawPart>& program);
  void call(const std::vector<compositor::DrawPart>& program);
  void decklink(const std::vector<compositor::DrawPart>& program, sys::Instant due);

  FeedsEnv env_;
  Section ndi_, call_;
  StagingRing ndi_ring_;
  uint32_t ndi_ring_w_ = 0, ndi_ring_h_ = 0;
  std::vector<uint8_t> rgba_, packed_, frame_;
  Target ndi_target_, call_target_, decklink_target_;

  std::shared_ptr<sys::Section> decklink_;
  bool decklink_failed_ = false;
  StagingRing decklink_ring_;
  uint32_t decklink_w_ = 0, decklink_h_ = 0, decklink_mode_ = 99;
  SdiStats sdi_;
};

}  // namespace engine::output
