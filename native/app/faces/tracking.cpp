/*
 * Edits the "regions" of an effect document in place so that they keep covering faces or picture
 * content as frames go by. Face boxes feed two steps: one adds and drops automatic face shapes,
 * the other moves the tracked regions, first by matched faces and then by correlation on a small
 * grey picture. Tracks and templates live in RegionTrackState and are paired with regions by
 * index, so adding or removing a region restarts them. Rectangles are fractions of the picture and
 * times are milliseconds; face speeds are per second, template speeds per step.
 */
#include "app/faces/tracking.h"

#include <algorithm>
#include <cmath>

#include "app/shell/json_read.h"

namespace tavonel::faces {

using Json = nlohmann::json;

namespace {

int nearest(double v) { return static_cast<int>(std::lround(v)); }

// Gives an empty string for a non-object, a missing key or a value of another type, so callers can
// treat all three as "not set".
std::string stringOf(const Json& o, const char* key) {
  if (!o.is_object()) return {};
  const auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A rectangle the tracker can take a template of: a document can hold any number, and a size beyond the
// picture or a corner far outside it would only make sample grids the size of the number.
bool trackable(const NormRect& r) {
  const bool finite = std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h);
  // The corner may lie outside the picture because initRegionTemplate clamps its sample points. A
  // width of 1e12 must be refused: the sampling step worked out from it would not fit an int.
  return finite && r.w > 0 && r.h > 0 && r.w <= 1 && r.h <= 1 && r.x >= -1 && r.x <= 1 && r.y >= -1 && r.y <= 1;
}

// One value of a one-euro filter.
void euro(double& v, double& d, double target, double T, double minCutoff, double slope) {
  constexpr double kTwoPi = 6.283185307179586;
  // The same formula as alpha below, with the cutoff fixed at 1. For T = 0.05 it gives 1 / (1 +
  // 3.18), about 0.24. T must be above 0, which filterFace checks first.
  const double alphaD = 1 / (1 + 0.1591549430918955 / T);
  d = d + alphaD * ((target - v) / T - d);
  // Fast motion raises the cutoff, so the value lags less; at rest the low cutoff smooths jitter
  // away.
  const double fc = minCutoff + slope * std::fabs(d);
  const double alpha = 1 / (1 + (1 / (kTwoPi * fc)) / T);
  v = v + alpha * (target - v);
}

// Moves the track's smoothed centre and size towards the target. It jumps straight there with zero
// speeds when the filter has not started (filterTime 0), after a gap of more than half a second,
// or when time has not advanced, which would otherwise divide by zero or a negative step.
void filterFace(FaceTrack& t, double now, double cx, double cy, double w, double h) {
  const double T = (now - t.filterTime) / 1000;
  if (t.filterTime <= 0 || T > 0.5 || T <= 0) {
    t.cx = cx, t.cy = cy, t.w = w, t.h = h;
    t.dcx = t.dcy = t.dw = t.dh = 0;
    if (t.filterTime <= 0 || T > 0.5) t.filterTime = now;
    return;
  }
  euro(t.cx, t.dcx, cx, T, 1, 3);
  euro(t.cy, t.dcy, cy, T, 1, 3);
  // Size has half the cutoff and slope of the centre, so the region's outline changes more calmly
  // than its position.
  euro(t.w, t.dw, w, T, 0.5, 1.5);
  euro(t.h, t.dh, h, T, 0.5, 1.5);
  t.filterTime = now;
}

}  // namespace

// Prunes and retypes the existing automatic shapes first, then adds shapes for boxes still
// uncovered. Returns true only if the document changed; refreshing a time in lastSeen does not
// count.
bool updateAutoFaceShapes(Json& fx, const std::vector<NormRect>& boxes, double now, AutoFaceSeen& lastSeen,
                          double holdMs, uint64_t& made) {
  if (!fx.is_object() || shapesAreOff(fx)) return false;
  const std::string type = autoFacesType(fx);
  if (!fx.contains("regions") || !fx["regions"].is_array()) {
    if (type.empty()) return false;
    fx["regions"] = Json::array();
  }
  Json& regions = fx["regions"];
  bool changed = false;
  // Runs backwards so that erasing entry k does not shift the entries still to be visited.
  for (size_t k = regions.size(); k-- > 0;) {
    Json& r = regions[k];
    if (!jsonIsTrue(r, "auto")) continue;
    const std::string aid = stringOf(r, "aid");
    // With the feature off, every automatic shape goes. One without an id goes too, since its hold
    // time could not be looked up in lastSeen.
    if (type.empty() || aid.empty()) {
      lastSeen.erase(aid);
      regions.erase(k);
      changed = true;
      continue;
    }
    const auto seen = lastSeen.find(aid);
    // A shape whose id is not in the map yet gets a full hold period from now instead of being
    // dropped at once.
    if (seen == lastSeen.end()) {
      lastSeen[aid] = now;
    } else {
      for (const NormRect& b : boxes)
        if (regionCoversBox(r, b)) {
          seen->second = now;
          break;
        }
    }
    // The entry exists by this point. With a hold of 2500, a shape last seen at 1200 stays at 3600
    // (2400 elapsed) and goes at 3800 (2600 elapsed).
    if (now - lastSeen[aid] > holdMs) {
      lastSeen.erase(aid);
      regions.erase(k);
      changed = true;
      continue;
    }
    if (stringOf(r, "type") != type) {
      r["type"] = type;
      changed = true;
    }
  }
  if (!type.empty()) {
    for (const NormRect& b : boxes) {
      bool covered = false;
      // Shapes added earlier in this loop are checked as well, so two overlapping boxes for one
      // face yield one shape. A face-following region of the operator's also counts as cover.
      for (const Json& r : regions)
        if (isFaceFollowRegion(r) && regionCoversBox(r, b)) covered = true;
      if (covered) continue;
      const NormRect nr = faceBoxToRegionRect(b);
      // Gives ids such as "af1000_0". A negative time is replaced by 0 because converting it to an
      // unsigned integer is undefined.
      const std::string aid = "af" + std::to_string(static_cast<uint64_t>(now < 0 ? 0 : now)) + "_" +
                              std::to_string(made++);
      regions.push_back({{"type", type}, {"shape", "ellipse"}, {"x", nr.x}, {"y", nr.y}, {"w", nr.w}, {"h", nr.h},
                         {"strength", 0.6}, {"color", "#000000"}, {"opacity", 1}, {"track", true},
                         {"follow", "face"}, {"auto", true}, {"aid", aid}});
      lastSeen[aid] = now;
      changed = true;
    }
  }
  // Effects are switched on only when something changed and an automatic shape remains, so
  // removing the last one does not enable them.
  if (changed)
    for (const Json& r : regions)
      if (jsonIsTrue(r, "auto")) {
        fx["enabled"] = true;
        break;
      }
  return changed;
}

// Collects the region and face pairs that pass the gates, then takes them greedily, nearest first.
// The result has one face index or -1 per region, and no face is given out twice. rects and tracks
// must be the same length and in the same order.
std::vector<int> matchFacesToTracks(const std::vector<NormRect>& rects, const std::vector<NormRect>& faces,
                                    const std::vector<FaceTrack*>& tracks, double dt) {
  const double d = clampTo(dt, 0, 0.5);
  struct Candidate {
    size_t face, region;
    double distance;
  };
  std::vector<Candidate> candidates;
  for (size_t i = 0; i < rects.size(); ++i) {
    const FaceTrack& t = *tracks[i];
    double ex, ey, gate, refSize = 0;
    if (t.active) {
      ex = t.lastFace.cx() + d * t.vx;
      ey = t.lastFace.cy() + d * t.vy;
      // The search radius grows with the time missed and the time since the last result. With
      // nothing missed and d = 0.05 it is 0.22; after 3 missed seconds it is 0.58.
      gate = std::min(0.12 * std::min(t.missedSeconds, 3.0) + 0.12 + 2 * d, 0.6);
      refSize = std::sqrt(t.lastFace.w * t.lastFace.h);
      if (refSize <= 0) refSize = 0.000001;
    } else {
      // Without an active track the region's own centre is the reference. A region 0.4 wide and no
      // taller reaches 0.3; small ones still reach 0.2.
      ex = rects[i].cx();
      ey = rects[i].cy();
      gate = std::max(0.75 * std::max(rects[i].w, rects[i].h), 0.2);
    }
    for (size_t j = 0; j < faces.size(); ++j) {
      const double distance = std::hypot(faces[j].cx() - ex, faces[j].cy() - ey);
      if (distance > gate) continue;
      if (t.active) {
        // Compares face sizes by the square root of area: a 0.5 square against a remembered 0.1
        // square gives 5 and is refused.
        const double ratio = std::sqrt(faces[j].w * faces[j].h) / refSize;
        if (ratio < 0.45 || ratio > 2.2) continue;
      }
      candidates.push_back({j, i, distance});
    }
  }
  // Stable, so equal distances keep region order, then face order, and the result is repeatable.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
  std::vector<int> out(rects.size(), -1);
  std::vector<bool> faceTaken(faces.size(), false);
  for (const Candidate& c : candidates) {
    if (out[c.region] >= 0 || faceTaken[c.face]) continue;
    out[c.region] = static_cast<int>(c.face);
    faceTaken[c.face] = true;
  }
  // A lone face and a lone region with an active track pair up even when the distance or size gate
  // refused them.
  if (rects.size() == 1 && faces.size() == 1 && out[0] < 0 && tracks[0]->active) out[0] = 0;
  return out;
}

void initRegionTemplate(RegionTemplate& t, const GrayImage& gray, const NormRect& r) {
  const int W = gray.width, H = gray.height;
  // Steps are chosen so the grid has at most 28 columns and 20 rows. On a 240-wide picture, a
  // region 0.5 wide spans 120 pixels: step 5, 24 columns.
  t.stepX = std::max(1, static_cast<int>(std::ceil(W * r.w / 28)));
  t.stepY = std::max(1, static_cast<int>(std::ceil(H * r.h / 20)));
  t.cols = std::max(2, static_cast<int>(std::floor(W * r.w / t.stepX)));
  t.rows = std::max(2, static_cast<int>(std::floor(H * r.h / t.stepY)));
  const int x0 = nearest(W * r.x), y0 = nearest(H * r.y);
  t.samples.assign(size_t(t.cols) * t.rows, 0.f);
  t.sum = t.sumSquares = 0;
  for (int i = 0; i < t.rows; ++i) {
    // Points outside the picture repeat its edge pixel.
    const int y = std::clamp(y0 + i * t.stepY, 0, H - 1);
    for (int j = 0; j < t.cols; ++j) {
      const int x = std::clamp(x0 + j * t.stepX, 0, W - 1);
      const float v = gray.at(x, y);
      t.samples[size_t(i) * t.cols + j] = v;
      t.sum += v;
      t.sumSquares += double(v) * v;
    }
  }
  t.count = t.cols * t.rows;
  t.cx = r.cx();
  t.cy = r.cy();
  t.vx = t.vy = 0;
  t.w = r.w;
  t.h = r.h;
  t.valid = true;
}

// Slides the template around its predicted place and scores each position by normalised
// correlation, which ignores overall brightness and contrast. On success it moves r, keeping its
// size; on failure r is untouched.
bool matchRegionTemplate(RegionTemplate& t, const GrayImage& gray, NormRect& r) {
  const int W = gray.width, H = gray.height;
  const int R = std::min(std::max(nearest(0.45 * W * r.w), 6), 26);
  const double hh = H * r.h / 2, pw = W * r.w;
  // The last positions at which every sample is still inside the picture. The loops below read
  // pixels unclamped and rely on this; a negative limit leaves no position to try.
  const int maxTop = H - (t.rows - 1) * t.stepY - 1, maxLeft = W - (t.cols - 1) * t.stepX - 1;
  const double n = t.count, A = t.sum, B = t.sumSquares;
  const double templateSpread = n * B - A * A;
  double best = -2;
  int bestTop = 0, bestLeft = 0;
  bool any = false;
  for (int dy = -R; dy <= R; ++dy) {
    const int top = nearest((t.cy + t.vy) * H - hh + dy);
    if (top < 0 || top > maxTop) continue;
    for (int dx = -R; dx <= R; ++dx) {
      const int left = nearest((t.cx + t.vx) * W - pw / 2 + dx);
      if (left < 0 || left > maxLeft) continue;
      any = true;
      double C = 0, D = 0, E = 0;
      const float* s = t.samples.data();
      // A row is at most 28 samples: its sums are exact enough in float, and float rows vectorise.
      for (int i = 0; i < t.rows; ++i) {
        const float* row = gray.pixels.data() + size_t(top + i * t.stepY) * W + left;
        float c = 0, d = 0, e = 0;
        for (int j = 0; j < t.cols; ++j) {
          const float v = row[j * t.stepX];
          c += v;
          d += v * v;
          e += v * s[j];
        }
        C += c, D += d, E += e;
        s += t.cols;
      }
      // Rounding can push the product slightly below 0, hence the max. A flat template or flat
      // patch gives a tiny den and scores -1, which cannot reach the acceptance threshold below.
      const double den = std::sqrt(std::max(templateSpread * (n * D - C * C), 0.0));
      const double score = den > 0.000001 ? (n * E - A * C) / den : -1;
      if (score > best) {
        best = score;
        bestTop = top;
        bestLeft = left;
      }
    }
  }
  // No good match: the speed decays so that the prediction does not run away while the content is
  // hidden.
  if (!any || best < 0.28) {
    t.vx /= 2;
    t.vy /= 2;
    return false;
  }
  const double oldCx = t.cx, oldCy = t.cy;
  // Goes only 60% of the way to the match, which damps jitter. A match 0.04 away moves the centre
  // 0.024 and sets a speed of 0.0192 per step.
  const double ncy = t.cy + 0.6 * ((bestTop + hh) / H - t.cy);
  const double ncx = t.cx + 0.6 * ((bestLeft + pw / 2) / W - t.cx);
  t.vy = 0.8 * (ncy - oldCy);
  t.vx = 0.8 * (ncx - oldCx);
  r.x = clampTo(ncx - r.w / 2, 0, std::max(1 - r.w, 0.0));
  r.y = clampTo(ncy - r.h / 2, 0, std::max(1 - r.h, 0.0));
  // Read back after clamping, so that updateTracking's comparison with the region's centre does
  // not mistake the clamp for an outside move.
  t.cx = r.cx();
  t.cy = r.cy();
  return true;
}

// Runs one step and returns whether it moved a region. The order matters: outside moves are
// detected before matching, and the face glide is written before the picture pass reads the
// rectangles.
bool updateTracking(RegionTrackState& st, Json& fx, const std::vector<NormRect>* faces, double faceTime, double now,
                    const GrayImage* gray) {
  if (!fx.is_object() || !fx.contains("regions") || !fx["regions"].is_array()) return false;
  Json& regions = fx["regions"];
  if (regions.size() != st.regionCount) {
    st.tracks.assign(regions.size(), FaceTrack{});
    st.templates.assign(regions.size(), RegionTemplate{});
    st.regionCount = regions.size();
  }
  bool changed = false;

  if (faces) {
    std::vector<size_t> L;
    std::vector<NormRect> rects;
    for (size_t k = 0; k < regions.size(); ++k)
      if (isFaceFollowRegion(regions[k])) {
        L.push_back(k);
        rects.push_back(regionRect(regions[k]));
      }
    for (size_t i = 0; i < L.size(); ++i) {
      FaceTrack& t = st.tracks[L[i]];
      const NormRect& r = rects[i];
      // The region is no longer where the last step left it, so the old track is dropped. Clearing
      // matched stops the glide from pulling it back; a zero filterTime makes the next match start
      // afresh.
      if (t.written && (std::fabs(r.x - t.writtenX) > 0.01 || std::fabs(r.y - t.writtenY) > 0.01 ||
                        std::fabs(r.w - t.writtenW) > 0.01)) {
        t.active = t.matched = false;
        t.missedSeconds = 0;
        t.filterTime = 0;
      }
    }
    // Matching runs once per finder result, recognised by its time. Calls in between reuse the
    // match and only glide.
    if (faceTime != st.lastFaceTime) {
      const double dt = st.lastFaceTime != 0 ? (faceTime - st.lastFaceTime) / 1000 : 0;
      st.lastFaceTime = faceTime;
      std::vector<FaceTrack*> tracks;
      for (size_t k : L) tracks.push_back(&st.tracks[k]);
      const std::vector<int> pick = matchFacesToTracks(rects, *faces, tracks, dt);
      for (size_t i = 0; i < L.size(); ++i) {
        FaceTrack& t = *tracks[i];
        const int k = pick[i];
        if (k < 0) {
          t.matched = false;
          // The track stays active through a miss; the missed time widens its gate in
          // matchFacesToTracks.
          t.missedSeconds += dt;
          t.vx /= 2;
          t.vy /= 2;
          continue;
        }
        const NormRect& face = (*faces)[size_t(k)];
        const double f = t.lastMatchTime > 0 ? (faceTime - t.lastMatchTime) / 1000 : 0;
        // Speed is measured only between matches 10 to 600 ms apart: a shorter gap would magnify
        // noise, a longer one says little about current motion.
        if (t.active && f > 0.01 && f < 0.6) {
          const double gx = clampTo((face.cx() - t.lastFace.cx()) / f, -4, 4);
          const double gy = clampTo((face.cy() - t.lastFace.cy()) / f, -4, 4);
          t.vx = 0.6 * gx + 0.4 * t.vx;
          t.vy = 0.6 * gy + 0.4 * t.vy;
        } else {
          t.vx = t.vy = 0;
        }
        t.lastFace = face;
        t.active = t.matched = true;
        t.missedSeconds = 0;
        t.lastMatchTime = faceTime;
      }
    }
    for (size_t i = 0; i < L.size(); ++i) {
      Json& region = regions[L[i]];
      FaceTrack& t = st.tracks[L[i]];
      const NormRect r = regionRect(region);
      if (t.matched && now - st.lastFaceTime < 1500) {
        const bool keep = jsonIsTrue(region, "keepSize");
        const double tw = keep ? r.w : std::min(1.6 * t.lastFace.w, 0.9);
        const double th = keep ? r.h : std::min(1.8 * t.lastFace.h, 0.9);
        // Carries the face forward from its last match by at most 0.12 s, so a late result cannot
        // make the region overshoot far.
        const double e = clampTo((now - t.lastMatchTime) / 1000, 0, 0.12);
        const double tx = clampTo(t.lastFace.cx() + e * t.vx, 0, 1);
        const double ty = clampTo(t.lastFace.cy() + e * t.vy, 0, 1) - 0.08 * t.lastFace.h;
        filterFace(t, now, tx, ty, tw, th);
        NormRect n;
        n.w = std::max(t.w, 0.01);
        n.h = std::max(t.h, 0.01);
        n.x = clampTo(t.cx - n.w / 2, 0, std::max(1 - n.w, 0.0));
        n.y = clampTo(t.cy - n.h / 2, 0, std::max(1 - n.h, 0.0));
        // Negligible changes are not written, so a resting face does not report the document as
        // changed.
        if (std::fabs(n.x - r.x) + std::fabs(n.y - r.y) + std::fabs(n.w - r.w) + std::fabs(n.h - r.h) > 0.00001) {
          setRegionRect(region, n);
          changed = true;
        }
        t.writtenX = n.x, t.writtenY = n.y, t.writtenW = n.w;
      } else {
        // Not gliding: the current place is recorded, so the next step can still tell whether the
        // region was moved.
        t.writtenX = r.x, t.writtenY = r.y, t.writtenW = r.w;
      }
      t.written = true;
    }
  }

  if (gray && gray->width >= 3 && gray->height >= 3) {
    for (size_t k = 0; k < regions.size(); ++k) {
      Json& region = regions[k];
      if (!jsonIsTrue(region, "track")) continue;
      NormRect r = regionRect(region);
      if (!trackable(r)) continue;
      RegionTemplate& tpl = st.templates[k];
      if (faces && isFaceFollowRegion(region)) {
        // The same condition as for the glide above, so the two passes do not both move one
        // region. Retaking the template meanwhile keeps a recent one ready for when the face is
        // lost.
        if (st.tracks[k].matched && now - st.lastFaceTime < 1500) {
          initRegionTemplate(tpl, *gray, r);
          continue;
        }
        // A face region with no template has nothing to hold on to and stays put until a face
        // matches.
        if (!tpl.valid) continue;
      }
      // A resize, or a centre more than 0.01 from where the matcher left it, means the template no
      // longer fits the region. It is retaken and nothing moves in this step.
      if (!tpl.valid || tpl.w != r.w || tpl.h != r.h || std::fabs(r.cx() - tpl.cx) > 0.01 ||
          std::fabs(r.cy() - tpl.cy) > 0.01) {
        initRegionTemplate(tpl, *gray, r);
      } else if (matchRegionTemplate(tpl, *gray, r)) {
        setRegionRect(region, r);
        changed = true;
      }
    }
  }
  return changed;
}

// Makes a nearest-pixel grey copy outWidth wide with the picture's proportions: 480 x 270 at 240
// gives 240 x 135. Unusable input gives an empty image, which updateTracking skips.
GrayImage grayForTracking(const uint8_t* pixels, int width, int height, size_t rowBytes, int outWidth, bool bgra) {
  GrayImage g;
  if (!pixels || width <= 1 || height <= 1 || outWidth <= 1) return g;
  const int outHeight = std::max(2, nearest(double(height) * outWidth / width));
  g.width = outWidth;
  g.height = outHeight;
  g.pixels.resize(size_t(outWidth) * outHeight);
  const int ri = bgra ? 2 : 0, bi = bgra ? 0 : 2;
  for (int i = 0; i < outHeight; ++i) {
    // Multiplied in 64 bits so that large pictures do not overflow int.
    const int sy = std::min(int(int64_t(i) * height / outHeight), height - 1);
    const uint8_t* row = pixels + size_t(sy) * rowBytes;
    for (int j = 0; j < outWidth; ++j) {
      const int sx = std::min(int(int64_t(j) * width / outWidth), width - 1);
      const uint8_t* p = row + size_t(sx) * 4;
      g.pixels[size_t(i) * outWidth + j] = 0.299f * p[ri] + 0.587f * p[1] + 0.114f * p[bi];
    }
  }
  return g;
}

// Full-size grey copy with rows packed tightly, whatever rowBytes is. The weights add up to 1000,
// so white stays exactly 255; red 30, green 20, blue 10 gives 21850 / 1000 = 21.
std::vector<uint8_t> lumaForFaceFinder(const uint8_t* pixels, int width, int height, size_t rowBytes, bool bgra) {
  std::vector<uint8_t> out;
  if (!pixels || width <= 0 || height <= 0) return out;
  out.resize(size_t(width) * height);
  const int ri = bgra ? 2 : 0, bi = bgra ? 0 : 2;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels + size_t(y) * rowBytes;
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = row + size_t(x) * 4;
      out[size_t(y) * width + x] = static_cast<uint8_t>((p[1] * 587 + p[ri] * 299 + p[bi] * 114) / 1000);
    }
  }
  return out;
}

}  // namespace tavonel::faces
