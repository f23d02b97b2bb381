#pragma once
// The mixer's pages.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::mixer {

void install(host::FeatureHost& host);

}  // namespace tavonel::mixer
