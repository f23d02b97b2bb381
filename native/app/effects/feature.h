#pragma once
// Input picture effects in the running program: the engine kept in step with every input's look and feed.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::effects {

void install(host::FeatureHost& host);

}  // namespace tavonel::effects
