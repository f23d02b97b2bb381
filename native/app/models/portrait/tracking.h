#pragma once
// Subject tracking of the portrait crop: "Lock to person" (crop) follows one face, "Track people"
// (split) puts the left-most of two faces on top and closes the split while one person is in view. The
// follower is a dead zone and a critically damped spring with a speed limit, blended with the manual
// framing by a weight that fades in when a face is found and out 3 s after it is lost.
//
//   readTrackingLock          the input's "portrait"."lock" read with its defaults
//   isPortraitTrackingWanted  split with "split"."track" truthy, or crop with "lock"."on" truthy
//   updatePortraitTracking    the framing with tracked positions (and, for split, its openness)
//   pickTwoFaces / pickFace   the faces followed
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/portrait/picture.h"

namespace tavonel::portrait {

struct FaceBox {
  double x = 0, y = 0, w = 0, h = 0;
};

struct TrackingLock {
  bool on = false;
  bool hasBox = false;
  FaceBox box;
  std::string speed = "normal";
  double dead = 0.05;
};

struct FollowState {
  bool hasGoal = false, hasPos = false;
  std::array<double, 2> goal{0, 0}, pos{0, 0}, vel{0, 0};
  double lostSec = std::numeric_limits<double>::infinity();
  double weight = 0;
};

struct TrackerState {
  double lastNow = 0;
  double lastFacesTime = -1;
  bool locked = false;
  FaceBox lockBox;
  double lockLostSec = 0;
  FollowState mainFollow, followA, followB;
  bool splitStarted = false;
  double splitAmount = 1, splitGoal = 1, splitPending = 0;
  bool haveMain = false, haveA = false, haveB = false;
  FaceBox mainBox, boxA, boxB;
  int32_t faceCount = 0;
};

bool jsonTruthyMember(const nlohmann::json& object, const char* key);
TrackingLock readTrackingLock(const nlohmann::json& inputSettings);
bool isPortraitTrackingWanted(const nlohmann::json& inputSettings, const PortraitFraming& framing);

std::vector<FaceBox> pickTwoFaces(const std::vector<FaceBox>& faces);
int pickFace(const std::vector<FaceBox>& faces, const FaceBox& reference, double lostSec);

// faces: null when there is no result yet.
PortraitFraming updatePortraitTracking(TrackerState& st, const nlohmann::json& inputSettings,
                                       const PortraitFraming& framing, double W, double H, double Wd, double Hd,
                                       const std::vector<FaceBox>* faces, double facesTime, double now);

}  // namespace tavonel::portrait
