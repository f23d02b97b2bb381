#pragma once
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::graphics_data {
// Data-driven graphics on air: their sources read in the background, their rows sent to the renderer.
void install(host::FeatureHost& host);
}  // namespace tavonel::graphics_data
