#pragma once
// The weekly programme schedule in the running program: its programmes start by themselves between the
// playlists and the advert breaks, the page request "schedule:play:" + a programme id starts one now
// ("Play now"), and the scheduler page's edit state (ScheduleEdits,
// schedule_edit.h) is shared for the page through host.find<scheduler::ScheduleEdits>().
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::scheduler {

void install(host::FeatureHost& host);

}  // namespace tavonel::scheduler
