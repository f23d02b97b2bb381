#pragma once
// Cameras the program captures itself: the camera capture joins the input upkeep as its `cameras`
// controller, starts captures for the inputs on the camera fall-back route and stops them all at the end.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::camera_capture {

void install(host::FeatureHost& host);

}  // namespace tavonel::camera_capture
