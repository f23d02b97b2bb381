#pragma once
// The Layers page in the running program.
namespace tavonel::host {
class FeatureHost;
}
namespace tavonel::layers {
void install(host::FeatureHost& host);
}
