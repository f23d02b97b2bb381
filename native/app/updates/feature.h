#pragma once
// Updates, what's new and the owner's manual in the running program: the updater configured at
// start, its frame step, the "whatsnew" page's body, the "manual:" requests, and the install when
// the program closes.
//
// A copy fetches and installs updates itself unless it is a development copy (isDevelopmentCopy: it
// runs from the build folder it was built in).
// Test aids: TAVONEL_UPDATER_TEST lets a development copy fetch and install updates too; with it,
// TAVONEL_UPDATER_VERSION
// names the version this run counts as (standing in for the new build a "current" link starts).
// TAVONEL_UPDATE_CHECK turns automatic checks on in a test copy; TAVONEL_WHATSNEW_UPDATE shows a
// sample update record on the page.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::updates {

void install(host::FeatureHost& host);

}  // namespace tavonel::updates
