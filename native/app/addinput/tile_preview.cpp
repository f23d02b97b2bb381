// Pictures inside the camera tiles. A camera the show already has open shows that input's live
// preview; any other camera gets single stills grabbed by the page's one worker, so two tiles never
// open a device at once. A tile is grabbed once when first shown, and again every two seconds only
// while it is the selected one: opening every camera over and over while the operator merely looks
// at the grid would fight whatever else is using them.
#include "app/addinput/tile_preview.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/platform/capture/camera_list.h"
#include "app/platform/capture/capture_sources.h"
#include "app/platform/capture/child_output.h"
#include "app/platform/ndi/ndi_receiver.h"
#include "app/session/app_state.h"
#include "app/session/kinds.h"

namespace tavonel::addinput {

struct TilePreviews {
  struct Job {
    std::string key, address;
  };
  std::mutex lock;
  std::condition_variable wake;
  std::deque<Job> queue;
  std::map<std::string, PreviewStill> stills;
  bool started = false;
  StillGrab grab;
};

namespace {

using Grabber = TilePreviews;
using Job = TilePreviews::Job;

void previewGrabLoop(Grabber& g) {
  for (;;) {
    Job job;
    StillGrab grab;
    {
      std::unique_lock<std::mutex> l(g.lock);
      g.wake.wait(l, [&] { return !g.queue.empty(); });
      job = std::move(g.queue.front());
      g.queue.pop_front();
      grab = g.grab;
    }
    platform::RgbaImage picture;
    const std::string prefix = "camera:";
    if (job.key.rfind(prefix, 0) == 0 && grab) picture = grab(job.key.substr(prefix.size()), 480, 270);
    else if (job.key.rfind("ndi:", 0) == 0) picture = platform::ndiSnapshot(job.key.substr(4), job.address, 480, 270, 2000);
    std::lock_guard<std::mutex> l(g.lock);
    PreviewStill& s = g.stills[job.key];
    s.queued = false;
    s.last = -2;
    if (!picture.rgba.empty() && picture.width > 0 && picture.height > 0 &&
        picture.rgba.size() == static_cast<size_t>(picture.width) * picture.height * 4) {
      s.width = picture.width;
      s.height = picture.height;
      s.pixels = std::move(picture.rgba);
      ++s.grabs;
    }
  }
}

// Under the grabber's lock. The worker holds the grabber: it waits for jobs for the rest of the run,
// past the page that made it.
void requestLocked(const std::shared_ptr<Grabber>& held, const std::string& key, const std::string& address) {
  Grabber& g = *held;
  PreviewStill& s = g.stills[key];
  if (s.queued) return;
  s.queued = true;
  g.queue.push_back({key, address});
  if (!g.started) {
    g.started = true;
    std::thread([held] { previewGrabLoop(*held); }).detach();
  }
  g.wake.notify_one();
}

}  // namespace

platform::RgbaImage grabCameraStill(const std::string& cameraName, int32_t maxWidth, int32_t maxHeight) {
  std::vector<std::string> input;
  const nlohmann::json fakes = platform::fakeVideoDevices();
  if (fakes.is_array() && !fakes.empty()) {
    // A stand-in camera shows a moving test card, so its tile visibly refreshes.
    input = {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25"};
  } else {
    const std::string node = platform::findDeviceId(cameraName, platform::listCameras());
    if (node.empty()) return {};
    input = {"-f", "v4l2", "-i", node};
  }
  const std::string box = std::to_string(maxWidth) + ":" + std::to_string(maxHeight);
  std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "quiet"};
  argv.insert(argv.end(), input.begin(), input.end());
  const std::vector<std::string> out = {
      "-frames:v", "1", "-vf",
      "scale=" + box + ":force_original_aspect_ratio=decrease,pad=" + box + ":(ow-iw)/2:(oh-ih)/2",
      "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"};
  argv.insert(argv.end(), out.begin(), out.end());
  const size_t bytes = static_cast<size_t>(maxWidth) * maxHeight * 4;
  const platform::ChildOutput r = platform::runChildCollect(argv, std::chrono::seconds(5), bytes + 1);
  if (!r.started || r.timedOut || r.exitCode != 0 || r.text.size() != bytes) return {};
  platform::RgbaImage img;
  img.width = maxWidth;
  img.height = maxHeight;
  img.rgba.assign(r.text.begin(), r.text.end());
  return img;
}

std::shared_ptr<TilePreviews> makeTilePreviews(StillGrab grab) {
  auto previews = std::make_shared<TilePreviews>();
  previews->grab = std::move(grab);
  return previews;
}

PreviewStill previewStill(TilePreviews& previews, const std::string& key) {
  std::lock_guard<std::mutex> l(previews.lock);
  auto it = previews.stills.find(key);
  return it == previews.stills.end() ? PreviewStill{} : it->second;
}

void requestPreviewGrab(const std::shared_ptr<TilePreviews>& previews, const std::string& key,
                        const std::string& address) {
  std::lock_guard<std::mutex> l(previews->lock);
  requestLocked(previews, key, address);
}

void fitRegion(const ui::SourceView& view, int32_t frameWidth, int32_t frameHeight, float uv[4]) {
  uv[0] = view.u0, uv[1] = view.v0, uv[2] = view.u1, uv[3] = view.v1;
  if (view.width <= 0 || view.height <= 0 || frameWidth <= 0 || frameHeight <= 0) return;
  const float s = std::min(static_cast<float>(frameWidth) / view.width, static_cast<float>(frameHeight) / view.height);
  const float fx = s * view.width / frameWidth, fy = s * view.height / frameHeight;
  const float cu = (view.u0 + view.u1) / 2, cv = (view.v0 + view.v1) / 2;
  const float hu = (view.u1 - view.u0) / 2 * fx, hv = (view.v1 - view.v0) / 2 * fy;
  uv[0] = cu - hu, uv[1] = cv - hv, uv[2] = cu + hu, uv[3] = cv + hv;
}

FoundSource tilePreview(const AddInputPage& state, PageContext& ctx, const FoundSource& tile, double now) {
  FoundSource out = tile;
  if (ctx.sourceView) {
    for (const Input& in : ctx.app.inputs) {
      if (kindOf(in).route != SourceRoute::Camera || in.sourceId.empty() || !in.settings.is_object()) continue;
      auto d = in.settings.find("device");
      if (d == in.settings.end() || !d->is_string() || *d != tile.label) continue;
      const ui::SourceView v = ctx.sourceView(in.sourceId);
      if (!v.texture || v.width <= 0 || v.height <= 0) continue;
      // The live view is the input's own picture: it fills the texture, so its region stays whole.
      float uv[4];
      fitRegion(v, v.width, v.height, uv);
      out.thumbnail = v.texture;
      out.width = v.width;
      out.height = v.height;
      out.uvMin[0] = uv[0], out.uvMin[1] = uv[1], out.uvMax[0] = uv[2], out.uvMax[1] = uv[3];
      return out;
    }
  }
  if (!state.previews) return out;
  Grabber& g = *state.previews;
  bool wanted = false;
  {
    std::lock_guard<std::mutex> l(g.lock);
    PreviewStill& s = g.stills[tile.id];
    if (s.last == -2) s.last = now;
    if (!s.queued) wanted = s.last < 0 || (tile.id == state.selectedCamera && now - s.last >= 2.0);
    if (s.grabs != s.shown && !s.pixels.empty() && ctx.makeTexture) {
      if (s.texture && ctx.releaseTexture) ctx.releaseTexture(s.texture);
      s.texture = ctx.makeTexture(s.pixels.data(), s.width, s.height);
      s.shown = s.grabs;
    }
    if (s.texture) {
      out.thumbnail = s.texture;
      out.width = s.width;
      out.height = s.height;
    }
    // A network source is looked for at the address its finder gave.
    if (wanted) requestLocked(state.previews, tile.id, tile.id.rfind("ndi:", 0) == 0 ? tile.address : "");
  }
  return out;
}

void releasePreviewStills(TilePreviews& g, PageContext& ctx) {
  std::lock_guard<std::mutex> l(g.lock);
  for (auto& [key, s] : g.stills) {
    if (s.texture && ctx.releaseTexture) ctx.releaseTexture(s.texture);
    s.texture = 0;
    s.shown = 0;
    if (!s.queued) s.last = -1;
  }
}

}  // namespace tavonel::addinput
