#pragma once
// The weekly programme schedule in the running program: its programmes start by themselves between the
// playlists and the advert breaks, the page request "schedule:play:" + a programme id starts one now
// ("Play now"), "schedule:import", "schedule:export:template", "schedule:export:week" and
// "schedule:template-menu" open the import picker, the two export pickers and the "Excel template"
// menu (the page's header buttons call import_export.h). The page's edit state (ScheduleEdits,
// schedule_edit.h) and the import and export between frames (ScheduleFiles) are the feature's own.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::scheduler {

void install(host::FeatureHost& host);

}  // namespace tavonel::scheduler
