#pragma once
// Go Live in the running program: the landscape and portrait streams with their relays.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::streaming {

void install(host::FeatureHost& host);

}  // namespace tavonel::streaming
