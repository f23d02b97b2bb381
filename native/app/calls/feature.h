#pragma once
namespace tavonel::host {
class FeatureHost;
}
namespace tavonel::call {
// Call inputs' rooms and guest links in the running program.
void install(host::FeatureHost& host);
}  // namespace tavonel::call
