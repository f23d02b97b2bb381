// Camera tile pictures: a still is grabbed once when the tile is first shown and refreshed every two
// seconds only while the tile is selected; a camera the show has open shows its live view and is
// never grabbed; dropping the page's results remakes the texture and asks for a fresh still.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/addinput/tile_preview.h"
#include "app/session/app_state.h"

using namespace tavonel;
using namespace tavonel::addinput;

namespace {

std::atomic<int> grabbed{0};

struct Tiles {
  AppState app;
  AddInputPage state;
  ui::PageContext ctx{app};
  uint64_t nextTexture = 100;
  std::vector<uint64_t> released;

  Tiles() {
    state.previews = makeTilePreviews([](const std::string& name, int32_t w, int32_t h) {
      ++grabbed;
      platform::RgbaImage img;
      if (name == "Broken Cam") return img;
      img.width = w / 10, img.height = h / 10;
      img.rgba.assign(static_cast<size_t>(img.width) * img.height * 4, 200);
      return img;
    });
    ctx.makeTexture = [this](const uint8_t*, int, int) { return nextTexture++; };
    ctx.releaseTexture = [this](uint64_t t) { released.push_back(t); };
  }
  FoundSource tile(const std::string& name) {
    FoundSource t;
    t.id = "camera:" + name;
    t.label = name;
    return t;
  }
  // Draws the tile at `now` until no grab of it is waiting or running.
  FoundSource settle(const FoundSource& t, double now) {
    FoundSource out = tilePreview(state, ctx, t, now);
    for (int i = 0; i < 500 && previewStill(*state.previews, t.id).queued; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return tilePreview(state, ctx, t, now);
  }
};

}  // namespace

TEST(CameraTilePictures, StillsAreGrabbedOnceUnlessTheTileIsSelected) {
  Tiles t;
  const FoundSource a = t.tile("Still Cam A");
  const int before = grabbed;
  FoundSource shown = t.settle(a, 10.0);
  EXPECT_EQ(grabbed - before, 1);
  EXPECT_EQ(shown.thumbnail, 100u);
  EXPECT_EQ(shown.width, 48);
  EXPECT_EQ(shown.height, 27);

  // Not selected: later frames keep the still without another grab.
  shown = t.settle(a, 15.0);
  EXPECT_EQ(grabbed - before, 1);
  EXPECT_EQ(shown.thumbnail, 100u);

  // Selected: a new still two seconds after the last one was first seen, with a new texture.
  t.state.selectedCamera = a.id;
  t.settle(a, 16.0);
  shown = t.settle(a, 16.5);
  EXPECT_EQ(grabbed - before, 2);
  EXPECT_EQ(shown.thumbnail, 101u);
  EXPECT_EQ(t.released, std::vector<uint64_t>{100});

  // Dropping the page's results releases the texture; the next drawing remakes it and grabs afresh.
  t.state.selectedCamera.clear();
  releasePreviewStills(*t.state.previews, t.ctx);
  EXPECT_EQ(t.released.back(), 101u);
  shown = tilePreview(t.state, t.ctx, a, 30.0);
  EXPECT_EQ(shown.thumbnail, 102u);
  t.settle(a, 30.0);
  EXPECT_EQ(grabbed - before, 3);
}

TEST(CameraTilePictures, AFailedGrabLeavesTheIconAndAnOpenCameraShowsItsLiveView) {
  Tiles t;
  const FoundSource broken = t.tile("Broken Cam");
  EXPECT_EQ(t.settle(broken, 1.0).thumbnail, 0u);

  Input in;
  in.kind = "camera";
  in.sourceId = "s7";
  in.settings = {{"kind", "camera"}, {"device", "Live Cam"}};
  t.app.inputs.push_back(in);
  t.ctx.sourceView = [](const std::string& id) {
    ui::SourceView v;
    if (id == "s7") v.texture = 55, v.width = 640, v.height = 360;
    return v;
  };
  const int before = grabbed;
  const FoundSource live = t.settle(t.tile("Live Cam"), 2.0);
  EXPECT_EQ(live.thumbnail, 55u);
  EXPECT_EQ(live.width, 640);
  EXPECT_EQ(grabbed, before);
}

TEST(CameraTilePictures, TheRegionShrinksToWhatThePictureFillsOfItsFrame) {
  ui::SourceView v;
  v.u0 = 0, v.v0 = 0, v.u1 = 1, v.v1 = 1, v.width = 1440, v.height = 1080;  // 4:3 in a 16:9 frame
  float uv[4];
  fitRegion(v, 1920, 1080, uv);
  EXPECT_NEAR(uv[0], 0.125f, 1e-4);
  EXPECT_NEAR(uv[2], 0.875f, 1e-4);
  EXPECT_NEAR(uv[1], 0.0f, 1e-4);
  EXPECT_NEAR(uv[3], 1.0f, 1e-4);
}
