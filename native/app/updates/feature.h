#pragma once
// Updates, what's new and the owner's manual in the running program: the updater configured at
// start, its frame step, the "whatsnew" page's body, the "manual:" requests, and the install when
// the program closes.
//
// Test aids: TAVONEL_UPDATER_TEST lets this copy fetch and install updates itself (no other copy
// does: a copy run from its build folder is a development copy); with it, TAVONEL_UPDATER_VERSION
// names the version this run counts as (standing in for the new build a "current" link starts).
// TAVONEL_UPDATE_CHECK turns automatic checks on in a test copy; TAVONEL_WHATSNEW_UPDATE shows a
// sample update record on the page.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::updates {

void install(host::FeatureHost& host);

}  // namespace tavonel::updates
