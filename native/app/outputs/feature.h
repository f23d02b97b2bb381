#pragma once
// The outputs the program drives itself: screen outputs (the engine's full-screen windows and the
// program's own windows), the virtual camera, and the window edges' output requests.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::outputs {

void install(host::FeatureHost& host);

}  // namespace tavonel::outputs
