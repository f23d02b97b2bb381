#include "app/scheduler/feature.h"

#include "app/host/host.h"
#include "app/pages/page_host.h"
#include "app/pages/registry.h"
#include "app/services/playout/playout.h"
#include "app/scheduler/schedule_edit.h"
#include "app/scheduler/schedule_import_dialog.h"
#include "app/scheduler/schedule_runtime.h"
#include "app/scheduler/scheduler_page.h"
#include "app/session/app_state.h"
#include "app/shell/helpers.h"
#include "app/window/pickers.h"
#include "sys/clock.h"

#include <imgui.h>

#include <filesystem>

namespace tavonel::scheduler {

namespace {

struct Scheduler {
  ScheduleRuntime runtime;
  ScheduleEdits edits;
  SchedulerPage page;
  // The import and export between frames, shared by the page's buttons and the step.
  ScheduleFiles files;
};

}  // namespace

void install(host::FeatureHost& host) {
  host.pages().add(ui::pageWindow(host.pages(), "scheduler", {.minWidth = 1100, .minHeight = 640}));
  Scheduler& s = host.keep<Scheduler>();
  s.page.files = &s.files;
  // After the playlists' step: an ident the schedule asks for is played by the break step of this frame.
  host.step(host::Phase::Playout, [&s](host::FrameView& f) {
    playout::Playout* playout = f.host.find<playout::Playout>();
    if (!playout) return;
    ScheduleFrame frame{f.app, f.settings, *playout, f.t, static_cast<int64_t>(f.clock.wallMs())};
    runScheduleStep(s.runtime, frame);
  });
  // "Play now": the programme starts in the next frame's schedule step, ident first.
  host.request("schedule:play:", [&s](const std::string& id, host::FrameView&) { s.runtime.playRequest = id; });
  host.pages().body("scheduler", [&s](ui::PageContext& ctx) { drawScheduler(s.page, s.edits, ctx); });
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
  // Import and export: the pickers' and the prompt's answers are collected every frame, whether or not
  // the scheduler page is open, and the template menu is drawn over the pages.
  // The page host's own settings, saving and requests, as the scheduler page gets them.
  host.step(host::Phase::Pages, [&s](host::FrameView& f) {
    const ui::PageHost& pages = f.host.pages();
    ui::PageContext page{f.app};
    page.settings = pages.settings;
    page.settingsChanged = pages.settingsChanged;
    page.request = pages.request;
    scheduleImportExport(page, s.edits, s.files);
    drawScheduleTemplateMenu(page, s.edits, s.files, false);
  });
  host.request("schedule:import", [](const std::string&, host::FrameView&) { requestScheduleImport(); });
  host.request("schedule:export:template",
               [&s](const std::string&, host::FrameView&) { requestScheduleExport(s.files, false); });
  host.request("schedule:export:week",
               [&s](const std::string&, host::FrameView&) { requestScheduleExport(s.files, true); });
  host.request("schedule:template-menu", [&s](const std::string&, host::FrameView&) {
    ScheduleFiles& files = s.files;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    files.menuWanted = true;
    files.menuX = vp->WorkPos.x + vp->WorkSize.x * 0.5f - 150;
    files.menuY = vp->WorkPos.y + vp->WorkSize.y * 0.3f;
    files.menuInPage = false;
  });
}

}  // namespace tavonel::scheduler
