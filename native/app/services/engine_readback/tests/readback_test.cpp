// Read-backs of the engine's pictures: one call late, refused below 16 x 16 and for other formats, made
// again on a size change, and scaled down by the level rule; then on the real engine's thumbnail atlas
// of a generated red input.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/engine_readback/engine_readback.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/session/engine_client/tests/engine_test_util.h"
#include "sys/process.h"

namespace {

using namespace tavonel::readback;

// A texture in memory whose pixels all hold one value per channel, with padded rows.
struct Texture {
  std::vector<uint8_t> bytes;
  TextureView view;
  Texture(uint32_t w, uint32_t h, uint32_t format = 87, uint8_t fill = 0) {
    // The 12 extra bytes a row make a copy that took width * 4 for the pitch come out shifted.
    const uint32_t pitch = w * 4 + 12;
    bytes.assign(size_t(pitch) * h, fill);
    // The view points into bytes, so it is valid as long as this texture lives and its vector is
    // not resized.
    view = {bytes.data(), w, h, pitch, format};
  }
  // Changes the pixels in place, so views handed out earlier see the new value, as with memory the
  // engine draws into.
  void fill(uint8_t v) { std::fill(bytes.begin(), bytes.end(), v); }
  uint8_t* at(uint32_t x, uint32_t y) { return bytes.data() + size_t(y) * view.rowPitch + x * 4; }
};

TEST(CropReadbacks, AnswersThePreviousCopyOfItsKey) {
  Texture t(64, 36, 87, 10);
  CellView cell{t.view, 0.5f, 0.5f, 1.f, 1.f};  // the bottom-right quarter: 32 x 18
  CropReadbacks rb;
  ReadbackPicture out;
  // Nothing to answer yet, but this call stores the pixels of value 10 that the next one hands
  // out.
  EXPECT_FALSE(rb.read("in1", cell, out));
  EXPECT_TRUE(out.pixels.empty());
  t.fill(20);
  ASSERT_TRUE(rb.read("in1", cell, out));
  EXPECT_EQ(out.width, 32);
  EXPECT_EQ(out.height, 18);
  EXPECT_TRUE(out.bgra);
  ASSERT_EQ(out.pixels.size(), 32u * 18 * 4);
  EXPECT_EQ(out.pixels.front(), 10);  // the first call's picture, not the texture as it is now
  // The copy answered next was made after the fill with 20, so 20 is expected although the texture
  // now holds 30.
  t.fill(30);
  ASSERT_TRUE(rb.read("in1", cell, out));
  EXPECT_EQ(out.pixels.front(), 20);
  // Another key has copies of its own.
  EXPECT_FALSE(rb.read("in2", cell, out));
  // Erasing drops both slots, so the key starts over like one never read.
  rb.erase("in1");
  EXPECT_FALSE(rb.has("in1"));
  EXPECT_FALSE(rb.read("in1", cell, out));
}

TEST(CropReadbacks, CopiesTheCellRowByRow) {
  Texture t(40, 40, 28);
  *t.at(20, 20) = 200;  // the cell's top-left pixel
  *t.at(39, 39) = 100;  // its bottom-right one
  // Half of 40 puts the cell at pixel 20, 20 with 20 x 20 pixels.
  CellView cell{t.view, 0.5f, 0.5f, 1.f, 1.f};
  CropReadbacks rb;
  ReadbackPicture out;
  // The first call's result is ignored: it is there to fill a slot.
  rb.read("k", cell, out);
  ASSERT_TRUE(rb.read("k", cell, out));
  EXPECT_FALSE(out.bgra);
  EXPECT_EQ(out.pixels[0], 200);
  // Row 19, column 19 of a packed 20 wide picture. With the texture's pitch left in, this index
  // would land elsewhere.
  EXPECT_EQ(out.pixels[(size_t(19) * 20 + 19) * 4], 100);
}

TEST(CropReadbacks, RefusesSmallCellsAndOtherFormats) {
  struct Case {
    uint32_t w, h, format;
    bool accepted;
  } cases[] = {{15, 40, 87, false}, {40, 15, 87, false}, {16, 16, 87, true}, {16, 16, 91, true},
               {16, 16, 28, true},  {16, 16, 29, true},  {16, 16, 24, false}, {16, 16, 10, false}};
  // Sizes sit just below and exactly at the limit of 16, one side at a time, and formats inside
  // and outside the accepted four.
  for (const Case& c : cases) {
    Texture t(c.w, c.h, c.format);
    CropReadbacks rb;
    ReadbackPicture out;
    // Giving the view alone leaves the fractions at 0 and 1, so the cell is the whole texture.
    rb.read("k", {t.view}, out);
    // Two calls are needed to tell the cases apart, because the first answers false for an
    // accepted cell too.
    EXPECT_EQ(rb.read("k", {t.view}, out), c.accepted) << c.w << "x" << c.h << " format " << c.format;
    // Refusal happens before the key is looked up, which would create an entry.
    EXPECT_EQ(rb.has("k"), c.accepted) << "a refused cell makes no copies";
  }
}

TEST(CropReadbacks, ASizeChangeAnswersNothingOnceThenTheNewSize) {
  Texture big(64, 64), small(32, 32);
  CropReadbacks rb;
  ReadbackPicture out;
  rb.read("k", {big.view}, out);
  ASSERT_TRUE(rb.read("k", {big.view}, out));
  // The key is the same but the size is not, so the 64 x 64 copies are discarded and a first 32 x
  // 32 one is made.
  EXPECT_FALSE(rb.read("k", {small.view}, out));
  EXPECT_EQ(out.width, 64) << "a refused read leaves out untouched";
  ASSERT_TRUE(rb.read("k", {small.view}, out));
  EXPECT_EQ(out.width, 32);
}

// 256 gives the same level as 480, because the next width, 240, would be below both. In the last
// case the height decides: 20 halves to 10, and the 5 after that is under 8.
TEST(ScaledReadback, LevelRule) {
  struct Case {
    int w, h, maxWidth, readW, readH;
  } cases[] = {{1920, 1080, 540, 960, 540}, {1920, 1080, 480, 480, 270}, {1920, 1080, 256, 480, 270},
               {1920, 1080, 160, 240, 135}, {1920, 1080, 4000, 1920, 1080}, {640, 20, 16, 320, 10}};
  for (const Case& c : cases) {
    const int level = ScaledReadback::chooseLevel(c.w, c.h, c.maxWidth);
    EXPECT_EQ(std::max(1, c.w >> level), c.readW) << c.w << "x" << c.h << " for " << c.maxWidth;
    EXPECT_EQ(std::max(1, c.h >> level), c.readH) << c.w << "x" << c.h << " for " << c.maxWidth;
  }
}

TEST(ScaledReadback, HalvesBoxFilteredAndAnswersOneCallLate) {
  Texture t(64, 32, 28);
  // Columns alternate 0 and 200: every halving averages them to 100.
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 64; x += 2) *t.at(x, y) = 200;
  ScaledReadback sr;
  ReadbackPicture out;
  // Makes the first copy: 64 x 32 halves to 32 x 16 and then 16 x 8, where both limits are met
  // exactly.
  EXPECT_FALSE(sr.read(t.view, 16, out));
  ASSERT_TRUE(sr.read(t.view, 16, out));
  EXPECT_EQ(out.width, 16);
  EXPECT_EQ(out.height, 8);
  // The first halving averages 200, 0, 200 and 0 to 402 / 4 = 100 in whole numbers; the second
  // averages four times 100 and stays there.
  EXPECT_EQ(out.pixels[0], 100);
  EXPECT_EQ(sr.level(), 2);

  // A box: only its area is scaled; one at or past the right edge is refused.
  ScaledReadback::Box box{32, 0, 64, 32};
  EXPECT_FALSE(sr.read(t.view, 16, out, &box)) << "a new area starts over";
  ASSERT_TRUE(sr.read(t.view, 16, out, &box));
  // The box is 32 x 32, so a single halving reaches 16.
  EXPECT_EQ(out.width, 16);
  // Its right edge is clipped to 64, which leaves no width between left and right.
  ScaledReadback::Box beyond{64, 0, 80, 32};
  EXPECT_FALSE(sr.read(t.view, 16, out, &beyond));
  // A wanted width below 8 is refused whatever the texture.
  EXPECT_FALSE(sr.read(t.view, 7, out));
  Texture wide(32, 32, 10);
  EXPECT_FALSE(sr.read(wide.view, 16, out));
  sr.release();
  EXPECT_FALSE(sr.read(t.view, 16, out));
}

// Pictures are never enlarged: for a 40 wide area and a wanted 100 the level stays 0 and the
// pixels are copied as they are.
TEST(ScaledReadback, WiderThanTheAreaReadsItWhole) {
  Texture t(40, 20, 87, 7);
  ScaledReadback sr;
  ReadbackPicture out;
  sr.read(t.view, 100, out);
  ASSERT_TRUE(sr.read(t.view, 100, out));
  EXPECT_EQ(out.width, 40);
  EXPECT_EQ(out.height, 20);
  EXPECT_TRUE(out.bgra);
}

// The real engine's thumbnail atlas: a red generated input read through its cell.
TEST(CropReadbacksEngine, ReadsTheThumbnailCellOfAGeneratedInput) {
  if (sys::findProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  tavonel::EngineClient engine;
  ASSERT_TRUE(engine.start(tvtest::enginePath(), 320, 180, tvtest::uniqueName("rb")));
  // Commands are sent once the engine reports ready.
  ASSERT_TRUE(tvtest::pollUntil(engine, [&] { return engine.isReady(); }));
  engine.send(tavonel::cmdPreviews());
  engine.send(tavonel::cmdSwitcherStart(25, 1));
  engine.send(tavonel::cmdThumbTextures());
  engine.send({{"cmd", "source_open"},
               {"id", "s1"},
               {"ffmpeg", sys::findProgram("ffmpeg")},
               {"input", {"-re", "-f", "lavfi", "-i", "color=c=red:size=320x180:rate=25"}},
               {"max_width", 1280},
               {"max_height", 720},
               {"audio", false}});
  // Each poll uploads the preview slot before asking for the thumbnail. A cell in the atlas shows
  // where the picture will be, not that red has arrived in it.
  ASSERT_TRUE(tvtest::pollUntil(engine, [&] {
    engine.uploadPreviewSlot();
    return engine.thumbnail("s1").atlas != nullptr;
  })) << "no thumbnail atlas cell for the input";

  CropReadbacks rb;
  ReadbackPicture out;
  // The cell is asked for anew at each read, so the view never outlives the thumbnail it was made
  // from.
  EXPECT_FALSE(rb.read("in1", cellOf(engine.thumbnail("s1")), out));
  ASSERT_TRUE(rb.read("in1", cellOf(engine.thumbnail("s1")), out));
  // This is the size of the atlas cell, which differs from the input's 320 x 180.
  EXPECT_EQ(out.width, 480);
  EXPECT_EQ(out.height, 270);
  ASSERT_EQ(out.pixels.size(), size_t(480) * 270 * 4);
  bool red = false;
  // The first copies may predate the input's first frame, and every answer is one call old, so
  // reading goes on until red shows or the poll gives up.
  ASSERT_TRUE(tvtest::pollUntil(engine, [&] {
    if (!rb.read("in1", cellOf(engine.thumbnail("s1")), out)) return false;
    // The middle pixel, away from the cell's edges.
    const uint8_t* p = out.pixels.data() + (size_t(135) * 480 + 240) * 4;
    // Red and blue swap places between the two byte orders; green is the second byte in both.
    const int r = out.bgra ? p[2] : p[0], b = out.bgra ? p[0] : p[2];
    // Wide margins, since colour conversion on the way need not give exactly 255, 0, 0.
    red = r > 180 && p[1] < 70 && b < 70;
    return red;
  }));
  EXPECT_TRUE(red);
  engine.stop();
}

}  // namespace
