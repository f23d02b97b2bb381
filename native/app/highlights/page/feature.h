#pragma once
// The highlights page in the running program.
namespace tavonel::host {
class FeatureHost;
}
namespace tavonel::highlights_page {
void install(host::FeatureHost& host);
}
