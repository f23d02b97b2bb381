#include "app/scheduler/feature.h"

#include "app/host/host.h"
#include "app/playout/playout.h"
#include "app/scheduler/schedule_edit.h"
#include "app/scheduler/schedule_runtime.h"
#include "sys/clock.h"

namespace tavonel::scheduler {

namespace {

struct Scheduler {
  ScheduleRuntime runtime;
  ScheduleEdits edits;
};

}  // namespace

void install(host::FeatureHost& host) {
  Scheduler& s = host.keep<Scheduler>();
  host.share(s.edits);
  // After the playlists' step: an ident the schedule asks for is played by the break step of this frame.
  host.step(host::Phase::Playout, [&s](host::FrameView& f) {
    playout::Playout* playout = f.host.find<playout::Playout>();
    if (!playout) return;
    ScheduleFrame frame{f.app, f.settings, *playout, f.t, static_cast<int64_t>(f.clock.wallMs())};
    runScheduleStep(s.runtime, frame);
  });
  // "Play now": the programme starts in the next frame's schedule step, ident first.
  host.request("schedule:play:", [&s](const std::string& id, host::FrameView&) { s.runtime.playRequest = id; });
}

}  // namespace tavonel::scheduler
