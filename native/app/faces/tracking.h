#pragma once
// Keeping an input's effect regions on what they hide while the picture moves.
//
//   updateAutoFaceShapes   while "autoFaces" names a type, one region per reported face, following it and
//                          removed once no face overlapped it for more than holdMs (the pass gives 2500)
//   updateTracking         one tracking step for one input: face-following regions glide to their
//                          matched face through one-euro filters; every other tracked region (and a face
//                          region whose face is not matched now) is locked onto the picture under it by
//                          normalised cross-correlation of a small grey template on a 240-wide picture
//   matchFacesToTracks     which face each face-following region takes (-1: none)
//   initRegionTemplate / matchRegionTemplate   take a template at a rectangle, and find it again
//   grayForTracking / lumaForFaceFinder        the grey copies the tracker and the finder work on
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/faces/regions.h"

namespace tavonel::faces {

struct GrayImage {
  int width = 0, height = 0;
  std::vector<float> pixels;  // width x height, 0..255, rows top to bottom
  bool empty() const { return width == 0 || height == 0; }
  float at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

struct FaceTrack {
  bool active = false, matched = false, written = false;
  double writtenX = 0, writtenY = 0, writtenW = 0;
  NormRect lastFace;
  double missedSeconds = 0;
  double vx = 0, vy = 0;
  double lastMatchTime = 0;
  double cx = 0, cy = 0, w = 0, h = 0;
  double dcx = 0, dcy = 0, dw = 0, dh = 0;
  double filterTime = 0;
};

struct RegionTemplate {
  std::vector<float> samples;
  int cols = 0, rows = 0, stepX = 1, stepY = 1;
  int count = 0;
  double sum = 0, sumSquares = 0;
  double cx = 0, cy = 0, vx = 0, vy = 0, w = 0, h = 0;
  bool valid = false;
};

struct RegionTrackState {
  std::vector<FaceTrack> tracks;
  std::vector<RegionTemplate> templates;
  size_t regionCount = 0;
  double lastFaceTime = 0;
};

// lastSeen: automatic region id ("aid") to the time its face was last seen.
using AutoFaceSeen = std::map<std::string, double>;

// made: the automatic regions made so far, counted on in their ids, so two made in one millisecond
// still differ.
bool updateAutoFaceShapes(nlohmann::json& fx, const std::vector<NormRect>& boxes, double now, AutoFaceSeen& lastSeen,
                          double holdMs, uint64_t& made);

// faces: null while the face finder is unavailable; empty without a result; faceTime 0 without one.
bool updateTracking(RegionTrackState& state, nlohmann::json& fx, const std::vector<NormRect>* faces, double faceTime,
                    double now, const GrayImage* gray);

std::vector<int> matchFacesToTracks(const std::vector<NormRect>& rects, const std::vector<NormRect>& faces,
                                    const std::vector<FaceTrack*>& tracks, double dt);

void initRegionTemplate(RegionTemplate& t, const GrayImage& gray, const NormRect& rect);
bool matchRegionTemplate(RegionTemplate& t, const GrayImage& gray, NormRect& rect);

GrayImage grayForTracking(const uint8_t* pixels, int width, int height, size_t rowBytes, int outWidth, bool bgra);
std::vector<uint8_t> lumaForFaceFinder(const uint8_t* pixels, int width, int height, size_t rowBytes, bool bgra);

}  // namespace tavonel::faces
