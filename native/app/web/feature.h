#pragma once
// The web remote and tally output in the running program: the server runs while the settings enable it.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::web {

void install(host::FeatureHost& host);

}  // namespace tavonel::web
