#pragma once
// The highlights page in the running program.
namespace tavonel::host {
class FeatureHost;
}
namespace tavonel::highlights {
void installPage(host::FeatureHost& host);
}
