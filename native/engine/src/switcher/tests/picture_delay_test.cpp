// Pictures shown late, through the composer on the software compositor: a source whose picture number
// changes every tick, shown on time beside a late copy of itself, read back from Program.
#include <gtest/gtest.h>

#include <cmath>

#include "compositor/layers.h"
#include "switcher/composer.h"

namespace engine::switcher {
namespace {

using namespace std::chrono_literals;

struct Still : sources::Reader {
  const char* kind() const override { return "FFmpeg command line"; }
  void cut() override {}
  void end(sys::Instant) override {}
};

constexpr uint32_t W = 64, H = 36;

// Picture number n as the luma of a 16 x 16 NV12 picture: 16 + 5n, read back from red.
uint8_t luma_of(int n) { return static_cast<uint8_t>(16 + 5 * n); }
int number_of(uint8_t red) { return static_cast<int>(std::lround(red / (255.0 / 219.0) / 5.0)); }

struct Rig {
  sys::FakeClock clock;
  std::shared_ptr<SourceTable> table = std::make_shared<SourceTable>();
  std::shared_ptr<SwitcherShared> shared = std::make_shared<SwitcherShared>();
  std::shared_ptr<sources::SourceSettings> settings = std::make_shared<sources::SourceSettings>();
  std::shared_ptr<compositor::CompositorSlot> slot = std::make_shared<compositor::CompositorSlot>();
  sys::Receiver<Event> rx;
  std::unique_ptr<Composer> composer;
  uint64_t k = 0;
  int shown = -1;  // the number the source shows now

  explicit Rig(uint32_t fps_num = 30) {
    auto dev = std::make_shared<raster::Device>("test device", 2);
    auto b = compositor::make_backend(dev, W, H);
    EXPECT_TRUE(b) << b.error;
    if (b) slot->compositor = std::make_unique<compositor::Compositor>(std::move(*b));
    auto [tx, r] = sys::makeChannel<Event>();
    rx = std::move(r);
    ComposerEnv env;
    env.compositor = slot;
    env.sources = table;
    env.previews = std::make_shared<PreviewsHolder>();
    env.shared = shared;
    env.settings = settings;
    env.events = tx;
    env.width = W;
    env.height = H;
    env.fps_num = fps_num;
    env.clock = &clock;
    composer = std::make_unique<Composer>(std::move(env));
    SourceEntry& e = table->entries["cam"];
    e.layer = compositor::layers::kFirstSource;
    e.source.picture = std::make_shared<sources::SourcePicture>();
    e.source.off_air = std::make_shared<std::atomic<bool>>(true);
    e.source.reader = std::make_shared<Still>();
    e.source.picture->width = 16;
    e.source.picture->height = 16;
  }
  void delay(const std::string& id, uint32_t ms) {
    protocol::SourceFx fx;
    fx.id = id;
    fx.delay_ms = ms;
    sources::set_effects(*settings, fx);
  }
  void alias(const std::string& id, const std::string& to) { sources::set_alias(*settings, id, to); }
  void composite(const std::string& id, uint64_t slot_number, std::vector<std::pair<std::string, float>> parts) {
    Composite c;
    c.slot = slot_number;
    for (auto& [src, x] : parts) {
      CompPart p;
      p.src = src;
      p.rect = {x, 0, 0.5f, 1};
      if (parts.size() == 1) p.rect = {0, 0, 1, 1};
      c.parts.push_back(p);
    }
    std::lock_guard lk(shared->composites_mu);
    shared->composites[id] = c;
  }
  // One tick; the source shows a new number unless `still`.
  // The clock skips n ticks (the engine was late), and the source's pictures went on meanwhile.
  void skip(int n) {
    k += uint64_t(n);
    shown += n;
    clock.advance(33ms * n);
  }
  void tick(const std::optional<std::string>& program, bool still = false) {
    if (!still) {
      ++shown;
      auto& pic = *table->entries.at("cam").source.picture;
      std::lock_guard lk(pic.mu);
      pic.bytes.assign(16 * 16, luma_of(shown));
      pic.bytes.resize(16 * 24, 128);
      ++pic.count;
    }
    clock.advance(33ms);
    Tick t;
    t.k = ++k;
    t.deadline = t.woke = clock.now();
    t.state.program = program;
    composer->tick(t);
  }
  // The numbers Program shows at the middles of its left and right halves.
  std::pair<int, int> halves() {
    std::vector<uint8_t> out;
    auto error = composer->read_program(Tick{}, out);
    EXPECT_FALSE(error) << *error;
    if (out.size() != size_t(W) * H * 4) return {-1, -1};
    auto at = [&](uint32_t x) { return number_of(out[(size_t(H / 2) * W + x) * 4]); };
    return {at(W / 4), at(3 * W / 4)};
  }
};

TEST(PictureDelay, DelayInWholeProgramFrames) {
  struct Case {
    uint32_t ms, num, den;
    uint64_t frames;
  } cases[] = {
      {500, 30, 1, 15}, {500, 30000, 1001, 15}, {500, 25, 1, 13},  // 12.5 frames: halves round up
      {10, 60, 1, 1},   {2000, 60, 1, 120},     {0, 30, 1, 0},    {100, 0, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(delay_frames(c.ms, c.num, c.den), c.frames) << c.ms << " ms at " << c.num << "/" << c.den;
}

// The source on the left on time, a late showing of it on the right, by each way a delay reaches it.
TEST(PictureDelay, ALateCopyLagsItsSourceByTheDelayInTicks) {
  struct Case {
    const char* name;
    uint32_t fps;
    void (*setup)(Rig&);
    int lag;
  } cases[] = {
      {"the source's own delay, through an id answering for it", 30,
       [](Rig& r) {
         r.alias("late", "cam");
         r.delay("late", 500);
         r.composite("pair", 200, {{"cam", 0.f}, {"late", 0.5f}});
       },
       15},
      {"a composite's delay, for the copy of an input", 30,
       [](Rig& r) {
         r.composite("copy", 200, {{"cam", 0.f}});
         r.delay("copy", 500);
         r.composite("pair", 201, {{"cam", 0.f}, {"copy", 0.5f}});
       },
       15},
      {"a late source inside a late composite: the two add", 30,
       [](Rig& r) {
         r.alias("late", "cam");
         r.delay("late", 200);
         r.composite("copy", 200, {{"late", 0.f}});
         r.delay("copy", 300);
         r.composite("pair", 201, {{"cam", 0.f}, {"copy", 0.5f}});
       },
       15},
      {"at 25 frames a second", 25,
       [](Rig& r) {
         r.alias("late", "cam");
         r.delay("late", 500);
         r.composite("pair", 200, {{"cam", 0.f}, {"late", 0.5f}});
       },
       13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r(c.fps);
    c.setup(r);
    // Until the delay's length has gone by, the late side holds the first picture it had.
    for (int i = 0; i < 5; ++i) r.tick("pair");
    EXPECT_EQ(r.halves(), std::make_pair(4, 0));
    for (int i = 0; i < 30; ++i) r.tick("pair");
    EXPECT_EQ(r.halves(), std::make_pair(34, 34 - c.lag));
  }
}

TEST(PictureDelay, ProgramShowsALateSourceAndTheDelayComesAndGoes) {
  Rig r;
  r.delay("cam", 300);  // 9 frames
  r.delay("@bars", 300);  // no source: nothing held, nothing said
  for (int i = 0; i < 20; ++i) r.tick("cam");
  // Program shows the late picture (a square source sits in the middle of the frame).
  std::vector<uint8_t> out;
  ASSERT_FALSE(r.composer->read_program(Tick{}, out));
  EXPECT_EQ(number_of(out[(size_t(H / 2) * W + W / 2) * 4]), 19 - 9);

  // Taking the delay away shows the source on time at the next tick.
  r.delay("cam", 0);
  r.tick("cam");
  ASSERT_FALSE(r.composer->read_program(Tick{}, out));
  EXPECT_EQ(number_of(out[(size_t(H / 2) * W + W / 2) * 4]), 20);
  auto lines = [&] {
    std::vector<std::string> v;
    while (auto ev = r.rx.tryRecv()) v.push_back(ev->line);
    return v;
  }();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"({"event":"log","id":"cam","line":"engine: shown 9 frames late"})");
  EXPECT_EQ(lines[1], R"({"event":"log","id":"cam","line":"engine: shown on time again"})");
}

TEST(PictureDelay, TicksTheClockSkippedCountTowardsTheDelay) {
  Rig r;
  r.delay("cam", 300);  // 9 frames
  for (int i = 0; i < 20; ++i) r.tick("cam");
  r.skip(5);
  r.tick("cam");
  // As above, tick k shows the picture numbered k - 1 - 9. At tick 26 that is tick 17's picture, 300 ms
  // ago, though five ticks were never drawn.
  std::vector<uint8_t> out;
  ASSERT_FALSE(r.composer->read_program(Tick{}, out));
  EXPECT_EQ(number_of(out[(size_t(H / 2) * W + W / 2) * 4]), 26 - 1 - 9);
  // At tick 30, 300 ms ago is tick 21, which the clock skipped: it showed what tick 20 showed.
  for (int i = 0; i < 4; ++i) r.tick("cam");
  ASSERT_FALSE(r.composer->read_program(Tick{}, out));
  EXPECT_EQ(number_of(out[(size_t(H / 2) * W + W / 2) * 4]), 20 - 1);
}

TEST(PictureDelay, HeldPicturesAreBoundedSharedAndKeepTheSourceInUse) {
  sys::FakeClock clock;
  SourceTable table;
  compositor::CompositorSlot slot;
  auto dev = std::make_shared<raster::Device>("test device", 1);
  auto b = compositor::make_backend(dev, W, H);
  ASSERT_TRUE(b) << b.error;
  slot.compositor = std::make_unique<compositor::Compositor>(std::move(*b));
  SourceEntry& e = table.entries["cam"];
  e.source.picture = std::make_shared<sources::SourcePicture>();
  auto& pic = *e.source.picture;
  pic.width = 16, pic.height = 16;
  const size_t one = 16 * 24;
  PictureDelay d;
  const PictureDelay::Wants wants{{"cam", {3, 10}}};
  uint64_t tick = 0;
  for (int i = 0; i < 40; ++i) {
    pic.bytes.assign(one, static_cast<uint8_t>(i));
    ++pic.count;
    d.hold(wants, table, slot, ++tick);
  }
  // The deepest lateness plus one pictures, each in a layer of its own for each lateness.
  EXPECT_EQ(d.held_bytes(), 11 * one);
  auto three = d.find("cam", 3), ten = d.find("cam", 10);
  ASSERT_TRUE(three && ten);
  EXPECT_NE(three->layer, ten->layer);
  EXPECT_GE(three->layer, compositor::layers::kFirstDelayed);
  EXPECT_EQ(three->width, 16u);
  EXPECT_FALSE(d.find("cam", 4));

  // A picture that stays is held once however many ticks show it.
  for (int i = 0; i < 20; ++i) d.hold(wants, table, slot, ++tick);
  EXPECT_EQ(d.held_bytes(), one);

  // Nobody wants it late: nothing is held, and a source that closed holds nothing either.
  d.hold({}, table, slot, ++tick);
  EXPECT_EQ(d.held_bytes(), 0u);
  EXPECT_FALSE(d.find("cam", 3));
  d.hold({{"gone", {5}}}, table, slot, ++tick);
  EXPECT_EQ(d.held_bytes(), 0u);
}

TEST(PictureDelay, ASourceWantedLateStaysInUseOffAir) {
  Rig r;
  r.delay("cam", 500);
  r.tick(std::nullopt);
  EXPECT_FALSE(r.table->entries.at("cam").source.off_air->load());
  r.delay("cam", 0);
  r.tick(std::nullopt);
  EXPECT_TRUE(r.table->entries.at("cam").source.off_air->load());
}

}  // namespace
}  // namespace engine::switcher
