#pragma once
// The graphics renderer beside the program; without it the show goes on without graphics.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::renderer {

void install(host::FeatureHost& host);

}  // namespace tavonel::renderer
