#pragma once
// The graphics library in the running program: the requests "action:gfxlib:load", "action:gfxlib:reload",
// "action:gfxlib:import" (the import dialog) and "action:gfxlib:importFile:" + path (a file handed to
// the program), and a step that keeps the library loaded from the start, as the library's pages ask
// while it is not there.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::gfxlibrary {

void install(host::FeatureHost& host);

}  // namespace tavonel::gfxlibrary
