/*
 * Reads cameras on threads of their own and hands their pictures over through pipes. start puts a
 * Cap into the table and launches captureLoop, which finds and opens the camera, settles size,
 * rate and layout, opens the pipe, queues a format event and then copies pictures until stop is
 * set or the camera ends. A thread reports back only through the event queue in Shared, which
 * takeEvents empties. takeEvents also marks inputs whose camera ended while streaming, and the
 * next start waits for such a camera, so events have to be taken before that start.
 */
#include "app/platform/capture/camera_capture.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include "app/shell/log.h"
#include "sys/capture_pipes.h"

namespace tavonel::platform {

using nlohmann::json;

// Owned jointly by CameraCapture and its capture threads, so a thread still blocked in a read when
// the owner is destroyed keeps the queue and the device list alive.
struct CameraCapture::Shared {
  std::shared_ptr<CameraDevices> devices;
  std::mutex devicesLock;  // one capture thread at a time lists and opens
  // Apart from devicesLock because listing and opening can be slow; this one is held only to
  // append or swap, so takeEvents does not wait for a device.
  std::mutex eventsLock;
  std::vector<std::pair<std::string, json>> events;
};

namespace {

struct StartRecord {
  std::string inputId, camera;
  CaptureMode wanted;
  int maxWidth = 0, maxHeight = 0;
  bool waitForCamera = false;
};

void queue(CameraCapture::Shared& s, const std::string& id, json event) {
  std::lock_guard lock(s.eventsLock);
  s.events.emplace_back(id, std::move(event));
}

// The member "fatal" is written only when true. takeEvents reads a missing one as false, and that
// is what marks the input for waiting.
void fail(CameraCapture::Shared& s, const std::string& id, const std::string& text, bool fatal) {
  json e = {{"event", "error"}, {"error", text}};
  if (fatal) e["fatal"] = true;
  queue(s, id, std::move(e));
}

// The camera of a display name: its base name's `number`th namesake (letter case aside).
std::unique_ptr<CameraDevice> findCamera(CameraCapture::Shared& s, const std::string& camera, bool& found,
                                         std::string& error) {
  // One lock covers both the listing and the open, because open takes an index into the list just
  // read.
  std::lock_guard lock(s.devicesLock);
  const std::string base = baseDeviceName(camera);
  const int number = deviceNumber(camera);
  const std::vector<std::string> names = s.devices->names();
  int count = 0;
  found = false;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!equalsNoCase(names[i], base)) continue;
    // Matches are counted from 0: with number 1 the first namesake is passed over and the second
    // is opened.
    if (count++ != number) continue;
    // Set before the open, so a null result with found true means the camera exists but could not
    // be had, and captureLoop words its error by that.
    found = true;
    return s.devices->open(i, error);
  }
  return nullptr;
}

double rateOf(const CameraType& t) { return t.fpsD > 0 ? static_cast<double>(t.fpsN) / t.fpsD : 0.0; }

// One picture into a frame of rows with no gap; rows beyond what the device handed over stay black.
std::string tightFrame(const CameraPicture& p, int w, int h, bool nv12) {
  // A 1280x720 NV12 frame is 1280 * 720 * 3 / 2 = 1,382,400 bytes: 720 luma rows, then from byte
  // 921,600 on 360 chroma rows, also 1280 bytes each. The other layout takes 1280 * 4 = 5120 bytes
  // a row.
  const size_t rowBytes = static_cast<size_t>(w) * (nv12 ? 1 : 4);
  std::string frame(nv12 ? static_cast<size_t>(w) * h * 3 / 2 : rowBytes * h, '\0');
  if (!p.data || p.pitch <= 0) return frame;
  const uint8_t* end = p.data + p.length;
  auto copyRows = [&](const uint8_t* first, int rows, size_t at) {
    for (int r = 0; r < rows; ++r) {
      const uint8_t* row = first + static_cast<size_t>(p.pitch) * r;
      // A row outside the readable bytes ends the copy. The frame keeps its full size even so,
      // which matters because raw video has no frame marks and a short frame would shift all that
      // follow.
      if (row < p.data || row + rowBytes > end) return;
      std::memcpy(frame.data() + at + rowBytes * r, row, rowBytes);
    }
  };
  copyRows(p.data, h, 0);
  if (nv12) copyRows(p.chroma ? p.chroma : p.data + static_cast<size_t>(p.pitch) * h, h / 2, rowBytes * h);
  return frame;
}

void captureLoop(std::shared_ptr<CameraCapture::Shared> s, std::shared_ptr<CameraCapture::Cap> cap, StartRecord r) {
  const std::string quoted = "\"" + r.camera + "\"";
  bool found = false;
  std::string why;
  std::unique_ptr<CameraDevice> dev = findCamera(*s, r.camera, found, why);
  // A camera that was unplugged while streaming is waited for until it is back or the input lets go.
  while (!found && r.waitForCamera && !cap->stop.load()) {
    // Each round lists the cameras anew, so a stop is noticed after at most this pause and one
    // listing.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    dev = findCamera(*s, r.camera, found, why);
  }
  if (cap->stop.load()) return;
  if (!found) return fail(*s, r.inputId, "The camera " + quoted + " was not found.", true);
  if (!dev) return fail(*s, r.inputId, "The camera " + quoted + " could not be opened (it may be in use).", true);

  double fps = 30;
  int width = 0, height = 0;
  const std::vector<CameraType> types = dev->nativeTypes();
  // With no qualifying type (-1) the camera keeps the type it has, and the size has to come from
  // current() further down.
  if (const int pick = pickNativeFormat(types, r.wanted, r.maxWidth, r.maxHeight); pick >= 0) {
    width = types[static_cast<size_t>(pick)].width;
    height = types[static_cast<size_t>(pick)].height;
    if (rateOf(types[static_cast<size_t>(pick)]) > 0) fps = rateOf(types[static_cast<size_t>(pick)]);
    dev->useType(static_cast<size_t>(pick));
  }
  const bool offersAny = !types.empty();
  bool nv12 = dev->setOutput(CameraPixels::Nv12);
  const bool accepted = nv12 || dev->setOutput(CameraPixels::Rgb32);
  // A rate known only as a decimal becomes thousandths: 29.97 gives 29970/1000. The device's own
  // fraction, such as 30000/1001, replaces it when both parts are above 0.
  int64_t fpsN = std::llround(fps * 1000), fpsD = 1000;
  if (accepted) {
    const CameraType now = dev->current();
    if (now.width > 0 && now.height > 0) width = now.width, height = now.height;
    if (now.fpsN > 0 && now.fpsD > 0) fpsN = now.fpsN, fpsD = now.fpsD, fps = rateOf(now);
    // NV12 shares one chroma pair among 2 by 2 pixels, so sizes are made even: 1281 becomes 1280.
    if (nv12) width &= ~1, height &= ~1;
  }
  if (!accepted || width <= 0 || height <= 0) {
    return fail(*s, r.inputId,
                "The camera " + quoted +
                    (offersAny ? " gives pictures Tavonel cannot read." : " offers no picture formats (nothing feeds it yet?)."),
                true);
  }
  // Opened before the format event is queued, since the event carries the path and its reader may
  // open the pipe at once.
  sys::CapturePipe pipe;
  if (!pipe.open(sys::capturePipePath(sys::PipeProducer::Camera, r.inputId, 0, sys::PipeStream::Video), 3))
    return fail(*s, r.inputId, "The camera's pipe could not be made.", true);
  queue(*s, r.inputId,
        {{"event", "format"}, {"width", width}, {"height", height}, {"fpsN", fpsN}, {"fpsD", fpsD},
         {"pixelFormat", nv12 ? "nv12" : "bgra"}, {"videoPipe", pipe.path()}, {"mode", "Media Foundation"}});
  logInfo("[mf] capturing " + quoted + ": " + std::to_string(width) + "x" + std::to_string(height) + " @ " +
          std::to_string(std::lround(fps)) + " fps");
  while (!cap->stop.load()) {
    CameraPicture picture;
    const CameraRead got = dev->read(picture);
    // A stop may be set while read blocks. Testing it before the result keeps an Ended from being
    // reported for a capture that was already let go.
    if (cap->stop.load()) break;
    if (got == CameraRead::Ended) {
      fail(*s, r.inputId, "The camera stopped (it was unplugged or taken by another app).", false);
      break;
    }
    if (got == CameraRead::Nothing) continue;
    pipe.push(tightFrame(picture, width, height, nv12));
  }
  pipe.close();
}

}  // namespace

bool equalsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // The casts are needed because tolower is undefined for negative values, which bytes above 127
  // become where char is signed.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool containsNoCase(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (equalsNoCase(n, name)) return true;
  return false;
}

int pickNativeFormat(const std::vector<CameraType>& types, const CaptureMode& wanted, int maxW, int maxH) {
  double best = -1e18;
  int index = -1;
  for (size_t i = 0; i < types.size(); ++i) {
    const CameraType& t = types[i];
    const double fps = rateOf(t);
    double score;
    if (wanted.ok && wanted.width > 0) {
      const double target = wanted.rate > 0 ? wanted.rate : 30;
      // Size weighs ten times as much as rate. For a wanted 1920x1080 at 60, a 1920x1080 type at
      // 30 scores -30 and a 1280x720 type at 60 scores -10,000, so the first wins.
      score = -(10.0 * std::abs(t.height - wanted.height) + 10.0 * std::abs(t.width - wanted.width) + std::abs(fps - target));
    } else {
      // A type of unknown rate counts as 0 fps and so passes the rate limit.
      if (t.width > maxW || t.height > maxH || fps > 60.5) continue;
      // One more pixel is worth 100 and the rate at most 60, so the rate decides only between
      // types of equal area.
      score = static_cast<double>(t.width) * t.height * 100 + std::min(fps, 60.0);
    }
    if (score > best) best = score, index = static_cast<int>(i);
  }
  return index;
}

CameraCapture::CameraCapture(std::shared_ptr<CameraDevices> devices) : shared_(std::make_shared<Shared>()) {
  shared_->devices = std::move(devices);
}

CameraCapture::~CameraCapture() { stopAll(); }

void CameraCapture::start(const std::string& inputId, const std::string& camera, const CaptureMode& wanted,
                          int maxWidth, int maxHeight) {
  // The old thread may still be winding down when the new one starts; each has its own Cap, so the
  // old stop flag cannot end the new capture.
  stop(inputId);
  // erase returns 1 for a marked id and removes the mark, so one streaming loss grants one waiting
  // start.
  StartRecord r{inputId, camera, wanted, maxWidth, maxHeight, unplugged_.erase(inputId) > 0};
  auto cap = std::make_shared<Cap>();
  table_[inputId] = cap;
  cap->thread = std::thread(captureLoop, shared_, cap, std::move(r));
}

void CameraCapture::stop(const std::string& inputId) {
  const auto it = table_.find(inputId);
  if (it == table_.end()) return;
  std::shared_ptr<Cap> cap = std::move(it->second);
  table_.erase(it);
  cap->stop = true;
  // The join happens beside the caller, which never waits for a camera.
  std::thread([cap]() mutable {
    // The captured cap keeps the Cap alive until the join is done; destroying a std::thread that
    // is still joinable would terminate the process.
    if (cap->thread.joinable()) cap->thread.join();
  }).detach();
}

void CameraCapture::stopAll() {
  // stop erases from the table, so the ids are copied first instead of being walked in place.
  std::vector<std::string> ids;
  for (const auto& [id, cap] : table_) ids.push_back(id);
  for (const std::string& id : ids) stop(id);
  table_.clear();
}

std::vector<std::pair<std::string, json>> CameraCapture::takeEvents() {
  std::vector<std::pair<std::string, json>> out;
  {
    std::lock_guard lock(shared_->eventsLock);
    out.swap(shared_->events);
  }
  for (const auto& [id, e] : out) {
    if (e.value("event", "") == "error" && !e.value("fatal", false)) unplugged_.insert(id);
  }
  return out;
}

}  // namespace tavonel::platform
