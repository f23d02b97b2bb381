// The composing steps' bookkeeping without a compositor: which sources a tick uses, and how Program's and
// Preview's picture numbers are counted for the statistics and the 10-second log lines.
#include <gtest/gtest.h>

#include "switcher/composer.h"

namespace engine::switcher {
namespace {

using namespace std::chrono_literals;

// A reader that reads nothing, named as a kind of source.
struct NamedReader : sources::Reader {
  explicit NamedReader(const char* k) : name(k) {}
  const char* kind() const override { return name; }
  void cut() override {}
  void end(sys::Instant) override {}
  const char* name;
};

struct Fixture {
  sys::FakeClock clock;
  std::shared_ptr<SourceTable> table = std::make_shared<SourceTable>();
  std::shared_ptr<SwitcherShared> shared = std::make_shared<SwitcherShared>();
  std::shared_ptr<sources::SourceSettings> settings = std::make_shared<sources::SourceSettings>();
  sys::Receiver<Event> rx;
  std::unique_ptr<Composer> composer;
  uint64_t k = 0;

  Fixture() {
    auto [tx, r] = sys::makeChannel<Event>();
    rx = std::move(r);
    ComposerEnv env;
    env.compositor = std::make_shared<compositor::CompositorSlot>();  // none came up
    env.sources = table;
    env.previews = std::make_shared<PreviewsHolder>();
    env.shared = shared;
    env.settings = settings;
    env.events = tx;
    env.width = 64;
    env.height = 36;
    env.clock = &clock;
    composer = std::make_unique<Composer>(std::move(env));
  }
  sources::SourcePicture& add(const std::string& id, uint64_t layer, bool ffmpeg_child) {
    SourceEntry& e = table->entries[id];
    e.layer = layer;
    e.source.picture = std::make_shared<sources::SourcePicture>();
    e.source.off_air = std::make_shared<std::atomic<bool>>(false);
    e.source.reader = std::make_shared<NamedReader>(ffmpeg_child ? "FFmpeg command line" : "decoded in the engine");
    e.source.picture->width = 16;
    e.source.picture->height = 16;
    e.source.picture->bytes.assign(16 * 24, 0);
    return *e.source.picture;
  }
  bool off_air(const std::string& id) { return table->entries.at(id).source.off_air->load(); }
  TickReport tick(std::optional<std::string> program, std::optional<std::string> preview = {},
                  sys::Nanos step = 40ms) {
    clock.advance(step);
    Tick t;
    t.k = ++k;
    t.deadline = t.woke = clock.now();
    t.state.program = std::move(program);
    t.state.preview = std::move(preview);
    return composer->tick(t);
  }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    while (auto ev = rx.tryRecv()) out.push_back(ev->line);
    return out;
  }
};

TEST(Composer, SourcesOffAirUnlessATickUsesThem) {
  Fixture f;
  f.add("a", 1, true);
  f.add("b", 2, true);
  f.add("c", 3, true);
  f.add("st", 4, true);
  {
    std::lock_guard lk(f.settings->aliases_mu);
    f.settings->aliases["cam"] = "b";
  }
  f.tick("a", "cam");
  EXPECT_FALSE(f.off_air("a"));
  EXPECT_FALSE(f.off_air("b"));  // through its alias
  EXPECT_TRUE(f.off_air("c"));
  EXPECT_TRUE(f.off_air("st"));

  // A move's target and its stinger are used too; a composite's parts as well.
  f.clock.advance(40ms);
  Tick t;
  t.k = ++f.k;
  t.deadline = t.woke = f.clock.now();
  t.state.program = "a";
  t.state.transition = Transition{"c", StingerMove{"st", 100}, {}, t.woke, 500, TransitionKind::cut};
  f.composer->tick(t);
  EXPECT_FALSE(f.off_air("c"));
  EXPECT_FALSE(f.off_air("st"));
  EXPECT_TRUE(f.off_air("b"));
  {
    std::lock_guard lk(f.shared->composites_mu);
    CompPart part;
    part.src = "b";
    f.shared->composites["split"] = Composite{{part}, 200, {}};
  }
  f.tick({});
  EXPECT_FALSE(f.off_air("b"));
  EXPECT_TRUE(f.off_air("a"));
  // Source overlays, fading out or not, are in use.
  {
    std::lock_guard lk(f.settings->overlays_mu);
    f.settings->overlays.push_back(sources::OverlayEntry{"a", false, f.clock.now()});
  }
  f.tick({});
  EXPECT_FALSE(f.off_air("a"));
}

TEST(Composer, ProgramPictureNumbersGiveRepeatsSkipsAndTheTenSecondLine) {
  Fixture f;
  auto& pic = f.add("cam", 1, true);
  pic.count = 10;
  EXPECT_EQ(f.tick("cam").repeats, 0u);  // nothing to compare with yet
  auto r = f.tick("cam");                // unchanged: a repeat
  EXPECT_EQ(r.repeats, 1u);
  pic.count = 12;  // 11 was never shown
  r = f.tick("cam");
  EXPECT_EQ(r.skips, 1u);
  pic.count = 15;  // nor were 13 and 14
  r = f.tick("cam");
  EXPECT_EQ(r.repeats, 0u);
  EXPECT_EQ(r.skips, 2u);
  pic.count = 16;
  r = f.tick("cam");
  EXPECT_EQ(r.skips, 0u);
  EXPECT_TRUE(f.events().empty());
  f.tick("cam", {}, 10s);
  auto ev = f.events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0],
            R"({"event":"log","id":"cam","line":"engine: on Program (10 s): FFmpeg command line, 3 new pictures, 2 repeated, 3 skipped"})");

  // Another source on Program starts afresh: no comparison across a change of id.
  auto& other = f.add("other", 2, false);
  other.count = 50;
  EXPECT_EQ(f.tick("other").repeats, 0u);
  EXPECT_EQ(f.tick("other").repeats, 1u);
  other.count = 60;
  EXPECT_EQ(f.tick("other").skips, 9u);
}

TEST(Composer, PreviewLineOnlyForAWindowWithNewPictures) {
  Fixture f;
  auto& pic = f.add("pv", 1, false);
  pic.count = 5;
  f.tick({}, "pv");
  f.tick({}, "pv", 100ms);
  pic.count = 6;
  f.tick({}, "pv", 300ms);  // a new picture after a 400 ms wait
  pic.count = 7;
  f.tick({}, "pv", 100ms);
  f.tick({}, "pv", 10s);
  auto ev = f.events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0],
            R"({"event":"log","id":"pv","line":"engine: on Preview (10 s): decoded in the engine, 2 new pictures in 5 ticks, longest wait 400 ms, decoded lightly 0 ticks"})");
  // A window without a new picture says nothing.
  f.tick({}, "pv", 11s);
  EXPECT_TRUE(f.events().empty());
}

TEST(Composer, ProgramShotWithoutACompositor) {
  Fixture f;
  f.tick({});
  std::vector<uint8_t> out;
  EXPECT_EQ(f.composer->read_program(Tick{}, out), "no GPU compositor");
}

}  // namespace
}  // namespace engine::switcher
