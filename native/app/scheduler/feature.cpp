#include "app/scheduler/feature.h"

#include "app/host/host.h"
#include "app/pages/registry.h"
#include "app/playout/playout.h"
#include "app/scheduler/schedule_edit.h"
#include "app/scheduler/schedule_runtime.h"
#include "app/scheduler/scheduler_page.h"
#include "app/session/app_state.h"
#include "app/window/pickers.h"
#include "sys/clock.h"

namespace tavonel::scheduler {

namespace {

struct Scheduler {
  ScheduleRuntime runtime;
  ScheduleEdits edits;
  SchedulerPage page;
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
  ui::setPageBody(&host.pages(), "scheduler", [&s](ui::PageContext& ctx) { drawScheduler(s.page, s.edits, ctx); });
  // "Import a video file…" in the programme editor: the chosen file comes back to the page as the
  // picked picture {"for": "sch:" + id, "path"}.
  host.request("action:schPickVideo:", [](const std::string& id, host::FrameView& v) {
    std::vector<platform::FileType> videos;
    for (const platform::FileType& t : platform::mediaFileTypes())
      if (t.name == "Videos" || t.name == "All files") videos.push_back(t);
    const auto chosen = v.host.pickFilesModal("Choose a video", videos, false);
    if (chosen.empty() || chosen.front().empty()) return;
    v.app.pages.pickedImage = {{"for", "sch:" + id}, {"path", chosen.front()}};
  });
}

}  // namespace tavonel::scheduler
