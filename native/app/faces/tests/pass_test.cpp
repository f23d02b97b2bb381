// The face pass over the application state: face requests and their sentences, automatic face shapes
// following a moving patch and going after the hold, the read-back rates, inputs forgotten, a dragged
// input left alone, and bad pictures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/faces/pass.h"
#include "app/faces/tests/patch_picture.h"
#include "app/session/app_state.h"
#include "sys/clock.h"

namespace {

using namespace tavonel::faces;
using nlohmann::json;
using tavonel::AppState;
using tavonel::Input;
using tavonel::faces::testing::PatchPicture;

// Faces where the test says they are, given out by the finder's worker.
struct Boxes {
  // The test replaces the boxes while the finder's worker copies them in detect, so both sides
  // take this lock.
  std::mutex m;
  std::vector<NormRect> boxes;
  void set(std::vector<NormRect> b) {
    std::lock_guard<std::mutex> l(m);
    boxes = std::move(b);
  }
};

class SetDetector final : public FaceDetector {
 public:
  explicit SetDetector(Boxes& b) : b_(b) {}
  std::string start() override { return {}; }
  std::string readyText() const override { return "test faces ready"; }
  std::vector<NormRect> detect(const uint8_t*, int, int, std::string&) override {
    std::lock_guard<std::mutex> l(b_.m);
    return b_.boxes;
  }

 private:
  Boxes& b_;
};

// One application with one input, "in1" on source "s1", and everything a pass needs. Member order
// matters: `boxes` stands before `finder`, so the finder and its detector are destroyed while the
// boxes still exist.
struct Rig {
  AppState app;
  PatchPicture picture{480, 270};
  Boxes boxes;
  std::unique_ptr<FaceFinder> finder = std::make_unique<FaceFinder>(std::make_unique<SetDetector>(boxes));
  CropReadbacks readbacks;
  FacePassState state;
  // `changes` counts the calls that report changed settings. `reads` counts how often the pass
  // asks for a thumbnail, also when it gets none.
  int changes = 0, reads = 0;
  bool noPicture = false;
  uint32_t side = 0;  // a thumbnail of side x side pixels instead of the picture

  Rig() {
    Input in;
    in.id = "in1";
    in.name = "Camera 1";
    in.sourceId = "s1";
    in.settings = json::object();
    app.inputs.push_back(in);
  }
  // Calling this adds a null "fx" to the settings when there is none, so a test that expects no
  // "fx" must look at the settings directly.
  json& fx() { return app.inputs[0].settings["fx"]; }
  // A member rather than a local of the picture callback, because the returned view points into it
  // after the callback has ended.
  std::vector<uint8_t> small;
  void pass(double now) {
    FacePassFrame f;
    f.app = &app;
    f.now = now;
    // One number drives both clocks, so pass(2000) is also second 2 for the test aid.
    f.t = now / 1000;
    f.picture = [this](const std::string& key) {
      EXPECT_EQ(key, "s1");
      ++reads;
      CellView v;
      if (noPicture) return v;
      if (side) {
        small.assign(size_t(side) * side * 4, 0);
        v.texture = {small.data(), side, side, side * 4, 28};
        return v;
      }
      v.texture = {picture.rgba.data(), uint32_t(picture.width), uint32_t(picture.height), uint32_t(picture.width * 4), 28};
      return v;
    };
    f.changed = [this] { ++changes; };
    runFacePass(state, *finder, readbacks, f);
  }
  // Passes on the real clock, 20 ms apart, until `done` holds or 20 s went by.
  bool passUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      // The pass comes before the question, so at least one pass runs and `done` sees the state
      // that pass left. Real time is needed because the finder's worker runs beside the test.
      pass(sys::realClock().nowMs());
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Indexing adds an entry when there is none, so tests that expect no status check the container
  // itself.
  std::string status() { return app.faceScanStatus["in1"]; }
};

TEST(FacePass, ARequestCoversEveryFaceAndSaysHowMany) {
  Rig r;
  r.boxes.set({{0.2, 0.2, 0.1, 0.1}, {0.6, 0.3, 0.1, 0.1}});
  r.app.faceScanRequest = {"in1", ""};
  // A single pass takes the request over: the status changes and the request is emptied, while the
  // job goes on in the pass state.
  r.pass(sys::realClock().nowMs());
  EXPECT_EQ(r.status(), kLookingForFaces);
  EXPECT_TRUE(r.app.faceScanRequest.inputId.empty());
  ASSERT_TRUE(r.passUntil([&] { return r.status() != kLookingForFaces; }));
  EXPECT_EQ(r.status(), std::string("2") + kFacesCoveredTail);
  // Two regions were added, but the change is reported once for the whole request.
  EXPECT_EQ(r.changes, 1);
  // `moved` belongs to one pass. It can be checked here because passUntil stops right after the
  // pass that ended the request.
  EXPECT_EQ(r.state.moved.inputs.count("in1"), 1u) << "its shapes go to the engine this frame";
  ASSERT_EQ(r.fx()["regions"].size(), 2u);
  EXPECT_EQ(r.fx()["regions"][0]["type"], "blur") << "a request without a type blurs";
  EXPECT_EQ(r.fx()["enabled"], true);
  EXPECT_TRUE(r.state.job.inputId.empty());
}

TEST(FacePass, ARequestWithNobodyInShotSaysSo) {
  Rig r;
  r.app.faceScanRequest = {"in1", "solid"};
  ASSERT_TRUE(r.passUntil([&] { return r.status() != kLookingForFaces; }));
  EXPECT_EQ(r.status(), kNoFacesFound);
  // A request that covers nobody must not cause the settings to be saved.
  EXPECT_EQ(r.changes, 0);
}

TEST(FacePass, ARequestThatGetsNoResultEndsAfterThreeSeconds) {
  Rig r;
  r.noPicture = true;
  r.app.faceScanRequest = {"in1", "solid"};
  r.pass(1000);
  // The job started at 1000, so at 4000 exactly 3 s have gone by and it still looks; one
  // millisecond more ends it.
  r.pass(4000);
  EXPECT_EQ(r.status(), kLookingForFaces);
  r.pass(4001);
  EXPECT_EQ(r.status(), kNoFacesFound);
}

TEST(FacePass, ARequestEndsWithTheSentenceOfAFinderThatCannotRun) {
  Rig r;
  // Swapped in before the first pass, so no picture has gone to the other finder.
  r.finder = std::make_unique<FaceFinder>(makeNullDetector());
  r.app.faceScanRequest = {"in1", "solid"};
  ASSERT_TRUE(r.passUntil([&] { return r.status() != kLookingForFaces; }));
  EXPECT_EQ(r.status(), kNoFinderSentence);
  // Later requests are answered at once.
  r.app.faceScanStatus.clear();
  r.app.faceScanRequest = {"in1", "blur"};
  // One pass is enough now: the finder already knows that it cannot run, so no job is left open.
  r.pass(sys::realClock().nowMs());
  EXPECT_EQ(r.status(), kNoFinderSentence);
  EXPECT_TRUE(r.state.job.inputId.empty());
}

TEST(FacePass, ARequestForAnInputWithoutASourceDoesNotWaitForever) {
  Rig r;
  r.app.inputs[0].mediaMissing = true;
  r.app.faceScanRequest = {"in1", "blur"};
  // The answer comes in the very pass that takes the request, without the 3 s wait for a picture
  // that cannot arrive.
  r.pass(1000);
  EXPECT_EQ(r.status(), kNoFacesFound);
  EXPECT_TRUE(r.state.job.inputId.empty());
}

// The scripted faces follow a bright patch across the picture; the automatic shape follows them, and
// goes 2.5 s after the last face overlapped it.
TEST(FacePass, AutomaticFaceShapesFollowAndGo) {
  Rig r;
  // "enabled" is left out on purpose: automatic faces alone make the input take part.
  r.fx() = {{"autoFaces", "solid"}};
  // Moves the patch in the picture and the reported face together, so the tracker and the finder
  // see the same thing.
  auto place = [&](double x) {
    r.picture.move(x, 0.5);
    r.boxes.set({r.picture.patchRect()});
  };
  place(0.3);
  ASSERT_TRUE(r.passUntil([&] { return r.fx().contains("regions") && r.fx()["regions"].size() == 1; }));
  EXPECT_EQ(r.fx()["regions"][0]["auto"], true);
  EXPECT_EQ(r.fx()["regions"][0]["type"], "solid");
  EXPECT_EQ(r.changes, 1);
  // Twenty steps of 0.01, each held for about 100 ms, take the face from 0.3 to 0.5, which is
  // where the shape's centre is expected afterwards.
  for (int step = 1; step <= 20; ++step) {
    place(0.3 + 0.01 * step);
    const double until = sys::realClock().nowMs() + 100;
    // Used as a timer: passes keep running until the step is over, and the result does not matter.
    r.passUntil([&] { return sys::realClock().nowMs() > until; });
  }
  ASSERT_EQ(r.fx()["regions"].size(), 1u) << "one face, one shape all the way";
  EXPECT_NEAR(regionRect(r.fx()["regions"][0]).cx(), 0.5, 0.03);

  r.boxes.set({});
  const double gone = sys::realClock().nowMs();
  ASSERT_TRUE(r.passUntil([&] { return r.fx()["regions"].empty(); }));
  // The limit lies below the 2.5 s hold because the last result with a face may be a little older
  // than `gone`.
  EXPECT_GT(sys::realClock().nowMs() - gone, 2400);
}

TEST(FacePass, ReadBackRatesFollowWhetherFacesAreWanted) {
  struct Case {
    json fx;
    std::vector<double> times;
    int reads;
  } cases[] = {
      {{{"enabled", true}, {"regions", {{{"track", true}, {"follow", "face"}, {"w", 0.1}, {"h", 0.1}}}}},
       {0, 20, 33, 50, 66},
       3},
      {{{"enabled", true}, {"regions", {{{"track", true}, {"follow", "object"}, {"w", 0.1}, {"h", 0.1}}}}},
       {0, 20, 33, 50, 66},
       2},
      {{{"enabled", true}, {"regions", {{{"track", false}, {"w", 0.1}, {"h", 0.1}}}}}, {0, 66, 132}, 0},
  };
  for (const Case& c : cases) {
    // A new rig for each case, so no read-back time carries over from the one before.
    Rig r;
    r.noPicture = true;
    r.fx() = c.fx;
    // With a face region the reads fall at 0, 33 and 66, as 20 and 50 come too soon after the last
    // one. With an object region the interval is 66, which leaves 0 and 66. A region that is not
    // tracked causes none.
    for (double t : c.times) r.pass(1000 + t);
    EXPECT_EQ(r.reads, c.reads) << c.fx.dump();
  }
}

TEST(FacePass, InputsThatStopTakingPartAreForgotten) {
  Rig r;
  r.fx() = {{"enabled", true}, {"regions", {{{"track", true}, {"follow", "face"}, {"x", 0.3}, {"y", 0.3}, {"w", 0.2}, {"h", 0.2}}}}};
  // Waiting for a result makes sure that the finder holds something for the key before it is told
  // to forget it.
  ASSERT_TRUE(r.passUntil([&] {
    FaceResult res;
    return r.finder->latest("in1", res);
  }));
  EXPECT_TRUE(r.readbacks.has("in1"));
  EXPECT_EQ(r.state.trackers.count("in1"), 1u);
  // The only tracked region stops tracking, so the input no longer takes part and the next pass
  // has to drop what four places hold for it.
  r.fx()["regions"][0]["track"] = false;
  r.pass(sys::realClock().nowMs());
  EXPECT_FALSE(r.readbacks.has("in1"));
  EXPECT_EQ(r.finder->keys(), 0u);
  EXPECT_EQ(r.state.trackers.count("in1"), 0u);
  EXPECT_EQ(r.state.readbackTimes.count("in1"), 0u);
}

TEST(FacePass, ADraggedInputIsLeftAlone) {
  Rig r;
  r.fx() = {{"autoFaces", "blur"}};
  r.boxes.set({{0.4, 0.4, 0.1, 0.1}});
  r.app.pages.feedDragInputId = "in1";
  const double until = sys::realClock().nowMs() + 500;
  r.passUntil([&] { return sys::realClock().nowMs() > until; });
  EXPECT_FALSE(r.fx().contains("regions"));
  r.app.pages.feedDragInputId.clear();
  // The same input gets its shape once the drag ends, which shows that the drag alone held it back
  // for those 500 ms.
  EXPECT_TRUE(r.passUntil([&] { return r.fx().contains("regions") && r.fx()["regions"].size() == 1; }));
}

TEST(FacePass, BadPicturesAndChangingRegionListsDoNoHarm) {
  Rig r;
  r.fx() = {{"enabled", true}, {"regions", {{{"track", true}, {"follow", "object"}, {"x", 0.3}, {"y", 0.3}, {"w", 0.2}, {"h", 0.2}}}}};
  r.side = 15;  // a 15-pixel thumbnail
  // The passes are 70 ms apart, beyond the 66 ms interval, so the small thumbnail is offered each
  // time.
  for (int i = 0; i < 5; ++i) r.pass(1000 + 70.0 * i);
  EXPECT_FALSE(r.readbacks.has("in1"));
  r.side = 0;  // the dark picture without its patch, then regions coming and going mid-track
  for (int i = 0; i < 20; ++i) {
    if (i % 3 == 0) r.fx()["regions"].push_back({{"track", true}, {"x", 0.1 * (i % 7)}, {"y", 0.2}, {"w", 0.1}, {"h", 0.1}});
    // Erasing the first region shifts the others down, so the region at a given index changes
    // between passes. The list is never empty here: it starts with one, gains seven and loses
    // four.
    if (i % 5 == 4) r.fx()["regions"].erase(0);
    r.pass(2000 + 70.0 * i);
  }
  // With a value that is not an array the input stops taking part, and the pass has to cope with
  // the tracking it still holds.
  r.fx()["regions"] = "not a list";
  r.pass(4000);
  EXPECT_EQ(r.changes, 0);
}

TEST(FacePass, TheInputThePortraitFollowsIsAnalysedWithoutShapesOfItsOwn) {
  Rig r;
  r.boxes.set({{0.4, 0.3, 0.1, 0.1}});
  // The input has no effect settings at all; being named here is enough for its picture to reach
  // the finder.
  r.state.portraitInput = "in1";
  FaceResult res;
  ASSERT_TRUE(r.passUntil([&] { return r.finder->latest("in1", res); }));
  ASSERT_EQ(res.boxes.size(), 1u);
  EXPECT_FALSE(r.app.inputs[0].settings.contains("fx")) << "its shapes are not touched";
  r.state.portraitInput.clear();
  r.pass(sys::realClock().nowMs());
  EXPECT_FALSE(r.finder->latest("in1", res)) << "forgotten once the portrait follows another input";
}

TEST(FacePass, TheTestAidRaisesOneSolidRequest) {
  EXPECT_EQ(readFacesTest("1,2").input, 1);
  EXPECT_DOUBLE_EQ(readFacesTest("3,2.5").seconds, 2.5);
  EXPECT_EQ(readFacesTest("x").input, 0);
  EXPECT_EQ(readFacesTest(nullptr).input, 0);
  // Inputs count from 1, so 0 means that no request is to be raised.
  EXPECT_EQ(readFacesTest("0,1").input, 0);
  Rig r;
  r.noPicture = true;
  r.state.test = readFacesTest("1,2");
  r.pass(1500);
  EXPECT_TRUE(r.app.faceScanStatus.empty());
  // Second 2 is reached, so the request is raised and taken over in the same pass.
  r.pass(2000);
  EXPECT_EQ(r.status(), kLookingForFaces);
  EXPECT_EQ(r.state.job.type, "solid");
  // 3.1 s after the start the job runs out, so the pass at 6000 could take a new request; the time
  // is long past due, yet none is raised again.
  r.pass(5100);
  r.app.faceScanStatus.clear();
  r.pass(6000);
  EXPECT_TRUE(r.app.faceScanStatus.empty()) << "once a run";
}

}  // namespace
