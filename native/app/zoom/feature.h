#pragma once
// Zoom in the running program: the Zoom account's state on the add-input page, its Connect and
// Disconnect buttons, and the Zoom events the frame takes each frame.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::zoom {

void install(host::FeatureHost& host);

}  // namespace tavonel::zoom
