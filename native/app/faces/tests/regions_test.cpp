// The region rules the face pass shares: face boxes to shapes, which inputs need the finder or the
// tracker, and covering the faces in shot now.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/faces/regions.h"

namespace {

using namespace tavonel::faces;
using nlohmann::json;

TEST(FaceRegions, FaceBoxToRegionRect) {
  struct Case {
    NormRect box, want;
  } cases[] = {
      {{0.4, 0.4, 0.1, 0.1}, {0.37, 0.352, 0.16, 0.18}},
      {{0.9, 0.9, 0.1, 0.1}, {0.84, 0.82, 0.16, 0.18}},  // ends exactly at 1
      {{0.2, 0.2, 0.6, 0.6}, {0.05, 0.002, 0.9, 0.9}},   // wider than 0.5625: 0.9 wide, centred at 0.05
  };
  for (const Case& c : cases) {
    const NormRect r = faceBoxToRegionRect(c.box);
    EXPECT_NEAR(r.x, c.want.x, 1e-9);
    EXPECT_NEAR(r.y, c.want.y, 1e-9);
    EXPECT_NEAR(r.w, c.want.w, 1e-9);
    EXPECT_NEAR(r.h, c.want.h, 1e-9);
  }
}

TEST(FaceRegions, WhichInputsNeedTheFinderAndTheTracker) {
  const json faceRegion = {{"track", true}, {"follow", "face"}, {"w", 0.1}, {"h", 0.1}};
  const json objectRegion = {{"track", true}, {"follow", "object"}, {"w", 0.1}, {"h", 0.1}};
  struct Case {
    json fx;
    bool finder, tracker;
  } cases[] = {
      {json::object(), false, false},
      {{{"autoFaces", "blur"}}, true, true},
      {{{"autoFaces", "Blur"}}, false, false},  // case matters
      {{{"autoFaces", "solid"}, {"shapesOff", true}}, false, false},
      {{{"enabled", true}, {"regions", {faceRegion}}}, true, true},
      {{{"enabled", false}, {"regions", {faceRegion}}}, false, false},
      {{{"enabled", true}, {"regions", {objectRegion}}}, false, true},
      {{{"enabled", true}, {"regions", {{{"track", "yes"}, {"follow", "face"}}}}}, false, false},
      {json("not an object"), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(needsFaceFinder(c.fx), c.finder) << c.fx.dump();
    EXPECT_EQ(needsRegionTracking(c.fx), c.tracker) << c.fx.dump();
  }
}

TEST(FaceRegions, CoverFacesOnceAddsOneFollowingShapePerUncoveredFace) {
  json fx = {{"regions", {{{"track", true}, {"follow", "object"}, {"x", 0.4}, {"y", 0.4}, {"w", 0.2}, {"h", 0.2}}}}};
  // The first box sits inside an object region (which does not hold it); the second's centre falls in
  // the shape made for the first; the third is elsewhere.
  const std::vector<NormRect> boxes = {{0.45, 0.45, 0.1, 0.1}, {0.47, 0.47, 0.05, 0.05}, {0.05, 0.05, 0.1, 0.1}};
  EXPECT_EQ(coverFacesOnce(fx, boxes, "pixelate"), 2);
  EXPECT_EQ(fx["enabled"], true);
  ASSERT_EQ(fx["regions"].size(), 3u);
  const json& made = fx["regions"][1];
  EXPECT_EQ(made["type"], "pixelate");
  EXPECT_EQ(made["shape"], "ellipse");
  EXPECT_EQ(made["follow"], "face");
  EXPECT_EQ(made["track"], true);
  EXPECT_EQ(made["strength"], 0.6);
  EXPECT_TRUE(made["opacity"].is_number_integer());
  EXPECT_FALSE(made.contains("auto")) << "the operator's to remove";
  // Asked again for the same faces: every one is held already.
  EXPECT_EQ(coverFacesOnce(fx, boxes, "pixelate"), 0);

  json empty = nullptr;
  EXPECT_EQ(coverFacesOnce(empty, {}, "blur"), 0);
  EXPECT_TRUE(empty["regions"].is_array());
  EXPECT_FALSE(empty.contains("enabled"));
}

TEST(FaceRegions, RegionCoversBoxByCentresOnly) {
  const json r = {{"x", 0.4}, {"y", 0.4}, {"w", 0.2}, {"h", 0.2}};  // centre 0.5, 0.5
  EXPECT_TRUE(regionCoversBox(r, {0.6, 0.6, 0.01, 0.01}));
  EXPECT_FALSE(regionCoversBox(r, {0.7, 0.5, 0.01, 0.01}));  // 0.205 apart: not below 0.75 x 0.2
  EXPECT_FALSE(regionCoversBox(json::object(), {0.5, 0.5, 0.1, 0.1})) << "a region of no size covers nothing";
}

}  // namespace
