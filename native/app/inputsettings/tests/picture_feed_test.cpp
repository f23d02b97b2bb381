// Where the frame reads an input's picture in its thumbnail cell: the cell's pixels, shrunk to the
// source's shape when the engine letterboxes it there.
#include <gtest/gtest.h>

#include "app/inputsettings/picture_feed.h"
#include "app/session/engine_client/engine_client.h"

using namespace tavonel;

TEST(PictureFeed, ACellIsItsPixelBoxFittedToTheSourcesShape) {
  struct Row {
    const char* what;
    float l, t, r, b;
    int atlasW, atlasH, srcW, srcH;
    bool fit;
    PixelBox box;
  };
  const Row rows[] = {
      // A 320 x 180 cell at column 1, row 2 of a 4 x 4 atlas.
      {"16:9 source", 0.25f, 0.5f, 0.5f, 0.75f, 1280, 720, 1920, 1080, true, {320, 360, 320, 180}},
      {"4:3 source: bars left and right", 0.25f, 0.5f, 0.5f, 0.75f, 1280, 720, 640, 480, true, {360, 360, 240, 180}},
      {"9:16 source", 0.0f, 0.0f, 0.25f, 0.25f, 1280, 720, 1080, 1920, true, {109, 0, 101, 180}},
      {"ultra-wide source: bars above and below", 0.0f, 0.0f, 0.25f, 0.25f, 1280, 720, 3840, 1080, true, {0, 45, 320, 90}},
      {"custom framing: the whole cell", 0.25f, 0.5f, 0.5f, 0.75f, 1280, 720, 640, 480, false, {320, 360, 320, 180}},
      {"unknown source size: the whole cell", 0.25f, 0.5f, 0.5f, 0.75f, 1280, 720, 0, 0, true, {320, 360, 320, 180}},
      {"a cell reaching past the atlas is cut at its edge", 0.9f, 0.9f, 1.2f, 1.2f, 100, 100, 0, 0, true, {90, 90, 10, 10}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ThumbnailView cell;
    cell.left = r.l, cell.top = r.t, cell.right = r.r, cell.bottom = r.b;
    const PixelBox b = cellBox(cell, r.atlasW, r.atlasH, r.srcW, r.srcH, r.fit);
    EXPECT_EQ(b.x, r.box.x);
    EXPECT_EQ(b.y, r.box.y);
    EXPECT_EQ(b.w, r.box.w);
    EXPECT_EQ(b.h, r.box.h);
  }
}
