#include "app/faces/feature.h"

#include <cstdlib>
#include <memory>

#include "app/faces/finder.h"
#include "app/faces/pass.h"
#include "app/services/engine_readback/engine_readback.h"
#include "app/host/host.h"
#include "app/pages/page_host.h"
#include "app/services/portrait/portrait.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "sys/clock.h"

namespace tavonel::faces {

namespace {

// What the portrait output's tracking asks of the finder: which input to look at, and its faces.
class PortraitFaces final : public portrait::FaceResults {
 public:
  PortraitFaces(FaceFinder& finder, FacePassState& pass) : finder_(finder), pass_(pass) {}
  void analyse(const std::string& inputId) override { pass_.portraitInput = inputId; }
  std::optional<portrait::FaceResult> latest(const std::string& inputId) const override {
    FaceResult r;
    if (!finder_.latest(inputId, r)) return std::nullopt;
    portrait::FaceResult out;
    out.timeMs = r.time;
    for (const NormRect& b : r.boxes) out.faces.push_back({b.x, b.y, b.w, b.h});
    return out;
  }

 private:
  FaceFinder& finder_;
  FacePassState& pass_;
};

struct Faces {
  FaceFinder finder{chooseFaceDetector()};
  CropReadbacks readbacks;
  FacePassState pass;
};

}  // namespace

void install(host::FeatureHost& host) {
  Faces& s = host.keep<Faces>();
  s.pass.test = readFacesTest(std::getenv("TAVONEL_FACES_TEST"));
  s.pass.test.from = -1;
  PortraitFaces& portraitFaces = host.keep<PortraitFaces>(s.finder, s.pass);
  host.provide<portrait::FaceResults>(portraitFaces);
  host.provide<FinderStatus>(s.finder);
  host.provide<MovedRegions>(s.pass.moved);

  host.step(host::Phase::Requests, [&s](host::FrameView& f) {
    if (!f.engine.isReady()) return;
    // The aid's face request comes its seconds after the show is up, when the input has pictures to
    // look at, however long a busy machine takes to get there.
    if (s.pass.test.from < 0 && host::showIsUp(f)) s.pass.test.from = f.t;
    const EngineClient& engine = f.engine;
    ui::PageHost& pages = f.host.pages();
    FacePassFrame frame;
    frame.app = &f.app;
    frame.now = sys::realClock().nowMs();
    frame.t = f.t;
    frame.picture = [&engine](const std::string& key) { return cellOf(engine.thumbnail(key)); };
    frame.changed = [&pages] {
      if (pages.settingsChanged) pages.settingsChanged("setup");
    };
    runFacePass(s.pass, s.finder, s.readbacks, frame);
  });
  // A new engine draws new pictures: nothing copied from the last one is answered.
  host.on(host::Lifecycle::EngineStarting, [&s](host::FrameView&) { forgetFacePass(s.pass, s.finder, s.readbacks); });
  host.on(host::Lifecycle::DeviceLost, [&s](host::FrameView&) { s.readbacks.clear(); });
}

}  // namespace tavonel::faces
