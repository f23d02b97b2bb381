/*
 * Moves the portrait crop after detected faces. Once per frame updatePortraitTracking takes the
 * latest face boxes, chooses whom to follow, and returns a copy of the framing with new x and y
 * and, for a split, the amount it is open. Choices, smoothing and timers live in the caller's
 * TrackerState, so the same state must be passed for each frame of an input. Each chosen box goes
 * through trackedPosition, followTarget and smoothDamp in turn. Boxes are fractions of the
 * picture, framing offsets run from -1 to 1, and zoom is left alone.
 */
#include "app/models/portrait/tracking.h"
#include "app/models/portrait/clamp.h"
#include "app/models/portrait/picture.h"

#include <algorithm>
#include <cmath>

namespace tavonel::portrait {

using json = nlohmann::json;

namespace {

// Seconds that one frame may advance the motion. A 2 s stall counts as 0.25 s and a clock that
// runs backwards as 0, so the picture does not leap after a pause.
double stepOf(double dt) { return std::isfinite(dt) ? clampd(dt, 0, 0.25) : 0; }

// The input's own framing, when it counts (an object whose "enabled" is not false).
const json& ownFraming(const json& inputSettings) {
  // Static because a reference is returned; a local null would be gone by the time the caller
  // reads it.
  static const json none;
  const json& own = memberOrNull(inputSettings, "portrait");
  return own.is_object() && memberOrNull(own, "enabled") != json(false) ? own : none;
}

// Each layout has its own switch: "track" inside "split" for a split, the lock's "on" for a crop.
// A lock that is on does nothing in a split, and other layouts are not tracked.
bool trackingOn(const json& inputSettings, const PortraitFraming& f) {
  const json& own = ownFraming(inputSettings);
  if (f.layout == "split") return jsonTruthyMember(memberOrNull(own, "split"), "track");
  if (f.layout == "crop") return readTrackingLock(inputSettings).on;
  return false;
}

// One step of a critically damped spring: T is the smoothing time, S the top speed per second, and
// vel carries over between calls. The polynomial in e approximates exp(-k), which keeps the step
// stable for long frames. From 0.5 toward 0.8 at rest, with T 0.5, S 0.45 and dt 1/30, the
// distance is limited to 0.225 and the result is about 0.5018.
double smoothDamp(double current, double target, double& vel, double T, double S, double dt) {
  T = std::max(T, 0.0001);
  const double w = 2 / T, k = w * dt;
  const double e = 1 / (1 + k + 0.48 * k * k + 0.235 * k * k * k);
  const double change = clampd(current - target, -S * T, S * T);
  const double temp = (vel + w * change) * dt;
  double out = (current - change) + (change + temp) * e;
  vel = (vel - w * temp) * e;
  // True when the step reached or passed the target from the side it started on; stopping there
  // prevents swinging back and forth.
  if ((target - current > 0) == (out > target)) {
    out = target;
    vel = 0;
  }
  vel = clampd(vel, -S, S);
  return out;
}

struct Follow {
  std::array<double, 2> point;
  double weight;
};

// Advances one follower; a null target means the face is missing this frame. c is the manual
// centre, where the motion starts and to which it returns.
Follow followTarget(FollowState& f, const std::array<double, 2>* target, std::array<double, 2> c, double dt,
                    const std::string& speed, double deadX, double deadY) {
  double T = 0.5, S = 0.45;
  if (speed == "slow") T = 0.9, S = 0.22;
  else if (speed == "fast") T = 0.25, S = 0.9;
  const double step = stepOf(dt);
  if (target) {
    // Starting at the manual centre makes the picture glide to a new face instead of cutting to
    // it.
    if (!f.hasPos) {
      f.hasPos = true;
      f.pos = c;
      f.vel = {0, 0};
    }
    if (!f.hasGoal) {
      f.hasGoal = true;
      f.goal = *target;
    }
    // The goal stays put until the face is further away than the dead zone, then jumps to the
    // face, each axis on its own. With 0.05, a shift of 0.04 changes nothing and one of 0.06 moves
    // the goal by 0.06.
    if (std::fabs((*target)[0] - f.goal[0]) > deadX) f.goal[0] = (*target)[0];
    if (std::fabs((*target)[1] - f.goal[1]) > deadY) f.goal[1] = (*target)[1];
    f.lostSec = 0;
    f.weight = std::min(f.weight + step / 0.4, 1.0);
  } else {
    f.lostSec += step;
    // The last goal is held for 3 s, then the weight fades over 1 s. At zero the position is
    // dropped too, so the next face starts from the manual centre again.
    if (f.lostSec > 3) {
      f.weight = std::max(f.weight - step, 0.0);
      if (f.weight <= 0) f.hasGoal = f.hasPos = false;
    }
  }
  if (f.hasPos && f.hasGoal)
    for (int i = 0; i < 2; ++i) f.pos[i] = smoothDamp(f.pos[i], f.goal[i], f.vel[i], T, S, step);
  if (!f.hasPos) return {c, 0};
  return {{c[0] + (f.pos[0] - c[0]) * f.weight, c[1] + (f.pos[1] - c[1]) * f.weight}, f.weight};
}

struct CallCtx {
  double W, H, dt;
  const TrackingLock& L;
  double deadY;
};

// Converts a framing offset to a crop centre, lets followTarget move it, and converts back. px and
// py are the manual offsets, z the zoom and A the width-to-height ratio of the area to fill.
std::array<double, 2> trackedPosition(const CallCtx& k, FollowState& f, const FaceBox* box, double px, double py,
                                      double z, double A) {
  double ch = k.H / std::max(std::isfinite(z) ? z : 1.0, 1.0), cw = ch * A;
  // A shape wider than the picture is limited by width instead, so the crop stays inside it.
  if (cw > k.W) {
    cw = k.W;
    ch = k.W / A;
  }
  // How far the crop's centre can move from the middle, as a fraction. A 607.5-pixel crop of 1920
  // gives (1 - 0.3164) / 2 = 0.3418.
  const double fx = (1 - cw / k.W) / 2, fy = (1 - ch / k.H) / 2;
  const double cx = clampd(std::isfinite(px) ? px : 0, -1, 1), cy = clampd(std::isfinite(py) ? py : 0, -1, 1);
  const std::array<double, 2> c{cx * fx + 0.5, cy * fy + 0.5};
  std::array<double, 2> t{};
  // Aiming a tenth of the crop's height below the face's centre places the face slightly above the
  // middle.
  if (box) t = {box->x + box->w / 2, box->y + box->h / 2 + 0.1 * ch / k.H};
  const Follow r = followTarget(f, box ? &t : nullptr, c, k.dt, k.L.speed, k.L.dead, k.deadY);
  // Without room to move, such as vertically at zoom 1 in a full-height crop, the offset is 0
  // rather than a division by zero.
  const double x = fx > 0.000001 ? clampd((r.point[0] - 0.5) / fx, -1, 1) : 0;
  const double y = fy > 0.000001 ? clampd((r.point[1] - 0.5) / fy, -1, 1) : 0;
  return {x, y};
}

bool finiteBox(const FaceBox& b) {
  return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.w) && std::isfinite(b.h);
}

}  // namespace

// Any non-empty string counts as true, even "false", and so do empty objects and arrays; null or a
// missing key is false.
bool jsonTruthyMember(const json& object, const char* key) {
  if (!object.is_object()) return false;
  const json& v = memberOrNull(object, key);
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  return v.is_object() || v.is_array();
}

TrackingLock readTrackingLock(const json& inputSettings) {
  TrackingLock L;
  const json& lock = memberOrNull(ownFraming(inputSettings), "lock");
  if (!lock.is_object()) return L;
  L.on = jsonTruthyMember(lock, "on");
  const json& box = memberOrNull(lock, "box");
  // The box is taken whole or not at all: one bad entry leaves hasBox false.
  if (box.is_array() && box.size() == 4 &&
      std::all_of(box.begin(), box.end(), [](const json& v) { return v.is_number() && std::isfinite(v.get<double>()); })) {
    L.hasBox = true;
    L.box = {clampd(box[0].get<double>(), 0, 1), clampd(box[1].get<double>(), 0, 1), clampd(box[2].get<double>(), 0, 1),
             clampd(box[3].get<double>(), 0, 1)};
  }
  const json& speed = memberOrNull(lock, "speed");
  if (speed == json("slow") || speed == json("fast")) L.speed = speed.get<std::string>();
  const json& dead = memberOrNull(lock, "dead");
  if (dead.is_number() && std::isfinite(dead.get<double>())) L.dead = clampd(dead.get<double>(), 0, 0.25);
  return L;
}

// Uses the same test as updatePortraitTracking, so both agree on when faces are needed.
bool isPortraitTrackingWanted(const json& inputSettings, const PortraitFraming& framing) {
  return trackingOn(inputSettings, framing);
}

std::vector<FaceBox> pickTwoFaces(const std::vector<FaceBox>& faces) {
  std::vector<FaceBox> sorted;
  for (const FaceBox& f : faces)
    if (finiteBox(f)) sorted.push_back(f);
  // Non-finite boxes were removed first, because NaN would break the strict ordering that sorting
  // requires.
  std::stable_sort(sorted.begin(), sorted.end(), [](const FaceBox& a, const FaceBox& b) { return a.w * a.h > b.w * b.h; });
  std::vector<FaceBox> kept;
  if (sorted.empty()) return kept;
  const double largest = sorted[0].w * sorted[0].h;
  for (const FaceBox& f : sorted) {
    if (kept.size() == 2) break;
    if (f.w * f.h >= 0.2 * largest) kept.push_back(f);
  }
  // Left to right by centre, so the left face goes to the first half whatever its size.
  std::stable_sort(kept.begin(), kept.end(), [](const FaceBox& a, const FaceBox& b) { return a.x + a.w / 2 < b.x + b.w / 2; });
  return kept;
}

// Returns the index of the face that best continues R, or -1. Overlap decides first; distance and
// size are tried only when no overlap exceeds 0.2. lost is the number of seconds without the face.
int pickFace(const std::vector<FaceBox>& faces, const FaceBox& R, double lost) {
  if (faces.empty()) return -1;
  int best = -1;
  double bestIou = 0;
  for (size_t i = 0; i < faces.size(); ++i) {
    const FaceBox& f = faces[i];
    if (!finiteBox(f)) continue;
    const double ix = std::max(0.0, std::min(f.x + f.w, R.x + R.w) - std::max(f.x, R.x));
    const double iy = std::max(0.0, std::min(f.y + f.h, R.y + R.h) - std::max(f.y, R.y));
    const double inter = ix * iy, uni = f.w * f.h + R.w * R.h - inter;
    const double iou = uni > 0 ? inter / uni : 0;
    if (best < 0 || iou > bestIou) {
      best = int(i);
      bestIou = iou;
    }
  }
  if (best >= 0 && bestIou > 0.2) return best;
  const double l = lost > 0 && std::isfinite(lost) ? lost : (lost > 0 ? 3 : 0);
  // The search widens with time: 0.12 at once, 0.24 after 1 s, 0.48 from 3 s on.
  const double radius = std::min(0.12 + 0.12 * std::min(l, 3.0), 0.5);
  double refSize = std::sqrt(R.w * R.h);
  if (!(refSize > 0)) refSize = 0.000001;
  int near = -1;
  double nearest = 0;
  for (size_t i = 0; i < faces.size(); ++i) {
    const FaceBox& f = faces[i];
    if (!finiteBox(f)) continue;
    const double ratio = std::sqrt(std::max(f.w * f.h, 0.0)) / refSize;
    // Compares side lengths, not areas: a face from half to twice the reference size can match.
    if (ratio < 0.5 || ratio > 2) continue;
    const double d = std::hypot(f.x + f.w / 2 - (R.x + R.w / 2), (f.y + f.h / 2 - (R.y + R.h / 2)) * 0.5625);
    if (near < 0 || d < nearest) {
      near = int(i);
      nearest = d;
    }
  }
  return near >= 0 && nearest < radius ? near : -1;
}

PortraitFraming updatePortraitTracking(TrackerState& st, const json& inputSettings, const PortraitFraming& framing,
                                       double W, double H, double Wd, double Hd, const std::vector<FaceBox>* faces,
                                       double facesTime, double now) {
  const bool sizes = W > 0 && H > 0 && Wd > 0 && Hd > 0 && std::isfinite(W * H * Wd * Hd);
  // Clearing the state here means that tracking switched on later starts fresh, without an old
  // lock or goal.
  if (!trackingOn(inputSettings, framing) || !sizes) {
    st = TrackerState{};
    return framing;
  }
  const double dt = st.lastNow == 0 ? 0 : (now - st.lastNow) / 1000;
  st.lastNow = now;
  const TrackingLock L = readTrackingLock(inputSettings);
  // The dead zone is given as a fraction of the width. Scaling it makes it equally large in pixels
  // both ways: 0.05 is 96 pixels, or 0.0889 of a height of 1080.
  const double deadY = L.dead * W / H;
  const bool split = framing.layout == "split";
  const bool fresh = faces && now - facesTime < 600;

  // A result is used once, recognised by its time; frames in between keep the boxes already
  // chosen.
  if (faces && facesTime != st.lastFacesTime) {
    st.lastFacesTime = facesTime;
    if (split) {
      const std::vector<FaceBox> two = pickTwoFaces(*faces);
      st.faceCount = int32_t(two.size());
      // The halves follow faces only when there are two; with one, just the main framing does.
      st.haveA = st.haveB = st.faceCount == 2;
      if (st.haveA) {
        st.boxA = two[0];
        st.boxB = two[1];
      }
      st.haveMain = st.faceCount > 0;
      if (st.haveMain) st.mainBox = two[0];
    } else {
      int index = -1;
      // The order matters: the face already followed comes first, then the box from the settings,
      // and the largest face only when there is neither.
      if (st.locked) index = pickFace(*faces, st.lockBox, st.lockLostSec);
      else if (L.hasBox) index = pickFace(*faces, L.box, st.lockLostSec);
      else {
        double area = -1;
        for (size_t i = 0; i < faces->size(); ++i) {
          const FaceBox& f = (*faces)[i];
          if (finiteBox(f) && f.w * f.h > area) {
            area = f.w * f.h;
            index = int(i);
          }
        }
      }
      if (index >= 0) {
        st.mainBox = st.lockBox = (*faces)[size_t(index)];
        st.locked = true;
        st.lockLostSec = 0;
        st.haveMain = true;
      } else {
        // The lock and its last box are kept, so the same person can be found again.
        st.haveMain = false;
      }
    }
  }
  if (!fresh) {
    st.haveMain = st.haveA = st.haveB = false;
    // A count of 0 freezes the split's goal, so missing results do not close it.
    if (split) st.faceCount = 0;
  }
  if (!st.haveMain) st.lockLostSec += std::isfinite(dt) ? std::max(dt, 0.0) : 0;

  const CallCtx k{W, H, dt, L, deadY};
  PortraitFraming out = framing;
  // Runs for a split as well, so the main framing is already on the face when the split closes.
  const auto mainPos = trackedPosition(k, st.mainFollow, st.haveMain ? &st.mainBox : nullptr, framing.x, framing.y,
                                    framing.zoom, Wd / Hd);
  out.x = mainPos[0];
  out.y = mainPos[1];
  if (split) {
    const double step = stepOf(dt);
    if (!st.splitStarted) {
      st.splitStarted = true;
      st.splitAmount = st.splitGoal = 1;
      st.splitPending = 0;
    }
    if (st.faceCount == 0) {
      st.splitPending = 0;
    } else {
      // A change must be asked for without a break, 0.5 s to open and 1 s to close, so a briefly
      // missed face does not make the split flicker.
      const double asked = st.faceCount >= 2 ? 1 : 0;
      if (asked == st.splitGoal) {
        st.splitPending = 0;
      } else {
        st.splitPending += step;
        if (st.splitPending >= (asked == 1 ? 0.5 : 1.0)) {
          st.splitGoal = asked;
          st.splitPending = 0;
        }
      }
    }
    // A full change takes 0.6 s, about 0.056 per frame at 30 frames a second.
    const double move = step / 0.6;
    if (st.splitAmount < st.splitGoal) st.splitAmount = std::min(st.splitAmount + move, st.splitGoal);
    else if (st.splitAmount > st.splitGoal) st.splitAmount = std::max(st.splitAmount - move, st.splitGoal);
    // Each half has the full width and half the height: 1080 / 960 = 1.125.
    const double A2 = Wd / (Hd / 2);
    const auto a = trackedPosition(k, st.followA, st.haveA ? &st.boxA : nullptr, framing.a.x, framing.a.y, framing.a.zoom, A2);
    const auto b = trackedPosition(k, st.followB, st.haveB ? &st.boxB : nullptr, framing.b.x, framing.b.y, framing.b.zoom, A2);
    out.a.x = a[0];
    out.a.y = a[1];
    out.b.x = b[0];
    out.b.y = b[1];
    out.splitAmount = st.splitAmount;
  }
  return out;
}

}  // namespace tavonel::portrait
