// The program feed's NV12 conversion, and the output commands that answer at once.
#include <gtest/gtest.h>

#include "main/engine.h"
#include "main/handlers.h"
#include "output/program_feed.h"
#include "compositor/compositor.h"

using namespace engine;

void release(Engine& e, const char* which, uint64_t index) {
  MonitorRelease m{which, index};
  handle(e, m);
}

TEST(ProgramFeed, Nv12OfKnownColours) {
  struct Case {
    uint8_t r, g, b;
    int y, u, v;
  };
  // BT.709 limited range.
  for (Case c : {Case{0, 0, 0, 16, 128, 128}, Case{255, 255, 255, 235, 128, 128}, Case{255, 0, 0, 63, 102, 240},
                 Case{0, 255, 0, 173, 42, 26}, Case{0, 0, 255, 32, 240, 118}}) {
    std::vector<uint8_t> rgba(4 * 2 * 4), bgra(rgba.size()), out;
    for (size_t i = 0; i < rgba.size(); i += 4) {
      rgba[i] = c.r, rgba[i + 1] = c.g, rgba[i + 2] = c.b, rgba[i + 3] = 255;
      bgra[i] = c.b, bgra[i + 1] = c.g, bgra[i + 2] = c.r, bgra[i + 3] = 255;
    }
    output::rgba_to_nv12(rgba.data(), 4, 2, 16, output::PixelOrder::Rgba, out);
    ASSERT_EQ(out.size(), 12u);
    EXPECT_NEAR(out[0], c.y, 1) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_NEAR(out[8], c.u, 1) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_NEAR(out[9], c.v, 1) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    std::vector<uint8_t> out2;
    output::rgba_to_nv12(bgra.data(), 4, 2, 16, output::PixelOrder::Bgra, out2);
    EXPECT_EQ(out, out2);
  }
  // A 1920 x 1080 frame is 3,110,400 bytes; publishing hands the old buffer back and moves the counter.
  output::Nv12Mailbox box;
  std::vector<uint8_t> frame;
  output::nv12_black(1920, 1080, frame);
  EXPECT_EQ(frame.size(), 3110400u);
  output::publish_nv12(box, frame, 33);
  EXPECT_TRUE(frame.empty());
  EXPECT_EQ(box.seq, 1u);
  EXPECT_EQ(box.time_ns, 33u);
  EXPECT_EQ(box.frame.size(), 3110400u);
}

TEST(ProgramFeedCommands, ProgramShotKeepsTheNewestPath) {
  Engine e;
  ProgramShot a{"/tmp/a.png"}, b{"/tmp/b.png"};
  handle(e, a);
  handle(e, b);
  EXPECT_EQ(e.switcher->shot_path, "/tmp/b.png");
}

TEST(ProgramFeedCommands, TextureHandlesAndProbeAnswer) {
  Engine e;
  auto [tx, rx] = sys::makeChannel<Event>();
  e.events = tx;
  for (const char* bad : {"", "+", "-", "-1", "1 2", "0x10", "18446744073709551616"}) {
    TextureFrame t{"out", bad};
    handle(e, t);
    auto ev = rx.tryRecv();
    ASSERT_TRUE(ev) << bad;
    EXPECT_EQ(ev->line, R"({"event":"log","id":"out","line":"engine: ignored invalid shared texture handle"})") << bad;
  }
  for (const char* good : {"+42", "0", "18446744073709551615"}) {
    TextureFrame t{"nobody", good};
    handle(e, t);
    EXPECT_FALSE(rx.tryRecv()) << good;
  }
  // The probe answers on its own thread once it has encoded its pictures.
  GpuProbe p{1280, 720, 60, 120};
  handle(e, p);
  auto ev = rx.recvFor(std::chrono::seconds(60));
  ASSERT_TRUE(ev);
  EXPECT_NE(ev->line.find(R"("ok":true,"encode_width":1280,"encode_height":720,"fps":)"), std::string::npos) << ev->line;
  EXPECT_NE(ev->line.find(R"("codec":"libx264")"), std::string::npos) << ev->line;
}

TEST(MonitorRelease, CommandReturnsALentTexture) {
  Engine e;
  release(e, "program", 0);  // no compositor yet: nothing
  e.compositor = std::make_shared<compositor::CompositorSlot>();
  release(e, "program", 0);
  auto dev = std::make_shared<raster::Device>("t", 1);
  auto b = compositor::make_backend(dev, 16, 8);
  ASSERT_TRUE(b);
  sys::FakeClock clock;
  (*b)->clock = &clock;
  e.compositor->compositor = std::make_unique<compositor::Compositor>(std::move(*b));
  compositor::Compositor& c = *e.compositor->compositor;
  release(e, "program", 3);  // before any ring: nothing
  std::vector<uint64_t> handles;
  ASSERT_FALSE(c.make_ring(handles));
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(c.render_to_monitor_slot({}));
  release(e, "portrait", 4);  // the portrait ring is the switcher's
  release(e, "program", 12);
  EXPECT_FALSE(c.render_to_monitor_slot({}));
  release(e, "preview", 4);
  EXPECT_EQ(c.render_to_monitor_slot({}), std::optional<int>(4));
}
