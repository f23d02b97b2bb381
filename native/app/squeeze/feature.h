#pragma once
// The squeezebacks on air: the runtime step after the advert breaks, and the running one for the chip.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::squeeze {
void install(host::FeatureHost& host);
}
