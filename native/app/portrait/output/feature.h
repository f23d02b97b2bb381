#pragma once
// The portrait output in the running program: the on-air guard of its switch, the portrait monitor and
// the picture description sent to the engine, with tracking and the punch-in.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::portrait {

void install(host::FeatureHost& host);

}  // namespace tavonel::portrait
