#pragma once
// Network video: NDI sources as capture inputs, PTZ through their receivers, and the NDI outputs.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::ndi {
void install(host::FeatureHost& host);
}
