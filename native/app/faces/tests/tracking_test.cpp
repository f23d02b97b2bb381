// Regions kept on what they hide: object-tracked regions on a moving bright patch, face-following
// regions through the one-euro filter, automatic face shapes that come, change type and go.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/faces/tracking.h"
#include "app/faces/tests/patch_picture.h"

namespace {

using namespace tavonel::faces;
using nlohmann::json;
using tavonel::faces::testing::PatchPicture;

json trackedRegion(const NormRect& r, const char* follow) {
  return {{"track", true}, {"follow", follow}, {"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}};
}

TEST(RegionTracking, AnObjectRegionStaysOnAMovingPatch) {
  PatchPicture pic(480, 270);
  pic.move(0.30, 0.40);
  json fx = {{"enabled", true}, {"regions", {trackedRegion(pic.patchRect(1.4), "object")}}};
  RegionTrackState st;
  double now = 1000;
  for (int frame = 0; frame < 60; ++frame) {
    // A pixel of the 240-wide copy a frame to the right (a brisk walk across the shot), and a little down.
    pic.move(0.30 + frame * 1.0 / 240, 0.40 + frame * 0.5 / 135);
    const GrayImage gray = grayForTracking(pic.rgba.data(), pic.width, pic.height, pic.width * 4, 240, false);
    ASSERT_EQ(gray.width, 240);
    ASSERT_EQ(gray.height, 135);
    updateTracking(st, fx, nullptr, 0, now, &gray);
    now += 66;
    if (frame < 5) continue;  // the template is taken, then the motion is learnt
    const NormRect r = regionRect(fx["regions"][0]);
    EXPECT_NEAR(r.cx(), pic.cx, 0.01) << "frame " << frame;
    EXPECT_NEAR(r.cy(), pic.cy, 0.01) << "frame " << frame;
  }
}

TEST(RegionTracking, AFlatPictureMatchesNothingAndMovesNothing) {
  PatchPicture pic(240, 135);
  json fx = {{"enabled", true}, {"regions", {trackedRegion({0.4, 0.4, 0.2, 0.2}, "object")}}};
  RegionTrackState st;
  const GrayImage grey = grayForTracking(pic.rgba.data(), 240, 135, 240 * 4, 240, true);  // all one grey
  EXPECT_FALSE(updateTracking(st, fx, nullptr, 0, 0, &grey));
  EXPECT_FALSE(updateTracking(st, fx, nullptr, 0, 66, &grey));
  EXPECT_DOUBLE_EQ(regionRect(fx["regions"][0]).x, 0.4);
  // A picture too small to track, an empty one and none at all leave it too.
  const GrayImage tiny = grayForTracking(pic.rgba.data(), 2, 2, 8, 2, false);
  EXPECT_FALSE(updateTracking(st, fx, nullptr, 0, 132, &tiny));
  EXPECT_FALSE(updateTracking(st, fx, nullptr, 0, 198, nullptr));
  EXPECT_TRUE(grayForTracking(nullptr, 10, 10, 40, 240, false).empty());

  // Rectangles no picture has are left as they are.
  PatchPicture lit(240, 135);
  lit.move(0.5, 0.5);
  const GrayImage gray = grayForTracking(lit.rgba.data(), 240, 135, 240 * 4, 240, false);
  json odd = {{"enabled", true},
              {"regions", {trackedRegion({0.4, 0.4, 1e12, 0.2}, "object"), trackedRegion({1e300, 0.4, 0.1, 0.1}, "object"),
                           trackedRegion({0.4, -5, 0.1, 0.1}, "object")}}};
  const json before = odd;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(updateTracking(st, odd, nullptr, 0, 300 + 66.0 * i, &gray));
  EXPECT_EQ(odd, before);
}

TEST(RegionTracking, ARegionListThatChangesLengthStartsEveryTrackAfresh) {
  PatchPicture pic(240, 135);
  pic.move(0.5, 0.5);
  json fx = {{"enabled", true}, {"regions", {trackedRegion(pic.patchRect(1.4), "object")}}};
  RegionTrackState st;
  GrayImage gray = grayForTracking(pic.rgba.data(), 240, 135, 240 * 4, 240, false);
  updateTracking(st, fx, nullptr, 0, 0, &gray);
  ASSERT_TRUE(st.templates[0].valid);
  fx["regions"].push_back(trackedRegion({0.1, 0.1, 0.0, 0.1}, "object"));  // no width: never tracked
  updateTracking(st, fx, nullptr, 0, 66, &gray);
  EXPECT_EQ(st.regionCount, 2u);
  EXPECT_FALSE(st.templates[1].valid);
  fx["regions"] = json::array();
  EXPECT_FALSE(updateTracking(st, fx, nullptr, 0, 132, &gray));
  EXPECT_EQ(st.regionCount, 0u);
}

// A face seen every 50 ms, moving right: the face region glides after it.
TEST(FaceFollowing, TheRegionFollowsItsFaceThroughTheFilter) {
  json fx = {{"enabled", true}, {"regions", {trackedRegion({0.3, 0.3, 0.2, 0.2}, "face")}}};
  RegionTrackState st;
  NormRect face{0.35, 0.35, 0.1, 0.1};
  double now = 10000;
  for (int i = 0; i < 40; ++i) {
    face.x = 0.35 + 0.004 * i;
    const std::vector<NormRect> faces = {face};
    updateTracking(st, fx, &faces, now, now, nullptr);
    now += 50;
  }
  const NormRect r = regionRect(fx["regions"][0]);
  EXPECT_NEAR(r.w, 0.16, 0.01) << "the face's width, widened";
  EXPECT_NEAR(r.h, 0.18, 0.01);
  EXPECT_NEAR(r.cx(), face.cx(), 0.02);
  EXPECT_NEAR(r.cy(), face.cy() - 0.008, 0.02);
  EXPECT_TRUE(st.tracks[0].active);

  // With keepSize the region keeps its own size while it follows.
  fx["regions"][0]["keepSize"] = true;
  const double w = r.w;
  for (int i = 0; i < 10; ++i) {
    face.x += 0.004;
    const std::vector<NormRect> faces = {face};
    updateTracking(st, fx, &faces, now, now, nullptr);
    now += 50;
  }
  EXPECT_NEAR(regionRect(fx["regions"][0]).w, w, 1e-6);
}

TEST(FaceFollowing, ARegionMovedByTheOperatorStartsItsTrackAgain) {
  json fx = {{"enabled", true}, {"regions", {trackedRegion({0.3, 0.3, 0.2, 0.2}, "face")}}};
  RegionTrackState st;
  const std::vector<NormRect> faces = {{0.35, 0.35, 0.1, 0.1}};
  updateTracking(st, fx, &faces, 100, 100, nullptr);
  ASSERT_TRUE(st.tracks[0].active);
  fx["regions"][0]["x"] = 0.7;  // dragged away, outside the pass
  const std::vector<NormRect> none;
  updateTracking(st, fx, &none, 100, 120, nullptr);
  EXPECT_FALSE(st.tracks[0].active);
}

TEST(FaceFollowing, MatchingGatesAndTheLoneActiveTrack) {
  FaceTrack fresh, active;
  active.active = true;
  active.lastFace = {0.1, 0.1, 0.1, 0.1};
  std::vector<FaceTrack*> both = {&fresh, &active};
  const std::vector<NormRect> rects = {{0.6, 0.6, 0.2, 0.2}, {0.1, 0.1, 0.1, 0.1}};
  // One face near each region's reference, and one far from both.
  const std::vector<NormRect> faces = {{0.12, 0.11, 0.1, 0.1}, {0.62, 0.62, 0.15, 0.15}, {0.9, 0.0, 0.05, 0.05}};
  EXPECT_EQ(matchFacesToTracks(rects, faces, both, 0.05), (std::vector<int>{1, 0}));
  // A face of a very different size does not match an active track, even on its centre...
  const std::vector<NormRect> giant = {{-0.1, -0.1, 0.5, 0.5}};
  std::vector<FaceTrack*> lone = {&active};
  const std::vector<NormRect> loneRect = {rects[1]};
  EXPECT_EQ(matchFacesToTracks({loneRect[0], rects[0]}, giant, {&active, &fresh}, 0.05), (std::vector<int>{-1, -1}));
  // ...but one region and one face beyond the gate pair up when the track was active.
  const std::vector<NormRect> far = {{0.8, 0.8, 0.1, 0.1}};
  EXPECT_EQ(matchFacesToTracks(loneRect, far, lone, 0.05), (std::vector<int>{0}));
  std::vector<FaceTrack*> loneFresh = {&fresh};
  EXPECT_EQ(matchFacesToTracks(loneRect, far, loneFresh, 0.05), (std::vector<int>{-1}));
}

TEST(AutoFaceShapes, ComeChangeTypeAndGoAfterTheHold) {
  json fx = {{"autoFaces", "blur"},
             {"regions", {{{"type", "solid"}, {"x", 0.0}, {"y", 0.0}, {"w", 0.1}, {"h", 0.1}}}}};  // the operator's
  AutoFaceSeen seen;
  uint64_t made = 0;
  const std::vector<NormRect> two = {{0.2, 0.2, 0.1, 0.1}, {0.6, 0.2, 0.1, 0.1}};
  ASSERT_TRUE(updateAutoFaceShapes(fx, two, 1000, seen, 2500, made));
  ASSERT_EQ(fx["regions"].size(), 3u);
  EXPECT_EQ(fx["enabled"], true);
  const std::string aid = fx["regions"][1]["aid"];
  EXPECT_EQ(aid.rfind("af1000_", 0), 0u);
  EXPECT_NE(fx["regions"][2]["aid"], aid);
  EXPECT_EQ(fx["regions"][1]["auto"], true);
  EXPECT_EQ(seen.size(), 2u);
  // The same faces again: nothing to do.
  EXPECT_FALSE(updateAutoFaceShapes(fx, two, 1100, seen, 2500, made));

  // Another type: the same shapes change type.
  fx["autoFaces"] = "pixelate";
  ASSERT_TRUE(updateAutoFaceShapes(fx, two, 1200, seen, 2500, made));
  EXPECT_EQ(fx["regions"][1]["type"], "pixelate");
  EXPECT_EQ(fx["regions"][1]["aid"], aid);

  // The second face leaves: its shape stays 2.5 s after it was last seen, then goes.
  const std::vector<NormRect> one = {two[0]};
  EXPECT_FALSE(updateAutoFaceShapes(fx, one, 3600, seen, 2500, made));
  EXPECT_EQ(fx["regions"].size(), 3u);
  EXPECT_TRUE(updateAutoFaceShapes(fx, one, 3800, seen, 2500, made));
  ASSERT_EQ(fx["regions"].size(), 2u);
  EXPECT_EQ(fx["regions"][1]["aid"], aid);

  // Off: every automatic shape goes, the operator's stays.
  fx["autoFaces"] = "";
  EXPECT_TRUE(updateAutoFaceShapes(fx, {}, 3900, seen, 2500, made));
  ASSERT_EQ(fx["regions"].size(), 1u);
  EXPECT_EQ(fx["regions"][0]["type"], "solid");
  EXPECT_TRUE(seen.empty());
  // With shapes off nothing is made or removed.
  json off = {{"autoFaces", "blur"}, {"shapesOff", true}};
  EXPECT_FALSE(updateAutoFaceShapes(off, two, 0, seen, 2500, made));
  EXPECT_FALSE(off.contains("regions"));
}

TEST(GreyPictures, LumaForTheFinderInWholeNumbers) {
  const uint8_t bgra[8] = {10, 20, 30, 255, 255, 255, 255, 255};
  EXPECT_EQ(lumaForFaceFinder(bgra, 2, 1, 8, true), (std::vector<uint8_t>{(20 * 587 + 30 * 299 + 10 * 114) / 1000, 255}));
  EXPECT_EQ(lumaForFaceFinder(bgra, 2, 1, 8, false), (std::vector<uint8_t>{(20 * 587 + 10 * 299 + 30 * 114) / 1000, 255}));
}

}  // namespace
