#include "app/models/portrait/tracking.h"

#include <gtest/gtest.h>

namespace tavonel::portrait {
namespace {

using json = nlohmann::json;

json lockInput(json lock) { return {{"portrait", {{"layout", "crop"}, {"lock", std::move(lock)}}}}; }
json splitInput() { return {{"portrait", {{"layout", "split"}, {"split", {{"track", true}}}}}}; }

PortraitFraming trackedFramingOf(const json& input) { return effectivePortraitFraming(readPortraitSettings(nullptr), input); }

// Frames at 30 per second with a face result each frame (or none).
struct Tracker {
  TrackerState st;
  json input;
  PortraitFraming framing;
  double now = 1000;
  explicit Tracker(json in) : input(std::move(in)), framing(trackedFramingOf(input)) {}
  PortraitFraming step(const std::vector<FaceBox>* faces) {
    const PortraitFraming out = updatePortraitTracking(st, input, framing, 1920, 1080, 1080, 1920, faces, now, now);
    now += 1000.0 / 30;
    return out;
  }
  PortraitFraming run(double seconds, const std::vector<FaceBox>* faces) {
    PortraitFraming out = framing;
    for (int i = 0; i < int(seconds * 30); ++i) out = step(faces);
    return out;
  }
};

TEST(PortraitTracking, LockReadRules) {
  struct Case {
    const char* name;
    json lock;
    bool on, hasBox;
    FaceBox box;
    std::string speed;
    double dead;
  };
  const Case cases[] = {
      {"not an object", "yes", false, false, {}, "normal", 0.05},
      {"on as a number", {{"on", 1}}, true, false, {}, "normal", 0.05},
      {"three numbers", {{"on", true}, {"box", {0.2, 0.1, 0.3}}}, true, false, {}, "normal", 0.05},
      {"a string in the box", {{"box", {0.2, 0.1, "0.3", 0.4}}}, false, false, {}, "normal", 0.05},
      {"box clamped", {{"box", {-0.5, 0.2, 2, 0.4}}}, false, true, {0, 0.2, 1, 0.4}, "normal", 0.05},
      {"speed with a capital", {{"speed", "Fast"}}, false, false, {}, "normal", 0.05},
      {"fast", {{"speed", "fast"}, {"dead", 1}}, false, false, {}, "fast", 0.25},
      {"dead below", {{"dead", -1}}, false, false, {}, "normal", 0},
      {"dead as text", {{"dead", "0.1"}}, false, false, {}, "normal", 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TrackingLock L = readTrackingLock(lockInput(c.lock));
    EXPECT_EQ(L.on, c.on);
    EXPECT_EQ(L.hasBox, c.hasBox);
    if (c.hasBox) {
      EXPECT_DOUBLE_EQ(L.box.x, c.box.x);
      EXPECT_DOUBLE_EQ(L.box.w, c.box.w);
    }
    EXPECT_EQ(L.speed, c.speed);
    EXPECT_DOUBLE_EQ(L.dead, c.dead);
  }
  // An own framing switched off tracks nothing.
  EXPECT_FALSE(readTrackingLock({{"portrait", {{"enabled", false}, {"lock", {{"on", true}}}}}}).on);
  EXPECT_TRUE(isPortraitTrackingWanted(splitInput(), trackedFramingOf(splitInput())));
  EXPECT_FALSE(isPortraitTrackingWanted(lockInput({{"on", true}}), trackedFramingOf(splitInput())));
}

TEST(PortraitTracking, PickFaceKeepsTheSubject) {
  const FaceBox ref{0.4, 0.3, 0.1, 0.2};
  // Overlap above 0.2 wins, even over a nearer face of another size.
  EXPECT_EQ(pickFace({{0.1, 0.1, 0.1, 0.2}, {0.42, 0.31, 0.1, 0.2}}, ref, 0), 1);
  // No overlap: the nearest face of similar size within the radius (0.12 at first).
  EXPECT_EQ(pickFace({{0.55, 0.3, 0.1, 0.2}}, ref, 0), -1);   // 0.15 away
  EXPECT_EQ(pickFace({{0.55, 0.3, 0.1, 0.2}}, ref, 1), 0);    // radius 0.24 after 1 s lost
  EXPECT_EQ(pickFace({{0.51, 0.3, 0.05, 0.1}}, ref, 0), 0);   // half the size: accepted
  EXPECT_EQ(pickFace({{0.51, 0.3, 0.1 / 3, 0.2 / 3}}, ref, 0), -1);  // a third: not
  EXPECT_EQ(pickFace({}, ref, 0), -1);
  // The split takes the two largest, left to right, and ignores faces under a fifth of the largest.
  const auto two = pickTwoFaces({{0.7, 0.2, 0.1, 0.2}, {0.1, 0.2, 0.1, 0.19}, {0.4, 0.2, 0.03, 0.03}});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_DOUBLE_EQ(two[0].x, 0.1);
  EXPECT_DOUBLE_EQ(two[1].x, 0.7);
  EXPECT_EQ(pickTwoFaces({{0.7, 0.2, 0.2, 0.2}, {0.1, 0.2, 0.05, 0.05}}).size(), 1u);
}

TEST(PortraitTracking, LockFollowsHoldsThenFades) {
  Tracker t(lockInput({{"on", true}}));
  const std::vector<FaceBox> right{{0.75, 0.3, 0.1, 0.2}};
  // The first frame after a reset does not move the picture.
  PortraitFraming f = t.step(&right);
  EXPECT_DOUBLE_EQ(f.x, 0);
  f = t.run(3, &right);
  EXPECT_GT(f.x, 0.6);  // followed toward the face on the right
  const double followed = f.x;
  // Lost: held for 3 s, then back to the manual framing over 1 s.
  f = t.run(2.5, nullptr);
  EXPECT_NEAR(f.x, followed, 0.05);
  f = t.run(1.0, nullptr);
  EXPECT_LT(f.x, followed - 0.05);
  f = t.run(1.0, nullptr);
  EXPECT_NEAR(f.x, 0, 1e-9);
  EXPECT_EQ(f.zoom, t.framing.zoom);  // zoom is never tracked
}

TEST(PortraitTracking, DeadZoneAndStaleResults) {
  Tracker t(lockInput({{"on", true}}));
  std::vector<FaceBox> face{{0.45, 0.3, 0.1, 0.2}};
  t.run(3, &face);
  const double goal = t.st.mainFollow.goal[0];
  face[0].x += 0.04;  // inside the dead zone of 0.05
  t.run(0.5, &face);
  EXPECT_DOUBLE_EQ(t.st.mainFollow.goal[0], goal);
  face[0].x += 0.02;  // now 0.06 away
  t.run(0.5, &face);
  EXPECT_NEAR(t.st.mainFollow.goal[0], goal + 0.06, 1e-9);
  // A result 600 ms old counts as none.
  PortraitFraming f = updatePortraitTracking(t.st, t.input, t.framing, 1920, 1080, 1080, 1920, &face, t.now - 600, t.now);
  EXPECT_FALSE(t.st.haveMain);
  (void)f;
}

TEST(PortraitTracking, SplitClosesForOneAndOpensForTwo) {
  Tracker t(splitInput());
  const std::vector<FaceBox> two{{0.1, 0.3, 0.1, 0.2}, {0.7, 0.3, 0.1, 0.2}};
  const std::vector<FaceBox> one{{0.7, 0.3, 0.1, 0.2}};
  PortraitFraming f = t.run(1, &two);
  EXPECT_DOUBLE_EQ(f.splitAmount, 1);
  f = t.run(0.9, &one);  // under 1 s of one face: still open
  EXPECT_DOUBLE_EQ(f.splitAmount, 1);
  f = t.run(0.4, &one);  // the change has begun and takes 0.6 s
  EXPECT_LT(f.splitAmount, 1);
  EXPECT_GT(f.splitAmount, 0);
  f = t.run(0.5, &one);
  EXPECT_DOUBLE_EQ(f.splitAmount, 0);
  f = t.run(0.4, &two);  // opening waits 0.5 s
  EXPECT_DOUBLE_EQ(f.splitAmount, 0);
  f = t.run(0.8, &two);
  EXPECT_DOUBLE_EQ(f.splitAmount, 1);
  // The top half follows the left face.
  EXPECT_LT(f.a.x, f.b.x);
  // Without sizes tracking is off and the state reset.
  const PortraitFraming same = updatePortraitTracking(t.st, t.input, t.framing, 0, 0, 1080, 1920, &two, t.now, t.now);
  EXPECT_DOUBLE_EQ(same.splitAmount, 1);
  EXPECT_FALSE(t.st.splitStarted);
}

}  // namespace
}  // namespace tavonel::portrait
