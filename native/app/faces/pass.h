#pragma once
// The face pass: once a frame while the engine runs, every input whose shapes follow faces or objects,
// whose faces are to be covered now, or that the portrait output follows, has its thumbnail read back
// (every 33 ms when faces are wanted, else 66 ms), handed to the face finder (at most every 50 ms) and
// to the region tracker; automatic face shapes come and go with the faces found; a face request ("cover
// every face now") ends with its sentence in the input's face status, after at most 3 s.
//
// Inputs that stop taking part are forgotten by the finder and the read-backs, and lose their tracking.
// The test aid TAVONEL_FACES_TEST "N,S" raises a "solid" face request for input N S seconds after
// `from` (readFacesTest; the program sets `from` when the show is up).
#include <functional>
#include <map>
#include <set>
#include <string>

#include "app/faces/finder.h"
#include "app/services/faces/faces.h"
#include "app/services/engine_readback/engine_readback.h"
#include "app/faces/tracking.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::faces {

using readback::CellView;
using readback::CropReadbacks;
using readback::ReadbackPicture;
using readback::cellOf;

inline constexpr const char* kLookingForFaces = "Looking for faces\xe2\x80\xa6";
inline constexpr const char* kNoFacesFound =
    "No faces found in the picture right now. Try again when people are in shot.";
inline constexpr const char* kFacesCoveredTail = " face(s) covered: each shape follows its own person.";

struct FacesTest {
  int input = 0;  // 1-based; 0: none
  double seconds = 0;
  double from = 0;  // interface seconds the time counts from; negative: not yet
  bool raised = false;
};
// "%d,%lf" of the variable's text; input 0 when unset or unreadable.
FacesTest readFacesTest(const char* text);

struct FacePassState {
  struct Job {
    std::string inputId, type;
    double start = 0;
  } job;
  std::map<std::string, double> readbackTimes;
  std::map<std::string, RegionTrackState> trackers;
  std::map<std::string, AutoFaceSeen> autoSeen;
  uint64_t autoRegionsMade = 0;
  std::map<std::string, double> autoResultTime;
  std::set<std::string> previous;  // the inputs of the previous pass
  std::string portraitInput;       // the input the portrait output's tracking follows; empty: none
  FacesTest test;
  MovedRegions moved;  // this pass's
};

struct FacePassFrame {
  AppState* app = nullptr;
  double now = 0;  // sys::realClock().nowMs()
  double t = 0;    // the interface clock, seconds (the test aid's)
  // The thumbnail of an engine source key as a cell of a texture (empty texture: none yet).
  std::function<CellView(const std::string& sourceKey)> picture;
  // The input settings changed ("setup"): saved and sent on.
  std::function<void()> changed;
};

void runFacePass(FacePassState& s, FaceFinder& finder, CropReadbacks& readbacks, const FacePassFrame& f);

// Everything the pass holds for inputs is dropped (a new engine: its pictures start afresh).
void forgetFacePass(FacePassState& s, FaceFinder& finder, CropReadbacks& readbacks);

}  // namespace tavonel::faces
