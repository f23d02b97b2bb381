#pragma once
// The phone preview page in the running program.
namespace tavonel::host {
class FeatureHost;
}
namespace tavonel::phone {
void install(host::FeatureHost& host);
}
