// The Program draw list: source overlay fades, and the order of Program, move, stinger, overlays,
// squeezeback.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "switcher/draw_list.h"
#include "core/sections.h"
#include "switcher/state.h"
#include "sys/section.h"
#include <unistd.h>

namespace {

using namespace engine;
using namespace engine::switcher;
using compositor::DrawPart;
using std::chrono::milliseconds;

// An hour past the clock's zero leaves room for instants before T0, such as the overlay set five
// seconds earlier below.
const sys::Instant T0 = sys::Instant{} + std::chrono::hours(1);

// Parts by id: each id has a slot; overlays are asked for contained (marked by a narrower rect).
struct FakeSources {
  std::map<std::string, uint64_t> slots;
  std::vector<std::pair<std::string, bool>> asked;
  // The returned function points back to this object, which must stay in place for as long as the
  // function is used. An id without a slot stands for a source that has no picture.
  PartFor fn() {
    return [this](const std::string& id, bool overlay) -> std::optional<DrawPart> {
      asked.emplace_back(id, overlay);
      auto it = slots.find(id);
      if (it == slots.end()) return std::nullopt;
      DrawPart p;
      p.slot = it->second;
      if (overlay) p.dst[0] = 0.25f, p.dst[2] = 0.5f;
      return p;
    };
  }
};

// Gives -1, outside the range of levels, when the id has no entry. It takes the overlay lock
// itself, so the caller must not be holding it.
float level_of(sources::SourceSettings& s, const std::string& id, sys::Instant now) {
  std::lock_guard lk(s.overlays_mu);
  for (auto& e : s.overlays)
    if (e.id == id) return overlay_level(e, now);
  return -1;
}

// A full fade takes 450 ms and is linear, so 200 ms gives 200/450 = 0.4444. Turning round must go
// on from the level reached: 100 ms of fading out takes off 0.2222, and 100 ms of fading in puts
// it back.
TEST(SourceOverlays, FadesTurnRoundWithoutJumping) {
  sources::SourceSettings s;
  sources::set_overlays(s, {"logo"}, T0);
  EXPECT_NEAR(level_of(s, "logo", T0), 0, 1e-5);
  EXPECT_NEAR(level_of(s, "logo", T0 + milliseconds(200)), 0.4444f, 1e-3);
  sources::set_overlays(s, {}, T0 + milliseconds(200));
  EXPECT_NEAR(level_of(s, "logo", T0 + milliseconds(200)), 0.4444f, 1e-3);
  EXPECT_NEAR(level_of(s, "logo", T0 + milliseconds(300)), 0.2222f, 1e-3);
  sources::set_overlays(s, {"logo"}, T0 + milliseconds(300));
  EXPECT_NEAR(level_of(s, "logo", T0 + milliseconds(300)), 0.2222f, 1e-3);
  EXPECT_NEAR(level_of(s, "logo", T0 + milliseconds(400)), 0.4444f, 1e-3);
  // From 0.2222 the rest of the fade takes 350 ms, so it is over at 650 ms and the level then
  // holds at 1.
  EXPECT_NEAR(level_of(s, "logo", T0 + milliseconds(2000)), 1, 1e-5);
}

TEST(SourceOverlays, PartsCarryTheirLevelAndFinishedFadesAreDropped) {
  sources::SourceSettings s;
  FakeSources src;
  src.slots = {{"logo", 5}, {"bug", 6}};
  sources::set_overlays(s, {"logo", "ghost", "bug"}, T0);
  // 225 ms is half the fade, hence the opacity of 0.5 below.
  auto parts = overlay_parts(s, T0 + milliseconds(225), src.fn());
  ASSERT_EQ(parts.size(), 2u);  // the source without a picture adds no part...
  EXPECT_EQ(parts[0].slot, 5u);
  EXPECT_EQ(parts[1].slot, 6u);
  EXPECT_NEAR(parts[0].opacity, 0.5f, 1e-3);
  EXPECT_FLOAT_EQ(parts[0].dst[2], 0.5f);  // overlays are contained
  {
    std::lock_guard lk(s.overlays_mu);
    EXPECT_EQ(s.overlays.size(), 3u);  // ...but keeps its entry
  }
  // Logo and ghost begin to fade out at 1000 ms and are done at 1450 ms. At 1200 ms logo still
  // gives a part; at 1500 ms it does not.
  sources::set_overlays(s, {"bug"}, T0 + milliseconds(1000));
  parts = overlay_parts(s, T0 + milliseconds(1200), src.fn());
  ASSERT_EQ(parts.size(), 2u);  // logo still fading out
  parts = overlay_parts(s, T0 + milliseconds(1500), src.fn());
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].slot, 6u);
  std::lock_guard lk(s.overlays_mu);
  // Building the parts is also what removes finished entries: nothing else touched the list since
  // the fades ended. Ghost goes as well, though it never had a picture.
  ASSERT_EQ(s.overlays.size(), 1u);
  EXPECT_EQ(s.overlays[0].id, "bug");
}

TEST(ProgramList, MoveThenStingerThenOverlaysThenSqueezeback) {
  FakeSources src;
  src.slots = {{"cam1", 1}, {"cam2", 2}, {"clip", 7}, {"logo", 5}};
  sources::SourceSettings settings;
  // Five seconds is far longer than the fade, so the logo is fully in at the time drawn.
  sources::set_overlays(settings, {"logo"}, T0 - std::chrono::seconds(5));
  SwitcherShared shared;
  Squeeze sq;
  sq.rect = std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f};
  apply_squeeze(shared, sq);

  SwitcherMain m;
  m.program = "cam1";
  Take take;
  take.to = "cam2";
  take.stinger = "clip";
  take.ms = 1000;
  take.cut_ms = 300;
  apply_take(m, take, T0);

  ProgramListInputs in;
  in.state = &m;
  // 500 ms is past the cut at 300 ms, so the move already shows cam2, and before the end at 1000
  // ms, so the stinger is still on top.
  in.now = T0 + milliseconds(500);
  in.width = 64, in.height = 36;
  in.part_for = src.fn();
  in.settings = &settings;
  in.shared = &shared;
  std::vector<DrawPart> list(1), clean;
  list[0].slot = 1;
  in.clean = &clean;
  // The second argument is the index of Program's own picture in the list. The list is changed in
  // place: slot 1 gives way to slot 2, then the stinger and the overlay are added.
  draw_program_list(list, 0, in);
  // The clean feed holds the move and the stinger, full-frame, without the overlays.
  ASSERT_EQ(clean.size(), 2u);
  EXPECT_EQ(clean[0].slot, 2u);
  EXPECT_EQ(clean[1].slot, 7u);
  // A left edge of 0 shows that the squeeze does not reach the clean feed; the same part starts at
  // 0.5 in the Program list.
  EXPECT_FLOAT_EQ(clean[0].dst[0], 0);
  in.clean = nullptr;
  std::vector<uint64_t> slots;
  for (auto& p : list) slots.push_back(p.slot);
  EXPECT_EQ(slots, (std::vector<uint64_t>{2, 7, 5}));
  // Everything is squeezed, the contained overlay within the rectangle as well.
  EXPECT_FLOAT_EQ(list[0].dst[0], 0.5f);
  EXPECT_FLOAT_EQ(list[1].dst[2], 0.5f);
  // The overlay's own rectangle is scaled into the squeeze: 0.5 + 0.25 * 0.5 = 0.625 for the left
  // edge, and 0.5 * 0.5 = 0.25 for the width.
  EXPECT_FLOAT_EQ(list[2].dst[0], 0.625f);
  EXPECT_FLOAT_EQ(list[2].dst[2], 0.25f);

  // No Program picture and no overlays: the empty list is left as it is.
  SwitcherMain none;
  // The squeeze is still set in the shared record, so this also covers squeezing a list with
  // nothing in it.
  in.state = &none;
  sources::SourceSettings empty;
  in.settings = &empty;
  std::vector<DrawPart> nothing;
  draw_program_list(nothing, std::nullopt, in);
  EXPECT_TRUE(nothing.empty());
}

TEST(PreviewParts, ProgramWithThePreviewOverlayOrThePreviewSourceAlone) {
  DrawPart prog, gfx, pv, ov;
  prog.slot = 1, gfx.slot = 0, pv.slot = 3, ov.slot = 4;
  auto slots = [](const std::vector<DrawPart>& l) {
    std::vector<uint64_t> v;
    for (auto& p : l) v.push_back(p.slot);
    return v;
  };
  std::vector<DrawPart> program{prog, gfx};
  // With the flag false Program's parts are ignored and the Preview source stands alone, or
  // nothing does when it has no picture.
  EXPECT_EQ(slots(preview_parts(program, false, pv, std::nullopt)), (std::vector<uint64_t>{3}));
  EXPECT_TRUE(preview_parts(program, false, std::nullopt, std::nullopt).empty());
  // With the flag true all of Program's parts are kept in their order and the overlay goes last,
  // on top.
  EXPECT_EQ(slots(preview_parts(program, true, std::nullopt, ov)), (std::vector<uint64_t>{1, 0, 4}));
  // An overlay id whose source has no picture: Program alone.
  EXPECT_EQ(slots(preview_parts(program, true, std::nullopt, std::nullopt)), (std::vector<uint64_t>{1, 0}));
}

// Frame n lives in slot n % 3. A slot's sequence number is odd while it is being written and 2n
// once frame n is complete, so 1 means unfinished and 2 means frame 1 is ready.
TEST(GraphicsFrames, OnlyCompleteNewFramesOfTheRightSizeAreRead) {
  constexpr uint32_t W = 8, H = 4, kSlots = 3;
  const uint64_t stride = slot_stride(W, H);
  // The process id in the name keeps test runs at the same time from sharing a section. The slots
  // follow a 256-byte header.
  auto made = sys::createSection("tvn-tr-gfx-" + std::to_string(getpid()), 256 + kSlots * stride);
  ASSERT_TRUE(made) << made.error;
  sys::Section& s = **made;
  // The header holds the width at byte 8, the height at 12, the slot count at 16 and, written
  // later, the newest frame's number at 24.
  s.put32(8, W), s.put32(12, H), s.put32(16, kSlots);
  auto write = [&](uint32_t n, uint32_t seq, uint8_t v) {
    uint64_t off = 256 + (n % kSlots) * stride;
    // The pixels start 64 bytes into the slot, after its sequence number. The frame number is
    // stored last, so it never names a slot whose pixels are not yet in place.
    std::memset(s.data() + off + 64, v, W * H * 4);
    s.store32(off, seq);
    s.store32(24, n);
  };
  std::vector<uint8_t> buf;
  EXPECT_FALSE(read_graphics_frame(s, W, H, 0, buf));  // no frame yet
  write(1, 1, 7);                                         // being written
  EXPECT_FALSE(read_graphics_frame(s, W, H, 0, buf));
  write(1, 2, 7);
  auto n = read_graphics_frame(s, W, H, 0, buf);
  ASSERT_EQ(n, 1u);
  ASSERT_EQ(buf.size(), W * H * 4);
  EXPECT_EQ(buf[5], 7);
  EXPECT_FALSE(read_graphics_frame(s, W, H, 1, buf));  // nothing new
  // The reader goes straight to the newest frame, here in slot 5 % 3 = 2, and does not ask for
  // frames 2 to 4.
  write(5, 10, 9);
  EXPECT_EQ(read_graphics_frame(s, W, H, 1, buf), 5u);
  EXPECT_EQ(buf[0], 9);
  write(6, 12, 9);
  // Frame 6 is complete and newer than 5, so the halved width is the only reason left to refuse
  // it.
  EXPECT_FALSE(read_graphics_frame(s, W / 2, H, 5, buf));  // the section's picture size is not the frame's
}

}  // namespace
